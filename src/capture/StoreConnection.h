#pragma once

#include <SQLiteCpp/Database.h>

#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>

#include <sys/types.h>

struct sqlite3;

// One connection to one of the history's SQLite files, opened the same way everywhere:
// read-write, created when missing (never its folder), owner-only, with a busy timeout so that
// a write meeting another connection's lock waits instead of failing, and in write-ahead-log
// mode so that a reader (a search, a backup tool, a terminal) never holds up a capture's write.
// It remembers which file it opened, so that a file found damaged is set aside only while it
// is still the one at its path.
class StoreConnection : public SQLite::Database {
public:
    // A search of a long history holds its read lock for seconds (about 6 s over a million
    // screenshots); a write that gave up sooner would lose its row.
    static constexpr int kBusyTimeoutMs = 60000;
    // For the openings made while the application starts, on the thread that draws the
    // window: another program's lock is not waited for there. The store is left unopened and
    // opens at its first use, off that thread, with the usual wait.
    static constexpr int kStartUpBusyTimeoutMs = 0;
    // How long a checkpoint at quit waits for a reader before leaving the log as it is.
    static constexpr int kCheckpointBusyTimeoutMs = 1000;

    // None when the file cannot be opened (for instance its folder does not exist yet);
    // `error` then holds the library's message. Something at the path that is not a database
    // (other bytes, a cut-off file, a folder) is set aside first and a new file made.
    // `busyTimeoutMs`: how long its statements wait for another connection's lock; `busy` is set
    // when such a lock outlasted that wait while the file was opened, so that it can open later.
    static std::unique_ptr<StoreConnection> open(const QString& path, QString* error = nullptr,
                                                 int busyTimeoutMs = kBusyTimeoutMs, bool* busy = nullptr);

    // For reading a store whose own connections have let go of its file while the data folder
    // is copied: reads the file as it lies (a log left beside it is not read), takes no lock,
    // makes no side file and can write nothing, so the copy stays byte for byte the original.
    // None when the file cannot be opened. An error while reading through it is never damage:
    // the file may be changing under it.
    static std::unique_ptr<SQLite::Database> openUnlockedForReading(const QString& path, QString* error = nullptr);

    // When `error`, thrown by a statement on `connection`, says its file is not a database:
    // closes the connection and sets the file aside (unless something replaced it at the path
    // meanwhile), and returns true when the path is free for a fresh file. Any other error
    // (busy, locked, full disk, missing folder) leaves everything as it is.
    static bool closeIfDamaged(std::unique_ptr<StoreConnection>& connection, const std::exception& error);
    static bool isDamage(const std::exception& error);
    // True for the errors of another connection's lock: what failed can succeed later.
    static bool isBusy(const std::exception& error);
    // The log line of a store that waited for nobody at its opening (while the application
    // starts) and met another connection's lock: it is left unopened until its next use.
    static QString lockedAtOpeningLine(const QString& path);

    // Copies the write-ahead log into the database file and empties it, so that the file alone
    // holds the whole store (for copies and backups). Files that do not exist are left alone.
    // A reader or writer holding the log is waited for up to `busyTimeoutMs`, and no longer
    // once `stop` is set.
    static void checkpoint(const QString& path, int busyTimeoutMs = kCheckpointBusyTimeoutMs,
                           const std::atomic<bool>* stop = nullptr);
    // The same for the data folder's three stores, at the end of the process: together they
    // wait no longer than `deadline`, and not at all once it has passed.
    static void checkpointDataFolder(QDeadlineTimer deadline);

    const QString& path() const { return m_path; }
    // False once the file this connection opened is no longer the one at `path`: deleted with
    // its folder, replaced by another file, or `path` names another place (the data folder
    // moved). Writes would then go to a file nobody will read again.
    bool isStillAt(const QString& path) const;
    // False on a file system where the log cannot be shared (a network file system): the file
    // then keeps its old journal.
    bool usesWriteAheadLog() const { return m_usesWriteAheadLog; }

    StoreConnection(const QString& path, int busyTimeoutMs);

    // A wait for another connection's lock that ends, as a busy timeout does, after
    // `timeoutMs`, and at once when `stop` is set: the library's own wait looks at nothing
    // else. Installed as a connection's busy handler; it must outlive the connection's use.
    struct StoppableLockWait {
        const std::atomic<bool>* stop = nullptr;
        int timeoutMs = kBusyTimeoutMs;
        void installOn(sqlite3* db) const;
    };

private:
    void switchToWriteAheadLog();

    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_usesWriteAheadLog = false;
};
