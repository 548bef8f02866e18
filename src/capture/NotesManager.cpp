#include "capture/NotesManager.h"

#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "core/PrivateFiles.h"
#include "capture/StoreConnection.h"
#include "capture/StoreWriter.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <limits>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[NotesManager] ") + message);
}

// Opening and table errors go to standard output, not to the log.
void print(const QString& message)
{
    KRLogger::shared().print(LogText::oneLine(message));
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

constexpr const char* kCreateTable = NotesManager::kCreateTableSql;
constexpr const char* kInsert = NotesManager::kInsertSql;
constexpr const char* kDelete = R"(DELETE FROM "notes" WHERE ("id" = ?))";

QString listText(const QList<qint64>& values)
{
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(v);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// One value of a result row in the optional form of the "row:" line.
QString valueText(const SQLite::Column& column)
{
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return QStringLiteral("Optional(") + QString::number(column.getInt64()) + QLatin1Char(')');
    case SQLITE_FLOAT:
        return QStringLiteral("Optional(") + QString::number(column.getDouble(), 'g', 17) + QLatin1Char(')');
    case SQLITE3_TEXT:
        return QStringLiteral("Optional(") + LogText::quoted(QString::fromStdString(column.getString())) + QLatin1Char(')');
    case SQLITE_BLOB: {
        const QByteArray bytes(static_cast<const char*>(column.getBlob()), column.getBytes());
        return QStringLiteral("Optional(x'") + QString::fromLatin1(bytes.toHex()) + QStringLiteral("')");
    }
    default:
        return QStringLiteral("nil");
    }
}

// Hands a write's outcome to `done` on the thread of `store`, unless the store is gone by then.
StoreWriter::Done doneOnThreadOf(NotesManager* store, std::function<void(bool committed)> done)
{
    QPointer<NotesManager> self(store);
    return [self, done = std::move(done)](StoreWriter::Outcome outcome) {
        QMetaObject::invokeMethod(
            self, [self, done, committed = outcome == StoreWriter::Outcome::committed] {
                if (self)
                    done(committed);
            },
            Qt::QueuedConnection);
    };
}

// Throws what the library throws.
void insertNote(StoreConnection& db, qint64 timestamp, const QString& note)
{
    SQLite::Statement insert(db, kInsert);
    insert.bind(1, static_cast<int64_t>(timestamp));
    insert.bind(2, note.toStdString());
    insert.exec();
    log(QStringLiteral("Added ") + note + QStringLiteral(" id: Optional(") + QString::number(db.getLastInsertRowid()) + QLatin1Char(')'));
}

void deleteNoteRow(StoreConnection& db, qint64 id)
{
    SQLite::Statement remove(db, kDelete);
    remove.bind(1, static_cast<int64_t>(id));
    remove.exec();
    log(QStringLiteral("delete: ") + QString::fromLatin1(kDelete).replace(QLatin1Char('?'), QString::number(id)));
}

// How a note's write is kept when a lock outlasts the process: a note as its moment and text,
// a delete as the row it removes.
const QString kKeptTimestamp = QStringLiteral("timestamp");
const QString kKeptNote = QStringLiteral("note");
const QString kKeptDeletedId = QStringLiteral("deletedId");

void writeKeptRow(StoreConnection& db, const QJsonObject& row)
{
    const QJsonValue deletedId = row.value(kKeptDeletedId);
    if (deletedId.isDouble()) {
        deleteNoteRow(db, deletedId.toInteger());
        return;
    }
    const QJsonValue timestamp = row.value(kKeptTimestamp);
    const QJsonValue note = row.value(kKeptNote);
    if (!timestamp.isDouble() || !note.isString()) {
        log(QStringLiteral("A kept row is no note: left out"));
        return;
    }
    insertNote(db, timestamp.toInteger(), note.toString());
}

qint64 saturatingAdd(qint64 value, qint64 amount)
{
    return value > std::numeric_limits<qint64>::max() - amount ? std::numeric_limits<qint64>::max() : value + amount;
}
}

NotesManager::NotesManager(QObject* parent)
    : QObject(parent)
{
    QMutexLocker lock(&m_dbMutex);
    open(StoreConnection::kStartUpBusyTimeoutMs);
    // Notes a lock kept out at the last end go in before any new one.
    if (PrivateFiles::entryExists(DataFolder::databasePath(DataFolder::kNotesRowsWaiting)))
        writer();
}

