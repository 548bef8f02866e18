#include "timeline/TimeAxis.h"

#include <algorithm>

TimeAxis timeAxis(const QList<qint64>& timestamps)
{
    if (timestamps.isEmpty())
        return {};
    const qint64 first = timestamps.first();
    const qint64 last = timestamps.last();
    const qint64 start = first - first % TimeAxis::kHalfHourSeconds;
    qint64 end = last - last % TimeAxis::kHalfHourSeconds + TimeAxis::kHalfHourSeconds;
    const qint64 step = end - start >= TimeAxis::kHourTicksFromSeconds ? TimeAxis::kHourSeconds : TimeAxis::kHalfHourSeconds;
    // A list that is not ascending can round both ends to the same mark; the axis still needs
    // a tick past its end.
    if (start == end)
        end += 1;

    TimeAxis axis;
    axis.ticks = axisTicks(double(start), double(end), double(step));
    axis.start = double(start);
    axis.end = std::max(double(end), axis.ticks.last());
    return axis;
}

QList<double> axisTicks(double start, double end, double step)
{
    if (start > end || step <= 0)
        return {start};
    QList<double> ticks;
    ticks.reserve(qsizetype((end - start) / step) + 2);
    double value = start;
    while (value <= end) {
        ticks.append(value);
        value += step;
    }
    ticks.append(value);
    return ticks;
}
