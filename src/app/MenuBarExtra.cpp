/*
 * Puts the capture engine's running state in the system tray: the icon and its menu are rebuilt
 * from scratch whenever the engine's isRunning changes and each time the menu is about to show.
 * menuBarContent depends only on the recording state, version text and actions, so the rows can be
 * produced without any widgets. rebuild turns those rows into QActions, disabled for text rows,
 * and defers each button's action to the event loop. The menu and icon are owned here and the icon
 * is given the menu, so show() only makes the icon visible.
 */
#include "app/MenuBarExtra.h"

#include "capture/DateHelpers.h"
#include "capture/ScreenshotManager.h"
#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

MenuBarExtra::MenuBarExtra(ScreenshotManager& screenshotManager, TrayMenuActions actions, QObject* parent)
    : QObject(parent)
    , m_screenshotManager(screenshotManager)
    , m_actions(std::move(actions))
    , m_menu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_icon->setToolTip(QStringLiteral("Quillot"));
    // The tray icon does not take ownership of the menu; m_menu keeps it alive, and since it is
    // declared before m_icon it is destroyed after the icon that refers to it.
    m_icon->setContextMenu(m_menu.get());
    // Built again when shown, so the texts are looked up each time the menu is built.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarExtra::rebuild);
    // A plain click opens the menu too, as a menu-bar icon does.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only Trigger is handled; the Context reason already shows the context menu set above.
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    // Starting or stopping recording swaps the icon and the menu's status rows at once, not only
    // when the menu next opens.
    connect(&m_screenshotManager, &ScreenshotManager::isRunningChanged, this, &MenuBarExtra::rebuild);
    // The first build gives the icon its image before show() is called.
    rebuild();
}

MenuBarExtra::~MenuBarExtra() = default;

QString MenuBarExtra::symbolName(bool isRunning)
{
    return isRunning ? QStringLiteral("circle.inset.filled") : QStringLiteral("circle");
}

bool MenuBarExtra::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QList<TrayMenuItem> MenuBarExtra::menuBarContent(bool isRunning, const QString& versionText, const TrayMenuActions& actions)
{
    using Kind = TrayMenuItem::Kind;
    // Button titles are looked up in the string table by key; text rows take their title as given,
    // so callers look up or format it first.
    const auto button = [](const QString& key, std::function<void()> action, QKeySequence shortcut = {}) {
        return TrayMenuItem {Kind::button, Strings::text(key), std::move(shortcut), std::move(action)};
    };
    const auto text = [](const QString& title) { return TrayMenuItem {Kind::text, title, {}, {}}; };
    // A default TrayMenuItem is a separator row, since Kind defaults to separator with an empty
    // title and action.
    const TrayMenuItem separator;

    QList<TrayMenuItem> items;
    // Example: while running the rows are version, separator, recording-active text, Pause with
    // Ctrl+S, separator, take screenshot, open, feedback, separator, quit, ten in all; when paused
    // the two status rows become the paused text and Resume with no shortcut.
    items << text(Strings::format(QStringLiteral("label.version.value"), {versionText})) << separator;
    if (isRunning) {
        items << text(Strings::text(QStringLiteral("label.recording.active")))
              << button(QStringLiteral("Pause"), actions.pause, QKeySequence(Qt::CTRL | Qt::Key_S));
    } else {
        items << text(Strings::text(QStringLiteral("label.recording.paused")))
              << button(QStringLiteral("button.resume"), actions.resume);
    }
    items << separator << button(QStringLiteral("button.take.screenshot"), actions.takeScreenshot)
          << button(QStringLiteral("button.open.quillot"), actions.openMainWindow)
          << button(QStringLiteral("button.bug.or.feedback"), actions.sendFeedbackMail) << separator
          << button(QStringLiteral("button.quit"), actions.quit);
    return items;
}

void MenuBarExtra::rebuild()
{
    const bool running = m_screenshotManager.isRunning();
    // Panels are light on some desktops and dark on others; mid grey shows on both.
    const QColor ink(0x9a, 0x9a, 0x9a);
    m_icon->setIcon(SymbolIcon::icon(symbolName(running), ink));
    // clear() drops every earlier row, so rows never pile up across rebuilds.
    m_menu->clear();
    for (const TrayMenuItem& item : menuBarContent(running, appVersionString(), m_actions)) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.title);
        if (item.kind == TrayMenuItem::Kind::text) {
            // Text rows are disabled so they show as labels that cannot be clicked.
            action->setEnabled(false);
            continue;
        }
        action->setShortcut(item.shortcut);
        // Queued: a rebuild started by the action must not delete the action while it runs.
        connect(action, &QAction::triggered, this, [run = item.action] {
            // A TrayMenuActions member left empty makes its button do nothing.
            if (run)
                QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
        });
    }
}

void MenuBarExtra::show()
{
    m_icon->show();
}
