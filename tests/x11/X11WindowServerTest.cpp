// The X11 window server against a private Xvfb: the window list, windows left out of the
// composite image, the screens, and the two resolutions.

#include "capture/ScreenshotManager.h"
#include "platform/Platform.h"
#include "core/Settings.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11WindowServer.h"
#include "support/LogCapture.h"
#include "support/PixelMatch.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"

#include <xcb/shape.h>

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>

namespace {
const QColor kRed(230, 20, 20);
const QColor kGreen(20, 200, 20);
const QColor kMagenta(230, 20, 230);
const QColor kYellow(240, 220, 10);
// Uncompressed grabs are exact.
constexpr int kExact = 0;
constexpr QRgb kOpaqueBlackForTests = 0xff000000u;

std::vector<uint32_t> numbersOf(const std::vector<OnScreenWindow>& windows)
{
    std::vector<uint32_t> numbers;
    for (const OnScreenWindow& w : windows)
        numbers.push_back(w.number);
    return numbers;
}

std::vector<uint32_t> without(std::vector<uint32_t> numbers, uint32_t leftOut)
{
    numbers.erase(std::remove(numbers.begin(), numbers.end(), leftOut), numbers.end());
    return numbers;
}

X11WindowServer makeServer(std::shared_ptr<X11Connection> connection, qreal ratio = 1.0)
{
    return X11WindowServer(std::move(connection), [ratio] { return ratio; });
}

TestWindow::Options windowAt(QRect geometry, QColor colour, bool overrideRedirect = false)
{
    TestWindow::Options options;
    options.geometry = geometry;
    options.colour = colour;
    options.overrideRedirect = overrideRedirect;
    options.wmClassInstance = QStringLiteral("test");
    options.wmClassName = QStringLiteral("Test");
    return options;
}
}

TEST(X11WindowServer, ListsViewableTopLevelWindowsFrontToBackWithFrames)
{
    XvfbSession x({QSize(800, 600), /*windowManager=*/false});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    TestWindow bottom(windowAt(QRect(10, 20, 200, 100), kRed));
    TestWindow top(windowAt(QRect(50, 60, 120, 80), kGreen, /*overrideRedirect=*/true));
    TestWindow::Options hiddenOptions = windowAt(QRect(0, 0, 50, 50), kYellow);
    hiddenOptions.map = false;
    TestWindow unmapped(hiddenOptions);
    ASSERT_TRUE(bottom.isValid() && top.isValid() && unmapped.isValid());

    X11WindowServer server = makeServer(X11Connection::open());
    const std::vector<OnScreenWindow> windows = server.onScreenWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].number, top.id());
    EXPECT_EQ(windows[0].frame, QRect(50, 60, 120, 80));
    EXPECT_TRUE(windows[0].overrideRedirect);
    EXPECT_EQ(windows[1].number, bottom.id());
    EXPECT_EQ(windows[1].frame, QRect(10, 20, 200, 100));
    EXPECT_FALSE(windows[1].overrideRedirect);
}

TEST(X11WindowServer, ManagedWindowsAreListedByTheirFrame)
{
    XvfbSession x({QSize(800, 600), /*windowManager=*/true});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    TestWindow window(windowAt(QRect(100, 100, 200, 100), kRed));
    ASSERT_TRUE(window.isValid());
    ASSERT_NE(window.topLevel(), window.id());

    X11WindowServer server = makeServer(X11Connection::open());
    const std::vector<uint32_t> numbers = numbersOf(server.onScreenWindows());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), window.topLevel()), numbers.end());
    EXPECT_EQ(std::find(numbers.begin(), numbers.end(), window.id()), numbers.end());
}

