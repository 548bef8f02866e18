#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

struct sqlite3;

// One long statement (an index over a whole history) run on a connection and a thread of its
// own, so that whoever asked for it does not wait for a pass over every row. Until it ends
// the other connections keep reading (the store keeps a write-ahead log) and their writes wait
// for its lock as for any other writer's. Stopping breaks the statement off: SQLite rolls it
// back, and the next opening runs it again. Safe from any thread.
class BackgroundStatement {
public:
    // Runs `sql` on the database at `path`; `onError` gets the library's message of a failure
    // that was not a stop, on the statement's thread.
    BackgroundStatement(const QString& path, const char* sql, std::function<void(const QString&)> onError);
    // Stops it.
    ~BackgroundStatement();
    BackgroundStatement(const BackgroundStatement&) = delete;
    BackgroundStatement& operator=(const BackgroundStatement&) = delete;

    // Breaks the statement off (or keeps it from starting) and returns once its thread has ended.
    void stop();
    // Breaks it off and waits until `deadline` for its thread; true once it has ended.
    bool stopBy(QDeadlineTimer deadline);
    bool hasEnded() const { return m_ended.load(); }

private:
    void run(const QString& path, const char* sql, const std::function<void(const QString&)>& onError);

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_ended{false};
    std::mutex m_mutex;
    std::condition_variable m_endedChanged;
    // The statement's connection while it runs: a stop interrupts it there.
    sqlite3* m_running = nullptr;
    std::thread m_thread;
};
