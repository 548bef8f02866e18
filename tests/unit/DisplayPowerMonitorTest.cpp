/*
 * Checks DisplayPowerMonitor, which polls a display power level through a reader it is given and
 * signals sleep and wake. It also checks the route from that monitor through LinuxSystemEvents to
 * the capture engine. Each reader is a lambda over shared state. A test changes the level and lets
 * either an explicit poll or the monitor's own timer pick it up.
 */
#include "capture/ScreenshotManager.h"
#include "platform/Platform.h"
#include "platform/linux/DisplayPowerMonitor.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace {

using Level = DisplayPowerLevel;
using Reading = std::optional<DisplayPowerLevel>;

// A reader that yields the given readings in order, then repeats the last one.
DisplayPowerMonitor::LevelReader readerOf(std::deque<Reading> readings)
{
    // The queue is shared, so every copy of the lambda keeps the same position between calls. The
    // last reading is never popped, so polls past the end repeat it.
    auto queue = std::make_shared<std::deque<Reading>>(std::move(readings));
    return [queue]() -> Reading {
        const Reading next = queue->front();
        if (queue->size() > 1)
            queue->pop_front();
        return next;
    };
}

TEST(DisplayPowerMonitor, ReportsOnlyTransitionsBetweenOnAndPowerSaving)
{
    constexpr auto none = std::nullopt;
    struct Case {
        const char* name;
        std::deque<Reading> readings; // the first is read at construction
        QStringList expected;
    };
    const Case cases[] = {
        {"steady on", {Level::On, Level::On, Level::On}, {}},
        {"off and back", {Level::On, Level::Off, Level::On}, {"sleep", "wake"}},
        {"deeper levels are one sleep", {Level::On, Level::Standby, Level::Suspend, Level::Off, Level::On}, {"sleep", "wake"}},
        {"asleep at start: no signal, then wake", {Level::Off, Level::Off, Level::On}, {"wake"}},
        {"unreadable levels change nothing", {Level::On, none, Level::Off, none, none, Level::Off, Level::On}, {"sleep", "wake"}},
        {"unreadable at start counts as on", {none, Level::Standby, Level::On}, {"sleep", "wake"}},
        {"two rounds", {Level::On, Level::Standby, Level::On, Level::Off, Level::On}, {"sleep", "wake", "sleep", "wake"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes the first reading, so n readings allow n - 1 polls. For example,
        // {On, Off, On} gives two polls, a sleep and then a wake.
        const int polls = int(c.readings.size()) - 1;
        // A long period: only the explicit polls read.
        DisplayPowerMonitor monitor(readerOf(c.readings), 3600 * 1000);
        QStringList heard;
        QObject::connect(&monitor, &DisplayPowerMonitor::displaysDidSleep, [&] { heard << "sleep"; });
        QObject::connect(&monitor, &DisplayPowerMonitor::displaysDidWake, [&] { heard << "wake"; });
        for (int i = 0; i < polls; ++i)
            monitor.poll();
        EXPECT_EQ(heard, c.expected);
    }
}

TEST(DisplayPowerMonitor, PollsOnItsOwnTimer)
{
    auto level = std::make_shared<Level>(Level::On);
    // With a 10 ms period, the timer alone must notice each change well within the five-second
    // waits.
    DisplayPowerMonitor monitor([level]() -> Reading { return *level; }, 10);
    QSignalSpy slept(&monitor, &DisplayPowerMonitor::displaysDidSleep);
    QSignalSpy woke(&monitor, &DisplayPowerMonitor::displaysDidWake);
    *level = Level::Off;
    EXPECT_TRUE(QTest::qWaitFor([&] { return slept.count() == 1; }, 5000));
    *level = Level::On;
    EXPECT_TRUE(QTest::qWaitFor([&] { return woke.count() == 1; }, 5000));
    // The sleep count is still one. The many Off readings before the level changed back signalled
    // only once.
    EXPECT_EQ(slept.count(), 1);
}

TEST(DisplayPowerMonitor, NoXServerMeansNoReader)
{
    // Without an X display connection no reader can be built, so the caller gets nothing to poll.
    EXPECT_FALSE(DisplayPowerMonitor::x11Reader(nullptr).has_value());
}

// The route the application uses: DPMS level -> system events -> capture engine.
void checkDisplaySleepStopsAndWakeStartsTheEngine()
{
    LogCapture logs;
    auto level = std::make_shared<Level>(Level::On);
    // Both D-Bus connections name a socket that does not exist, so no bus can deliver events. The
    // display monitor is the only source this check drives.
    const QString nowhere = QStringLiteral("unix:path=/nonexistent/quillot-no-bus");
    auto platform = Platform::createFake();
    platform->systemEvents = std::make_unique<LinuxSystemEvents>(
        QDBusConnection::connectToBus(nowhere, "no-system"), QDBusConnection::connectToBus(nowhere, "no-session"),
        std::make_unique<DisplayPowerMonitor>([level]() -> Reading { return *level; }, 10));
    ScreenshotManager engine(*platform, nullptr);
    ASSERT_TRUE(engine.isRunning());

    *level = Level::Suspend;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isRunning(); }, 5000));
    // Suspend, a deeper level than Off, still reaches the engine as exactly one lock.
    EXPECT_EQ(logs.count("[ScreenshotManager] Screen locked"), 1);
    *level = Level::On;
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.isRunning(); }, 5000));
    EXPECT_EQ(logs.count("[ScreenshotManager] Screen unlocked"), 1);
    // Waking adds no second lock message.
    EXPECT_EQ(logs.count("[ScreenshotManager] Screen locked"), 1);
}

TEST(DisplayPowerMonitor, DisplaySleepStopsAndWakeStartsTheEngine)
{
    checkDisplaySleepStopsAndWakeStartsTheEngine();
    // The named connections are removed only after the check has returned and its objects that
    // used them are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-system"));
    QDBusConnection::disconnectFromBus(QStringLiteral("no-session"));
}

} // namespace
