#include "platform/linux/X11DesktopBackground.h"

#include "platform/linux/X11Connection.h"
#include "platform/linux/X11NamedPixmap.h"

X11DesktopBackground::X11DesktopBackground(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

X11DesktopBackground::~X11DesktopBackground()
{
    m_named.reset();
    if (m_window != XCB_WINDOW_NONE) {
        xcb_destroy_window(m_connection->get(), m_window);
        xcb_flush(m_connection->get());
    }
}

void X11DesktopBackground::prepare(const QRect& root)
{
    xcb_connection_t* c = m_connection->get();
    m_wallpaper = XCB_NONE;
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const xcb_atom_t atom = m_connection->atom(name);
        if (atom == XCB_ATOM_NONE)
            continue;
        XcbReply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(c, xcb_get_property(c, 0, m_connection->root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
            continue;
        const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(property.get()));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
        // Setters make it the size of the screen; one that no longer covers it (the screen
        // grew) or of another depth is not read.
        if (geometry && geometry->depth == m_connection->screen()->root_depth && geometry->width >= root.right() + 1
            && geometry->height >= root.bottom() + 1) {
            m_wallpaper = pixmap;
            return;
        }
    }

    // Left of the screen, a screen wide: its pixel (x, y) is the root's at (x - width, y),
    // the same as at (x, y) for a fill and for a tile whose width divides the screen's, which
    // is every tile a setter makes.
    const QSize size = root.size();
    if (m_window != XCB_WINDOW_NONE && size == m_windowSize)
        return;
    if (m_window == XCB_WINDOW_NONE) {
        m_window = xcb_generate_id(c);
        const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection->root(), int16_t(-size.width()), 0, uint16_t(size.width()),
                          uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, m_window);
    } else {
        const uint32_t values[] = {uint32_t(-size.width()), 0, uint32_t(size.width()), uint32_t(size.height())};
        xcb_configure_window(c, m_window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }
    m_windowSize = size;
}

void X11DesktopBackground::request()
{
    m_named.reset();
    m_wallpaperCheck.reset();
    xcb_connection_t* c = m_connection->get();
    if (m_wallpaper != XCB_NONE) {
        // Its setter may have freed it since it was found.
        m_wallpaperCheck = xcb_get_geometry(c, m_wallpaper);
        return;
    }
    if (m_window != XCB_WINDOW_NONE)
        m_named = std::make_unique<X11NamedPixmap>(c, m_window);
}

void X11DesktopBackground::refresh(const QRegion& region)
{
    // The named pixmap is the one the window draws into: the fresh paint lands in it.
    if (m_wallpaper != XCB_NONE || m_window == XCB_WINDOW_NONE)
        return;
    for (const QRect& r : region)
        xcb_clear_area(m_connection->get(), 0, m_window, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()));
}

xcb_drawable_t X11DesktopBackground::drawable()
{
    if (m_wallpaper != XCB_NONE) {
        if (!m_wallpaperCheck)
            return XCB_NONE;
        xcb_connection_t* c = m_connection->get();
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, *m_wallpaperCheck, nullptr));
        m_wallpaperCheck.reset();
        return geometry && geometry->depth == m_connection->screen()->root_depth ? m_wallpaper : xcb_drawable_t(XCB_NONE);
    }
    return m_named && m_named->named() ? m_named->id() : xcb_drawable_t(XCB_NONE);
}

void X11DesktopBackground::release()
{
    m_named.reset();
    if (m_wallpaperCheck)
        xcb_discard_reply(m_connection->get(), m_wallpaperCheck->sequence);
    m_wallpaperCheck.reset();
}
