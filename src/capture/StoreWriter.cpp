#include "capture/StoreWriter.h"

#include "capture/DataFolder.h"
#include "capture/StoreConnection.h"
#include "core/KRLogger.h"
#include "core/PrivateFiles.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[StoreWriter] ") + message);
}

// Far more than the rows of any lock that held out until a quit.
constexpr qint64 kMaxKeptBytes = 64 * 1024 * 1024;
// Only Quillot writes these files: a link or another user's file in their place is not ours.
constexpr PrivateFiles::ReadRules kOwnFileOnly {false, true};

// Each kept row names the end it was kept at; those ends whose rows are written are marked in
// this table, in the same transaction as the rows.
const QString kBatchKey = QStringLiteral("batch");
constexpr const char* kCreateWrittenTable =
    R"(CREATE TABLE IF NOT EXISTS "quillot_kept_rows_written" ("batch" TEXT PRIMARY KEY NOT NULL))";

// The file of kept rows beside the store at `storePath`: a move takes it along with the store.
QString keptRowsBeside(const QString& storePath, const char* fileName)
{
    return QFileInfo(storePath).path() + QLatin1Char('/') + QLatin1String(fileName);
}

// Keeps what could not be read beside, as "<name>.damaged-<epoch>", for the person to look at;
// never over anything that exists. A link is moved itself, never what it leads to.
void keepAside(const QString& path, const QString& why)
{
    const QString stamp = QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString target = path + stamp;
    for (int n = 2; PrivateFiles::entryExists(target); ++n)
        target = path + stamp + QLatin1Char('.') + QString::number(n);
    if (QDir().rename(path, target))
        log(path + QStringLiteral(": ") + why + QStringLiteral(", kept aside as ") + target);
    else
        log(path + QStringLiteral(": ") + why + QStringLiteral(", and it cannot be moved aside"));
}

// The file's text; none when there is none, or when what is there is not a file of the user's
// own that can be read, which is then set aside.
std::optional<QByteArray> readKeptRows(const QString& path)
{
    QByteArray text;
    QString error;
    switch (PrivateFiles::readRegularFile(path, kMaxKeptBytes, &text, &error, kOwnFileOnly)) {
    case PrivateFiles::ReadOutcome::Absent:
        return std::nullopt;
    case PrivateFiles::ReadOutcome::Unreadable:
        keepAside(path, QStringLiteral("cannot be read (") + error + QLatin1Char(')'));
        return std::nullopt;
    case PrivateFiles::ReadOutcome::Read:
        break;
    }
    return text;
}

QByteArray keptRowsText(const QList<QJsonObject>& rows, const QString& batch)
{
    QByteArray text;
    for (QJsonObject row : rows) {
        row.insert(kBatchKey, batch);
        text += QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n';
    }
    return text;
}

struct KeptBatch {
    QString id;
    QList<QJsonObject> rows;
};

struct KeptFile {
    std::vector<KeptBatch> batches;   // in the order of the file
    int rowCount = 0;
    int unreadLines = 0;
};

// The rows of each end in the order they were kept. Rows that name no end (kept before ends
// were named) count as one, named by their content.
KeptFile parseKeptRows(const QByteArray& text)
{
    KeptFile kept;
    QCryptographicHash unnamedContent(QCryptographicHash::Sha256);
    std::optional<size_t> unnamedAt;
    std::map<QString, size_t> batchAt;
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            ++kept.unreadLines;
            continue;
        }
        QJsonObject row = document.object();
        ++kept.rowCount;
        const QJsonValue batch = row.take(kBatchKey);
        size_t at = kept.batches.size();
        if (batch.isString()) {
            at = batchAt.emplace(batch.toString(), at).first->second;
        } else {
            unnamedContent.addData(line.trimmed() + '\n');
            at = unnamedAt.value_or(at);
            unnamedAt = at;
        }
        if (at == kept.batches.size())
            kept.batches.push_back({batch.toString(), {}});
        kept.batches[at].rows << row;
    }
    if (unnamedAt)
        kept.batches[*unnamedAt].id = QStringLiteral("sha256:") + QString::fromLatin1(unnamedContent.result().toHex());
    return kept;
}

