#pragma once

#include "app/LibavHandles.h"
#include "app/TimelapseLayout.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Turns one screenshot file into one encoder frame (yuv420p): the picture drawn onto black at
// its place in the layout. A JPEG that needs no shrinking is decoded straight into the frame's
// picture, without an intermediate image. One maker per thread: it keeps its decoder, its
// picture and its colour converter from one frame to the next.
class TimelapseFrameMaker {
public:
    explicit TimelapseFrameMaker(const TimelapseLayout& layout);
    ~TimelapseFrameMaker();
    TimelapseFrameMaker(const TimelapseFrameMaker&) = delete;
    TimelapseFrameMaker& operator=(const TimelapseFrameMaker&) = delete;

    // Null when the file cannot be read or decoded, or memory runs out.
    libav::Frame make(const QString& path);

    // The drawn picture (frame size, RGBX) of the last successful make.
    const QImage& picture() const { return m_picture; }

    // The pixel size of an image file from its headers alone; none when it is no readable image.
    static std::optional<QSize> imageSize(const QString& path);

private:
    bool draw(const QString& path);
    bool drawJpeg(const QByteArray& bytes);
    void drawScaled(const QImage& image);
    void clearUnless(const QRect& covered);

    struct TurboJpegDeleter {
        void operator()(void* handle) const;
    };

    TimelapseLayout m_layout;
    std::unique_ptr<void, TurboJpegDeleter> m_decoder;
    QImage m_picture;
    libav::ScaleContext m_converter;
};
