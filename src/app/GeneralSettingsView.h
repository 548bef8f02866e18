#pragma once

#include <QWidget>

class LoginItem;
class QLabel;
class Settings;

// Capture interval and quality, which screens, start at login, taskbar presence, icon-only buttons.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsView(Settings& settings, LoginItem& loginItem, QWidget* parent = nullptr);

    static const QList<qint64>& intervalOptions();
    static const QList<double>& compressionOptions();
    // Below this interval text recognition may fall behind the captures.
    static constexpr qint64 kWarningBelowSeconds = 30;
    QLabel* warning() const { return m_warning; }

private:
    QLabel* m_warning;
};
