#include "ui/ScaledImageReader.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>

#include <turbojpeg.h>

#include <memory>

namespace {
struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct JpegInfo {
    int width = 0;
    int height = 0;
};

bool readHeader(void* handle, const QByteArray& jpeg, JpegInfo& info)
{
    int subsampling = 0;
    int colorspace = 0;
    return tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                               static_cast<unsigned long>(jpeg.size()), &info.width, &info.height, &subsampling,
                               &colorspace)
        == 0;
}

QImage decode(void* handle, const QByteArray& jpeg, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // BGRX in memory is what QImage::Format_RGB32 holds on little-endian machines.
    const int pixelFormat = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
    const int rc = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                 static_cast<unsigned long>(jpeg.size()), image.bits(), width,
                                 int(image.bytesPerLine()), height, pixelFormat, TJFLAG_FASTDCT);
    // A warning (a truncated file) still leaves a usable picture; only a hard error fails.
    if (rc != 0 && tjGetErrorCode(handle) == TJERR_FATAL)
        return {};
    return image;
}

// The smallest scaled size of the decoder that covers `target` on both sides, among the
// factors 1/1, 1/2, 1/4 and 1/8. The decoder's other factors (3/4, 5/8, ...) go through plain
// scaled transforms that cost two to three full-size decodes; a full or halved decode followed
// by one smooth rescale is quicker than any of them.
QSize coveringScaledSize(const JpegInfo& info, const QSize& target)
{
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    QSize best(info.width, info.height);
    for (int i = 0; i < count; ++i) {
        if (factors[i].num != 1)
            continue;
        const int w = TJSCALED(info.width, factors[i]);
        const int h = TJSCALED(info.height, factors[i]);
        if (w >= target.width() && h >= target.height() && w * h < best.width() * best.height())
            best = QSize(w, h);
    }
    return best;
}

bool looksLikeJpeg(const QByteArray& bytes)
{
    return bytes.size() > 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
}

QImage readOther(const QString& path, const QSize& bounds)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !bounds.isEmpty())
        reader.setScaledSize(ScaledImageReader::fittedSize(size, bounds));
    QImage image = reader.read();
    if (!image.isNull() && size.isValid())
        ScaledImageReader::setSourceSize(image, size);
    return image;
}
}

namespace ScaledImageReader {

QSize fittedSize(const QSize& imageSize, const QSize& bounds)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return imageSize;
    if (imageSize.width() <= bounds.width() && imageSize.height() <= bounds.height())
        return imageSize;
    return imageSize.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage decodeFullJpeg(const QByteArray& jpeg)
{
    TjHandle handle(tjInitDecompress());
    JpegInfo info;
    if (!handle || !readHeader(handle.get(), jpeg, info))
        return {};
    return decode(handle.get(), jpeg, info.width, info.height);
}

QImage read(const QString& path, const QSize& bounds, const std::function<bool()>& stillWanted)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (!looksLikeJpeg(bytes))
        return readOther(path, bounds);

    TjHandle handle(tjInitDecompress());
    JpegInfo info;
    if (!handle || !readHeader(handle.get(), bytes, info))
        return readOther(path, bounds);
    const QSize shown = fittedSize(QSize(info.width, info.height), bounds);
    const QSize decoded = coveringScaledSize(info, shown);
    QImage image = decode(handle.get(), bytes, decoded.width(), decoded.height());
    // A size at most a quarter larger on each side is left to the painter's bilinear smoothing;
    // anything larger is brought down here once, so that every later paint is a plain copy.
    const bool closeEnough = decoded.width() * 4 <= shown.width() * 5 && decoded.height() * 4 <= shown.height() * 5;
    if (!image.isNull() && image.size() != shown && !closeEnough) {
        if (stillWanted && !stillWanted())
            return {};
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!image.isNull())
        setSourceSize(image, QSize(info.width, info.height));
    return image;
}

namespace {
const QString kSourceSizeKey = QStringLiteral("quillot.sourceSize");
}

void setSourceSize(QImage& image, const QSize& size)
{
    image.setText(kSourceSizeKey, QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()));
}

QSize sourceSize(const QImage& image)
{
    const QStringList parts = image.text(kSourceSizeKey).split(QLatin1Char('x'));
    if (parts.size() == 2) {
        bool wOk = false, hOk = false;
        const QSize size(parts[0].toInt(&wOk), parts[1].toInt(&hOk));
        if (wOk && hOk && size.isValid())
            return size;
    }
    return image.size();
}

}