// A window left out of the image shows no pixel of its own, whatever lies over or under it,
// while the kept windows keep every pixel of theirs.
TEST(X11WindowServer, LeftOutWindowsNeverShowAndKeptWindowsStayIntact)
{
    enum class Case { LeftOutUnderKept, LeftOutUnderShapedKept, LeftOutPopupOverKept, MappedAfterTheList, NothingLeftOut };
    const Case cases[] = {Case::LeftOutUnderKept, Case::LeftOutUnderShapedKept, Case::LeftOutPopupOverKept, Case::MappedAfterTheList,
                          Case::NothingLeftOut};
    for (const auto composition : {X11WindowServer::Composition::WhereAvailable, X11WindowServer::Composition::Refused})
    for (const Case c : cases) {
        SCOPED_TRACE(int(c));
        SCOPED_TRACE(composition == X11WindowServer::Composition::Refused ? "painted over" : "composed");
        XvfbSession x({QSize(800, 600), /*windowManager=*/true});
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        X11WindowServer server(X11Connection::open(), [] { return 1.0; }, composition);
        ASSERT_EQ(server.composes(), composition == X11WindowServer::Composition::WhereAvailable);

        TestWindow below(windowAt(QRect(100, 100, 300, 200), kRed));
        TestWindow above(windowAt(QRect(250, 180, 300, 200), kGreen));
        ASSERT_TRUE(below.isValid() && above.isValid());
        std::unique_ptr<TestWindow> extra;
        std::vector<uint32_t> kept = numbersOf(server.onScreenWindows());
        QColor leftOutColour;
        QRect keptArea;   // where the kept green window must show whole
        QRect cutOut;     // where the kept green window has no pixels

        switch (c) {
        case Case::LeftOutUnderKept:
            kept = without(kept, below.topLevel());
            leftOutColour = kRed;
            keptArea = above.rootGeometry();
            break;
        case Case::LeftOutUnderShapedKept: {
            // The kept window keeps only its left half: through the rest the left-out window
            // would show.
            const QRect client = above.rootGeometry();
            std::shared_ptr<X11Connection> shaper = X11Connection::open();
            const xcb_rectangle_t half{0, 0, uint16_t(client.width() / 2), uint16_t(client.height())};
            xcb_shape_rectangles(shaper->get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, above.id(), 0, 0,
                                 1, &half);
            xcb_flush(shaper->get());
            // The window manager gives the frame the client's shape.
            ASSERT_TRUE(waitUntil([&] {
                xcb_connection_t* c = shaper->get();
                XcbReply<xcb_shape_query_extents_reply_t> extents(
                    xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, above.topLevel()), nullptr));
                return extents && extents->bounding_shaped;
            }));
            kept = without(kept, below.topLevel());
            leftOutColour = kRed;
            keptArea = QRect(client.x(), client.y(), client.width() / 2, client.height());
            cutOut = QRect(client.x() + client.width() / 2, client.y(), client.width() / 2, client.height());
            break;
        }
        case Case::LeftOutPopupOverKept:
            extra = std::make_unique<TestWindow>(windowAt(QRect(300, 250, 120, 60), kYellow, /*overrideRedirect=*/true));
            ASSERT_TRUE(extra->isValid());
            kept = numbersOf(server.onScreenWindows());
            kept = without(kept, extra->topLevel());
            leftOutColour = kYellow;
            keptArea = QRect(above.rootGeometry().x(), 320, above.rootGeometry().width(), above.rootGeometry().bottom() - 320);
            break;
        case Case::MappedAfterTheList:
            extra = std::make_unique<TestWindow>(windowAt(QRect(500, 400, 150, 100), kMagenta));
            ASSERT_TRUE(extra->isValid());
            leftOutColour = kMagenta;
            keptArea = above.rootGeometry();
            break;
        case Case::NothingLeftOut:
            keptArea = above.rootGeometry();
            break;
        }

        const std::optional<QImage> image = server.compositeImage(infiniteRect(), kept, CaptureResolution::Best);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), QSize(800, 600));
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        if (leftOutColour.isValid())
            EXPECT_EQ(countNear(*image, leftOutColour, kExact), 0);
        else
            EXPECT_GT(countNear(*image, kRed, kExact), 0);
        EXPECT_TRUE(allNear(*image, keptArea, kGreen, kExact));
        // What the window draws outside its shape never shows, in its place or a left-out one's.
        EXPECT_EQ(countNear(*image, cutOut, kGreen, kExact), 0);
    }
}

namespace {
// A picture in which every pixel tells where it lies, without any pure colour of the tests.
QImage probePicture(QSize size, int blue)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + y) % 200, (y * 3 + x / 5) % 200, blue);
    }
    return picture;
}

// Pixels of `area` (root coordinates, inside the image) that differ from `expected(x, y)`.
int mismatches(const QImage& image, const QRect& area, const std::function<QRgb(int, int)>& expected)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) != (expected(x, y) & 0xffffff) ? 1 : 0;
    }
    return count;
}

// The desktop the way a wallpaper setter leaves it: the picture as the root's background and
// named on the root. The pixmap lives as long as the connection that made it.
void setWallpaper(xcb_connection_t* c, const QImage& picture)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pixmap = createPicturePixmap(c, screen->root, screen->root_depth, picture);
    const char* name = "_XROOTPMAP_ID";
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void setBackgroundFill(xcb_connection_t* c, const QColor& colour)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t pixel = uint32_t(colour.rgb()) & 0xffffffu;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}
}

