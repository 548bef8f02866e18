#include "platform/linux/ThreadPoolTaskQueue.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Qt's thread priorities do nothing under Linux's default scheduler; a per-thread nice value does.
void lowerCurrentThreadPriority(QThread::Priority priority)
{
    if (priority >= QThread::NormalPriority)
        return;
    const int niceValue = priority == QThread::IdlePriority ? 19 : 10;
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), niceValue);
}
}

ThreadPoolTaskQueue::ThreadPoolTaskQueue(QThreadPool* pool, QThread::Priority priority)
    : m_pool(pool)
    , m_priority(priority)
    , m_timerContext(std::make_unique<QObject>())
{
    if (QCoreApplication::instance())
        m_timerContext->moveToThread(QCoreApplication::instance()->thread());
}

ThreadPoolTaskQueue::~ThreadPoolTaskQueue()
{
    // Work under way finishes before the services it uses go away.
    end(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool ThreadPoolTaskQueue::end(QDeadlineTimer deadline)
{
    // Work that has not started is dropped (a recognition copy stays on disk and is found at
    // the next start). What work under way hands on as it ends (a recognition starts the next
    // copy) is dropped as well, or the end would wait for a whole backlog.
    m_isEnding = true;
    {
        std::lock_guard lock(m_timerMutex);
        m_timerContext.reset();
    }
    m_pool->clear();
    return m_pool->waitForDone(int(deadline.remainingTime()));
}

void ThreadPoolTaskQueue::runAfter(int delayMs, std::function<void()> task)
{
    if (m_isEnding)
        return;
    auto submit = [pool = m_pool, priority = m_priority, task = std::move(task)]() mutable {
        pool->start([priority, task = std::move(task)] {
            lowerCurrentThreadPriority(priority);
            task();
        });
    };
    if (delayMs <= 0) {
        submit();
        return;
    }
    // The delay is kept by the main event loop.
    std::lock_guard lock(m_timerMutex);
    if (m_timerContext)
        QTimer::singleShot(delayMs, m_timerContext.get(), std::move(submit));
}