NotesManager::~NotesManager() = default;

bool NotesManager::endWriter(QDeadlineTimer deadline)
{
    if (!m_writer)
        return true;
    m_writer->finishBy(deadline);
    // Past the deadline each note waiting still has its one attempt.
    return m_writer->waitForEnd(StoreWriter::lastAttemptsEnd(deadline));
}

void NotesManager::addNoteInBackground(const QString& note, qint64 timestamp, std::function<void(bool stored)> done)
{
    // Written only on this thread.
    if (m_closedForMove || !QFileInfo(rootPath()).isDir()) {
        log(QStringLiteral("Not added, no database: ") + note);
        done(false);
        return;
    }
    writer().add([note, timestamp](StoreConnection& db) { insertNote(db, timestamp, note); },
                 doneOnThreadOf(this, std::move(done)), {}, QJsonObject {{kKeptTimestamp, timestamp}, {kKeptNote, note}});
}

void NotesManager::deleteNoteInBackground(qint64 id, std::function<void(bool removed)> done)
{
    // Closed for a move, the writer waits with it; with no data folder there is nothing to remove.
    if (!m_closedForMove && !QFileInfo(rootPath()).isDir()) {
        done(false);
        return;
    }
    writer().add([id](StoreConnection& db) { deleteNoteRow(db, id); }, doneOnThreadOf(this, std::move(done)), {},
                 QJsonObject {{kKeptDeletedId, id}});
}

std::unique_ptr<StoreConnection> NotesManager::openForWriter(const QString& path, QString* error, bool* busy)
{
    std::unique_ptr<StoreConnection> db = StoreConnection::open(path, error, StoreWriter::kAttemptBusyTimeoutMs, busy);
    if (db) {
        try {
            db->exec(kCreateTable);
        } catch (const std::exception& e) {
            // The table is there already (every opening after the first).
            print(errorText(e));
        }
    }
    return db;
}

StoreWriter::Keeping NotesManager::keptNotes()
{
    return {DataFolder::kNotesRowsWaiting, writeKeptRow, {}};
}

StoreWriter& NotesManager::writer()
{
    if (!m_writer)
        m_writer = std::make_unique<StoreWriter>(DataFolder::kNotesDatabase, &NotesManager::openForWriter, keptNotes());
    return *m_writer;
}

void NotesManager::open(int busyTimeoutMs)
{
    m_db.reset();
    const QString path = rootPath() + QLatin1Char('/') + QLatin1String(DataFolder::kNotesDatabase);
    KRLogger::shared().log(path);
    QString error;
    bool busy = false;
    auto db = StoreConnection::open(path, &error, busyTimeoutMs, &busy);
    if (!db) {
        if (busy)
            log(StoreConnection::lockedAtOpeningLine(path));
        else
            print(error);
        return;
    }
    m_db = std::move(db);
    try {
        m_db->exec(kCreateTable);
    } catch (const std::exception& e) {
        // The table may not be there yet: the next use opens again and makes it.
        if (StoreConnection::isBusy(e)) {
            log(StoreConnection::lockedAtOpeningLine(path));
            m_db.reset();
            return;
        }
        // Every launch after the first: the table is there already and is used as it is.
        print(errorText(e));
        // A file whose damage shows only here is set aside and a fresh one opened instead.
        reopenIfDamaged(e);
    }
    if (m_db)
        m_db->setBusyTimeout(StoreConnection::kBusyTimeoutMs);
}

void NotesManager::reopenWhereTheDataFolderIs()
{
    if (m_closedForMove)
        return;
    if (m_db && !m_db->isStillAt(DataFolder::databasePath(DataFolder::kNotesDatabase))) {
        log(m_db->path() + QStringLiteral(" is gone or was replaced: opening the notes where the data folder is now"));
        m_db.reset();
    }
    // The folder is never made here; without it there is nothing to open yet.
    if (!m_db && QFileInfo(rootPath()).isDir())
        open();
}

void NotesManager::closeForMove()
{
    QMutexLocker lock(&m_dbMutex);
    m_closedForMove = true;
    m_db.reset();
    // Made now, so that the move holds it: a note deleted meanwhile must not reach the file
    // being copied, where the copy would keep it.
    writer();
}

void NotesManager::holdBackgroundNotesForMove(std::chrono::steady_clock::time_point drainBy, const std::atomic<bool>& stop)
{
    // Closed for the move, this store makes no writer until it is reopened.
    if (m_writer)
        m_writer->holdForMove(drainBy, stop);
}

