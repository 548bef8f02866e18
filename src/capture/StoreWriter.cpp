#include "capture/StoreWriter.h"

#include "capture/DataFolder.h"
#include "capture/StoreConnection.h"
#include "core/KRLogger.h"

#include "core/PrivateFiles.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[StoreWriter] ") + message);
}

// Far more than the rows of any lock that held out until a quit.
constexpr qint64 kMaxKeptBytes = 64 * 1024 * 1024;

QString keptRowsPath(const char* fileName)
{
    return rootPath() + QLatin1Char('/') + QLatin1String(fileName);
}

// Keeps what could not be read beside, as "<name>.damaged-<epoch>", for the person to look at;
// never over anything that exists.
void keepAside(const QString& path, const QString& why)
{
    const QString stamp = QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString target = path + stamp;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + stamp + QLatin1Char('.') + QString::number(n);
    if (QDir().rename(path, target))
        log(path + QStringLiteral(": ") + why + QStringLiteral(", kept aside as ") + target);
    else
        log(path + QStringLiteral(": ") + why + QStringLiteral(", and it cannot be moved aside"));
}

QByteArray keptRowsText(const QList<QJsonObject>& rows)
{
    QByteArray text;
    for (const QJsonObject& row : rows)
        text += QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n';
    return text;
}
}

StoreWriter::StoreWriter(const char* fileName, Open open)
    : StoreWriter(fileName, std::move(open), Keeping {})
{
}

StoreWriter::StoreWriter(const char* fileName, Open open, Keeping keeping)
    : m_fileName(fileName)
    , m_open(std::move(open))
    , m_keeping(std::move(keeping))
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

void StoreWriter::add(Write write, Done done, Begin begin, QJsonObject row)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_finishing) {
            QList<QJsonObject> rows;
            if (!row.isEmpty())
                rows << std::move(row);
            m_waiting.push_back({std::move(write), std::move(done), std::move(begin), std::move(rows)});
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

QDeadlineTimer StoreWriter::lastAttemptsEnd(QDeadlineTimer deadline)
{
    if (deadline.isForever())
        return deadline;
    return QDeadlineTimer(std::max<qint64>(0, deadline.remainingTime()) + kPastDeadlineMs);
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

std::optional<StoreWriter::Item> StoreWriter::keptRowsWrite() const
{
    if (!m_keeping.fileName)
        return std::nullopt;
    const QString path = keptRowsPath(m_keeping.fileName);
    QByteArray text;
    QString error;
    switch (PrivateFiles::readRegularFile(path, kMaxKeptBytes, &text, &error)) {
    case PrivateFiles::ReadOutcome::Absent:
        return std::nullopt;
    case PrivateFiles::ReadOutcome::Unreadable:
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            keepAside(path, QStringLiteral("cannot be read (") + error + QLatin1Char(')'));
        return std::nullopt;
    case PrivateFiles::ReadOutcome::Read:
        break;
    }
    QList<QJsonObject> rows;
    int unreadLines = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument row = QJsonDocument::fromJson(line);
        if (row.isObject())
            rows << row.object();
        else
            ++unreadLines;
    }
    if (unreadLines > 0) {
        // A line cut short or garbled costs that line alone; the file as it was stays beside.
        keepAside(path, QString::number(unreadLines) + QStringLiteral(" lines are no rows"));
        if (!rows.isEmpty() && !PrivateFiles::writeAtomically(path, keptRowsText(rows), &error, true))
            log(path + QStringLiteral(": ") + error);
    }
    if (rows.isEmpty())
        return std::nullopt;
    log(QString::number(rows.size()) + QStringLiteral(" rows kept for ") + QLatin1String(m_fileName)
        + QStringLiteral(" at the last end go in first"));
    Item item;
    item.rows = rows;
    item.write = [writeRow = m_keeping.writeRow, rows](StoreConnection& db) {
        SQLite::Transaction transaction(db);
        for (const QJsonObject& row : rows)
            writeRow(db, row);
        transaction.commit();
    };
    // Wherever the data folder is by then: a move takes the file along with the store.
    item.done = [keptFile = m_keeping.fileName](Outcome outcome) {
        const QString path = keptRowsPath(keptFile);
        if (outcome == Outcome::committed)
            QFile::remove(path);
        else if (outcome == Outcome::failed)
            keepAside(path, QStringLiteral("its rows cannot be written"));
    };
    return item;
}

void StoreWriter::keepRows(const std::deque<Item>& left) const
{
    if (!m_keeping.fileName)
        return;
    QList<QJsonObject> rows;
    for (const Item& item : left)
        rows += item.rows;
    if (rows.isEmpty())
        return;
    const QString path = keptRowsPath(m_keeping.fileName);
    QString error;
    // In place of the file the first write came from, whose rows, not written, lead these.
    if (!QFileInfo(rootPath()).isDir() || !PrivateFiles::writeAtomically(path, keptRowsText(rows), &error, true)) {
        log(path + QStringLiteral(": ") + QString::number(rows.size()) + QStringLiteral(" rows cannot be kept: ") + error);
        return;
    }
    log(QString::number(rows.size()) + QStringLiteral(" rows kept in ") + path + QStringLiteral(" for the next start"));
}

void StoreWriter::run()
{
    // Before whatever was handed in since the writer was made.
    if (std::optional<Item> kept = keptRowsWrite()) {
        std::lock_guard lock(m_mutex);
        m_waiting.push_front(std::move(*kept));
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        // At the end a hold gives way: the writes left go where the data folder is then.
        m_changed.wait(lock, [this] { return m_finishing || (m_holding ? !m_heldClosed : !m_waiting.empty()); });
        if (m_waiting.empty() && m_finishing)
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
            // Past the end's deadline the lock has had its attempt: it and those after it are kept.
            if (m_finishing && std::chrono::steady_clock::now() >= m_finishBy)
                break;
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
            + QStringLiteral(" still waiting for another program's lock at the end: ")
            + (m_keeping.fileName ? QStringLiteral("kept for the next start") : QStringLiteral("left out")));
    keepRows(left);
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
