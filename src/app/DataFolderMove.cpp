/*
 * Drives a data-folder move from the main thread. runPreflightChecks runs the checks in the
 * background and ends in confirmationPending, or in idle with an error. startMove stops recording
 * and, after the configured delay, starts a worker thread running DataFolderMover::moveDataFolder.
 * The worker reaches back only through queued calls: progress is coalesced under m_progressMutex
 * and applied on a timer, and the result goes to finish, which joins the thread, reopens the
 * stores and sets failed or succeeded. The shared m_interrupted flag ends the worker at its next
 * step, and endWorker waits for it until a deadline.
 */
#include "app/DataFolderMove.h"

#include "core/KRLogger.h"
#include "ui/BackgroundTask.h"

#include <QCoreApplication>

#include <QMutexLocker>
#include <QTimer>

#include <utility>

namespace {
void log(const QString& line)
{
    KRLogger::shared().log(QStringLiteral("[StorageSettingsView] ") + line);
}
}

DataFolderMove::DataFolderMove(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Once the event loop has ended nothing is left to report to: a running move stops at
    // once, not when the application object goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DataFolderMove::interrupt);
}

DataFolderMove::~DataFolderMove()
{
    interrupt();
    // Interrupting first means the join waits only for the worker's current step, not the whole
    // move.
    if (m_worker.joinable())
        m_worker.join();
}

bool DataFolderMove::endWorker(QDeadlineTimer deadline)
{
    interrupt();
    // Either no worker was ever started, or finish has already joined it.
    if (!m_worker.joinable())
        return true;
    {
        std::unique_lock lock(m_workerMutex);
        // The condition variable is used because join cannot time out. m_workerEnded is set under
        // the same mutex, so the predicate cannot miss the notify. On timeout the thread is left
        // running and false is returned.
        if (!m_workerChanged.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [this] { return m_workerEnded; }))
            return false;
    }
    // The worker has already set m_workerEnded, its last step, so this join only waits for the
    // thread to return.
    m_worker.join();
    return true;
}

void DataFolderMove::interrupt()
{
    // The worker ends before its next file (or piece of one); the old folder stays whole and
    // in use.
    m_interrupted = true;
}

void DataFolderMove::setState(State state)
{
    m_state = state;
    emit changed();
}

void DataFolderMove::runPreflightChecks(const QString& destination)
{
    // Checks are refused in every non-idle state, including a running check and a pending
    // confirmation.
    if (m_state != State::idle) {
        log(QStringLiteral("A move is under way; no checks for: ") + destination);
        return;
    }
    log(QStringLiteral("Running pre-flight checks for: ") + destination);
    setState(State::checking);
    // The run number travels into the completion. cancelMove raises m_checksRun, so run 3
    // finishing after a cancel sees 4 and is ignored.
    const int run = ++m_checksRun;
    // The folder is read here on the main thread, so the background work uses only copied values.
    const QString dataFolder = m_services.dataFolder();
    // A cancelled run is not waited for: its folder walk ends on its own and its result is
    // dropped.
    runInBackground(this, [dataFolder, destination, environment = m_services.environment] {
        return DataFolderMover::runPreflightChecks(dataFolder, destination, environment);
    }, [this, run](const DataFolderMover::Preflight& result) {
        if (run != m_checksRun || m_state != State::checking)
            return;
        if (result.error) {
            m_preflightError = *result.error;
            setState(State::idle);
            return;
        }
        m_destination = result.destination;
        m_dataSizeBytes = result.dataSizeBytes;
        m_isRemovable = result.isRemovable;
        m_replacesIncompleteCopy = result.replacesIncompleteCopy;
        setState(State::confirmationPending);
    });
}

void DataFolderMove::cancelMove()
{
    // A running or finished move cannot be cancelled. From checking, confirmation or failure it
    // returns to idle, and raising the run number discards any check still in flight.
    if (m_state == State::inProgress || m_state == State::succeeded)
        return;
    ++m_checksRun;
    setState(State::idle);
}

void DataFolderMove::clearPreflightError()
{
    m_preflightError.clear();
    emit changed();
}

