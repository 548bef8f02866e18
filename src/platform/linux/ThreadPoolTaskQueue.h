#pragma once

#include "platform/TaskQueue.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

class QThreadPool;

// Work on a thread pool after a delay measured on the main event loop. Workers run at the
// given thread priority (background work runs low so it never competes with the desktop).
// Work that has not started when the queue goes is dropped with it, and the queue waits for
// work under way: such work refers to the queue's owner, which goes too.
class ThreadPoolTaskQueue final : public TaskQueue {
public:
    ThreadPoolTaskQueue(QThreadPool* pool, QThread::Priority priority);
    ~ThreadPoolTaskQueue() override;
    void runAfter(int delayMs, std::function<void()> task) override;
    bool end(QDeadlineTimer deadline) override;

private:
    QThreadPool* m_pool;
    QThread::Priority m_priority;
    // Set as the queue ends: work handed on by the work it waits for is dropped too.
    std::atomic<bool> m_isEnding{false};
    // Owns the timers of delayed work; lives on the main thread. Guarded: work on the pool
    // hands in delayed work while the main thread ends the queue.
    std::mutex m_timerMutex;
    std::unique_ptr<QObject> m_timerContext;
};
