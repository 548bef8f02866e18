#pragma once

#include "platform/Cancellable.h"

#include <functional>
#include <memory>

// Repeating timers on the main thread's event loop.
class TimerService {
public:
    virtual ~TimerService() = default;
    // The first tick comes one period after this call.
    virtual std::unique_ptr<Cancellable> scheduleRepeating(double periodSeconds, std::function<void()> tick) = 0;
};
