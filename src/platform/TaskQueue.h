#pragma once

#include <QDeadlineTimer>

#include <functional>

// Fire-and-forget work off the main thread, optionally delayed.
class TaskQueue {
public:
    virtual ~TaskQueue() = default;
    virtual void runAfter(int delayMs, std::function<void()> task) = 0;

    // For the end of the process, on the main thread: work that has not started is dropped,
    // work handed in from now on too, and work under way is waited for until `deadline`.
    // True when none is left running.
    virtual bool end(QDeadlineTimer deadline)
    {
        (void)deadline;
        return true;
    }
};
