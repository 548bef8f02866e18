/*
 * Decides whether the screen can be captured by checking, in order, the session type, the X
 * connection and a one-pixel GetImage of the root window. Each refusal reason is logged only when
 * it differs from the last one logged, and a success clears that memory so a later refusal is
 * logged again.
 */
#include "platform/linux/X11ScreenCapturePermission.h"

#include "core/KRLogger.h"
#include "platform/linux/X11Connection.h"

#include <QByteArray>

X11ScreenCapturePermission::X11ScreenCapturePermission(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

bool X11ScreenCapturePermission::preflight()
{
    if (qgetenv("XDG_SESSION_TYPE").trimmed().toLower() == "wayland") {
        logOnce(Refusal::Wayland);
        return false;
    }
    if (!m_connection || xcb_connection_has_error(m_connection->get())) {
        logOnce(Refusal::NoDisplay);
        return false;
    }
    xcb_connection_t* c = m_connection->get();
    // Reads only the top-left pixel with all planes: a null reply means the root cannot be read.
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->root(), 0, 0, 1, 1, ~0u);
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, nullptr));
    if (!reply) {
        logOnce(Refusal::Unreadable);
        return false;
    }
    // Cleared so that a refusal after a success gets its line again.
    m_lastLogged = Refusal::None;
    return true;
}

// The preflight is asked at every start of recording; a reason is worth one line, not one
// per start.
void X11ScreenCapturePermission::logOnce(Refusal refusal)
{
    if (refusal == m_lastLogged)
        return;
    m_lastLogged = refusal;
    QString why;
    switch (refusal) {
    case Refusal::Wayland:
        why = QStringLiteral("Wayland session (XDG_SESSION_TYPE=wayland): the screen cannot be captured, only X11 sessions are supported");
        break;
    case Refusal::NoDisplay:
        why = QStringLiteral("No X11 display reachable (DISPLAY=\"%1\"): the screen cannot be captured")
                  .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
        break;
    case Refusal::Unreadable:
        why = QStringLiteral("The X11 root window cannot be read: the screen cannot be captured");
        break;
    case Refusal::None:
        return;
    }
    KRLogger::shared().log(QStringLiteral("[ScreenCapture] ") + why);
}
