#include "capture/BackgroundStatement.h"

#include "capture/StoreConnection.h"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

namespace {
constexpr int kStepsBetweenLooks = 4096;

int isStopping(void* stopping)
{
    return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}
}

BackgroundStatement::BackgroundStatement(const QString& path, const char* sql, std::function<void(const QString&)> onError)
    : m_thread([this, path, sql, onError = std::move(onError)] { run(path, sql, onError); })
{
}

BackgroundStatement::~BackgroundStatement()
{
    stop();
}

void BackgroundStatement::stop()
{
    stopBy(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool BackgroundStatement::stopBy(QDeadlineTimer deadline)
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        // Between its looks at the stop, a statement may run for long (sorting a whole index).
        if (m_running)
            sqlite3_interrupt(m_running);
        if (!m_endedChanged.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [this] { return m_ended.load(); }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void BackgroundStatement::run(const QString& path, const char* sql, const std::function<void(const QString&)>& onError)
{
    QString error;
    try {
        std::unique_ptr<StoreConnection> db = StoreConnection::open(path, &error);
        if (db) {
            // A lock another connection holds is waited for as long as a writer would, yet a
            // stop never waits for it.
            const StoreConnection::StoppableLockWait wait{&m_stopping};
            wait.installOn(db->getHandle());
            {
                std::lock_guard lock(m_mutex);
                m_running = db->getHandle();
            }
            // Looked at every few thousand steps of the statement, so a stop never misses it.
            sqlite3_progress_handler(db->getHandle(), kStepsBetweenLooks, &isStopping, &m_stopping);
            try {
                db->exec(sql);
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_running = nullptr;
                throw;
            }
            std::lock_guard lock(m_mutex);
            m_running = nullptr;
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty() && !m_stopping)
        onError(error);
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_endedChanged.notify_all();
}
