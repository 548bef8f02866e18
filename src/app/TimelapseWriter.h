#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>

// Writes screenshots as an H.264 MP4 time-lapse, one frame per readable screenshot, frame n at
// n / fps seconds. Frame sizes come from the files' headers; each picture is decoded only when
// its frame is made, by a few workers a bounded distance ahead of the encoder, so memory does
// not grow with the number of screenshots. The video is written to a temporary file beside the
// destination and renamed over it only once complete: a failed export leaves no file behind.
// Temporaries that an export ended by a crash or a kill left in the destination's folder are
// removed by the next export there.
// Blocking; run it off the UI thread.
class TimelapseWriter {
public:
    struct Result {
        enum class Status {
            written,
            noValidImages,     // nothing readable: no file was made
            creationFailed,    // the output or the encoder could not be set up: no file was made
            writerFailed,      // writing or finishing failed: no file was made
            cancelled,         // stopped by `cancelled`: no file was made
        };
        struct Skipped {
            QString path;
            QSize size;
        };
        Status status = Status::written;
        QString errorDescription;
        int frameCount = 0;
        // Screenshots left out because no H.264 frame can be that large.
        QList<Skipped> skipped;
        // Screenshots left out because they could not be read (gone, or not a whole picture).
        QStringList unreadable;
    };

    static inline const QString kNoValidImages = QStringLiteral("No valid images");

    static inline const QString kCancelled = QStringLiteral("Export cancelled: the application is quitting");

    // Stops between frames once `cancelled` (when given) is set.
    static Result write(const QStringList& imagePaths, const QString& destinationPath, int fps,
                        const std::atomic<bool>* cancelled = nullptr);

    // Whether a file name is that of an export's temporary beside its destination:
    // ".<name>.XXXXXX.part".
    static bool isPartFileName(const QString& fileName);

    // Whether an H.264 frame can be this large: at most the largest frame of the standard's
    // highest level (139,264 macroblocks, 8192x4320 or 8K UHD), and no side longer than that
    // level allows. A bigger screenshot would make every frame of the video that big.
    static bool isEncodableSize(const QSize& size);
    // Frames above 1920x1200 are encoded with settings that keep memory low.
    static bool isLargeFrame(const QSize& frameSize);
    // Decoding workers running beside the encoder.
    static int decodeWorkerCount(const QSize& frameSize);
};
