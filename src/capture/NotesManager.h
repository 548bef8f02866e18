#pragma once

#include <QList>
#include <QDeadlineTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "capture/StoreWriter.h"

class StoreConnection;

// The timeline notes: short texts pinned to a moment, in <data folder>/notes.sqlite, table
// `notes`. One instance lives for the whole process; the main thread uses it, and the shown
// day's notes are read on the day's worker, so its use is safe from any thread.
class NotesManager : public QObject {
    Q_OBJECT
public:
    struct NoteResult {
        qint64 id = 0;
        qint64 timestamp = 0;
        QString note;

        friend bool operator==(const NoteResult& a, const NoteResult& b) { return a.id == b.id; }
    };

    // The table, and its row: epoch seconds as an integer and the text.
    static constexpr const char* kCreateTableSql =
        R"(CREATE TABLE "notes" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" INTEGER NOT NULL, "note" TEXT NOT NULL))";
    static constexpr const char* kInsertSql = R"(INSERT INTO "notes" ("timestamp", "note") VALUES (?, ?))";

    // How far past the list's last moment a listing reaches.
    static constexpr qint64 kRangeExtensionSeconds = 84000;

    explicit NotesManager(QObject* parent = nullptr);
    ~NotesManager() override;

    // False when the note was not stored (no database, or the insert failed).
    bool addNote(const QString& note, qint64 timestamp);
    // The same off the calling thread, for the window: a database held by another program
    // does not freeze it, and the note goes in once the lock goes. `done` runs on this
    // store's thread, with whether the note was stored, unless the store is gone by then.
    void addNoteInBackground(const QString& note, qint64 timestamp, std::function<void(bool stored)> done);
    // Notes from the list's first moment up to kRangeExtensionSeconds after its last, newest
    // row first.
    QList<NoteResult> notesInRange(const QList<qint64>& timestamps);
    // Notes with from <= timestamp <= to, newest row first.
    QList<NoteResult> notesBetween(qint64 from, qint64 to);
    void deleteNote(std::optional<qint64> id);
    // The same off the calling thread, for the window, in line with the notes added there:
    // while the data folder moves it waits with them and is done in the store wherever the
    // folder is once the move has ended. `done` runs on this store's thread, with whether the
    // row's delete was committed, unless the store is gone by then.
    void deleteNoteInBackground(qint64 id, std::function<void(bool removed)> done);

    bool hasConnection() const
    {
        QMutexLocker lock(&m_dbMutex);
        return m_db != nullptr;
    }
    // On the manager's thread. While the data folder moves: lets go of the database, and opens nothing until reopened.
    void closeForMove();
    // After closeForMove, off the manager's thread: the notes added in the background are
    // written until `drainBy`, then those left wait until reopen (StoreWriter::holdForMove).
    void holdBackgroundNotesForMove(std::chrono::steady_clock::time_point drainBy, const std::atomic<bool>& stop);
    // Opens the store where the data folder now is (moved or not); the notes that waited go in there.
    void reopen();
    // At the end of the process: the notes' writer takes no more notes and goes on with those
    // waiting until `deadline`; true once it has ended by then.
    bool endWriter(QDeadlineTimer deadline);

    // How the notes' writer opens the store, and keeps the notes and deletes a lock holds out
    // at the end.
    static std::unique_ptr<StoreConnection> openForWriter(const QString& path, QString* error, bool* busy);
    static StoreWriter::Keeping keptNotes();

private:
    // Leaves no connection when another program's lock outlasts `busyTimeoutMs` while the
    // file is opened or its table made; the next use opens it again.
    void open(int busyTimeoutMs = StoreConnection::kBusyTimeoutMs);
    // The writer of the window's notes, made on first use (at once for notes kept at the last
    // end); this store's thread only.
    StoreWriter& writer();
    // Before every use. On a fresh installation the data folder only appears with the first
    // capture; until then every use tries the opening again, so notes written after that are
    // kept. A file deleted (with its folder) or replaced while open is left for the one at the
    // data folder now, so notes never go into a file nobody will read again.
    void reopenWhereTheDataFolderIs();
    // After a failed statement: true when the file was no database and a fresh one is open.
    bool reopenIfDamaged(const std::exception& error);

    // Held for every use of the connection.
    mutable QRecursiveMutex m_dbMutex;
    std::unique_ptr<StoreConnection> m_db;
    bool m_closedForMove = false;
    std::unique_ptr<StoreWriter> m_writer;
};