// Forgets the marks of the ends whose rows are no longer in the file: it was removed after
// they were written.
void forgetOtherBatches(StoreConnection& db, const KeptFile& kept)
{
    std::set<QString> inFile;
    for (const KeptBatch& batch : kept.batches)
        inFile.insert(batch.id);
    std::vector<std::string> gone;
    SQLite::Statement all(db, R"(SELECT "batch" FROM "quillot_kept_rows_written")");
    while (all.executeStep()) {
        const std::string id = all.getColumn(0).getString();
        if (!inFile.count(QString::fromStdString(id)))
            gone.push_back(id);
    }
    SQLite::Statement forget(db, R"(DELETE FROM "quillot_kept_rows_written" WHERE "batch" = ?)");
    for (const std::string& id : gone) {
        forget.reset();
        forget.bind(1, id);
        forget.exec();
    }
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
    // Before whatever is handed in; it finds out on the writer's thread whether rows wait.
    if (m_keeping.fileName)
        m_waiting.push_back(keptRowsWrite());
    m_thread = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter()
{
    finish(kFinishMs);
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

StoreWriter::Item StoreWriter::keptRowsWrite() const
{
    Item item;
    item.writesKeptRows = true;
    item.write = [keeping = m_keeping](StoreConnection& db) { writeKeptRows(db, keeping); };
    item.done = [keptFile = m_keeping.fileName](Outcome outcome) {
        // A full disk, say: the file stays whole for the next start.
        if (outcome == Outcome::failed)
            log(QLatin1String(keptFile) + QStringLiteral(": its rows cannot be written now, they stay for the next start"));
    };
    return item;
}

void StoreWriter::writeKeptRows(StoreConnection& db, const Keeping& keeping)
{
    const QString path = keptRowsBeside(db.path(), keeping.fileName);
    const std::optional<QByteArray> text = readKeptRows(path);
    if (!text)
        return;
    const KeptFile kept = parseKeptRows(*text);
    auto reached = [&keeping](KeptRowsStep step) {
        if (keeping.reached)
            keeping.reached(step);
    };
    int writtenBefore = 0;
    SQLite::Transaction transaction(db);
    db.exec(kCreateWrittenTable);
    for (const KeptBatch& batch : kept.batches) {
        SQLite::Statement isWritten(db, R"(SELECT 1 FROM "quillot_kept_rows_written" WHERE "batch" = ?)");
        isWritten.bind(1, batch.id.toStdString());
        if (isWritten.executeStep()) {
            writtenBefore += int(batch.rows.size());
            continue;
        }
        for (const QJsonObject& row : batch.rows)
            keeping.writeRow(db, row);
        SQLite::Statement markWritten(db, R"(INSERT INTO "quillot_kept_rows_written" ("batch") VALUES (?))");
        markWritten.bind(1, batch.id.toStdString());
        markWritten.exec();
    }
    forgetOtherBatches(db, kept);
    reached(KeptRowsStep::written);
    transaction.commit();
    reached(KeptRowsStep::committed);
    if (kept.rowCount > writtenBefore)
        log(QString::number(kept.rowCount - writtenBefore) + QStringLiteral(" rows kept for ") + QLatin1String(keeping.fileName)
            + QStringLiteral(" at an earlier end went in first"));
    if (writtenBefore > 0)
        log(QString::number(writtenBefore) + QStringLiteral(" rows of ") + path
            + QStringLiteral(" were written before, when the file could not be removed: not again"));
    // A line cut short or garbled cost that line alone; the file as it was stays beside.
    if (kept.unreadLines > 0)
        keepAside(path, QString::number(kept.unreadLines) + QStringLiteral(" lines are no rows"));
    else if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        log(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    reached(KeptRowsStep::removed);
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
    const QString path = DataFolder::databasePath(m_keeping.fileName);
    QString error;
    if (!QFileInfo(rootPath()).isDir()) {
        log(path + QStringLiteral(": ") + QString::number(rows.size()) + QStringLiteral(" rows cannot be kept: no data folder"));
        return;
    }
    // After the rows of earlier ends still there: those a lock kept out again, and those of a
    // file this writer never came to (its data folder appeared after the start).
    QByteArray text = readKeptRows(path).value_or(QByteArray());
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += keptRowsText(rows, QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!PrivateFiles::writeAtomically(path, text, &error, true)) {
        log(path + QStringLiteral(": ") + QString::number(rows.size()) + QStringLiteral(" rows cannot be kept: ") + error);
        return;
    }
    log(QString::number(rows.size()) + QStringLiteral(" rows kept in ") + path + QStringLiteral(" for the next start"));
}

void StoreWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // At the end a hold gives way: the writes left go where the data folder is then.
        m_changed.wait(lock, [this] { return m_finishing || (m_holding ? !m_heldClosed : !m_waiting.empty()); });
        if (m_waiting.empty() && m_finishing)
            break;
        // The process ends soon after: what has not been attempted by now is kept instead.
        if (m_finishing && std::chrono::steady_clock::now() >= m_finishBy + std::chrono::milliseconds(kLastAttemptsMs))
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
        if (result == Attempt::keptRowsFirst) {
            m_waiting.push_front(keptRowsWrite());
            continue;
        }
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
    const QString keptPath = m_keeping.fileName ? keptRowsBeside(path, m_keeping.fileName) : QString();
    // Nothing to open the store for.
    if (item.writesKeptRows && !PrivateFiles::entryExists(keptPath))
        return Attempt::committed;
    if (m_db && !m_db->isStillAt(path))
        m_db.reset();
    // The write waits its turn again, whether the lock was met at the opening or at the write.
    auto lockedOut = [this, &path](const QString& error) {
        if (!m_toldLocked)
            log(path + QStringLiteral(" is locked by another program: writes wait until it lets go (") + error + QLatin1Char(')'));
        m_toldLocked = true;
        return Attempt::busy;
    };
    for (bool retried = false;; retried = true) {
        if (!m_db) {
            QString error;
            bool busy = false;
            m_db = m_open(path, &error, &busy);
            if (!m_db && busy)
                return lockedOut(error);
            if (!m_db) {
                log(path + QStringLiteral(": ") + error);
                return Attempt::failed;
            }
            // Whatever the opening waited for, each write waits only this long.
            m_db->setBusyTimeout(kAttemptBusyTimeoutMs);
            // A data folder that came after the start, or the one a move went to, may hold
            // rows an earlier end kept: they go in before this write.
            if (m_keeping.fileName && !item.writesKeptRows && PrivateFiles::entryExists(keptPath))
                return Attempt::keptRowsFirst;
        }
        try {
            item.write(*m_db);
            if (m_toldLocked)
                log(path + QStringLiteral(" is free again: the writes that waited go in now"));
            m_toldLocked = false;
            return Attempt::committed;
        } catch (const std::exception& e) {
            if (StoreConnection::isBusy(e))
                return lockedOut(QString::fromUtf8(e.what()));
            // A file found damaged is replaced by a fresh one, where the write goes once more.
            if (!retried && StoreConnection::closeIfDamaged(m_db, e))
                continue;
            log(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return Attempt::failed;
        }
    }
}
