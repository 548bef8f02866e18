#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;
namespace SQLite {
class Database;
}

// The one-time filling of the trigram index of text index files that held rows before it
// existed. The build belongs to the file, not to a connection: one build per file, on one
// thread for the whole process, whichever connections to it come and go (each capture's
// recognition opens and closes one). A build stopped by the end of the process resumes at the
// next start where it stopped. While a search is under way no batch runs (the one it finds
// running is broken off and done again later), so its plain scan has the file and the disk to
// itself. Safe from any thread.
class TextIndexBuilder {
public:
    // Each build's first batch waits `startDelay` (while a stop or the end still ends it).
    // `beforeBatch`, a test seam: called on the builder's thread as each batch is about to begin.
    explicit TextIndexBuilder(std::chrono::milliseconds startDelay = std::chrono::milliseconds(0),
                              std::function<void()> beforeBatch = {});
    ~TextIndexBuilder();
    TextIndexBuilder(const TextIndexBuilder&) = delete;
    TextIndexBuilder& operator=(const TextIndexBuilder&) = delete;

    static TextIndexBuilder& shared();

    // Builds the index of the database at `path` unless that build is under way or waiting
    // already; true when this call started it.
    bool build(const QString& path);
    // Forgets the build of `path` and returns once no batch of it runs (before the file is
    // moved); a later `build` resumes it.
    void stop(const QString& path);
    bool isBuilding(const QString& path) const;
    // Forgets every build and breaks the batch under way off (SQLite rolls it back; the next
    // start does it again), or its wait for another program's lock; true once no batch runs,
    // by `deadline`. A later `build` starts again.
    bool stopAll(QDeadlineTimer deadline);
    // The same, for good: nothing is built afterwards; returns once the builder's thread has
    // ended.
    void end();

    // Holds the build for as long as it lives.
    class SearchUnderWay {
    public:
        explicit SearchUnderWay(TextIndexBuilder& builder);
        ~SearchUnderWay();
        SearchUnderWay(const SearchUnderWay&) = delete;
        SearchUnderWay& operator=(const SearchUnderWay&) = delete;

    private:
        TextIndexBuilder& m_builder;
    };

    // Rows per batch: one write transaction, which a capture's row waits for.
    static constexpr int kBatchRows = 2000;
    // The shared builder's: a build asked for as the application opens leaves the processor
    // and the disk to the opening window first.
    static constexpr std::chrono::milliseconds kStartDelay{3000};

private:
    void run();
    // Builds the current file until it is done, stopped or the builder ends.
    void buildCurrent(const QString& path);
    // Waits while a search is under way; false when the build of `path` is to end.
    bool mayContinue(const QString& path);
    // Waits out the start delay; false when the build of `path` is to end.
    bool waitForStart(const QString& path);
    // One batch (a build step or a merge step), which a search may break off: its result, or
    // false when broken off.
    template <typename Step>
    bool runBatch(SQLite::Database& db, const QString& path, Step step);
    // With the mutex held.
    void breakBatchOffLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Waiting builds, the one under way first.
    QStringList m_paths;
    QString m_current;
    int m_searches = 0;
    // The connection of the batch under way, if any.
    sqlite3* m_batch = nullptr;
    // A search, a stop or the end broke the batch under way off.
    bool m_batchBrokenOff = false;
    // Read by the batch's wait for another program's lock, which gives up once it is set.
    std::atomic<bool> m_breakBatch{false};
    bool m_ending = false;
    const std::chrono::milliseconds m_startDelay;
    const std::function<void()> m_beforeBatch;
    std::thread m_thread;
};
