#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <memory>

// On the main thread: waits until every timer this thread started before the call for at most
// `delayMs` has fired, and so has every timer that an event posted before the call (a 0 ms
// single shot) started for at most that long; a test then looks at what they did, however late
// a busy machine runs them.
// False when `capMs` went by first.
//
// It relies on Qt's ordering of the timers of one thread: they fire in the order they fall due,
// and those due together in the order they were started. It holds for:
// - timers of the main thread only: one that lives on another thread (or is started there
//   later, by work the call does not wait for) keeps no order with this one;
// - precise timers: QTimer::singleShot under 2 s is one, while a QTimer object is coarse by
//   default and may fire up to 5% off its interval (make the wait that much longer);
// - timers started before the call: one started later, when a read on a worker lands for one,
//   is not waited for (wait for the landing first).
// A single shot of 0 ms is a posted event rather than a timer; the first step here is one too,
// so those posted before the call are run before the wait begins.
inline bool waitForEarlierTimers(int delayMs, int capMs = 60000)
{
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, Qt::PreciseTimer, qApp, [fired, delayMs] {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, qApp, [fired] { *fired = true; });
    });
    return QTest::qWaitFor([&] { return *fired; }, capMs);
}
