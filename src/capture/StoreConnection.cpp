#include "capture/StoreConnection.h"

#include "capture/DataFolder.h"
#include "core/KRLogger.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[StoreConnection] ") + message);
}

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The companions SQLite keeps beside a database; they belong to its bytes and go with them.
const char* const kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

// Moves the file (or folder) at `path` and its companions to "<name>.damaged-<epoch>", never
// over anything that exists. The log line says what happened either way.
bool setAside(const QString& path, const QString& reason)
{
    const QString stamp = QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString target = path + stamp;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + stamp + QLatin1Char('.') + QString::number(n);
    // QDir::rename never replaces an existing name.
    if (!QDir().rename(path, target)) {
        log(path + QStringLiteral(" is not a database (") + reason + QStringLiteral(") and could not be moved aside to ") + target
            + QStringLiteral(": its store stays unusable"));
        return false;
    }
    for (const char* suffix : kSideFileSuffixes) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QDir().rename(side, target + QLatin1String(suffix));
    }
    log(path + QStringLiteral(" is not a database (") + reason + QStringLiteral("): moved it aside to ") + target
        + QStringLiteral(" and started a new one"));
    return true;
}

// Said once per file and process: a store opened at every capture would otherwise repeat it.
void logNoWriteAheadLogOnce(const QString& path, const QString& detail)
{
    static QMutex mutex;
    static QSet<QString> told;
    QMutexLocker lock(&mutex);
    if (told.contains(path))
        return;
    told.insert(path);
    log(path + QStringLiteral(" keeps its old journal, the write-ahead log is not available here (") + detail
        + QStringLiteral("): readers can hold up writes"));
}
}

