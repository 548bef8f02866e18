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
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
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
            // Looked at every few thousand steps of the statement, so a stop never misses it.
            sqlite3_progress_handler(db->getHandle(), kStepsBetweenLooks, &isStopping, &m_stopping);
            db->exec(sql);
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty() && !m_stopping)
        onError(error);
    m_ended = true;
}
