#pragma once

#include "capture/SerialQueue.h"
#include "capture/StoreWriter.h"

#include <QList>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class BackgroundStatement;
class StoreConnection;
namespace SQLite {
class Database;
}

// The application-usage store: for each capture, the bundle identifier of the application in
// front, in <data folder>/usage.sqlite, table `usage`. Every instance has its own connection
// and its own serial queue; all database work, set-up included, runs on that queue while the
// caller waits, but for the timestamp index of a long history from before the index existed,
// which is built beside (the day's look-ups scan until it is there).
class UsageManager : public QObject {
    Q_OBJECT
public:
    struct UsageResult {
        qint64 id = 0;
        QString timestamp;
        QString identifier;
        QString name;

        friend bool operator==(const UsageResult& a, const UsageResult& b) { return a.id == b.id; }
    };

    static constexpr const char* kQueueLabel = "com.quillot.dbQueue";
    // The table, and its row: epoch seconds as text, identifier, and kRecordName as the name.
    static constexpr const char* kCreateTableSql =
        R"(CREATE TABLE "usage" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" TEXT NOT NULL, "identifier" TEXT NOT NULL, "name" TEXT NOT NULL))";
    static constexpr const char* kInsertSql = R"(INSERT INTO "usage" ("timestamp", "identifier", "name") VALUES (?, ?, ?))";
    static constexpr const char* kRecordName = "name";

    explicit UsageManager(QObject* parent = nullptr);
    ~UsageManager() override;

    // Adds one row: the capture's epoch seconds (decimal text) and the identifier.
    virtual void addRecord(const QString& identifier, const QString& timestamp);
    // Rows recorded for exactly that moment, newest row first.
    virtual QList<UsageResult> searchTimestamp(const QString& timestamp);
    // Rows from the list's first to its last element, both included (compared as text, like the
    // column), newest row first; none for an empty list.
    virtual std::optional<QList<UsageResult>> searchTimestamps(const QList<qint64>& timestamps);

    // For a writer of its own (the captures'): opens the store at `path` with its table.
    static std::unique_ptr<StoreConnection> openForRecords(const QString& path, QString* error, bool* busy);
    // Adds one row on `db` and logs it; throws what the library throws.
    static void insertRow(StoreConnection& db, const QString& identifier, const QString& timestamp);
    // A capture's row, handed to the captures' writer (opened with openForRecords and keeping
    // keptRecords), with the lines of a store made for it and of its addRecord.
    static void addCaptureRecord(StoreWriter& writer, const QString& identifier, const QString& timestamp);
    // How the captures' writer keeps the rows a lock holds out at the end.
    static StoreWriter::Keeping keptRecords();

    bool hasConnection() const { return m_db != nullptr; }
    // While the data folder moves: lets go of the database, and opens nothing until reopened.
    void closeForMove();
    // Opens the store where the data folder now is (moved or not).
    void reopen();
    const SerialQueue& dbQueue() const { return m_dbQueue; }
    // At the end of the process, once nothing else uses the store: breaks the timestamp
    // index's build off (the next start builds it again) and waits until `deadline` for it;
    // true once it has ended.
    bool endIndexBuild(QDeadlineTimer deadline);
    // Up to this many rows, a table without the timestamp index gets it at once; a longer
    // history gets it on a thread of its own, while the store is already in use.
    static constexpr qint64 kIndexAtOnceRows = 20000;

private:
    // Leaves no connection when another program's lock outlasts `busyTimeoutMs` while the
    // file is opened or set up; the next use sets it up again.
    void setupDatabase(int busyTimeoutMs = StoreConnection::kBusyTimeoutMs);
    void reopenWhereTheDataFolderIs();
    static bool lacksIndexOfManyRows(StoreConnection& db);
    void startIndexBuild(const QString& path);
    // After a failed statement: true when the file was no database and a fresh one is open.
    bool reopenIfDamaged(const std::exception& error);
    // While the data folder moves, what the queries read through instead of the store's own
    // connection; none otherwise, or when the file cannot be read.
    std::unique_ptr<SQLite::Database> readerDuringMove() const;
    void insertUsageRow(const QString& identifier, const QString& timestamp);
    QList<UsageResult> queryUsageForTimestamp(const QString& timestamp);
    std::optional<QList<UsageResult>> queryUsageForRange(const QList<qint64>& timestamps);

    std::unique_ptr<StoreConnection> m_db;
    bool m_closedForMove = false;
    std::unique_ptr<BackgroundStatement> m_indexBuild;
    SerialQueue m_dbQueue;
};
