#include "capture/StoreWriter.h"

#include "capture/DataFolder.h"
#include "capture/StoreConnection.h"
#include "core/KRLogger.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[StoreWriter] ") + message);
}
}

StoreWriter::StoreWriter(const char* fileName, Open open)
    : m_fileName(fileName)
    , m_open(std::move(open))
{
    m_thread = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter()
{
    finish(kFinishMs);
}

bool StoreWriter::isBusy(const std::exception& error)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite)
        return false;
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void StoreWriter::add(Write write, Done done, Begin begin)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_finishing) {
            m_waiting.push_back({std::move(write), std::move(done), std::move(begin)});
            m_changed.notify_all();
            return;
        }
    }
    if (done)
        done(Outcome::abandoned);
}

void StoreWriter::finish(int timeoutMs)
{
    finishBy(QDeadlineTimer(timeoutMs));
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void StoreWriter::finishBy(QDeadlineTimer deadline)
{
    std::lock_guard lock(m_mutex);
    if (m_finishing) {
        // Already finishing or finished: only the first call sets the deadline.
    } else {
        m_finishing = true;
        m_finishBy = deadline.deadline<std::chrono::steady_clock>();
    }
    m_changed.notify_all();
}

bool StoreWriter::waitForEnd(QDeadlineTimer deadline)
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [this] { return m_ended; }))
            return false;
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return true;
}

bool StoreWriter::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_waiting.empty() && !m_busyWithHead; });
}

int StoreWriter::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size());
}

bool StoreWriter::holdForMove(std::chrono::steady_clock::time_point drainBy, const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_mutex);
    if (!m_holding) {
        m_holding = true;
        m_heldClosed = false;
        m_drainBy = drainBy;
        m_changed.notify_all();
    }
    // A stop (the quit) cuts the drain short; the end of the writer ends the wait.
    while (!m_heldClosed && !m_finishing) {
        if (stop.load())
            m_drainBy = std::min(m_drainBy, std::chrono::steady_clock::now());
        m_changed.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs));
    }
    return m_waiting.empty();
}

void StoreWriter::release()
{
    std::lock_guard lock(m_mutex);
    m_holding = false;
    m_heldClosed = false;
    m_changed.notify_all();
}

void StoreWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // At the end a hold gives way: the writes left go where the data folder is then.
        m_changed.wait(lock, [this] { return m_finishing || (m_holding ? !m_heldClosed : !m_waiting.empty()); });
        if (m_waiting.empty() && m_finishing)
            break;
        if (m_finishing && std::chrono::steady_clock::now() >= m_finishBy)
            break;
        if (m_holding && !m_finishing && (m_waiting.empty() || std::chrono::steady_clock::now() >= m_drainBy)) {
            const size_t waiting = m_waiting.size();
            lock.unlock();
            m_db.reset();
            if (waiting > 0)
                log(QString::number(waiting) + QStringLiteral(" writes to ") + QLatin1String(m_fileName)
                    + QStringLiteral(" wait for the data folder's move: they go in where it is once it has ended"));
            lock.lock();
            m_heldClosed = true;
            m_changed.notify_all();
            continue;
        }
        m_busyWithHead = true;
        Item& head = m_waiting.front();
        lock.unlock();
        const Attempt result = attempt(head);
        lock.lock();
        if (result == Attempt::busy) {
            // Stays first: the rows after it wait, so they land in the order they came.
            m_busyWithHead = false;
            auto pauseUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryPauseMs);
            if (m_finishing)
                pauseUntil = std::min(pauseUntil, m_finishBy);
            else if (m_holding)
                pauseUntil = std::min(pauseUntil, m_drainBy);
            m_changed.wait_until(lock, pauseUntil, [this] { return false; });
            continue;
        }
        Item done = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        if (done.done)
            done.done(result == Attempt::committed ? Outcome::committed : Outcome::failed);
        lock.lock();
        // Idle only once its completion has run too.
        m_busyWithHead = false;
        m_changed.notify_all();
    }
    std::deque<Item> left;
    left.swap(m_waiting);
    m_changed.notify_all();
    lock.unlock();
    if (!left.empty())
        log(QString::number(left.size()) + QStringLiteral(" writes to ") + QLatin1String(m_fileName)
            + QStringLiteral(" still waiting for another program's lock at the end: left out"));
    for (Item& item : left) {
        if (item.done)
            item.done(Outcome::abandoned);
    }
    m_db.reset();
    lock.lock();
    m_ended = true;
    m_changed.notify_all();
}

StoreWriter::Attempt StoreWriter::attempt(Item& item)
{
    if (item.begin) {
        // Once: a write that meets a lock is attempted again.
        Begin begin = std::move(item.begin);
        item.begin = {};
        begin();
    }
    const QString path = DataFolder::databasePath(m_fileName);
    if (m_db && !m_db->isStillAt(path))
        m_db.reset();
    for (bool retried = false;; retried = true) {
        if (!m_db) {
            QString error;
            m_db = m_open(path, &error);
            if (!m_db) {
                log(path + QStringLiteral(": ") + error);
                return Attempt::failed;
            }
            // Whatever the opening waited for, each write waits only this long.
            m_db->setBusyTimeout(kAttemptBusyTimeoutMs);
        }
        try {
            item.write(*m_db);
            if (m_toldLocked)
                log(path + QStringLiteral(" is free again: the writes that waited go in now"));
            m_toldLocked = false;
            return Attempt::committed;
        } catch (const std::exception& e) {
            if (isBusy(e)) {
                if (!m_toldLocked)
                    log(path + QStringLiteral(" is locked by another program: writes wait until it lets go (")
                        + QString::fromUtf8(e.what()) + QLatin1Char(')'));
                m_toldLocked = true;
                return Attempt::busy;
            }
            // A file found damaged is replaced by a fresh one, where the write goes once more.
            if (!retried && StoreConnection::closeIfDamaged(m_db, e))
                continue;
            log(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return Attempt::failed;
        }
    }
}
