/*
 * Checks the time axis built from a day's capture timestamps. The first and last timestamps,
 * floored to whole half hours of UTC, set the start and the end, and the span between them picks
 * hour or half-hour steps. Ticks then run from the start until one lies past the end. The table
 * test compares ticks, start and end for each case, and checks that the returned end is the last
 * tick. The second test drives the tick generator directly.
 */
#include "timeline/TimeAxis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2024-03-07 00:00 UTC; the axis rounds to half hours of UTC, so whole clock times below.
constexpr qint64 kMidnightUtc = 1709769600;

// Seconds since the epoch for a clock time on the test day; utc(9, 10) is kMidnightUtc + 33000.
qint64 utc(int hour, int minute, int second = 0)
{
    return kMidnightUtc + hour * 3600 + minute * 60 + second;
}

// Builds an expected tick list of count values, step seconds apart; ticksFrom(utc(9, 0), 3600, 11)
// runs from 9:00 to 19:00.
QList<double> ticksFrom(qint64 first, qint64 step, int count)
{
    QList<double> ticks;
    for (int i = 0; i < count; ++i)
        ticks.append(double(first + i * step));
    return ticks;
}

TEST(TimeAxisTest, RoundsToHalfHoursAndPicksTheStepBySpan)
{
    struct Case {
        std::string name;
        QList<qint64> timestamps;
        TimeAxis expected;
    };
    // Traced for the nine-hour case: 9:10 floors to 9:00, and 17:40 floors to 17:30, which plus
    // half an hour is 18:00. The span of 32400 s takes hour steps, so ticks run 9:00 to 18:00 plus
    // one more at 19:00, eleven in all. In the descending case the start floors to 12:00 and the
    // end to 9:00 + 1800 = 9:30, and a start past the end leaves the start as the only tick.
    const std::vector<Case> cases{
        {"empty", {}, TimeAxis{{}, 0, 0}},
        {"nine hours: hour ticks, one past the end", {utc(9, 10), utc(12, 0), utc(17, 40)},
         TimeAxis{ticksFrom(utc(9, 0), 3600, 11), double(utc(9, 0)), double(utc(19, 0))}},
        {"eight and a half hours: half-hour ticks", {utc(9, 10), utc(17, 20)},
         TimeAxis{ticksFrom(utc(9, 0), 1800, 19), double(utc(9, 0)), double(utc(18, 0))}},
        {"exactly 32400 s: hour ticks", {utc(9, 0), utc(17, 45)},
         TimeAxis{ticksFrom(utc(9, 0), 3600, 11), double(utc(9, 0)), double(utc(19, 0))}},
        {"30600 s: half-hour ticks", {utc(9, 0), utc(17, 15)},
         TimeAxis{ticksFrom(utc(9, 0), 1800, 19), double(utc(9, 0)), double(utc(18, 0))}},
        {"a shot on a half hour ends the span half an hour later", {utc(9, 0), utc(10, 30)},
         TimeAxis{ticksFrom(utc(9, 0), 1800, 6), double(utc(9, 0)), double(utc(11, 30))}},
        {"one shot", {utc(12, 10)}, TimeAxis{ticksFrom(utc(12, 0), 1800, 3), double(utc(12, 0)), double(utc(13, 0))}},
        {"first and last decide, not the extremes", {utc(9, 10), utc(23, 0), utc(10, 5)},
         TimeAxis{ticksFrom(utc(9, 0), 1800, 5), double(utc(9, 0)), double(utc(11, 0))}},
        {"descending: start past end gives a zero-length axis", {utc(12, 10), utc(9, 10)},
         TimeAxis{{double(utc(12, 0))}, double(utc(12, 0)), double(utc(12, 0))}},
        {"descending within one half hour: start and end meet", {utc(12, 40), utc(12, 10)},
         TimeAxis{ticksFrom(utc(12, 30), 1800, 2), double(utc(12, 30)), double(utc(13, 0))}},
    };
    for (const Case& c : cases) {
        const TimeAxis axis = timeAxis(c.timestamps);
        EXPECT_EQ(axis.ticks, c.expected.ticks) << c.name;
        EXPECT_EQ(axis.start, c.expected.start) << c.name;
        EXPECT_EQ(axis.end, c.expected.end) << c.name;
        // Only checked when there are ticks, since the empty case has none and an end of 0.
        if (!axis.ticks.isEmpty())
            EXPECT_EQ(axis.ticks.last(), axis.end) << c.name << ": the returned end is the last tick";
    }
}

TEST(TimeAxisTest, TicksGoOnePastTheEnd)
{
    // A tick equal to the end is kept and one more follows, so an end of 3600 adds 5400. An end of
    // 3599 stops at 3600, and a start past the end yields the start alone.
    EXPECT_EQ(axisTicks(0, 3600, 1800), (QList<double>{0, 1800, 3600, 5400}));
    EXPECT_EQ(axisTicks(0, 3599, 1800), (QList<double>{0, 1800, 3600}));
    EXPECT_EQ(axisTicks(100, 100, 1800), (QList<double>{100, 1900}));
    EXPECT_EQ(axisTicks(200, 100, 1800), QList<double>{200});
}

}
