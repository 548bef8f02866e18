#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class ScreenshotManager;

// One row of the tray menu.
struct TrayMenuItem {
    enum class Kind { text, separator, button };
    Kind kind = Kind::separator;
    QString title;
    QKeySequence shortcut;
    std::function<void()> action;
};

// What the tray menu's buttons do.
struct TrayMenuActions {
    std::function<void()> pause;
    std::function<void()> resume;
    std::function<void()> takeScreenshot;
    std::function<void()> openMainWindow;
    std::function<void()> sendFeedbackMail;
    std::function<void()> quit;
};

// The tray icon and its menu. Both follow the capture engine's isRunning: the icon is the
// filled circle while recording, the open circle otherwise, and the menu's recording rows
// are chosen when it is built.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    MenuBarExtra(ScreenshotManager& screenshotManager, TrayMenuActions actions, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // The menu's rows for a recording state, top to bottom.
    static QList<TrayMenuItem> menuBarContent(bool isRunning, const QString& versionText, const TrayMenuActions& actions);
    static QString symbolName(bool isRunning);

    // Whether the desktop shows tray icons at all.
    static bool isTrayAvailable();

    void show();
    QSystemTrayIcon* trayIcon() const { return m_icon.get(); }
    QMenu* menu() const { return m_menu.get(); }

private:
    void rebuild();

    ScreenshotManager& m_screenshotManager;
    TrayMenuActions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
