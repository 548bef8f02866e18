#include "platform/linux/QtTimerService.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {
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
}

std::unique_ptr<Cancellable> QtTimerService::scheduleRepeating(double periodSeconds, std::function<void()> tick)
{
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    const double ms = std::clamp(periodSeconds * 1000.0, 1.0, double(std::numeric_limits<int>::max()));
    timer->setInterval(int(std::llround(ms)));
    QObject::connect(timer, &QTimer::timeout, timer, [tick = std::move(tick)] { tick(); });
    timer->start();
    return std::make_unique<QtTimerHandle>(timer);
}
