#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Reads a screenshot file at the size it will be shown. A JPEG is decoded by libjpeg-turbo at
// the smallest of its scaling factors that still covers the shown size, which skips most of
// the work for a large capture shown small; a result much larger than the shown size is then
// smoothed down to it, one close to it is left for the painter to smooth. Other
// formats go through Qt's readers. Safe on any thread.
namespace ScaledImageReader {

// The image fitted (aspect kept) inside `bounds` device pixels, never enlarged; the full
// image when `bounds` is empty. Null when the file cannot be read, or when `stillWanted`
// answers false between the decode and the final smoothing.
QImage read(const QString& path, const QSize& bounds, const std::function<bool()>& stillWanted = {});

// The size an image of `imageSize` is shown at inside `bounds`: fitted, never enlarged.
QSize fittedSize(const QSize& imageSize, const QSize& bounds);

// The size of the file an image was read from (tagged by `read`); the image's own size for an
// image that carries no tag. Two captures shown at one size may come from files of different
// sizes, which is what the viewer's zoom reset goes by.
QSize sourceSize(const QImage& image);
void setSourceSize(QImage& image, const QSize& size);

// Full-size decode through libjpeg-turbo (the benchmarks' yardstick); null on failure.
QImage decodeFullJpeg(const QByteArray& jpeg);

}
