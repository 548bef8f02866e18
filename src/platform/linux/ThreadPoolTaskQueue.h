#pragma once

#include "platform/TaskQueue.h"

#include <QThread>

class QThreadPool;

// Work on a thread pool after a delay measured on the main event loop. Workers run at the
// given thread priority (background work runs low so it never competes with the desktop).
class ThreadPoolTaskQueue final : public TaskQueue {
public:
    ThreadPoolTaskQueue(QThreadPool* pool, QThread::Priority priority);
    void runAfter(int delayMs, std::function<void()> task) override;

private:
    QThreadPool* m_pool;
    QThread::Priority m_priority;
};
