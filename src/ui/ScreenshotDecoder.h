#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

// Decodes the selected screenshot off the UI thread, at the size it is shown, and keeps its
// neighbours decoded so that stepping through a day shows each image at once. Results for a
// file that is no longer selected or near the selection, or for another shown size, are
// dropped. Used from the main thread; decoding runs on its own worker threads.
//
// The selection has threads of its own: a jump far from the last selection never waits for
// the decodes of the old neighbours, and the new neighbours start once it is shown. Their
// threads run at a lower priority, so that they give way to the selection and to painting.
class ScreenshotDecoder : public QObject {
    Q_OBJECT
public:
    // Screenshots on either side of the selection kept decoded.
    static constexpr int kNeighbours = 2;

    // Reads one file at the shown size (ScaledImageReader::read's contract); safe on any thread.
    using Reader = std::function<QImage(const QString& path, const QSize& bounds, const std::function<bool()>& stillWanted)>;

    explicit ScreenshotDecoder(QObject* parent = nullptr);
    // For tests: decodes through `reader`.
    ScreenshotDecoder(Reader reader, QObject* parent = nullptr);
    ~ScreenshotDecoder() override;

    // The bounds, in device pixels, the images are fitted into. A change drops what was
    // decoded for the old bounds and decodes the selection again.
    void setTargetSize(const QSize& devicePixels);
    QSize targetSize() const { return m_target; }

    // Shows `paths[index]` (nothing when the index lies outside the list): announces it at once
    // when it is decoded already, else decodes it first and its neighbours after.
    void select(const QStringList& paths, int index);
    void clear();

    QString selectedPath() const { return m_selected; }
    std::optional<QImage> cachedImage(const QString& path) const;
    int cachedCount() const { return int(m_cache.size()); }

    // Lets running decodes finish (tests and the benchmark).
    void waitForIdle();

signals:
    // The selected screenshot is ready at the current size.
    void imageReady(const QString& path, const QImage& image);
    // The selected screenshot could not be read.
    void imageFailed(const QString& path);

private:
    struct Wanted {
        QMutex mutex;
        QSet<QString> paths;
        QSize target;
    };

    void schedule(const QString& path, bool selected);
    void scheduleNeighbours();
    QSet<QString>& pendingOn(bool selected) { return selected ? m_pendingSelection : m_pending; }
    void deliver(const QString& path, const QSize& target, const QImage& image, bool skipped, bool selected);
    void announceSelected();

    Reader m_reader;
    QThreadPool* m_selectionPool;
    QThreadPool* m_neighbourPool;
    std::shared_ptr<Wanted> m_wanted = std::make_shared<Wanted>();
    QHash<QString, QImage> m_cache;
    QSet<QString> m_pending;            // queued or decoding as a neighbour
    QSet<QString> m_pendingSelection;   // queued or decoding as the selection
    QSet<QString> m_failed;
    QStringList m_order;   // the wanted files, the selection first
    QString m_selected;
    QSize m_target;
};
