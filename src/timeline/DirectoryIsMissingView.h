#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

// Shown in place of everything else once a custom data folder has gone missing: names the
// folder that was expected and offers the settings, where another folder can be chosen.
class DirectoryIsMissingView : public QWidget {
    Q_OBJECT
public:
    // `openSettings` opens the settings window (or brings it forward).
    explicit DirectoryIsMissingView(std::function<void()> openSettings, QWidget* parent = nullptr);

    QString titleText() const;
    QString subtitleText() const;
    QPushButton* settingsButton() const { return m_button; }

    // Sends "button_settings", then opens the settings.
    void openSettingsTracked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_openSettings;
    QString m_title;
    QString m_subtitle;
    QPushButton* m_button;
};