StoreConnection::StoreConnection(const QString& path, int busyTimeoutMs)
    : SQLite::Database(nativePath(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busyTimeoutMs)
    , m_path(path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
}

void StoreConnection::switchToWriteAheadLog()
{
    // Reading the journal mode is also the first read of the file: a file that is not a
    // database says so here.
    QString mode;
    try {
        mode = QString::fromStdString(execAndGet("PRAGMA journal_mode=WAL").getString());
    } catch (const std::exception& e) {
        if (isDamage(e))
            throw;
        // Another connection's lock: the journal is as it was, and the next opening tries again.
        if (isBusy(e))
            return;
        logNoWriteAheadLogOnce(m_path, QString::fromUtf8(e.what()));
        return;
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        logNoWriteAheadLogOnce(m_path, QStringLiteral("journal mode ") + mode);
        return;
    }
    m_usesWriteAheadLog = true;
    // With the log, NORMAL loses no commit on a crash of the process and keeps the file sound
    // through a power cut, without a disk flush at every commit.
    exec("PRAGMA synchronous=NORMAL");
}

std::unique_ptr<StoreConnection> StoreConnection::open(const QString& path, QString* error, int busyTimeoutMs, bool* busy)
{
    if (busy)
        *busy = false;
    if (QFileInfo(path).isDir() && !setAside(path, QStringLiteral("a folder"))) {
        if (error)
            *error = path + QStringLiteral(" is a folder");
        return nullptr;
    }
    for (int attempt = 0;; ++attempt) {
        const bool existed = QFileInfo::exists(path);
        std::unique_ptr<StoreConnection> connection;
        try {
            connection = std::make_unique<StoreConnection>(path, busyTimeoutMs);
            if (!existed)
                ::chmod(QFile::encodeName(path).constData(), 0600);
            connection->switchToWriteAheadLog();
            // Reads the schema: a file cut off after its first page says so here.
            connection->execAndGet("SELECT count(*) FROM sqlite_master");
            return connection;
        } catch (const std::exception& e) {
            // Set aside before the connection closes: closing on a file that is still in its
            // place could fold a log beside it into it and remove the log.
            const bool setAsideDone = attempt == 0 && isDamage(e) && setAside(path, QString::fromUtf8(e.what()));
            connection.reset();
            if (setAsideDone)
                continue;
            if (error)
                *error = QString::fromUtf8(e.what());
            if (busy)
                *busy = isBusy(e);
            return nullptr;
        }
    }
}

std::unique_ptr<SQLite::Database> StoreConnection::openUnlockedForReading(const QString& path, QString* error)
{
    // SQLite's immutable mode: no lock, no log or shared-memory file. The path goes in as a URI,
    // every byte but the unreserved ones escaped.
    const std::string uri = "file:" + QFile::encodeName(path).toPercentEncoding("/").toStdString() + "?immutable=1";
    try {
        auto db = std::make_unique<SQLite::Database>(uri, SQLite::OPEN_READONLY | SQLite::OPEN_URI);
        db->execAndGet("SELECT count(*) FROM sqlite_master");
        return db;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

namespace {
// The library's primary result code of `error`, or -1 when it did not come from the library.
int primaryResultCode(const std::exception& error)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    return sqlite ? sqlite->getErrorCode() & 0xff : -1;
}
}

bool StoreConnection::isDamage(const std::exception& error)
{
    const int code = primaryResultCode(error);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

bool StoreConnection::isBusy(const std::exception& error)
{
    const int code = primaryResultCode(error);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

QString StoreConnection::lockedAtOpeningLine(const QString& path)
{
    return path + QStringLiteral(" is locked by another connection: opened again at its next use");
}

bool StoreConnection::closeIfDamaged(std::unique_ptr<StoreConnection>& connection, const std::exception& error)
{
    if (!connection || !isDamage(error))
        return false;
    const QString& path = connection->m_path;
    const bool stillThere = connection->isStillAt(path);
    // Another connection may have set the file aside already; what is at the path now is
    // not the file that failed. The file is moved while still open (see open()).
    const bool pathIsFree = !stillThere || setAside(path, QString::fromUtf8(error.what()));
    connection.reset();
    return pathIsFree;
}

bool StoreConnection::isStillAt(const QString& path) const
{
    struct stat info {};
    return path == m_path && ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_dev == m_device
        && info.st_ino == m_inode;
}

void StoreConnection::checkpoint(const QString& path, int busyTimeoutMs, const std::atomic<bool>* stop)
{
    if (!QFileInfo(path).isFile() || (stop && stop->load()))
        return;
    try {
        SQLite::Database db(nativePath(path), SQLite::OPEN_READWRITE);
        const StoppableLockWait wait{stop, busyTimeoutMs};
        wait.installOn(db.getHandle());
        SQLite::Statement query(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (query.executeStep() && query.getColumn(0).getInt() != 0)
            log(path + QStringLiteral(": checkpoint left part of the log, a reader was busy"));
    } catch (const std::exception& e) {
        log(path + QStringLiteral(": checkpoint failed: ") + QString::fromUtf8(e.what()));
    }
}

void StoreConnection::checkpointDataFolder(QDeadlineTimer deadline)
{
    for (const char* name : {DataFolder::kTextDatabase, DataFolder::kUsageDatabase, DataFolder::kNotesDatabase}) {
        const qint64 remainingMs = deadline.remainingTime();
        if (remainingMs == 0) {
            log(QStringLiteral("No time left to checkpoint ") + QLatin1String(name) + QStringLiteral(": its log stays beside it"));
            continue;
        }
        const int timeoutMs = remainingMs < 0 ? kCheckpointBusyTimeoutMs : int(std::min<qint64>(remainingMs, kCheckpointBusyTimeoutMs));
        checkpoint(DataFolder::databasePath(name), timeoutMs);
    }
}

namespace {
int waitForLockUnlessStopped(void* data, int attempt)
{
    constexpr int kPauseMs = 5;
    const auto* wait = static_cast<const StoreConnection::StoppableLockWait*>(data);
    if ((wait->stop && wait->stop->load()) || attempt * kPauseMs >= wait->timeoutMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    return 1;
}
}

void StoreConnection::StoppableLockWait::installOn(sqlite3* db) const
{
    sqlite3_busy_handler(db, &waitForLockUnlessStopped, const_cast<StoppableLockWait*>(this));
}
