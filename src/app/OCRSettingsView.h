#pragma once

#include "platform/TextRecognizer.h"

#include <QWidget>

class OptionsView;
class Settings;
class Spinner;

// Text recognition on or off, its level, and its language among those installed.
class OCRSettingsView : public QWidget {
    Q_OBJECT
public:
    OCRSettingsView(Settings& settings, TextRecognizer& recognizer, QWidget* parent = nullptr);

    // After a change of level the language menu waits this long before it lists anew.
    static constexpr int kLanguageRefreshDelayMs = 1000;
    static constexpr int kMenuWidth = 100;

    // "auto" and then what the recogniser lists, in its order; "auto" alone when it cannot
    // list. Writes the log lines. Safe on a worker thread.
    static QStringList supportedLanguages(const TextRecognizer& recognizer, TextRecognizer::Level level);

    bool didJustChangeAccuracy() const { return m_didJustChangeAccuracy; }
    // Whether the language menu is shown (rather than the spinner).
    bool showsLanguageMenu() const;
    OptionsView* accuracyRow() const { return m_accuracyRow; }
    OptionsView* languageRow() const { return m_languageRow; }

signals:
    // The language menu has been filled anew.
    void languagesShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onAccuracyChanged();
    void buildLanguageMenu();
    void updateLanguageArea();

    Settings& m_settings;
    TextRecognizer& m_recognizer;
    OptionsView* m_accuracyRow;
    OptionsView* m_languageRow;
    QWidget* m_spinnerBox;
    bool m_didJustChangeAccuracy = false;
    bool m_loadingLanguages = false;
    int m_languageRequest = 0;
};
