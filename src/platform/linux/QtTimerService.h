#pragma once

#include "platform/TimerService.h"

// Repeating QTimers on the thread that owns the event loop (the main thread).
class QtTimerService final : public TimerService {
public:
    std::unique_ptr<Cancellable> scheduleRepeating(double periodSeconds, std::function<void()> tick) override;
};
