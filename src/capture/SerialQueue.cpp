/*
 * Runs each work item in place on the caller's thread while holding a mutex, and records that
 * thread so a nested call runs at once instead of deadlocking.
 */
#include "capture/SerialQueue.h"

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::lock_guard lock(m_mutex);
    m_runner = std::this_thread::get_id();
    // Destroyed before the lock, so the runner is cleared on every exit, exceptions included,
    // before another thread can take the mutex.
    struct Release {
        std::atomic<std::thread::id>& runner;
        ~Release() { runner = std::thread::id(); }
    } release{m_runner};
    work();
}
