#include "capture/RecognitionQueue.h"

#include "capture/CaptureLeftovers.h"
#include "capture/DataFolder.h"
#include "core/KRLogger.h"
#include "core/PrivateFiles.h"
#include "platform/TaskQueue.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
constexpr qint64 kStandardBacklogBytes = 256LL * 1024 * 1024;

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[RecognitionQueue] ") + message);
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}
}

RecognitionQueue::Limits RecognitionQueue::Limits::standard()
{
    // One at a time. Successive captures share most of their pieces through the recognition
    // cache, but recognitions side by side each read the pieces that are new to them all:
    // working off a backlog four at once cost 1.4x the CPU per capture, on three cores. One
    // recognition reads a capture of a text-heavy desktop in a fraction of a second, well
    // within a 1 s interval, and leaves the other cores to the user's work.
    return Limits{1, kStandardBacklogBytes};
}

RecognitionQueue::RecognitionQueue(TaskQueue& backgroundQueue, Recognize recognize)
    : RecognitionQueue(backgroundQueue, std::move(recognize), Limits::standard())
{
}

RecognitionQueue::RecognitionQueue(TaskQueue& backgroundQueue, Recognize recognize, Limits limits)
    : RecognitionQueue(backgroundQueue, backgroundQueue, std::move(recognize), limits)
{
}

RecognitionQueue::RecognitionQueue(TaskQueue& backgroundQueue, TaskQueue& recognitionWorker, Recognize recognize, Limits limits)
    : m_backgroundQueue(backgroundQueue)
    , m_recognitionWorker(recognitionWorker)
    , m_recognize(std::move(recognize))
{
    setLimits(limits);
}

RecognitionQueue::Limits RecognitionQueue::limits() const
{
    std::lock_guard lock(m_mutex);
    return m_limits;
}

void RecognitionQueue::setLimits(Limits limits)
{
    std::lock_guard lock(m_mutex);
    m_limits = Limits{std::max(1, limits.concurrentRecognitions), std::max<qint64>(0, limits.backlogBytes)};
}

RecognitionQueue::Backlog RecognitionQueue::backlog() const
{
    std::lock_guard lock(m_mutex);
    return Backlog{int(m_waiting.size()), int(m_running.size()), m_waitingBytes};
}

void RecognitionQueue::copyOnItsWay(const QString& copyPath)
{
    std::lock_guard lock(m_mutex);
    m_onItsWay.insert(copyPath);
}

void RecognitionQueue::abandonCopy(const QString& copyPath)
{
    std::lock_guard lock(m_mutex);
    m_onItsWay.remove(copyPath);
}

void RecognitionQueue::addNewCopy(const QString& copyPath, qint64 sizeBytes)
{
    const std::optional<qint64> epochSeconds = CaptureLeftovers::copyEpochSeconds(QFileInfo(copyPath).fileName());
    if (!epochSeconds)
        return;
    std::vector<Waiting> dropped;
    qint64 backlogBytes = 0;
    {
        std::lock_guard lock(m_mutex);
        m_onItsWay.remove(copyPath);
        if (!insertLocked(*epochSeconds, copyPath, sizeBytes, false))
            return;
        dropped = trimLocked();
        backlogBytes = m_limits.backlogBytes;
    }
    drop(dropped, backlogBytes);
    m_backgroundQueue.runAfter(kRecognitionDelayMs, [self = shared_from_this(), copyPath] { self->markDue(copyPath); });
}

void RecognitionQueue::queueLeftoverCopies(const QString& dataFolder)
{
    {
        std::lock_guard lock(m_mutex);
        m_scannedFolder = dataFolder;
    }
    m_backgroundQueue.runAfter(0, [self = shared_from_this(), dataFolder] { self->scan(dataFolder); });
}

void RecognitionQueue::dataFolderInUse(const QString& dataFolder)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_scannedFolder == dataFolder)
            return;
    }
    queueLeftoverCopies(dataFolder);
}

