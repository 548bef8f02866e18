#pragma once

#include <xcb/xcb.h>

// The pixmap a redirected window draws into, held for as long as this lives: it keeps the
// window's own pixels, whatever lies over the window on screen.
class X11NamedPixmap {
public:
    // Sends the request; the answer is awaited only when asked for or at the end.
    X11NamedPixmap(xcb_connection_t* c, xcb_window_t window);
    ~X11NamedPixmap();

    X11NamedPixmap(const X11NamedPixmap&) = delete;
    X11NamedPixmap& operator=(const X11NamedPixmap&) = delete;

    xcb_pixmap_t id() const { return m_pixmap; }
    // Whether the server named it (it refuses for a window that is not redirected or gone).
    bool named();

private:
    xcb_connection_t* m_c;
    xcb_pixmap_t m_pixmap;
    xcb_void_cookie_t m_cookie;
    bool m_answered = false;
    bool m_named = false;
};
