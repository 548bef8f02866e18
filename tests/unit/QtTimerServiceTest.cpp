#include "platform/linux/QtTimerService.h"
#include "support/EarlierTimers.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {
// 2026-12-15 10:00:00.000 UTC in milliseconds since the epoch.
constexpr qint64 kSecondStartMs = 1797328800000;
}

TEST(QtTimerServiceTest, WholeSecondTicksComeInTheMiddleOfASecond)
{
    const struct {
        const char* what;
        qint64 nowMs, periodMs, firstDueMs;
    } firsts[] = {
        {"just after a second began", kSecondStartMs + 10, 1000, kSecondStartMs + 1500},
        {"just before a second ends", kSecondStartMs + 990, 1000, kSecondStartMs + 1500},
        {"in the middle", kSecondStartMs + 500, 1000, kSecondStartMs + 1500},
        {"just past the middle", kSecondStartMs + 501, 1000, kSecondStartMs + 1500},
        {"a longer period", kSecondStartMs + 200, 5000, kSecondStartMs + 5500},
    };
    for (const auto& c : firsts)
        EXPECT_EQ(QtTimerService::firstMidSecondDueMs(c.nowMs, c.periodMs), c.firstDueMs) << c.what;

    const qint64 due = kSecondStartMs + 500;
    const struct {
        const char* what;
        qint64 nowMs, periodMs, nextDueMs;
    } nexts[] = {
        {"on time", due + 1, 1000, due + 1000},
        {"late by most of a second: the next keeps its place", due + 900, 1000, due + 1000},
        {"late by more than a period: counted again from now", due + 2300, 1000, due + 3000},
        {"the clock set back an hour", due - 3600000, 1000, due - 3600000 + 1000},
        {"the clock set forward a day", due + 86400000 + 20, 5000, due + 86400000 + 5000},
    };
    for (const auto& c : nexts) {
        const qint64 next = QtTimerService::nextMidSecondDueMs(due, c.nowMs, c.periodMs);
        EXPECT_EQ(next, c.nextDueMs) << c.what;
        EXPECT_EQ((next % 1000 + 1000) % 1000, 500) << c.what;
    }
}

TEST(QtTimerServiceTest, ARunningTimerTicksOncePerSecondInTheSecondsMiddle)
{
    // A wall clock that starts 100 ms into a second and runs with the steady clock: a plain
    // one-second timer would tick 100 ms into each second, before the middle.
    QElapsedTimer steady;
    steady.start();
    const auto nowMs = [&] { return kSecondStartMs + 100 + steady.elapsed(); };
    QtTimerService timers(nowMs);
    std::vector<qint64> ticksMs;
    const qint64 firstDueMs = QtTimerService::firstMidSecondDueMs(nowMs(), 1000);
    auto handle = timers.scheduleRepeating(1.0, [&] { ticksMs.push_back(nowMs()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksMs.size() >= 3; }, 30000));
    handle->cancel();
    const size_t seen = ticksMs.size();
    // A busy machine makes ticks late, by any amount; never early, and a late tick brings no
    // later one forward: tick i comes at or after the i-th middle of a second after the first.
    for (size_t i = 0; i < ticksMs.size(); ++i)
        EXPECT_GE(ticksMs[i], firstDueMs + qint64(i) * 1000) << "tick " << i << " early";

    // Every tick the cancelled timer still had would come before this one: its next was due
    // at most a period and a half after its last.
    ASSERT_TRUE(waitForEarlierTimers(2000));
    EXPECT_EQ(ticksMs.size(), seen) << "no tick after cancel";

    // Other periods tick as plain repeating timers.
    int quarterTicks = 0;
    auto quarter = timers.scheduleRepeating(0.25, [&] { ++quarterTicks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return quarterTicks >= 3; }, 30000));
}
