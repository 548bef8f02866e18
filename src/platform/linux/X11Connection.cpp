#include "platform/linux/X11Connection.h"

#include <xcb/composite.h>

#include <cstring>

bool compositingManagerRuns(xcb_connection_t* c, xcb_window_t window)
{
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return false;
    int screenNumber = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem && it.data->root != geometry->root; xcb_screen_next(&it))
        ++screenNumber;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    XcbReply<xcb_intern_atom_reply_t> selection(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr));
    if (!selection || selection->atom == XCB_ATOM_NONE)
        return false;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

std::shared_ptr<X11Connection> X11Connection::open(const char* display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem || !it.data) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(connection, it.data));
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_screen_t* screen)
    : m_connection(connection)
    , m_screen(screen)
{
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    if (cookies)
        m_hasEwmh = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
}

X11Connection::~X11Connection()
{
    if (m_hasEwmh)
        xcb_ewmh_connection_wipe(&m_ewmh);
    xcb_disconnect(m_connection);
}

xcb_atom_t X11Connection::atom(const char* name)
{
    const QByteArray key(name);
    {
        QMutexLocker lock(&m_atomMutex);
        const auto it = m_atoms.constFind(key);
        if (it != m_atoms.constEnd())
            return *it;
    }
    const auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE) {
        QMutexLocker lock(&m_atomMutex);
        m_atoms.insert(key, atom);
    }
    return atom;
}

bool X11Connection::redirectTopLevels()
{
    QMutexLocker lock(&m_redirectMutex);
    if (m_redirected)
        return *m_redirected;
    m_redirected = false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_composite_id);
    if (!extension || !extension->present)
        return false;
    XcbReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(m_connection, xcb_composite_query_version(m_connection, 0, 4), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 2))
        return false;
    // Automatic: the screen looks as before, and a compositing manager that redirects
    // manually keeps doing so.
    const auto cookie = xcb_composite_redirect_subwindows_checked(m_connection, root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
    m_redirected = !error && !xcb_connection_has_error(m_connection);
    return *m_redirected;
}
