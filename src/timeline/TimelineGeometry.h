#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the timeline strip puts things: the plot rectangle, the run band and the one mapping
// between epoch seconds and x that every time-positioned element, hit test and note placement
// uses. A mapping that would divide by zero (an axis of no length, a plot of no width) gives
// none, and callers then draw or select nothing.
struct TimelineGeometry {
    static constexpr double paddingX = 30;
    static constexpr double paddingYTop = 30;
    static constexpr double paddingYBottom = 25;
    static constexpr double kDebugBandHeight = 100;

    QSizeF size;
    bool showDebugInfo = false;
    double start = 0;   // axis start, epoch seconds
    double end = 0;     // axis end, epoch seconds

    double debugBandHeight() const { return showDebugInfo ? kDebugBandHeight : 0; }
    // Its bottom lies 5 below the canvas: the height leaves out only the bottom padding.
    QRectF plotRect() const;
    double bandHeight() const;
    // Whether x and time map onto each other (a positive span and a positive plot width).
    bool hasMapping() const;

    std::optional<double> xForTime(double t) const;
    std::optional<double> timeForX(double x) const;
    // The fraction of the plot width at x; none when the plot has no width or x is not finite.
    std::optional<double> fractionForX(double x) const;
    // The axis time at a fraction of the plot width, in whole seconds (toward zero); none for a
    // fraction that is not finite or an axis of no length.
    std::optional<double> timestampAtFraction(double fraction) const;

    // x of tick k of n, placed by index; none when there is no spacing (fewer than two ticks,
    // or no plot width).
    std::optional<double> tickX(int k, int n) const;
    // The y of the axis line, the tick label centre and the note label centre.
    double axisY() const { return plotRect().bottom() - 20 - paddingYTop / 2; }
    double tickLabelCentreY() const { return plotRect().bottom() - paddingYTop / 2 - 10; }
    double noteLabelCentreY() const { return plotRect().bottom() - paddingYTop + 8; }
};

// The index of the shot nearest to `t`; a tie goes to the later shot; -1 for an empty list.
// `ascending` says the list is in time order (the usual case, searched by halving); any other
// list is searched through, so a clock stepped back or a stray name never picks a far shot.
int nearestShotIndex(const QList<qint64>& timestamps, qint64 t, bool ascending);