// A left-out window leaves no hole: the kept window beneath it shows its own pixels in the
// covered part, and the desktop shows where the left-out window stood over nothing else. Without
// Composite the same place is black, and the left-out window still never shows.
TEST(X11WindowServer, LeftOutWindowShowsWhatLiesBeneathIt)
{
    const QColor kTeal(20, 140, 140);
    const QSize screen(800, 600);
    const struct {
        const char* name;
        X11WindowServer::Composition composition;
        bool wallpaper;   // else the root's own background fill
    } cases[] = {
        {"fill", X11WindowServer::Composition::WhereAvailable, false},
        {"wallpaper", X11WindowServer::Composition::WhereAvailable, true},
        {"painted over", X11WindowServer::Composition::Refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XvfbSession x({screen, /*windowManager=*/true});
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        std::shared_ptr<X11Connection> desktop = X11Connection::open();
        const QImage wallpaper = probePicture(screen, 90);
        if (c.wallpaper)
            setWallpaper(desktop->get(), wallpaper);
        else
            setBackgroundFill(desktop->get(), kTeal);

        TestWindow::Options keptOptions = windowAt(QRect(100, 100, 300, 200), QColor());
        keptOptions.picture = probePicture(keptOptions.geometry.size(), 200);
        TestWindow keptWindow(keptOptions);
        TestWindow hiddenWindow(windowAt(QRect(250, 180, 400, 300), kRed));
        ASSERT_TRUE(keptWindow.isValid() && hiddenWindow.isValid());
        const QRect keptClient = keptWindow.rootGeometry();
        ASSERT_TRUE(hiddenWindow.rootGeometry().intersects(keptClient)) << "the hidden window must cover part of the kept one";

        // Made once the windows are there, as the application starts after the others.
        LogCapture logs;
        X11WindowServer server(X11Connection::open(), [] { return 1.0; }, c.composition);
        const std::vector<uint32_t> kept = without(numbersOf(server.onScreenWindows()), hiddenWindow.topLevel());
        std::optional<QImage> image;
        for (int capture = 0; capture < 2; ++capture)
            image = server.compositeImage(infiniteRect(), kept, CaptureResolution::Best);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), screen);

        EXPECT_EQ(countNear(*image, kRed, kExact), 0) << "no pixel of the hidden window anywhere";
        const auto keptPixel = [&](int px, int py) { return keptOptions.picture.pixel(px - keptClient.x(), py - keptClient.y()); };
        // Below the kept window's frame, its bottom edge included.
        QRect desktopPart = hiddenWindow.rootGeometry();
        desktopPart.setTop(keptClient.bottom() + 20);
        if (c.composition == X11WindowServer::Composition::Refused) {
            EXPECT_EQ(mismatches(*image, keptClient & hiddenWindow.rootGeometry(), [](int, int) { return kOpaqueBlackForTests; }), 0);
            EXPECT_EQ(logs.count(QStringLiteral("[WindowServer] Without the Composite extension left-out windows are painted black")),
                      1);
            continue;
        }
        EXPECT_EQ(mismatches(*image, keptClient, keptPixel), 0) << "the kept window whole, also where it was covered";
        const auto desktopPixel = [&](int px, int py) { return c.wallpaper ? wallpaper.pixel(px, py) : kTeal.rgb(); };
        EXPECT_EQ(mismatches(*image, desktopPart, desktopPixel), 0) << "the desktop where the hidden window stood";
        EXPECT_TRUE(logs.withPrefix(QStringLiteral("[WindowServer] ")).isEmpty()) << logs.messages().join('\n').toStdString();
    }
}

// The engine's main-screen rectangle: the primary RandR monitor, flipped through the
// bottom-left frame and back, captured alone.
TEST(X11WindowServer, MainScreenOnlyCapturesThePrimaryMonitor)
{
    XvfbSession x({QSize(1600, 900), /*windowManager=*/false});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    ASSERT_TRUE(x.addMonitor(QStringLiteral("QUILLOT-LEFT"), QRect(0, 0, 800, 600), false));
    ASSERT_TRUE(x.addMonitor(QStringLiteral("QUILLOT-RIGHT"), QRect(800, 300, 800, 600), true));
    std::shared_ptr<X11Connection> connection = X11Connection::open();
    ASSERT_TRUE(connection);

    TestWindow onPrimary(windowAt(QRect(900, 400, 200, 100), kGreen));
    TestWindow onOther(windowAt(QRect(100, 100, 200, 100), kRed));
    ASSERT_TRUE(onPrimary.isValid() && onOther.isValid());

    X11WindowServer server = makeServer(connection);
    const std::optional<QRectF> frame = server.mainScreenFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, QRectF(800, -300, 800, 600));
    EXPECT_EQ(server.mainDisplayBounds(), QRectF(800, 300, 800, 600));

    // Through the engine, as the capture does it.
    Settings::shared().setValue(SettingsKey::captureAllScreens, false);
    std::unique_ptr<Platform> platform = Platform::createFake();
    platform->windowServer = std::make_unique<X11WindowServer>(connection, [] { return 1.0; });
    LogCapture logs;
    ScreenshotManager manager(*platform, nullptr);
    const std::optional<QImage> image = manager.getImageAccountingForBlacklistedWindows();
    EXPECT_TRUE(logs.contains(QStringLiteral("[ScreenshotManager] Returning image for main screen with rect: (800.0, 300.0, 800.0, 600.0)")))
        << logs.messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), QSize(800, 600));
    EXPECT_TRUE(allNear(*image, QRect(100, 100, 200, 100), kGreen, kExact));
    EXPECT_EQ(countNear(*image, kRed, kExact), 0);

    // All screens: the union of the monitors.
    const std::optional<QImage> all = server.compositeImage(infiniteRect(), numbersOf(server.onScreenWindows()), CaptureResolution::Best);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), QSize(1600, 900));
    EXPECT_TRUE(allNear(*all, QRect(100, 100, 200, 100), kRed, kExact));
}

