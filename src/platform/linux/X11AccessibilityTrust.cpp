#include "platform/linux/X11AccessibilityTrust.h"

#include "core/KRLogger.h"
#include "platform/linux/X11Connection.h"

#include <algorithm>

namespace {
std::optional<xcb_window_t> supportingWindow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t check)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}
}

X11AccessibilityTrust::X11AccessibilityTrust(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

bool X11AccessibilityTrust::windowEnumerationWorks()
{
    if (!m_connection)
        return false;
    xcb_connection_t* c = m_connection->get();
    // A window manager that is really running keeps a child window that names itself.
    const xcb_atom_t check = m_connection->atom("_NET_SUPPORTING_WM_CHECK");
    const std::optional<xcb_window_t> wm = supportingWindow(c, m_connection->root(), check);
    if (!wm || *wm == XCB_WINDOW_NONE || supportingWindow(c, *wm, check) != wm)
        return false;

    XcbReply<xcb_get_property_reply_t> supported(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_connection->root(), m_connection->atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!supported || supported->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    const auto has = [&](xcb_atom_t atom) { return atom != XCB_ATOM_NONE && std::find(atoms, atoms + count, atom) != atoms + count; };
    return has(m_connection->atom("_NET_CLIENT_LIST")) && has(m_connection->atom("_NET_WM_PID"));
}

bool X11AccessibilityTrust::isProcessTrusted(bool prompt)
{
    const bool trusted = windowEnumerationWorks();
    if (prompt) {
        KRLogger::shared().log(
            QStringLiteral("[X11AccessibilityTrust] X11 has no accessibility prompt to show; hidden applications need an X11 "
                           "session with a window manager that publishes _NET_CLIENT_LIST and _NET_WM_PID (")
            + (trusted ? QStringLiteral("present") : QStringLiteral("missing")) + QStringLiteral(")"));
    }
    return trusted;
}
