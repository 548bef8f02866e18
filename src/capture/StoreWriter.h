#pragma once

#include "capture/StoreConnection.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Writes to one of the history's stores on a thread of its own, in the order they were
// handed in, so that neither the window nor the capture timer ever waits for the database.
// A write that meets another program's lock stays first in line and is tried again until the
// lock goes; the writes after it wait behind it. Before each write the connection is checked
// against the file at the data folder now, so a store deleted, replaced or moved is written
// where it is. A writer that keeps rows (see Keeping) loses none to a lock that outlasts it.
class StoreWriter {
public:
    // Opens the store at `path` with its tables; none (and `error`) when it cannot, and `busy`
    // set when another program's lock kept it from opening: the write then waits as for a lock
    // met while writing.
    using Open = std::function<std::unique_ptr<StoreConnection>(const QString& path, QString* error, bool* busy)>;
    // One write; throws what the library throws.
    using Write = std::function<void(StoreConnection& db)>;
    enum class Outcome {
        committed,
        failed,      // for good: the library refused it (logged)
        abandoned,   // the writer ended first (at quit, with a lock still held)
    };
    // Called on the writer's thread once the write has ended.
    using Done = std::function<void(Outcome outcome)>;
    // Called on the writer's thread once, before the write's first attempt opens the store.
    using Begin = std::function<void()>;

    // Where the writing of kept rows has got to; for tests that end the process there.
    enum class KeptRowsStep {
        written,     // in the transaction, not yet committed
        committed,   // the file not yet removed
        removed,
    };
    // Rows another program's lock still keeps out when the writer ends, and those it had no
    // time to attempt, go, in their order, into `fileName` in the data folder (owner-only, one
    // JSON object a line), after whatever rows wait there already. The writer writes them
    // before anything handed to it, at its start and whenever it opens the store in a data
    // folder that has such a file, and then deletes the file. The rows of each end are
    // marked as written in the same transaction, in a table of the writer's own, so a file
    // that outlives its transaction (the process killed in between) is never written twice;
    // a failure other than a lock (a full disk) leaves the file for the next start. Anything
    // but a regular file of the user's own under that name is never opened, only set aside.
    struct Keeping {
        const char* fileName = nullptr;
        // Writes one row that was kept; throws what the library throws.
        std::function<void(StoreConnection& db, const QJsonObject& row)> writeRow;
        std::function<void(KeptRowsStep step)> reached;
    };

    // `fileName`: the store's file in the data folder.
    StoreWriter(const char* fileName, Open open);
    StoreWriter(const char* fileName, Open open, Keeping keeping);
    // finish(kFinishMs).
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // `row`: what the write stores, in the form it is kept in (see Keeping); empty for a
    // write that is not kept.
    void add(Write write, Done done = {}, Begin begin = {}, QJsonObject row = {});
    // Takes no more writes, goes on with those waiting for at most `timeoutMs`, then ends;
    // writes still waiting then are abandoned (and their rows kept).
    void finish(int timeoutMs);
    // The same without waiting for the end: writes go on until `deadline` (a deadline set
    // before stays). Past it the writes waiting still get one attempt each, started within
    // kLastAttemptsMs; the first that meets another program's lock then ends the writer, and
    // it and those after it are abandoned (and their rows kept), as are those not reached.
    void finishBy(QDeadlineTimer deadline);
    // Waits until `deadline` for the writer to end after a finish; true once it has.
    bool waitForEnd(QDeadlineTimer deadline);
    // How long past its deadline a finishing writer may take for those last attempts: one
    // lock's wait and the writes that meet none, then the keeping of the rows left.
    static constexpr int kPastDeadlineMs = 1000;
    // Past its deadline no attempt starts later than this, so that the one under way and the
    // keeping of the rows left fit in the rest of kPastDeadlineMs.
    static constexpr int kLastAttemptsMs = 500;
    // When a writer finished by `deadline` has surely ended, its last attempts included.
    static QDeadlineTimer lastAttemptsEnd(QDeadlineTimer deadline);
    // True once every write handed in before has ended.
    bool waitUntilIdle(int timeoutMs);
    int waitingCount() const;

    // While the data folder moves: goes on with the writes waiting until `drainBy` (sooner
    // once `stop` turns true), then lets go of its file and opens none until release(). The
    // writes still waiting then, and those handed in meanwhile, keep their place in line and go
    // into the store wherever the data folder is once released (or at the end, at finish).
    // Returns once the file is let go of: true when no write was left waiting.
    bool holdForMove(std::chrono::steady_clock::time_point drainBy, const std::atomic<bool>& stop);
    void release();

    // How long one attempt waits for a lock before the writer looks up again; its opening
    // waits no longer either, so an end is never held up by another program's lock.
    static constexpr int kAttemptBusyTimeoutMs = 100;
    static constexpr int kRetryPauseMs = 100;
    static constexpr int kFinishMs = 800;

private:
    struct Item {
        Write write;
        Done done;
        Begin begin;
        // What it stores, to be kept when it is abandoned.
        QList<QJsonObject> rows;
        // It writes the rows kept in the file of the data folder it finds the store in.
        bool writesKeptRows = false;
    };
    enum class Attempt {
        committed,
        failed,
        busy,
        keptRowsFirst,   // the store just opened has rows kept beside it: they go in first
    };

    void run();
    Attempt attempt(Item& item);
    // The write of the rows kept beside the store, wherever it is by then.
    Item keptRowsWrite() const;
    static void writeKeptRows(StoreConnection& db, const Keeping& keeping);
    void keepRows(const std::deque<Item>& left) const;

    const char* m_fileName;
    Open m_open;
    Keeping m_keeping;
    std::unique_ptr<StoreConnection> m_db;   // the writer thread's own

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_waiting;
    bool m_busyWithHead = false;
    bool m_finishing = false;
    std::chrono::steady_clock::time_point m_finishBy;
    bool m_holding = false;
    bool m_heldClosed = false;   // the file is let go of for the hold
    std::chrono::steady_clock::time_point m_drainBy;
    bool m_toldLocked = false;
    bool m_ended = false;
    std::thread m_thread;
};
