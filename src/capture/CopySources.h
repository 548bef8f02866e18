#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <list>
#include <mutex>
#include <optional>

// The images the waiting full-quality copies were encoded from, while they are still at hand.
// A copy's recognition reads its source from here instead of decoding the copy: the same
// pixels without the JPEG round trip, whose small block-by-block rounding would make text that
// has merely moved look new to the recognition cache. Held in memory only, for a short while
// and up to a size; a copy without its source (left from an earlier run, moved with the data
// folder, or past the bounds) is read from disk as before. Safe from any thread.
class CopySources {
public:
    struct Limits {
        qint64 maxBytes = 0;
        qint64 maxAgeMs = 0;
        // 48 MB (about twenty 1080p screens in grey, or five in colour on their way) for two
        // minutes: a copy waits four seconds, and a backlog longer than that is read from disk.
        static Limits standard();
    };

    explicit CopySources(Limits limits = Limits::standard(), std::function<qint64()> nowMs = {});

    // Room for an image on its way here (a capture's whole image, until its compact form is
    // made), within the same size limit as the sources held: what waits for a recognition is
    // bounded as a whole. False, and nothing reserved, when there is no room: its copy is then
    // read from disk.
    bool reserve(qint64 bytes);
    // Holds `image` as the source of `copyPath`, unless that would go past the size limit,
    // after letting go of `reservedBytes`. Sources past their age are let go first.
    // `captureNumber` counts captures up: when two captures in one second wrote the same copy,
    // the later one's image is its source, in whichever order the two arrive here.
    void keep(const QString& copyPath, QImage image, quint64 captureNumber, qint64 reservedBytes = 0);
    // `copyPath` was written again by a capture whose image is not held (no room): its copy is
    // read from disk, and an earlier capture's image, kept or on its way, never stands in.
    void withhold(const QString& copyPath, quint64 captureNumber);
    // The source of `copyPath`, let go of here.
    std::optional<QImage> take(const QString& copyPath);

    int count() const;
    // Sources and reservations.
    qint64 byteCount() const;

private:
    struct Source {
        QString copyPath;
        QImage image;
        quint64 captureNumber = 0;
        qint64 keptAtMs = 0;
    };
    static qint64 bytesOf(const QImage& image) { return image.sizeInBytes(); }
    std::list<Source>::iterator findLocked(const QString& copyPath);
    // Lets go of what an earlier capture left for `copyPath`; false when a later capture's
    // entry is there already.
    bool makeWayLocked(const QString& copyPath, quint64 captureNumber, qint64 now);
    void dropExpiredLocked(qint64 now);

    const Limits m_limits;
    const std::function<qint64()> m_nowMs;
    mutable std::mutex m_mutex;
    // Oldest first.
    std::list<Source> m_sources;
    qint64 m_bytes = 0;
};