void DataFolderMove::startMove(const QString& destination)
{
    // The joinable test also refuses a start while an earlier worker has not yet been joined by
    // finish.
    if (m_state == State::inProgress || m_state == State::succeeded || m_worker.joinable())
        return;
    log(QStringLiteral("==> Starting move process"));
    // Recording is held before it is stopped, so nothing can start it again during the delay or
    // the move.
    if (m_services.holdRecording)
        m_services.holdRecording(true);
    m_services.stopRecording();
    m_destination = destination;
    m_progress = 0.0;
    m_completedFiles = m_totalFiles = 0;
    m_currentFile.clear();
    m_leftBehind.clear();
    // A previous move's interruption may have left the flag true.
    m_interrupted = false;
    setState(State::inProgress);
    // The worker starts only after startDelayMs, 5000 by default. The main thread's stores are
    // closed in the same callback, just before the thread exists. m_workerEnded is reset first, so
    // endWorker cannot see a value left by an earlier worker.
    QTimer::singleShot(m_services.startDelayMs, this, [this, destination] {
        if (m_services.closeMainThreadStores)
            m_services.closeMainThreadStores();
        {
            std::lock_guard lock(m_workerMutex);
            m_workerEnded = false;
        }
        m_worker = std::thread([this, destination] { runWorker(destination); });
    });
}

void DataFolderMove::runWorker(const QString& destination)
{
    DataFolderMover::Hooks hooks;
    if (m_services.closeStores)
        hooks.closeStores = [this] { m_services.closeStores(m_interrupted); };
    hooks.interrupted = &m_interrupted;
    hooks.reached = m_services.reached;
    // The total is posted as a queued call, so m_totalFiles changes only on the main thread.
    hooks.setTotal = [this](qint64 count) {
        QMetaObject::invokeMethod(this, [this, count] {
            m_totalFiles = count;
            emit changed();
        }, Qt::QueuedConnection);
    };
    // Runs on the worker for each file and only overwrites the pending values. Only the first call
    // after a drain queues applyProgress, so thousands of files a second produce at most one
    // queued call at a time.
    hooks.progress = [this](const QString& relativePath, qint64 index, qint64 count) {
        QMutexLocker lock(&m_progressMutex);
        m_pendingFile = relativePath;
        m_pendingIndex = index;
        m_pendingCount = count;
        m_progressPending = true;
        if (!std::exchange(m_progressScheduled, true))
            QMetaObject::invokeMethod(this, &DataFolderMove::applyProgress, Qt::QueuedConnection);
    };
    const DataFolderMover::Result result = DataFolderMover::moveDataFolder(m_services.dataFolder(), destination, hooks);
    // The result is posted before m_workerEnded is set, so by the time endWorker sees the end,
    // finish is already queued.
    QMetaObject::invokeMethod(this, [this, result] { finish(result); }, Qt::QueuedConnection);
    std::lock_guard lock(m_workerMutex);
    m_workerEnded = true;
    m_workerChanged.notify_all();
}

void DataFolderMove::applyProgress()
{
    QMutexLocker lock(&m_progressMutex);
    // Nothing new arrived since the last turn: the timer chain stops, and the next progress call
    // schedules afresh.
    if (!m_progressPending) {
        m_progressScheduled = false;
        return;
    }
    m_progressPending = false;
    // Once the move has ended, the pending values are stale and dropped, which also ends the timer
    // chain.
    if (m_state != State::inProgress) {
        m_progressScheduled = false;
        return;
    }
    m_currentFile = m_pendingFile;
    m_completedFiles = m_pendingIndex;
    // For example, file 250 of 1000 gives 0.25; a count of 0 divides by 1 instead.
    m_progress = double(m_pendingIndex) / double(m_pendingCount > 0 ? m_pendingCount : 1);
    // The lock is released before emitting, so the views' slots never hold up the worker's next
    // progress call.
    lock.unlock();
    emit changed();
    // Whatever the worker reaches meanwhile is shown on the next turn.
    QTimer::singleShot(kProgressIntervalMs, this, &DataFolderMove::applyProgress);
}

void DataFolderMove::finish(const DataFolderMover::Result& result)
{
    if (m_worker.joinable())
        m_worker.join();
    // The setting says where the stores belong now: the new folder, or still the old one.
    if (m_services.reopenStores)
        m_services.reopenStores();
    // Recording is started again only on failure; after success it stays stopped and held
    // released.
    m_leftBehind = result.leftBehind;
    if (m_services.holdRecording)
        m_services.holdRecording(false);
    if (!result.succeeded) {
        m_failureText = result.error;
        setState(State::failed);
        m_services.startRecording();
        return;
    }
    m_progress = 1.0;
    m_completedFiles = result.movedFiles;
    m_currentFile.clear();
    setState(State::succeeded);
}
