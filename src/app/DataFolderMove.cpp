#include "app/DataFolderMove.h"

#include "core/KRLogger.h"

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
}

DataFolderMove::~DataFolderMove()
{
    // Ends a running move before the next file; the old folder stays whole.
    m_interrupted = true;
    joinThreads();
}

void DataFolderMove::joinThreads()
{
    if (m_checks.joinable())
        m_checks.join();
    if (m_worker.joinable())
        m_worker.join();
}

void DataFolderMove::setState(State state)
{
    m_state = state;
    emit changed();
}

void DataFolderMove::runPreflightChecks(const QString& destination)
{
    log(QStringLiteral("Running pre-flight checks for: ") + destination);
    if (m_checks.joinable())
        m_checks.join();
    setState(State::checking);
    const QString dataFolder = m_services.dataFolder();
    m_checks = std::thread([this, dataFolder, destination, environment = m_services.environment] {
        const DataFolderMover::Preflight result = DataFolderMover::runPreflightChecks(dataFolder, destination, environment);
        QMetaObject::invokeMethod(this, [this, result] {
            // Applied whatever the state is by now: a cancelled check still reports.
            if (result.error) {
                m_preflightError = *result.error;
                setState(State::idle);
                return;
            }
            m_destination = result.destination;
            m_dataSizeBytes = result.dataSizeBytes;
            m_isRemovable = result.isRemovable;
            setState(State::confirmationPending);
        }, Qt::QueuedConnection);
    });
}

void DataFolderMove::cancelMove()
{
    if (m_state == State::inProgress)
        return;
    setState(State::idle);
}

void DataFolderMove::clearPreflightError()
{
    m_preflightError.clear();
    emit changed();
}

void DataFolderMove::startMove(const QString& destination)
{
    if (m_state == State::inProgress || m_worker.joinable())
        return;
    log(QStringLiteral("==> Starting move process"));
    m_services.stopRecording();
    m_destination = destination;
    m_progress = 0.0;
    m_completedFiles = m_totalFiles = 0;
    m_currentFile.clear();
    m_leftBehind.clear();
    m_interrupted = false;
    setState(State::inProgress);
    QTimer::singleShot(m_services.startDelayMs, this, [this, destination] {
        m_worker = std::thread([this, destination] { runWorker(destination); });
    });
}

void DataFolderMove::runWorker(const QString& destination)
{
    DataFolderMover::Hooks hooks;
    hooks.closeStores = m_services.closeStores;
    hooks.interrupted = &m_interrupted;
    hooks.setTotal = [this](qint64 count) {
        QMetaObject::invokeMethod(this, [this, count] {
            m_totalFiles = count;
            emit changed();
        }, Qt::QueuedConnection);
    };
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
    QMetaObject::invokeMethod(this, [this, result] { finish(result); }, Qt::QueuedConnection);
}

void DataFolderMove::applyProgress()
{
    QMutexLocker lock(&m_progressMutex);
    if (!m_progressPending) {
        m_progressScheduled = false;
        return;
    }
    m_progressPending = false;
    if (m_state != State::inProgress) {
        m_progressScheduled = false;
        return;
    }
    m_currentFile = m_pendingFile;
    m_completedFiles = m_pendingIndex;
    m_progress = double(m_pendingIndex) / double(m_pendingCount > 0 ? m_pendingCount : 1);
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
    m_leftBehind = result.leftBehind;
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
