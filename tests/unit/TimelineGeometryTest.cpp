/*
 * Checks the timeline strip's geometry on a ten-hour axis: where plot, band, axis line and labels
 * sit at the normal and the debug height, and how times and x positions map onto each other. It
 * also checks that every mapping gives nothing when the axis has no length, the plot has no width
 * or the input is not finite. The last test checks nearestShotIndex both through the search for
 * ascending lists and through the scan, and expects them to agree.
 */
#include "timeline/TimelineGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
constexpr double kStart = 1709802000;        // an axis of ten hours
constexpr double kEnd = kStart + 36000;

// Geometry for a strip of the given size; by default debug is off and the axis runs from kStart to
// kEnd.
TimelineGeometry strip(double width, double height, bool debug = false, double start = kStart, double end = kEnd)
{
    return TimelineGeometry{QSizeF(width, height), debug, start, end};
}
}

TEST(TimelineGeometryTest, PlotBandAndLabelPositionsAtBothHeights)
{
    struct Case {
        bool debug;
        double height;
        QRectF plot;
        double band, axisY, tickLabelY, noteLabelY;
    };
    // The debug strip is 180 taller. Its plot top, axis and label centres all move down by 100
    // while the band grows by 80, and in both, tick labels sit 10 below the axis and note labels
    // 13 below.
    const std::vector<Case> cases{
        {false, 120, QRectF(30, 30, 1140, 95), 40, 90, 100, 103},
        {true, 300, QRectF(30, 130, 1140, 175), 120, 270, 280, 283},
    };
    for (const Case& c : cases) {
        const TimelineGeometry g = strip(1200, c.height, c.debug);
        EXPECT_EQ(g.plotRect(), c.plot) << c.height;
        EXPECT_EQ(g.bandHeight(), c.band);
        EXPECT_EQ(g.axisY(), c.axisY);
        EXPECT_EQ(g.tickLabelCentreY(), c.tickLabelY);
        EXPECT_EQ(g.noteLabelCentreY(), c.noteLabelY);
    }
}

TEST(TimelineGeometryTest, TimeAndXMapOntoEachOtherAndTicksMatchTheirTimes)
{
    const TimelineGeometry g = strip(1200, 120);
    // The plot runs from x 30 to 1170, so x = 30 + 1140 * (t - start) / 36000; start + 18000 maps
    // to 600.
    EXPECT_DOUBLE_EQ(*g.xForTime(kStart), 30);
    EXPECT_DOUBLE_EQ(*g.xForTime(kEnd), 1170);
    for (double x : {30.0, 144.0, 600.5, 1170.0})
        EXPECT_NEAR(*g.xForTime(*g.timeForX(x)), x, 1e-6);
    // Eleven hour ticks, 114 apart, each where its time maps.
    for (int k = 0; k < 11; ++k) {
        // Eleven ticks split the 1140-wide plot into ten gaps of 114.
        EXPECT_DOUBLE_EQ(*g.tickX(k, 11), 30 + 114 * k);
        EXPECT_NEAR(*g.tickX(k, 11), *g.xForTime(kStart + 3600 * k), 1e-9);
    }
    // Whole seconds toward zero.
    EXPECT_EQ(*g.timestampAtFraction(0.5), kStart + 18000);
    // A fraction of 0.8 / 36000 is 0.8 s into the axis, which truncates to the start itself.
    EXPECT_EQ(*g.timestampAtFraction(0.8 / 36000), kStart);
}

TEST(TimelineGeometryTest, NothingMapsOnAnAxisOfNoLengthOrAPlotOfNoWidth)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        TimelineGeometry g;
    };
    // A 60-wide strip leaves 60 - 30 - 30 = 0 for the plot, and a 40-wide one less than nothing.
    const std::vector<Case> cases{
        {"empty day, axis 0 to 0", strip(1200, 120, false, 0, 0)},
        {"axis end before start", strip(1200, 120, false, kEnd, kStart)},
        {"plot of no width", strip(60, 120)},
        {"narrower than its paddings", strip(40, 120)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.g.hasMapping()) << c.name;
        EXPECT_FALSE(c.g.xForTime(kStart)) << c.name;
        EXPECT_FALSE(c.g.timeForX(100)) << c.name;
    }
    EXPECT_FALSE(strip(1200, 120, false, 0, 0).timestampAtFraction(0.5)) << "no note time on an empty day";
    EXPECT_FALSE(strip(60, 120).fractionForX(40));
    EXPECT_FALSE(strip(60, 120).tickX(0, 3));
    EXPECT_FALSE(strip(1200, 120).tickX(0, 1)) << "a single tick has no spacing";
    // Infinite and NaN inputs give no value rather than a position or time.
    for (double bad : {inf, -inf, nan}) {
        EXPECT_FALSE(strip(1200, 120).fractionForX(bad));
        EXPECT_FALSE(strip(1200, 120).timestampAtFraction(bad));
        EXPECT_FALSE(strip(1200, 120).xForTime(bad));
    }
}

TEST(TimelineGeometryTest, NearestShotTiesToTheLaterOneInAnyOrder)
{
    struct Case {
        std::string name;
        QList<qint64> timestamps;
        qint64 t;
        int expected;
    };
    // Ties go to the later time, not the later index: in {300, 100} at 200 both lie 100 away, and
    // index 0, holding 300, wins. With the stepped-back clock, 158 is 2 from 160 at index 4 and 8
    // from 150, so the scan must look past entries out of order.
    const std::vector<Case> cases{
        {"empty", {}, 100, -1},
        {"single", {100}, 5000, 0},
        {"left of the first", {100, 200, 300}, 10, 0},
        {"right of the last", {100, 200, 300}, 999, 2},
        {"nearer the earlier", {100, 200, 300}, 149, 0},
        {"halfway goes later", {100, 200, 300}, 150, 1},
        {"exactly on a shot", {100, 200, 300}, 200, 1},
        {"clock stepped back", {100, 200, 300, 150, 160}, 158, 4},
        {"stray early name last", {500, 600, 700, 0}, 20, 3},
        {"unsorted halfway goes later", {300, 100}, 200, 0},
    };
    for (const Case& c : cases) {
        // Only sorted lists are passed as ascending, so each unsorted case is checked through the
        // scan alone.
        const bool ascending = std::is_sorted(c.timestamps.cbegin(), c.timestamps.cend());
        EXPECT_EQ(nearestShotIndex(c.timestamps, c.t, ascending), c.expected) << c.name;
        if (ascending)   // the search through gives the same answer as the halving one
            EXPECT_EQ(nearestShotIndex(c.timestamps, c.t, false), c.expected) << c.name;
    }
}
