#include "ui/ScreenshotDecoder.h"

#include "ui/ScaledImageReader.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// How much nicer than the rest of the process the threads that decode the neighbours are. The
// kernel shares the processor between a session's threads by weight: at the same niceness a
// jump's decode would get a third of it while the old neighbours finish, ten steps nicer nearly
// all of it, and the painting as well.
constexpr int kNeighbourNicenessStep = 10;
constexpr int kNicestNiceness = 19;

void lowerThisThreadOnce()
{
    // On Linux the niceness of a thread id is that thread's own; a new thread starts with the
    // niceness of the one that made it.
    thread_local const bool lowered = [] {
        const id_t thread = id_t(::syscall(SYS_gettid));
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, thread);
        return errno == 0 && ::setpriority(PRIO_PROCESS, thread, std::min(current + kNeighbourNicenessStep, kNicestNiceness)) == 0;
    }();
    Q_UNUSED(lowered);
}
}

ScreenshotDecoder::ScreenshotDecoder(QObject* parent)
    : ScreenshotDecoder(Reader(&ScaledImageReader::read), parent)
{
}

ScreenshotDecoder::ScreenshotDecoder(Reader reader, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
    , m_selectionPool(new QThreadPool(this))
    , m_neighbourPool(new QThreadPool(this))
{
    // A decode cannot be stopped once it runs: while one for a selection the user has already
    // scrubbed past finishes, the second thread takes the newest one.
    m_selectionPool->setMaxThreadCount(2);
    m_neighbourPool->setMaxThreadCount(kNeighbours);
}

ScreenshotDecoder::~ScreenshotDecoder()
{
    for (QThreadPool* pool : {m_selectionPool, m_neighbourPool}) {
        pool->clear();
        pool->waitForDone();
    }
}

void ScreenshotDecoder::setTargetSize(const QSize& devicePixels)
{
    if (devicePixels == m_target)
        return;
    m_target = devicePixels;
    {
        QMutexLocker lock(&m_wanted->mutex);
        m_wanted->target = devicePixels;
    }
    m_cache.clear();
    m_failed.clear();
    m_pending.clear();
    m_pendingSelection.clear();
    m_selectionPool->clear();
    m_neighbourPool->clear();
    if (!m_selected.isEmpty())
        schedule(m_selected, true);
}

void ScreenshotDecoder::clear()
{
    select({}, -1);
}

void ScreenshotDecoder::select(const QStringList& paths, int index)
{
    const bool valid = index >= 0 && index < paths.size();
    m_selected = valid ? paths[index] : QString();

    QStringList order;   // the selection first, then outwards
    if (valid) {
        order << paths[index];
        for (int d = 1; d <= kNeighbours; ++d) {
            if (index + d < paths.size())
                order << paths[index + d];
            if (index - d >= 0)
                order << paths[index - d];
        }
    }
    m_order = order;
    const QSet<QString> wanted(order.begin(), order.end());
    {
        QMutexLocker lock(&m_wanted->mutex);
        m_wanted->paths = wanted;
    }
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (wanted.contains(it.key()))
            ++it;
        else
            it = m_cache.erase(it);
    }
    m_failed.intersect(wanted);
    // Queued decodes of files that are no longer wanted are skipped when they come up.

    if (valid) {
        schedule(m_selected, true);
        announceSelected();
    }
}

void ScreenshotDecoder::scheduleNeighbours()
{
    for (int i = 1; i < m_order.size(); ++i)
        schedule(m_order[i], false);
}

void ScreenshotDecoder::announceSelected()
{
    if (m_selected.isEmpty())
        return;
    // The neighbours are read once the selection is settled, and queue behind nothing of it.
    if (const auto it = m_cache.constFind(m_selected); it != m_cache.constEnd()) {
        scheduleNeighbours();
        emit imageReady(m_selected, it.value());
    } else if (m_failed.contains(m_selected)) {
        scheduleNeighbours();
        emit imageFailed(m_selected);
    }
}

std::optional<QImage> ScreenshotDecoder::cachedImage(const QString& path) const
{
    const auto it = m_cache.constFind(path);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return it.value();
}

void ScreenshotDecoder::schedule(const QString& path, bool selected)
{
    // A neighbour still being decoded at its lower priority when it becomes the selection is
    // decoded again at the selection's; the first result is kept.
    if (m_target.isEmpty() || m_cache.contains(path) || m_failed.contains(path) || pendingOn(selected).contains(path))
        return;
    pendingOn(selected).insert(path);
    const QSize target = m_target;
    QPointer<ScreenshotDecoder> self(this);
    std::shared_ptr<Wanted> wanted = m_wanted;
    QThreadPool* pool = selected ? m_selectionPool : m_neighbourPool;
    pool->start(
        [self, wanted, path, target, selected, reader = m_reader] {
            if (!selected)
                lowerThisThreadOnce();
            {
                QMutexLocker lock(&wanted->mutex);
                if (!wanted->paths.contains(path) || wanted->target != target) {
                    lock.unlock();
                    QMetaObject::invokeMethod(self, [self, path, target, selected] {
                        if (!self || self->m_target != target)
                            return;
                        // Wanted again since it was skipped: it still needs decoding.
                        self->pendingOn(selected).remove(path);
                        if (self->m_order.contains(path))
                            self->schedule(path, path == self->m_selected);
                    });
                    return;
                }
            }
            // The smoothing is skipped for a file the selection has moved away from meanwhile.
            bool skipped = false;
            const QImage image = reader(path, target, [&] {
                QMutexLocker lock(&wanted->mutex);
                skipped = !wanted->paths.contains(path) || wanted->target != target;
                return !skipped;
            });
            QMetaObject::invokeMethod(self, [self, path, target, image, skipped, selected] {
                if (self)
                    self->deliver(path, target, image, skipped, selected);
            });
        });
}

void ScreenshotDecoder::deliver(const QString& path, const QSize& target, const QImage& image, bool skipped, bool selected)
{
    if (target != m_target)
        return;
    pendingOn(selected).remove(path);
    if (skipped) {
        // Wanted again since it was dropped: it still needs decoding.
        if (m_order.contains(path))
            schedule(path, path == m_selected);
        return;
    }
    bool stillWanted = false;
    {
        QMutexLocker lock(&m_wanted->mutex);
        stillWanted = m_wanted->paths.contains(path);
    }
    if (!stillWanted || m_cache.contains(path) || m_failed.contains(path))
        return;
    if (image.isNull())
        m_failed.insert(path);
    else
        m_cache.insert(path, image);
    if (path == m_selected)
        announceSelected();
}

void ScreenshotDecoder::waitForIdle()
{
    m_selectionPool->waitForDone();
    m_neighbourPool->waitForDone();
}
