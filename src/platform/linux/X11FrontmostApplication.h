#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/linux/ApplicationIdentity.h"

#include <xcb/xcb.h>

#include <memory>

class SystemEvents;
class X11Connection;

// The application of the window the window manager calls active (_NET_ACTIVE_WINDOW). The
// lock screen and the screen saver stand in front while they are up, under the identifiers
// the capture engine skips.
class X11FrontmostApplication final : public FrontmostApplication {
public:
    // `connection` may be null (no display). `systemEvents` must outlive this object.
    X11FrontmostApplication(std::shared_ptr<X11Connection> connection, SystemEvents& systemEvents);
    std::optional<QString> bundleIdentifier() override;

    // The active window as the root announces it; none when there is none.
    std::optional<xcb_window_t> activeWindow();

private:
    std::shared_ptr<X11Connection> m_connection;
    SystemEvents& m_systemEvents;
    ApplicationIdentity m_identity;
};
