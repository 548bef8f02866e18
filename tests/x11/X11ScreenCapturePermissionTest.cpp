// The screen-capture preflight on X11: granted only with a readable X11 display outside a
// Wayland session, with the reason for a refusal logged once.

#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

#include <memory>

TEST(X11ScreenCapturePermission, GrantedOnlyWithAReadableX11Display)
{
    const struct {
        const char* name;
        bool startServer;
        const char* sessionType;   // nullptr: unset
        bool granted;
        const char* reasonStart;   // the one "[ScreenCapture] " line, nullptr: none
    } cases[] = {
        {"x11 display", true, "x11", true, nullptr},
        {"display, session type unset", true, nullptr, true, nullptr},
        {"wayland session with Xwayland", true, "wayland", false, "[ScreenCapture] Wayland session"},
        {"wayland session, upper case", true, "Wayland", false, "[ScreenCapture] Wayland session"},
        {"no display", false, "x11", false, "[ScreenCapture] No X11 display reachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XvfbSession> x;
        if (c.startServer) {
            x = std::make_unique<XvfbSession>(XvfbSession::Options{QSize(320, 240), false});
            ASSERT_TRUE(x->isRunning()) << x->error().toStdString();
        } else {
            qunsetenv("DISPLAY");
        }
        if (c.sessionType)
            qputenv("XDG_SESSION_TYPE", c.sessionType);
        else
            qunsetenv("XDG_SESSION_TYPE");

        LogCapture logs;
        std::unique_ptr<Platform> platform = Platform::createLinux();
        // Asked at construction and at every start: the reason is told once.
        EXPECT_EQ(platform->screenCapture->preflight(), c.granted);
        EXPECT_EQ(platform->screenCapture->preflight(), c.granted);
        EXPECT_EQ(platform->screenCapture->preflight(), c.granted);
        const QStringList reasons = logs.withPrefix(QStringLiteral("[ScreenCapture] "));
        if (c.reasonStart) {
            ASSERT_EQ(reasons.size(), 1) << reasons.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(reasons.front().startsWith(QLatin1String(c.reasonStart))) << reasons.front().toStdString();
        } else {
            EXPECT_TRUE(reasons.isEmpty()) << reasons.join(QLatin1Char('\n')).toStdString();
        }
        // Without a display the other services stay usable and report nothing.
        if (!c.startServer) {
            EXPECT_TRUE(platform->windowServer->onScreenWindows().empty());
            EXPECT_FALSE(platform->windowServer->mainScreenFrame());
            EXPECT_FALSE(platform->frontmostApplication->bundleIdentifier());
        }
        qunsetenv("XDG_SESSION_TYPE");
    }
}
