/*
 * Turns the strip's size, debug flag and axis span into a plot rectangle and a linear map between
 * epoch seconds and x, and finds the shot nearest a time. Each mapping method rebuilds plotRect()
 * and gives none rather than divide by zero, so callers test the optional before drawing.
 */
#include "timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QRectF TimelineGeometry::plotRect() const
{
    const double band = debugBandHeight();
    return QRectF(paddingX, band + paddingYTop, size.width() - 2 * paddingX, size.height() - band - paddingYBottom);
}

double TimelineGeometry::bandHeight() const
{
    // The plot height less both paddings once more; this is the height of the run band and of the
    // marker bars.
    return plotRect().height() - paddingYTop - paddingYBottom;
}

bool TimelineGeometry::hasMapping() const
{
    const double span = end - start;
    const double width = plotRect().width();
    return std::isfinite(span) && span > 0 && std::isfinite(width) && width > 0;
}

std::optional<double> TimelineGeometry::xForTime(double t) const
{
    if (!hasMapping() || !std::isfinite(t))
        return std::nullopt;
    const QRectF plot = plotRect();
    // Linear: with plot left 30, width 940 and axis 0 to 100, t = 50 gives 30 + 470 = 500. A time
    // off the axis lands outside the plot.
    return plot.left() + plot.width() * (t - start) / (end - start);
}

std::optional<double> TimelineGeometry::timeForX(double x) const
{
    const std::optional<double> fraction = fractionForX(x);
    // The fraction is not clamped, so an x left or right of the plot gives a time before start or
    // after end.
    if (!fraction || !hasMapping())
        return std::nullopt;
    return start + (end - start) * *fraction;
}

std::optional<double> TimelineGeometry::fractionForX(double x) const
{
    const QRectF plot = plotRect();
    if (!std::isfinite(x) || !(plot.width() > 0))
        return std::nullopt;
    return (x - plot.left()) / plot.width();
}

std::optional<double> TimelineGeometry::timestampAtFraction(double fraction) const
{
    if (!std::isfinite(fraction) || !(end - start > 0))
        return std::nullopt;
    return std::trunc(start + (end - start) * fraction);
}

std::optional<double> TimelineGeometry::tickX(int k, int n) const
{
    const QRectF plot = plotRect();
    if (n < 2 || !(plot.width() > 0))
        return std::nullopt;
    // Spaced by index: k = 0 is the left edge and k = n - 1 the right one. With n = 5 on a plot
    // 400 wide starting at 30, k = 2 sits at 230.
    return plot.left() + k * plot.width() / (n - 1);
}

int nearestShotIndex(const QList<qint64>& timestamps, qint64 t, bool ascending)
{
    const int n = int(timestamps.size());
    if (n == 0)
        return -1;
    if (ascending) {
        // The first shot at or after t, kept inside the list, against the one before it.
        const auto it = std::lower_bound(timestamps.cbegin(), timestamps.cend(), t);
        const int i = std::min(int(it - timestamps.cbegin()), n - 1);
        if (i == 0)
            return 0;
        // A tie keeps i, the later shot. For {10, 20, 30} and t = 25, both neighbours are 5 away
        // and 2 is returned. A t past the last shot compares the last two.
        return std::llabs(timestamps[i - 1] - t) < std::llabs(timestamps[i] - t) ? i - 1 : i;
    }
    int best = 0;
    for (int i = 1; i < n; ++i) {
        const qint64 d = std::llabs(timestamps[i] - t);
        const qint64 bestD = std::llabs(timestamps[best] - t);
        // The same tie rule for an unsorted list, but it goes to the larger timestamp, not the
        // later position.
        if (d < bestD || (d == bestD && timestamps[i] > timestamps[best]))
            best = i;
    }
    return best;
}
