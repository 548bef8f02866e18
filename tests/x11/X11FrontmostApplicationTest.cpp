// The frontmost application on X11: the application of _NET_ACTIVE_WINDOW, named by the
// most specific hint its window carries; the lock screen and the screen saver in front while up.

#include "platform/fake/FakePlatform.h"
#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

namespace {
void setActiveWindow(X11Connection& connection, xcb_window_t window)
{
    xcb_connection_t* c = connection.get();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection.root(), connection.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                        1, &window);
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}
}

TEST(X11FrontmostApplication, NoneWithoutAnActiveWindow)
{
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager);
        XvfbSession x({QSize(320, 240), windowManager});
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        FakeSystemEvents events;
        X11FrontmostApplication frontmost(X11Connection::open(), events);
        EXPECT_FALSE(frontmost.activeWindow());
        EXPECT_EQ(frontmost.bundleIdentifier(), std::nullopt);
    }
    FakeSystemEvents events;
    X11FrontmostApplication noDisplay(nullptr, events);
    EXPECT_EQ(noDisplay.bundleIdentifier(), std::nullopt);
}

TEST(X11FrontmostApplication, IdentifierIsTheMostSpecificHintOfTheActiveWindow)
{
    XvfbSession x({QSize(320, 240), /*windowManager=*/false});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    std::shared_ptr<X11Connection> connection = X11Connection::open();
    ASSERT_TRUE(connection);
    FakeSystemEvents events;
    X11FrontmostApplication frontmost(connection, events);

    const struct {
        const char* name;
        const char* gtkApplicationId;
        const char* kdeDesktopFile;
        const char* wmClassInstance;
        const char* wmClassName;
        std::optional<QString> expected;
    } cases[] = {
        {"GTK application id first", "org.gnome.TextEditor", "org.kde.kate", "gnome-text-editor", "Gnome-text-editor",
         QStringLiteral("org.gnome.TextEditor")},
        {"KDE desktop file next", "", "org.kde.kate", "kate", "kate", QStringLiteral("org.kde.kate")},
        {"KDE desktop file with suffix", "", "org.kde.dolphin.desktop", "", "", QStringLiteral("org.kde.dolphin")},
        {"WM_CLASS class name last", "", "", "navigator", "Firefox", QStringLiteral("Firefox")},
        {"no hints", "", "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow::Options options;
        options.gtkApplicationId = QString::fromUtf8(c.gtkApplicationId);
        options.kdeDesktopFile = QString::fromUtf8(c.kdeDesktopFile);
        options.wmClassInstance = QString::fromUtf8(c.wmClassInstance);
        options.wmClassName = QString::fromUtf8(c.wmClassName);
        TestWindow window(options);
        ASSERT_TRUE(window.isValid());
        setActiveWindow(*connection, window.id());
        EXPECT_EQ(frontmost.bundleIdentifier(), c.expected);
    }

    // A stale active window (destroyed since) tells nothing.
    xcb_window_t gone = XCB_WINDOW_NONE;
    {
        TestWindow::Options options;
        options.wmClassName = QStringLiteral("Gone");
        TestWindow window(options);
        gone = window.id();
    }
    setActiveWindow(*connection, gone);
    EXPECT_FALSE(frontmost.activeWindow()) << "a destroyed window is no active window";
    EXPECT_EQ(frontmost.bundleIdentifier(), std::nullopt);
}

// The window manager names the client; a frame named instead leads to the client inside it.
TEST(X11FrontmostApplication, ReadsTheClientInsideAWindowManagerFrame)
{
    XvfbSession x({QSize(640, 480), /*windowManager=*/true});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    TestWindow::Options options;
    options.wmClassInstance = QStringLiteral("framed");
    options.wmClassName = QStringLiteral("Framed");
    options.pid = 4242;
    TestWindow window(options);
    ASSERT_TRUE(window.isValid());
    ASSERT_TRUE(window.waitUntilActive());
    ASSERT_NE(window.topLevel(), window.id());

    std::shared_ptr<X11Connection> connection = X11Connection::open();
    FakeSystemEvents events;
    X11FrontmostApplication frontmost(connection, events);
    EXPECT_EQ(frontmost.bundleIdentifier(), std::optional<QString>(QStringLiteral("Framed")));

    setActiveWindow(*connection, window.topLevel());
    EXPECT_EQ(frontmost.bundleIdentifier(), std::optional<QString>(QStringLiteral("Framed")));

    ApplicationIdentity identity(connection);
    EXPECT_EQ(identity.clientWindow(window.topLevel()), window.id());
    const ApplicationIdentity::WindowHints hints = identity.readHints(window.id());
    EXPECT_EQ(hints.wmClassInstance, QStringLiteral("framed"));
    EXPECT_EQ(hints.pid, std::optional<uint32_t>(4242));
}

TEST(X11FrontmostApplication, LockScreenAndScreenSaverStandInFront)
{
    XvfbSession x({QSize(640, 480), /*windowManager=*/true});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    TestWindow::Options options;
    options.wmClassName = QStringLiteral("Editor");
    TestWindow window(options);
    ASSERT_TRUE(window.isValid() && window.waitUntilActive());

    const struct {
        bool locked;
        bool screenSaver;
        QString expected;
    } cases[] = {
        {false, false, QStringLiteral("Editor")},
        {true, false, QString::fromLatin1(kLoginWindowIdentifier)},
        {false, true, QString::fromLatin1(kScreenSaverIdentifier)},
        {true, true, QString::fromLatin1(kLoginWindowIdentifier)},
    };
    FakeSystemEvents events;
    X11FrontmostApplication frontmost(X11Connection::open(), events);
    for (const auto& c : cases) {
        events.locked = c.locked;
        events.screenSaver = c.screenSaver;
        EXPECT_EQ(frontmost.bundleIdentifier(), std::optional<QString>(c.expected)) << c.locked << c.screenSaver;
    }
}
