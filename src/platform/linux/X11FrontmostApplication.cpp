#include "platform/linux/X11FrontmostApplication.h"

#include "platform/SystemEvents.h"
#include "platform/linux/X11Connection.h"

X11FrontmostApplication::X11FrontmostApplication(std::shared_ptr<X11Connection> connection, SystemEvents& systemEvents)
    : m_connection(connection)
    , m_systemEvents(systemEvents)
    , m_identity(std::move(connection))
{
}

std::optional<QString> X11FrontmostApplication::bundleIdentifier()
{
    if (m_systemEvents.isSessionLocked())
        return QString::fromLatin1(kLoginWindowIdentifier);
    if (m_systemEvents.isScreenSaverActive())
        return QString::fromLatin1(kScreenSaverIdentifier);
    const std::optional<xcb_window_t> active = activeWindow();
    if (!active)
        return std::nullopt;
    return m_identity.identifierOf(*active);
}

std::optional<xcb_window_t> X11FrontmostApplication::activeWindow()
{
    if (!m_connection || xcb_connection_has_error(m_connection->get()))
        return std::nullopt;
    xcb_connection_t* c = m_connection->get();
    const xcb_atom_t name = m_connection->atom("_NET_ACTIVE_WINDOW");
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, m_connection->root(), name, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    // Some window managers leave the property naming a window that has since been destroyed
    // (openbox, once the last window closes): that is no active window.
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes)
        return std::nullopt;
    return window;
}
