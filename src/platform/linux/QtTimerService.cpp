#include "platform/linux/QtTimerService.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {
constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMidSecondMs = 500;

class QtTimerHandle final : public Cancellable {
public:
    explicit QtTimerHandle(QTimer* timer) : m_timer(timer) {}
    ~QtTimerHandle() override { cancel(); }
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

private:
    QPointer<QTimer> m_timer;
};

// The first middle of a second at or after `ms`.
qint64 midSecondAtOrAfter(qint64 ms)
{
    const qint64 second = ms >= 0 ? ms / kSecondMs : -((-ms + kSecondMs - 1) / kSecondMs);
    const qint64 mid = second * kSecondMs + kMidSecondMs;
    return mid >= ms ? mid : mid + kSecondMs;
}

bool isWholeSeconds(double periodSeconds)
{
    return periodSeconds >= 1.0 && periodSeconds <= 1e6 && periodSeconds == std::floor(periodSeconds);
}

// Armed again after every tick, each time for the wall-clock moment of the next one.
void armForNextTick(QTimer* timer, qint64 dueMs, qint64 nowMs)
{
    const qint64 delayMs = std::max<qint64>(0, dueMs - nowMs);
    timer->start(int(std::min<qint64>(delayMs, std::numeric_limits<int>::max())));
}
}

qint64 QtTimerService::firstMidSecondDueMs(qint64 nowMs, qint64 periodMs)
{
    return midSecondAtOrAfter(nowMs + periodMs - kMidSecondMs);
}

qint64 QtTimerService::nextMidSecondDueMs(qint64 previousDueMs, qint64 nowMs, qint64 periodMs)
{
    const qint64 next = previousDueMs + periodMs;
    if (next <= nowMs || next > nowMs + periodMs + kSecondMs)
        return firstMidSecondDueMs(nowMs, periodMs);
    return next;
}

std::unique_ptr<Cancellable> QtTimerService::scheduleRepeating(double periodSeconds, std::function<void()> tick)
{
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    if (isWholeSeconds(periodSeconds)) {
        const qint64 periodMs = qint64(periodSeconds) * kSecondMs;
        timer->setSingleShot(true);
        const qint64 nowMs = m_wallClockMs();
        auto dueMs = std::make_shared<qint64>(firstMidSecondDueMs(nowMs, periodMs));
        QObject::connect(timer, &QTimer::timeout, timer, [timer, dueMs, periodMs, clock = m_wallClockMs, tick = std::move(tick)] {
            // Armed before the tick runs, so that a tick that stops the timer is not undone.
            const qint64 tickMs = clock();
            *dueMs = nextMidSecondDueMs(*dueMs, tickMs, periodMs);
            armForNextTick(timer, *dueMs, tickMs);
            tick();
        });
        armForNextTick(timer, *dueMs, nowMs);
    } else {
        const double ms = std::clamp(periodSeconds * 1000.0, 1.0, double(std::numeric_limits<int>::max()));
        timer->setInterval(int(std::llround(ms)));
        QObject::connect(timer, &QTimer::timeout, timer, [tick = std::move(tick)] { tick(); });
        timer->start();
    }
    return std::make_unique<QtTimerHandle>(timer);
}
