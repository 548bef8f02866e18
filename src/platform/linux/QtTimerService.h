#pragma once

#include "platform/TimerService.h"

#include <QDateTime>
#include <QtGlobal>

#include <functional>

// Repeating QTimers on the thread that owns the event loop (the main thread).
//
// A period of whole seconds is kept in step with the wall clock: its ticks come in the middle of
// a second. Captures are named by their second, and a tick that a busy machine delays past the
// end of its second would share the next second with the tick after it; from the middle, a tick
// has half a second to be late before that happens.
class QtTimerService final : public TimerService {
public:
    // `wallClockMs`: milliseconds since the epoch (tests give one that starts where they need it).
    explicit QtTimerService(std::function<qint64()> wallClockMs = &QDateTime::currentMSecsSinceEpoch)
        : m_wallClockMs(std::move(wallClockMs))
    {
    }

    std::unique_ptr<Cancellable> scheduleRepeating(double periodSeconds, std::function<void()> tick) override;

    // Wall-clock times in milliseconds since the epoch. The first tick: the middle of a second,
    // within half a second of one period from `nowMs`.
    static qint64 firstMidSecondDueMs(qint64 nowMs, qint64 periodMs);
    // The tick after one due at `previousDueMs` that came at `nowMs`: one period later, unless
    // that has passed already or the clock was set back, where the count starts again from now.
    static qint64 nextMidSecondDueMs(qint64 previousDueMs, qint64 nowMs, qint64 periodMs);

private:
    std::function<qint64()> m_wallClockMs;
};
