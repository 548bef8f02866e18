#pragma once

#include "app/LibavHandles.h"
#include "app/TimelapseLayout.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Turns one screenshot file into one encoder frame (yuv420p): the picture drawn onto black at
// its place in the layout. A 4:2:0 JPEG that needs no shrinking and sits on even coordinates
// (every capture of a day of one screen size) is decoded straight into the frame's planes:
// no RGB picture, no colour conversion. Anything else is drawn into an RGB picture and
// converted. One maker per thread: it keeps its decoder, and its picture and colour converter
// once a screenshot needed them, from one frame to the next.
class TimelapseFrameMaker {
public:
    // Frames take their pictures from `pool`, which makers on several threads may share and
    // which must hold buffers of framePictureBytes(layout).
    TimelapseFrameMaker(const TimelapseLayout& layout, AVBufferPool* pool);
    ~TimelapseFrameMaker();
    TimelapseFrameMaker(const TimelapseFrameMaker&) = delete;
    TimelapseFrameMaker& operator=(const TimelapseFrameMaker&) = delete;

    // Null when the file cannot be read or decoded, or memory runs out.
    libav::Frame make(const QString& path);

    // The size of one frame's picture, all three planes.
    static int framePictureBytes(const TimelapseLayout& layout);

    // The pixel size of an image file from its headers alone; none when it is no readable image.
    static std::optional<QSize> imageSize(const QString& path);

private:
    libav::Frame makeFromJpegPlanes(const QByteArray& bytes, const QRect& target);
    libav::Frame makeFromPicture(const QByteArray& bytes);
    bool drawJpeg(const QByteArray& bytes);
    void drawScaled(const QImage& image);
    void clearUnless(const QRect& covered);
    libav::Frame newFrame() const;

    struct TurboJpegDeleter {
        void operator()(void* handle) const;
    };

    TimelapseLayout m_layout;
    AVBufferPool* m_pool;
    std::unique_ptr<void, TurboJpegDeleter> m_decoder;
    // Made on first use: a frame's worth of RGB is the largest thing a maker holds.
    QImage m_picture;
    libav::ScaleContext m_converter;
};
