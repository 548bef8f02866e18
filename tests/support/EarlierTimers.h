#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <memory>

// The timers of a thread fire in the order they fall due, and those due together in the order
// they were started. So once a timer started now for `delayMs` has fired, so has every timer
// started before it for no longer (precise ones: a coarse timer may be up to 5% late), and so
// has every timer that a timer due at once started for no longer. A test waits for what they
// do, then, however late a busy machine runs them. False when `capMs` went by first.
inline bool waitForEarlierTimers(int delayMs, int capMs = 60000)
{
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, Qt::PreciseTimer, qApp, [fired, delayMs] {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, qApp, [fired] { *fired = true; });
    });
    return QTest::qWaitFor([&] { return *fired; }, capMs);
}