void RecognitionQueue::scan(const QString& dataFolder)
{
    const QString screenshots = dataFolder + QLatin1Char('/') + QLatin1String(DataFolder::kScreenshotsFolder);
    if (!QFileInfo(screenshots).isDir()) {
        // Looked through again once a capture has made it, or the volume holding it is back.
        std::lock_guard lock(m_mutex);
        if (m_scannedFolder == dataFolder)
            m_scannedFolder.clear();
        return;
    }
    const CaptureLeftovers::Found found = CaptureLeftovers::sweep(screenshots);
    std::vector<Waiting> dropped;
    qint64 backlogBytes = 0;
    int added = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const CaptureLeftovers::File& copy : found.copies) {
            // A copy written just now whose capture may still be on its way: read as soon as
            // it is found, it would be taken for the copy of a capture deleted since.
            if (!m_onItsWay.contains(copy.path))
                added += insertLocked(copy.epochSeconds, copy.path, copy.sizeBytes, true) ? 1 : 0;
        }
        dropped = trimLocked();
        backlogBytes = m_limits.backlogBytes;
    }
    if (added > 0)
        log(QStringLiteral("Queued ") + QString::number(added) + QStringLiteral(" copies left from before in ") + screenshots);
    drop(dropped, backlogBytes);
    startDueRecognitions();
}

bool RecognitionQueue::insertLocked(qint64 epochSeconds, const QString& copyPath, qint64 sizeBytes, bool isDue)
{
    if (m_waitingEpochs.contains(copyPath) || m_running.contains(copyPath))
        return false;
    m_waiting.emplace(Key{epochSeconds, copyPath}, Waiting{copyPath, sizeBytes, isDue});
    m_waitingEpochs.insert(copyPath, epochSeconds);
    m_waitingBytes += sizeBytes;
    return true;
}

std::vector<RecognitionQueue::Waiting> RecognitionQueue::trimLocked()
{
    std::vector<Waiting> dropped;
    for (auto oldest = m_waiting.begin(); m_waitingBytes > m_limits.backlogBytes && oldest != m_waiting.end();) {
        m_waitingBytes -= oldest->second.sizeBytes;
        m_waitingEpochs.remove(oldest->second.path);
        dropped.push_back(std::move(oldest->second));
        oldest = m_waiting.erase(oldest);
    }
    return dropped;
}

void RecognitionQueue::drop(const std::vector<Waiting>& dropped, qint64 backlogBytes) const
{
    for (const Waiting& copy : dropped) {
        log(QStringLiteral("Copies waiting for recognition over ") + megabytes(backlogBytes)
            + QStringLiteral(", dropping the oldest: ") + copy.path);
        QFile file(copy.path);
        if (!file.remove() && PrivateFiles::entryExists(copy.path))
            log(QStringLiteral("error: ") + file.errorString());
    }
}

void RecognitionQueue::markDue(const QString& copyPath)
{
    {
        std::lock_guard lock(m_mutex);
        const auto epoch = m_waitingEpochs.constFind(copyPath);
        // Dropped meanwhile.
        if (epoch == m_waitingEpochs.cend())
            return;
        m_waiting[Key{*epoch, copyPath}].isDue = true;
    }
    startDueRecognitions();
}

void RecognitionQueue::startDueRecognitions()
{
    QStringList starting;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_waiting.begin(); !m_held && it != m_waiting.end() && m_running.size() < m_limits.concurrentRecognitions;) {
            if (!it->second.isDue) {
                ++it;
                continue;
            }
            const QString path = it->second.path;
            m_waitingBytes -= it->second.sizeBytes;
            m_waitingEpochs.remove(path);
            m_running.insert(path);
            starting << path;
            it = m_waiting.erase(it);
        }
    }
    for (const QString& path : starting) {
        // The worker may drop the task unrun (it drops what has not started as the process
        // ends): the recognition then ends with the task, or a hold would wait for it forever.
        auto running = std::make_shared<Running>(shared_from_this(), path);
        m_recognitionWorker.runAfter(0, [running] { running->queue->recognizeOne(*running); });
    }
}

RecognitionQueue::Running::~Running()
{
    if (!ended)
        queue->endRecognition(path);
}

void RecognitionQueue::endRecognition(const QString& copyPath)
{
    {
        std::lock_guard lock(m_mutex);
        m_running.remove(copyPath);
    }
    m_recognitionEnded.notify_all();
}

void RecognitionQueue::recognizeOne(Running& running)
{
    // A look through the folder may have listed a copy whose recognition then ended: it is
    // gone and nothing is left to do. Looked at without following a link: a link in a copy's
    // place, dangling or not, is for the recognition to remove.
    if (PrivateFiles::entryExists(running.path))
        m_recognize(running.path);
    running.ended = true;
    endRecognition(running.path);
    startDueRecognitions();
}

void RecognitionQueue::holdForMove()
{
    std::unique_lock lock(m_mutex);
    m_held = true;
    m_recognitionEnded.wait(lock, [this] { return m_running.isEmpty(); });
}

void RecognitionQueue::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    startDueRecognitions();
}
