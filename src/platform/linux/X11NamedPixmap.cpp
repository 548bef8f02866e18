#include "platform/linux/X11NamedPixmap.h"

#include "platform/linux/X11Connection.h"

#include <xcb/composite.h>

X11NamedPixmap::X11NamedPixmap(xcb_connection_t* c, xcb_window_t window)
    : m_c(c)
    , m_pixmap(xcb_generate_id(c))
    , m_cookie(xcb_composite_name_window_pixmap_checked(c, window, m_pixmap))
{
}

X11NamedPixmap::~X11NamedPixmap()
{
    if (named())
        xcb_free_pixmap(m_c, m_pixmap);
}

bool X11NamedPixmap::named()
{
    if (!m_answered) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_c, m_cookie));
        m_named = !error && !xcb_connection_has_error(m_c);
        m_answered = true;
    }
    return m_named;
}
