// The month calendar's pop-up under a real X server and window manager: without a compositing
// manager its rounded corners show the window behind it, not black squares; with one (its
// selection owned) the pop-up stays translucent and unshaped. The pop-up runs in a copy of this
// binary on the X server, where the copy's own display is the private server's.

#include "support/ChildRun.h"
#include "support/TestWindow.h"
#include "support/XvfbSession.h"
#include "timeline/CalendarView2.h"
#include "ui/CompatiblePopover.h"

#include <xcb/xcb.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Set in the copy: "1" where the test owns the compositing manager's selection.
const char* const kCompositorShown = "QUILLOT_TEST_COMPOSITOR";
const QColor kBehind(30, 190, 60);

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Stands in for a compositing manager as far as other clients can tell: owns _NET_WM_CM_S0
// while it lives. Nothing is composed.
class CompositorSelection {
public:
    CompositorSelection()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_connection_t* c = m_connection.get();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t owner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
        if (atom)
            xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

private:
    std::unique_ptr<xcb_connection_t, XcbDisconnect> m_connection;
};

void expectTheCornersShowWhatIsBehind(bool compositor)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.setGeometry(60, 60, 600, 500);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kBehind);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->addStretch();
    auto* pill = new CalendarView2(QDateTime(QDate(2025, 2, 3), QTime(12, 0)), [](const QDate&) { return qint64(0); });
    column->addWidget(pill, 0, Qt::AlignHCenter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    pill->click();
    CompatiblePopover* popover = pill->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const QRect frame = popover->frameGeometry();
    ASSERT_TRUE(window.frameGeometry().contains(frame)) << "the pop-up lies over the window";

    if (compositor) {
        EXPECT_TRUE(popover->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(popover->mask().isEmpty());
        return;
    }
    EXPECT_FALSE(popover->mask().isEmpty());
    QScreen* screen = popover->screen();
    const QPoint inside = frame.center() - frame.topLeft();
    QImage grab;
    // Until the pop-up has been drawn over the window.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grab = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        return QColor(grab.pixel(inside)) != kBehind;
    }));
    const QPoint corners[] = {{1, 1}, {frame.width() - 2, 1}, {1, frame.height() - 2}, {frame.width() - 2, frame.height() - 2}};
    for (const QPoint& corner : corners)
        EXPECT_EQ(QColor(grab.pixel(corner)), kBehind) << corner.x() << "," << corner.y() << " is " << QColor(grab.pixel(corner)).name().toStdString();
}
}

TEST(PopoverCornersTest, WithoutACompositorTheCornersShowTheWindowBehind)
{
    if (ChildRun::isChild()) {
        expectTheCornersShowWhatIsBehind(qEnvironmentVariable(kCompositorShown) == "1");
        return;
    }
    XvfbSession::Options options;
    options.windowManager = true;
    XvfbSession server(options);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "a compositing manager's selection owned" : "no compositing manager");
        std::optional<CompositorSelection> selection;
        if (compositor)
            selection.emplace();
        ChildRun::runCurrentTestWith({
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_SCALE_FACTOR", "1"},
            {kCompositorShown, compositor ? "1" : "0"},
        });
    }
}
