/*
 * Keeps source images in a list ordered by when they were kept, keyed by copy path, behind one
 * mutex. A single byte total counts both the images held and the reservations still open. A
 * capture first reserves room, then either keeps its image, which also releases the reservation,
 * or withholds it, leaving a placeholder so that an earlier capture's image is never handed out
 * for a newer copy. Every entry point first drops entries past the age limit, and take hands an
 * image out only once.
 */
#include "capture/CopySources.h"

#include <QElapsedTimer>

#include <algorithm>

CopySources::Limits CopySources::Limits::standard()
{
    // 48 << 20 is 50,331,648 bytes. The age is in milliseconds of whichever clock the instance
    // uses.
    return Limits{48ll << 20, 120'000};
}

CopySources::CopySources(Limits limits, std::function<qint64()> nowMs)
    : m_limits(limits)
    , m_nowMs(nowMs ? std::move(nowMs) : [] {
        // Without an injected clock, one process-wide monotonic timer, started on first use,
        // supplies the milliseconds. Ages therefore do not jump when the wall clock is changed.
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    })
{
}

bool CopySources::reserve(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    // Expired sources are dropped first, so their bytes count as free room. For example, 40 MiB
    // counted plus 10 MiB asked is more than 48 MiB: false is returned and the total is unchanged.
    dropExpiredLocked(m_nowMs());
    if (m_bytes + bytes > m_limits.maxBytes)
        return false;
    m_bytes += bytes;
    return true;
}

void CopySources::keep(const QString& copyPath, QImage image, quint64 captureNumber, qint64 reservedBytes)
{
    const std::lock_guard lock(m_mutex);
    // The reservation is released before any early return, so a null image or a refused one never
    // leaves bytes counted.
    m_bytes -= reservedBytes;
    if (image.isNull())
        return;
    const qint64 bytes = bytesOf(image);
    const qint64 now = m_nowMs();
    if (!makeWayLocked(copyPath, captureNumber, now))
        return;
    // Refused rather than making room: the oldest are the next to be recognised.
    if (m_bytes + bytes > m_limits.maxBytes)
        return;
    m_sources.push_back({copyPath, std::move(image), captureNumber, now});
    m_bytes += bytes;
}

void CopySources::withhold(const QString& copyPath, quint64 captureNumber)
{
    const std::lock_guard lock(m_mutex);
    const qint64 now = m_nowMs();
    // Withhold follows the same rule as keep: it replaces an earlier capture's entry for the path,
    // or gives way to a later one.
    if (!makeWayLocked(copyPath, captureNumber, now))
        return;
    // A null image: found, and refuses older images, but yields nothing.
    m_sources.push_back({copyPath, QImage(), captureNumber, now});
}

std::optional<QImage> CopySources::take(const QString& copyPath)
{
    const std::lock_guard lock(m_mutex);
    dropExpiredLocked(m_nowMs());
    const auto found = findLocked(copyPath);
    if (found == m_sources.end())
        return std::nullopt;
    // A withheld placeholder is used up here. The caller reads the copy from disk, and a second
    // take finds nothing.
    if (found->image.isNull()) {
        m_sources.erase(found);
        return std::nullopt;
    }
    QImage image = std::move(found->image);
    m_bytes -= bytesOf(image);
    m_sources.erase(found);
    return image;
}

bool CopySources::makeWayLocked(const QString& copyPath, quint64 captureNumber, qint64 now)
{
    dropExpiredLocked(now);
    const auto same = findLocked(copyPath);
    if (same == m_sources.end())
        return true;
    // Equal capture numbers replace the entry, so a repeated call for the same capture wins.
    if (same->captureNumber > captureNumber)
        return false;
    // A placeholder's null image has no bytes, so removing it leaves the total unchanged.
    m_bytes -= bytesOf(same->image);
    m_sources.erase(same);
    return true;
}

std::list<CopySources::Source>::iterator CopySources::findLocked(const QString& copyPath)
{
    return std::find_if(m_sources.begin(), m_sources.end(), [&](const Source& s) { return s.copyPath == copyPath; });
}

void CopySources::dropExpiredLocked(qint64 now)
{
    // Sources whose copy was dropped from the backlog, removed, or moved away are never taken.
    while (!m_sources.empty() && now - m_sources.front().keptAtMs > m_limits.maxAgeMs) {
        m_bytes -= bytesOf(m_sources.front().image);
        m_sources.pop_front();
    }
}

int CopySources::count() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_sources.size());
}

qint64 CopySources::byteCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}
