#include "platform/linux/DisplayPowerMonitor.h"
#include "platform/linux/X11Connection.h"
#include "support/XvfbSession.h"

#include <QSignalSpy>
#include <QTest>

#include <xcb/dpms.h>

#include <gtest/gtest.h>

namespace {

// Under a real X server the DPMS level drives the monitor. Xvfb has no DPMS extension: then
// there is no reader, and display sleep is simply not followed.
TEST(DisplayPowerMonitorX11, FollowsTheServersDpmsLevelWhenThereIsOne)
{
    XvfbSession xvfb;
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.error().toStdString();
    auto x11 = X11Connection::open();
    ASSERT_TRUE(x11);

    auto reader = DisplayPowerMonitor::x11Reader(x11);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x11->get(), &xcb_dpms_id);
    const bool serverHasDpms = extension && extension->present;
    if (!serverHasDpms) {
        EXPECT_FALSE(reader.has_value());
        GTEST_SKIP() << "this X server has no DPMS extension";
    }
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ((*reader)(), DisplayPowerLevel::On);

    DisplayPowerMonitor monitor(*reader, 20);
    QSignalSpy slept(&monitor, &DisplayPowerMonitor::displaysDidSleep);
    QSignalSpy woke(&monitor, &DisplayPowerMonitor::displaysDidWake);
    xcb_dpms_enable(x11->get());
    xcb_dpms_force_level(x11->get(), XCB_DPMS_DPMS_MODE_OFF);
    xcb_flush(x11->get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return slept.count() == 1; }, 5000));
    xcb_dpms_force_level(x11->get(), XCB_DPMS_DPMS_MODE_ON);
    xcb_flush(x11->get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return woke.count() == 1; }, 5000));
}

} // namespace
