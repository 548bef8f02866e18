#include "capture/UsageManager.h"

#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "capture/BackgroundStatement.h"
#include "capture/StoreConnection.h"
#include "capture/StoreWriter.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[UsageManager] ") + message);
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void logThread()
{
    log(QStringLiteral("isMainThread: ") + LogText::boolText(onMainThread()));
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The set-up's lines before the file is opened; "false" for a file not made yet.
void logSetUp(const QString& path)
{
    log(QStringLiteral("init"));
    log(QStringLiteral("DB path: ") + path);
    const QFileInfo file(path);
    log(QStringLiteral("isReadable: ") + LogText::boolText(file.isReadable()));
    log(QStringLiteral("isWritable: ") + LogText::boolText(file.isWritable()));
}

constexpr const char* kCreateTable = UsageManager::kCreateTableSql;
// Extra to the table as it is defined: a day's look-up reads its range instead of the whole
// history. The column is text and the bounds are compared as text, so the index serves them.
constexpr const char* kCreateTimestampIndex = R"(CREATE INDEX IF NOT EXISTS "usage_timestamp" ON "usage" ("timestamp"))";
constexpr const char* kInsert = UsageManager::kInsertSql;
constexpr const char* kRecordName = UsageManager::kRecordName;

// Every row whose four values have the storage types of the record; others are skipped.
QList<UsageManager::UsageResult> collectRows(SQLite::Statement& query)
{
    QList<UsageManager::UsageResult> rows;
    while (query.executeStep()) {
        if (query.getColumn(0).getType() != SQLITE_INTEGER)
            continue;
        bool fits = true;
        for (int column = 1; column <= 3; ++column)
            fits = fits && query.getColumn(column).getType() == SQLITE3_TEXT;
        if (!fits)
            continue;
        rows.append({query.getColumn(0).getInt64(), QString::fromStdString(query.getColumn(1).getString()),
                     QString::fromStdString(query.getColumn(2).getString()),
                     QString::fromStdString(query.getColumn(3).getString())});
    }
    return rows;
}

QString listText(const QList<qint64>& values)
{
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
}

UsageManager::UsageManager(QObject* parent)
    : QObject(parent)
    , m_dbQueue(QString::fromLatin1(kQueueLabel))
{
    log(QStringLiteral("init - started"));
    logThread();
    m_dbQueue.sync([this] { setupDatabase(StoreConnection::kStartUpBusyTimeoutMs); });
}

UsageManager::~UsageManager()
{
    // Before the connection goes: the build is broken off, never waited for to the end.
    m_indexBuild.reset();
}

void UsageManager::setupDatabase(int busyTimeoutMs)
{
    const QString path = rootPath() + QLatin1Char('/') + QLatin1String(DataFolder::kUsageDatabase);
    logSetUp(path);

    QString error;
    bool busy = false;
    m_db = StoreConnection::open(path, &error, busyTimeoutMs, &busy);
    if (!m_db) {
        log(busy ? StoreConnection::lockedAtOpeningLine(path) : QStringLiteral("error: ") + error);
        return;
    }
    for (const char* statement : {kCreateTable, kCreateTimestampIndex}) {
        try {
            if (statement == kCreateTimestampIndex && lacksIndexOfManyRows(*m_db)) {
                startIndexBuild(path);
                continue;
            }
            m_db->exec(statement);
        } catch (const std::exception& e) {
            // The table or index may not be there yet: the next use sets the store up again.
            if (StoreConnection::isBusy(e)) {
                log(StoreConnection::lockedAtOpeningLine(path));
                m_db.reset();
                return;
            }
            // Every opening after the first lands here for the table: it is there already and is
            // used as it is.
            log(QStringLiteral("error: ") + errorText(e));
            // A file whose damage shows only here is set aside and a fresh one set up instead.
            if (StoreConnection::isDamage(e)) {
                reopenIfDamaged(e);
                return;
            }
        }
    }
    m_db->setBusyTimeout(StoreConnection::kBusyTimeoutMs);
}

bool UsageManager::lacksIndexOfManyRows(StoreConnection& db)
{
    if (db.execAndGet(R"(SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'usage_timestamp')").getInt() > 0)
        return false;
    // The highest id is read from the end of the table's tree, not by counting.
    return db.execAndGet(R"(SELECT ifnull(max("id"), 0) FROM "usage")").getInt64() > kIndexAtOnceRows;
}

void UsageManager::startIndexBuild(const QString& path)
{
    if (m_indexBuild && !m_indexBuild->hasEnded())
        return;
    m_indexBuild = std::make_unique<BackgroundStatement>(path, kCreateTimestampIndex, [](const QString& error) {
        log(QStringLiteral("error: ") + error);
    });
}

bool UsageManager::reopenIfDamaged(const std::exception& error)
{
    if (!StoreConnection::closeIfDamaged(m_db, error))
        return false;
    setupDatabase();
    return m_db != nullptr;
}

void UsageManager::reopenWhereTheDataFolderIs()
{
    if (m_closedForMove)
        return;
    // A file deleted (with its folder) or replaced while open is left for the one at the data
    // folder now: rows written to it would never be read again.
    if (m_db && !m_db->isStillAt(DataFolder::databasePath(DataFolder::kUsageDatabase))) {
        log(m_db->path() + QStringLiteral(" is gone or was replaced: opening the store where the data folder is now"));
        m_db.reset();
    }
    // The application's store is made at launch, before a fresh installation's first capture
    // has made the data folder; it opens there once the folder exists. Folders are never made
    // here.
    if (!m_db && QFileInfo(rootPath()).isDir())
        setupDatabase();
}

bool UsageManager::endIndexBuild(QDeadlineTimer deadline)
{
    return !m_indexBuild || m_indexBuild->stopBy(deadline);
}

void UsageManager::closeForMove()
{
    m_dbQueue.sync([this] {
        m_closedForMove = true;
        // Nothing may write into the file while it is copied; the next opening builds again.
        m_indexBuild.reset();
        m_db.reset();
    });
}

void UsageManager::reopen()
{
    m_dbQueue.sync([this] {
        m_closedForMove = false;
        m_db.reset();
        setupDatabase();
    });
}

void UsageManager::addRecord(const QString& identifier, const QString& timestamp)
{
    log(QStringLiteral("addRecord - started"));
    logThread();
    m_dbQueue.sync([&] { insertUsageRow(identifier, timestamp); });
    log(QStringLiteral("addRecord - finished"));
}

void UsageManager::insertUsageRow(const QString& identifier, const QString& timestamp)
{
    reopenWhereTheDataFolderIs();
    if (!m_db) {
        log(QStringLiteral("Added \"identifier\" id: nil"));
        return;
    }
    // A file found damaged is replaced by a fresh one, where the row is written once more.
    for (bool retried = false; m_db; retried = true) {
        try {
            insertRow(*m_db, identifier, timestamp);
            return;
        } catch (const std::exception& e) {
            log(errorText(e));
            if (retried || !reopenIfDamaged(e))
                return;
        }
    }
}

void UsageManager::insertRow(StoreConnection& db, const QString& identifier, const QString& timestamp)
{
    SQLite::Statement insert(db, kInsert);
    insert.bind(1, timestamp.toStdString());
    insert.bind(2, identifier.toStdString());
    insert.bind(3, kRecordName);
    insert.exec();
    // The column's name, quoted the way SQL quotes a name, is the same at every call.
    log(QStringLiteral("Added \"identifier\" id: Optional(") + QString::number(db.getLastInsertRowid()) + QLatin1Char(')'));
}

std::unique_ptr<StoreConnection> UsageManager::openForRecords(const QString& path, QString* error, bool* busy)
{
    // The timestamp index is left to the store's own opening, which builds a long history's
    // beside: a writer's opening must not wait behind that build, nor do it itself.
    std::unique_ptr<StoreConnection> db = StoreConnection::open(path, error, StoreWriter::kAttemptBusyTimeoutMs, busy);
    if (!db) {
        // Another program's lock is retried until it goes, and the writer says so once.
        if (!busy || !*busy)
            log(QStringLiteral("error: ") + (error ? *error : QString()));
        return nullptr;
    }
    try {
        db->exec(kCreateTable);
    } catch (const std::exception& e) {
        // The table is there already (every opening after the first) and is used as it is;
        // a damaged file shows at the first write, where its writer sets it aside.
        log(QStringLiteral("error: ") + errorText(e));
    }
    return db;
}

void UsageManager::addCaptureRecord(StoreWriter& writer, const QString& identifier, const QString& timestamp)
{
    // The lines of a store made for this one record and its addRecord, in their order, logged
    // on the writer's thread where the work happens. The writer keeps its connection, so the
    // table's creation is tried (and fails) only when it opens the file.
    auto adding = std::make_shared<bool>(false);
    auto startAdding = [adding] {
        if (*adding)
            return;
        *adding = true;
        log(QStringLiteral("addRecord - started"));
        logThread();
    };
    writer.add(
        [identifier, timestamp, startAdding](StoreConnection& db) {
            startAdding();
            try {
                insertRow(db, identifier, timestamp);
            } catch (const std::exception& e) {
                // A lock is waited out by the writer, which says so once.
                if (!StoreConnection::isBusy(e))
                    log(errorText(e));
                throw;
            }
        },
        [adding, startAdding](StoreWriter::Outcome) {
            if (!*adding) {
                // The store could not be opened: nothing was stored.
                startAdding();
                log(QStringLiteral("Added \"identifier\" id: nil"));
            }
            log(QStringLiteral("addRecord - finished"));
        },
        [] {
            log(QStringLiteral("init - started"));
            logThread();
            logSetUp(DataFolder::databasePath(DataFolder::kUsageDatabase));
        },
        QJsonObject {{QStringLiteral("timestamp"), timestamp}, {QStringLiteral("identifier"), identifier}});
}

StoreWriter::Keeping UsageManager::keptRecords()
{
    return {DataFolder::kUsageRowsWaiting, [](StoreConnection& db, const QJsonObject& row) {
                const QJsonValue timestamp = row.value(QStringLiteral("timestamp"));
                const QJsonValue identifier = row.value(QStringLiteral("identifier"));
                if (!timestamp.isString() || !identifier.isString()) {
                    log(QStringLiteral("A kept row is no usage row: left out"));
                    return;
                }
                insertRow(db, identifier.toString(), timestamp.toString());
            },
            {}};
}

QList<UsageManager::UsageResult> UsageManager::searchTimestamp(const QString& timestamp)
{
    log(QStringLiteral("search timestamp - started"));
    logThread();
    QList<UsageResult> rows;
    m_dbQueue.sync([&] { rows = queryUsageForTimestamp(timestamp); });
    return rows;
}

std::unique_ptr<SQLite::Database> UsageManager::readerDuringMove() const
{
    if (!m_closedForMove)
        return nullptr;
    // The window still shows the day's runs: the file is read as it lies, without the store's
    // own connection, which let go of it so that the copy is the original byte for byte.
    QString error;
    std::unique_ptr<SQLite::Database> reader
        = StoreConnection::openUnlockedForReading(DataFolder::databasePath(DataFolder::kUsageDatabase), &error);
    if (!reader)
        log(QStringLiteral("error: ") + error);
    return reader;
}

QList<UsageManager::UsageResult> UsageManager::queryUsageForTimestamp(const QString& timestamp)
{
    reopenWhereTheDataFolderIs();
    log(QStringLiteral("Searching for usage for timestamp: ") + timestamp);
    QList<UsageResult> rows;
    const std::unique_ptr<SQLite::Database> duringMove = readerDuringMove();
    if (SQLite::Database* db = duringMove ? duringMove.get() : m_db.get()) {
        try {
            SQLite::Statement query(*db, "SELECT * FROM usage WHERE timestamp IS ? ORDER BY id DESC");
            query.bind(1, timestamp.toStdString());
            log(QStringLiteral("Searching rows ") + QString::number(query.getColumnCount()));
            rows = collectRows(query);
        } catch (const std::exception& e) {
            log(errorText(e));
            rows.clear();
            if (!duringMove)
                reopenIfDamaged(e);
        }
    }
    log(QStringLiteral("search timestamp - returning"));
    return rows;
}

std::optional<QList<UsageManager::UsageResult>> UsageManager::searchTimestamps(const QList<qint64>& timestamps)
{
    log(QStringLiteral("search timestamps - started"));
    logThread();
    std::optional<QList<UsageResult>> rows;
    m_dbQueue.sync([&] { rows = queryUsageForRange(timestamps); });
    return rows;
}

std::optional<QList<UsageManager::UsageResult>> UsageManager::queryUsageForRange(const QList<qint64>& timestamps)
{
    reopenWhereTheDataFolderIs();
    log(QStringLiteral("Searching for usage for timestamps: ") + listText(timestamps));
    if (timestamps.isEmpty())
        return std::nullopt;

    QList<UsageResult> rows;
    const std::unique_ptr<SQLite::Database> duringMove = readerDuringMove();
    if (SQLite::Database* db = duringMove ? duringMove.get() : m_db.get()) {
        // The caller passes the shown day's first and last moment in that order; both are part of
        // the day, so both bounds are included. They are compared as text, like the column, so
        // that its index serves the range.
        const QString lower = QString::number(timestamps.first());
        const QString upper = QString::number(timestamps.last());
        const QString condition = QStringLiteral("timestamp >= '") + lower + QStringLiteral("' AND timestamp <= '") + upper
            + QLatin1Char('\'');
        KRLogger::shared().log(condition);
        log(QStringLiteral("query: SELECT * FROM usage WHERE ") + condition + QStringLiteral(" ORDER BY id DESC"));
        try {
            SQLite::Statement query(*db, "SELECT * FROM usage WHERE timestamp >= ? AND timestamp <= ? ORDER BY id DESC");
            query.bind(1, lower.toStdString());
            query.bind(2, upper.toStdString());
            log(QStringLiteral("Searching rows ") + QString::number(query.getColumnCount()));
            rows = collectRows(query);
        } catch (const std::exception& e) {
            log(errorText(e));
            rows.clear();
            if (!duringMove)
                reopenIfDamaged(e);
        }
    }
    log(QStringLiteral("search timestamps - returning"));
    return rows;
}