TEST(X11WindowServer, BestIsNativePixelsAndNominalIsLogicalPixels)
{
    XvfbSession x({QSize(800, 600), /*windowManager=*/false});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    TestWindow window(windowAt(QRect(200, 100, 200, 100), kGreen));
    ASSERT_TRUE(window.isValid());

    const struct {
        CaptureResolution resolution;
        qreal ratio;
        QSize size;
        QRect green;   // where the window lies in the image
    } cases[] = {
        {CaptureResolution::Best, 2.0, QSize(800, 600), QRect(200, 100, 200, 100)},
        {CaptureResolution::Nominal, 2.0, QSize(400, 300), QRect(100, 50, 100, 50)},
        {CaptureResolution::Nominal, 1.0, QSize(800, 600), QRect(200, 100, 200, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        X11WindowServer server = makeServer(X11Connection::open(), c.ratio);
        const std::optional<QImage> image = server.compositeImage(infiniteRect(), numbersOf(server.onScreenWindows()), c.resolution);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.size);
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        // Scaling blends the edge; the inside stays the colour.
        EXPECT_TRUE(allNear(*image, c.green.adjusted(2, 2, -2, -2), kGreen, 2));
    }
}

// Repeated grabs reuse one shared-memory block, also while an earlier image is still held.
TEST(X11WindowServer, ImagesStayValidAcrossGrabs)
{
    XvfbSession x({QSize(640, 480), /*windowManager=*/false});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    auto window = std::make_unique<TestWindow>(windowAt(QRect(0, 0, 640, 480), kRed));
    ASSERT_TRUE(window->isValid());
    X11WindowServer server = makeServer(X11Connection::open());
    EXPECT_TRUE(server.usesSharedMemory());

    const std::optional<QImage> first = server.compositeImage(infiniteRect(), {window->id()}, CaptureResolution::Best);
    ASSERT_TRUE(first.has_value());
    window = std::make_unique<TestWindow>(windowAt(QRect(0, 0, 640, 480), kGreen));
    ASSERT_TRUE(window->isValid());
    const std::optional<QImage> second = server.compositeImage(infiniteRect(), {window->id()}, CaptureResolution::Best);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(allNear(*first, first->rect(), kRed, kExact));
    EXPECT_TRUE(allNear(*second, second->rect(), kGreen, kExact));

    // An area is clipped to the screen.
    const std::optional<QImage> clipped = server.compositeImage(QRectF(600, 400, 200, 200), {window->id()}, CaptureResolution::Best);
    ASSERT_TRUE(clipped.has_value());
    EXPECT_EQ(clipped->size(), QSize(40, 80));
}

TEST(X11WindowServer, NoImageWithoutWindowsOrDisplay)
{
    {
        X11WindowServer server = makeServer(nullptr);
        EXPECT_TRUE(server.onScreenWindows().empty());
        EXPECT_FALSE(server.compositeImage(infiniteRect(), {1}, CaptureResolution::Best));
        EXPECT_FALSE(server.mainScreenFrame());
    }
    XvfbSession x({QSize(320, 240), /*windowManager=*/false});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    TestWindow window(windowAt(QRect(0, 0, 100, 100), kRed));
    X11WindowServer server = makeServer(X11Connection::open());
    EXPECT_FALSE(server.compositeImage(infiniteRect(), {}, CaptureResolution::Best));
    EXPECT_FALSE(server.compositeImage(QRectF(400, 400, 10, 10), {window.id()}, CaptureResolution::Best));
    EXPECT_EQ(server.mainScreenFrame(), std::optional<QRectF>(QRectF(0, 0, 320, 240)));
}