void NotesManager::reopen()
{
    QMutexLocker lock(&m_dbMutex);
    m_closedForMove = false;
    open();
    if (m_writer)
        m_writer->release();
}

bool NotesManager::reopenIfDamaged(const std::exception& error)
{
    if (!StoreConnection::closeIfDamaged(m_db, error))
        return false;
    open();
    return m_db != nullptr;
}

bool NotesManager::addNote(const QString& note, qint64 timestamp)
{
    QMutexLocker lock(&m_dbMutex);
    reopenWhereTheDataFolderIs();
    if (!m_db) {
        // Nothing was stored: the line must not read like the one of a kept note.
        log(QStringLiteral("Not added, no database: ") + note);
        return false;
    }
    // A file found damaged is replaced by a fresh one, where the note is written once more.
    for (bool retried = false;; retried = true) {
        try {
            insertNote(*m_db, timestamp, note);
            return true;
        } catch (const std::exception& e) {
            log(errorText(e));
            if (retried || !reopenIfDamaged(e))
                return false;
        }
    }
}

QList<NotesManager::NoteResult> NotesManager::notesInRange(const QList<qint64>& timestamps)
{
    log(QStringLiteral("Searching for usage for timestamps: ") + listText(timestamps));
    if (timestamps.isEmpty())
        return {};
    // The caller passes the shown day's moments in ascending order.
    return notesBetween(timestamps.first(), saturatingAdd(timestamps.last(), kRangeExtensionSeconds));
}

QList<NotesManager::NoteResult> NotesManager::notesBetween(qint64 lower, qint64 upper)
{
    QMutexLocker lock(&m_dbMutex);
    reopenWhereTheDataFolderIs();
    // While the data folder moves the store has let go of its file; the window still shows the
    // day's notes, read from the file as it lies without a connection of the store's own.
    std::unique_ptr<SQLite::Database> duringMove;
    if (m_closedForMove) {
        QString error;
        duringMove = StoreConnection::openUnlockedForReading(DataFolder::databasePath(DataFolder::kNotesDatabase), &error);
        if (!duringMove)
            log(error);
    }
    SQLite::Database* db = duringMove ? duringMove.get() : m_db.get();
    if (!db)
        return {};
    const QString condition = QStringLiteral("timestamp >= ") + QString::number(lower) + QStringLiteral(" AND timestamp <= ")
        + QString::number(upper);
    KRLogger::shared().log(condition);
    KRLogger::shared().log(QStringLiteral("SELECT * FROM notes WHERE ") + condition + QStringLiteral(" ORDER BY id DESC"));

    QList<NoteResult> notes;
    try {
        SQLite::Statement query(*db, "SELECT * FROM notes WHERE timestamp >= ? AND timestamp <= ? ORDER BY id DESC");
        query.bind(1, static_cast<int64_t>(lower));
        query.bind(2, static_cast<int64_t>(upper));
        const int columns = query.getColumnCount();
        log(QStringLiteral("Searching rows ") + QString::number(columns));
        while (query.executeStep()) {
            QStringList values;
            for (int column = 0; column < columns; ++column)
                values << valueText(query.getColumn(column));
            log(QStringLiteral("row: [") + values.join(QStringLiteral(", ")) + QLatin1Char(']'));
            if (columns < 3 || query.getColumn(0).getType() != SQLITE_INTEGER || query.getColumn(1).getType() != SQLITE_INTEGER
                || query.getColumn(2).getType() != SQLITE3_TEXT)
                continue;
            notes.append({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                          QString::fromStdString(query.getColumn(2).getString())});
        }
    } catch (const std::exception& e) {
        log(errorText(e));
        if (!duringMove)
            reopenIfDamaged(e);
        return {};
    }
    return notes;
}

void NotesManager::deleteNote(std::optional<qint64> id)
{
    QMutexLocker lock(&m_dbMutex);
    if (!id)
        return;
    reopenWhereTheDataFolderIs();
    if (m_db) {
        try {
            SQLite::Statement remove(*m_db, kDelete);
            remove.bind(1, static_cast<int64_t>(*id));
            remove.exec();
        } catch (const std::exception& e) {
            log(errorText(e));
            reopenIfDamaged(e);
            return;
        }
    }
    log(QStringLiteral("delete: ") + QString::fromLatin1(kDelete).replace(QLatin1Char('?'), QString::number(*id)));
}
