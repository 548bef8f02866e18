#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <cstdlib>
#include <memory>
#include <optional>

// Replies and other buffers xcb hands out with malloc.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// Whether a compositing manager runs on the X screen that holds `window` (a root window
// included): it owns the selection _NET_WM_CM_S<screen number>. Without one the server shows a
// translucent window's pixels as they are, its transparent parts black.
bool compositingManagerRuns(xcb_connection_t* c, xcb_window_t window);

// One connection to the X server, shared by the X11 backends. xcb connections are
// thread-safe; the atom cache is guarded.
class X11Connection {
public:
    // Connects to $DISPLAY (or `display`); none when no X server answers.
    static std::shared_ptr<X11Connection> open(const char* display = nullptr);
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    // EWMH helpers; none when their atoms could not be set up.
    xcb_ewmh_connection_t* ewmh() { return m_hasEwmh ? &m_ewmh : nullptr; }

    // The atom of a name, interned once.
    xcb_atom_t atom(const char* name);

    // Has the server keep every top-level window's contents in a pixmap of its own and
    // compose the screen from them itself (automatic Composite redirection), asked once per
    // connection; the server undoes it when the connection closes. False without the
    // extension (at least 0.2, which names pixmaps) or when the server refused.
    bool redirectTopLevels();

private:
    X11Connection(xcb_connection_t* connection, xcb_screen_t* screen);

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_hasEwmh = false;
    QMutex m_atomMutex;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QMutex m_redirectMutex;
    std::optional<bool> m_redirected;
};
