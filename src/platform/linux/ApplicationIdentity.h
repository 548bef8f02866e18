#pragma once

#include <xcb/xcb.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class DesktopEntryIndex;
class X11Connection;

// Which application a window belongs to, named the way the rest of the application files it:
// the desktop-entry id where the window announces one, else its WM_CLASS class.
class ApplicationIdentity {
public:
    // What a client window says about its application.
    struct WindowHints {
        QString gtkApplicationId;   // _GTK_APPLICATION_ID
        QString kdeDesktopFile;     // _KDE_NET_WM_DESKTOP_FILE
        QString wmClassInstance;    // WM_CLASS, first string
        QString wmClassName;        // WM_CLASS, second string (the class)
        std::optional<uint32_t> pid;   // _NET_WM_PID
    };

    explicit ApplicationIdentity(std::shared_ptr<X11Connection> connection);

    // The identifier of the application owning `window` (a client or its window-manager
    // frame); none when the window tells nothing.
    std::optional<QString> identifierOf(xcb_window_t window);

    // The window that carries the application's properties: `window` itself when it is a
    // client (has WM_STATE), else the client inside it when it is a frame.
    xcb_window_t clientWindow(xcb_window_t window);
    WindowHints readHints(xcb_window_t client);

    // The most specific name among the hints, over the installed applications' desktop entries.
    static std::optional<QString> identifierFrom(const WindowHints& hints);
    // The resolution itself: the GTK application id, else the KDE desktop file (without
    // ".desktop"), else the desktop entry whose StartupWMClass is the WM_CLASS class (or
    // instance), else the desktop entry whose id is the class (or instance; exact case first),
    // else the class itself (the instance when the class is empty). A hint that names the lock
    // screen or the screen saver is passed over: those names are never a window's to claim.
    static std::optional<QString> identifierFrom(const WindowHints& hints, const DesktopEntryIndex& index);

private:
    std::shared_ptr<X11Connection> m_connection;
};
