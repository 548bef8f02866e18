#pragma once

#include <functional>

// Fire-and-forget work off the main thread, optionally delayed.
class TaskQueue {
public:
    virtual ~TaskQueue() = default;
    virtual void runAfter(int delayMs, std::function<void()> task) = 0;
};
