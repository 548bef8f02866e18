#pragma once

#include "platform/ScreenCapturePermission.h"

#include <memory>

class X11Connection;

// X11 has no capture permission: the screen can be read when a display is reachable and its
// root window answers a GetImage. A Wayland session is refused even when Xwayland is there,
// because Xwayland only shows X clients' windows, never the desktop.
class X11ScreenCapturePermission final : public ScreenCapturePermission {
public:
    // `connection` may be null (no display).
    explicit X11ScreenCapturePermission(std::shared_ptr<X11Connection> connection);
    bool preflight() override;

private:
    enum class Refusal { None, Wayland, NoDisplay, Unreadable };
    void logOnce(Refusal refusal);

    std::shared_ptr<X11Connection> m_connection;
    Refusal m_lastLogged = Refusal::None;
};
