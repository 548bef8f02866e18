#include "capture/TextIndexBuilder.h"

#include "capture/StoreConnection.h"
#include "capture/TextIndexAccelerator.h"
#include "core/KRLogger.h"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[SearchManager] ") + message);
}
}

TextIndexBuilder::TextIndexBuilder(std::chrono::milliseconds startDelay, std::function<void()> beforeBatch)
    : m_startDelay(startDelay)
    , m_beforeBatch(std::move(beforeBatch))
{
    // Made first, so it is still there when the builder's end logs.
    KRLogger::shared();
}

TextIndexBuilder::~TextIndexBuilder()
{
    end();
}

void TextIndexBuilder::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        breakBatchOffLocked();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool TextIndexBuilder::stopAll(QDeadlineTimer deadline)
{
    std::unique_lock lock(m_mutex);
    m_paths.clear();
    if (!m_current.isEmpty())
        breakBatchOffLocked();
    m_changed.notify_all();
    return m_changed.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [this] { return m_current.isEmpty(); });
}

void TextIndexBuilder::breakBatchOffLocked()
{
    m_breakBatch = true;
    if (m_batch) {
        sqlite3_interrupt(m_batch);
        m_batchBrokenOff = true;
    }
}

TextIndexBuilder& TextIndexBuilder::shared()
{
    // Never freed: a search still ending on a worker as the process ends may reach it after
    // the build has ended.
    static TextIndexBuilder* const builder = new TextIndexBuilder(kStartDelay);
    static const struct Ender {
        ~Ender() { builder->end(); }
    } ender;
    return *builder;
}

bool TextIndexBuilder::build(const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ending || m_paths.contains(path))
            return false;
        m_paths << path;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
    return true;
}

void TextIndexBuilder::stop(const QString& path)
{
    std::unique_lock lock(m_mutex);
    m_paths.removeAll(path);
    if (m_current == path)
        breakBatchOffLocked();
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_current != path; });
}

bool TextIndexBuilder::isBuilding(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return m_paths.contains(path);
}

TextIndexBuilder::SearchUnderWay::SearchUnderWay(TextIndexBuilder& builder)
    : m_builder(builder)
{
    std::lock_guard lock(m_builder.m_mutex);
    ++m_builder.m_searches;
    m_builder.breakBatchOffLocked();
}

TextIndexBuilder::SearchUnderWay::~SearchUnderWay()
{
    {
        std::lock_guard lock(m_builder.m_mutex);
        --m_builder.m_searches;
    }
    m_builder.m_changed.notify_all();
}

void TextIndexBuilder::run()
{
    for (;;) {
        QString path;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_ending || !m_paths.isEmpty(); });
            if (m_ending)
                return;
            path = m_paths.first();
            m_current = path;
        }
        buildCurrent(path);
        {
            std::lock_guard lock(m_mutex);
            m_current.clear();
            // Done, failed or stopped: a later opening that finds it incomplete asks again.
            m_paths.removeAll(path);
        }
        m_changed.notify_all();
    }
}

bool TextIndexBuilder::waitForStart(const QString& path)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, m_startDelay, [&] { return m_ending || !m_paths.contains(path); });
    return !m_ending && m_paths.contains(path);
}

bool TextIndexBuilder::mayContinue(const QString& path)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ending || !m_paths.contains(path) || m_searches == 0; });
    return !m_ending && m_paths.contains(path);
}

template <typename Step>
bool TextIndexBuilder::runBatch(SQLite::Database& db, const QString& path, Step step)
{
    if (m_beforeBatch)
        m_beforeBatch();
    {
        std::lock_guard lock(m_mutex);
        // A search, a stop or the end that came since mayContinue let the batch go on finds
        // no batch to break off yet: the batch must not begin, nor forget it.
        if (m_ending || !m_paths.contains(path) || m_searches > 0)
            return false;
        m_batch = db.getHandle();
        m_batchBrokenOff = false;
        m_breakBatch = false;
    }
    bool isDone = false;
    bool isBrokenOff = false;
    try {
        isDone = step();
    } catch (const SQLite::Exception& e) {
        // Rolled back: done again once the search has ended. Broken off while the connection
        // was still setting up the index's table, the statement fails with another code
        // ("vtable constructor failed") that is no fault of the file either.
        std::lock_guard lock(m_mutex);
        if (e.getErrorCode() != SQLITE_INTERRUPT && !m_batchBrokenOff) {
            m_batch = nullptr;
            throw;
        }
        isBrokenOff = true;
    }
    std::lock_guard lock(m_mutex);
    m_batch = nullptr;
    return isDone && !isBrokenOff;
}

void TextIndexBuilder::buildCurrent(const QString& path)
{
    if (!waitForStart(path))
        return;
    QString error;
    try {
        std::unique_ptr<StoreConnection> db = StoreConnection::open(path, &error);
        if (!db) {
            log(QStringLiteral("error: ") + error);
            return;
        }
        // A batch waits for another program's lock as a writer would, but never past a
        // search, a stop or the end, which break it off.
        const StoreConnection::StoppableLockWait wait{&m_breakBatch};
        wait.installOn(db->getHandle());
        bool isComplete = false;
        while (!isComplete && mayContinue(path))
            isComplete = runBatch(*db, path, [&] { return TextIndexAccelerator::buildStep(*db, kBatchRows); });
        if (!isComplete)
            return;
        log(QStringLiteral("search index complete"));
        while (mayContinue(path) && !runBatch(*db, path, [&] { return TextIndexAccelerator::mergeStep(*db); })) {
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
    }
}
