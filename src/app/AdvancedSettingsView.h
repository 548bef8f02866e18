#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;
class Settings;

// Debug and data toggles, the reset of every setting but the storage duration, and the
// button that opens the folder holding the log file.
class AdvancedSettingsView : public QWidget {
    Q_OBJECT
public:
    // `openUrl` shows a folder in the file manager.
    AdvancedSettingsView(Settings& settings, std::function<void(const QUrl&)> openUrl, QWidget* parent = nullptr);

    // Removes every catalogue key but "storageCleanUpIntervalInDays", logging each before and after.
    static void resetAllSettings(Settings& settings);
    // How a stored value reads in the reset's lines: "nil" or "Optional(<value>)".
    static QString describe(const QJsonValue& value);
    void showSupportFolder();

    QPushButton* resetButton() const { return m_resetButton; }
    QPushButton* folderButton() const { return m_folderButton; }

private:
    Settings& m_settings;
    std::function<void(const QUrl&)> m_openUrl;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_folderButton = nullptr;
};
