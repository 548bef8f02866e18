#pragma once

#include <QList>
#include <QtGlobal>

// The timeline's time axis: tick times, start and end, in epoch seconds.
struct TimeAxis {
    QList<double> ticks;
    double start = 0;
    double end = 0;

    friend bool operator==(const TimeAxis&, const TimeAxis&) = default;

    // Half-hour marks fit up to this span; longer spans get hour marks.
    static constexpr qint64 kHourTicksFromSeconds = 32400;
    static constexpr qint64 kHalfHourSeconds = 1800;
    static constexpr qint64 kHourSeconds = 3600;
};

// From the list's first and last element (list order, not the extremes): both rounded down to a
// half hour of UTC, the end one half hour further, then ticks from the start up to one past the
// end. The returned end is the last tick.
TimeAxis timeAxis(const QList<qint64>& timestamps);

// start, start + step, ... up to end, and one more past end; start alone when start > end.
QList<double> axisTicks(double start, double end, double step);
