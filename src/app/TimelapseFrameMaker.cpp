#include "app/TimelapseFrameMaker.h"

#include "capture/JpegHeader.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <turbojpeg.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <cstring>

namespace {

// JPEG stores luma and chroma over the full 0-255 range; the video, like the RGB conversion
// of the other path, uses the studio range (luma 16-235, chroma 16-240) with the same matrix:
// luma 16 + v * 219 / 255 and chroma 128 + (v - 128) * 224 / 255, rounded, written as
// (v * gain + offset) / 255.
struct RangeMap {
    int gain;
    int offset;
};
constexpr RangeMap kLumaRange{219, 16 * 255 + 127};
constexpr RangeMap kChromaRange{224, 128 * 255 - 128 * 224 + 127};

void mapArea(uint8_t* origin, int linesize, int width, int height, RangeMap map)
{
    for (int y = 0; y < height; ++y) {
        uint8_t* row = origin + ptrdiff_t(y) * linesize;
        for (int x = 0; x < width; ++x) {
            // Division by 255, exact below 65,535 and free of a divide the loop could not vectorise.
            const unsigned v = row[x] * unsigned(map.gain) + unsigned(map.offset);
            row[x] = uint8_t((v + 1 + (v >> 8)) >> 8);
        }
    }
}

void fillPlane(uint8_t* origin, int linesize, int width, int height, uint8_t value)
{
    for (int y = 0; y < height; ++y)
        std::memset(origin + ptrdiff_t(y) * linesize, value, size_t(width));
}

constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;
constexpr int kLineAlignment = 64;

}

void TimelapseFrameMaker::TurboJpegDeleter::operator()(void* handle) const
{
    tjDestroy(handle);
}

TimelapseFrameMaker::TimelapseFrameMaker(const TimelapseLayout& layout, AVBufferPool* pool)
    : m_layout(layout)
    , m_pool(pool)
    , m_decoder(tjInitDecompress())
{
}

TimelapseFrameMaker::~TimelapseFrameMaker() = default;

std::optional<QSize> TimelapseFrameMaker::imageSize(const QString& path)
{
    if (auto size = JpegHeader::pixelSize(path))
        return size->isEmpty() ? std::nullopt : size;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!reader.canRead() || size.isEmpty())
        return std::nullopt;
    return size;
}

libav::Frame TimelapseFrameMaker::make(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    if (m_decoder) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        if (tjDecompressHeader3(m_decoder.get(), data, static_cast<unsigned long>(bytes.size()), &width, &height,
                                &subsampling, &colorspace)
                == 0
            && subsampling == TJSAMP_420 && colorspace == TJCS_YCbCr) {
            const QRect target = m_layout.placement(QSize(width, height));
            // Chroma samples cover two by two pixels: at an odd place they would sit half a
            // sample off their luma.
            if (target.size() == QSize(width, height) && target.x() % 2 == 0 && target.y() % 2 == 0)
                return makeFromJpegPlanes(bytes, target);
        }
    }
    return makeFromPicture(bytes);
}

int TimelapseFrameMaker::framePictureBytes(const TimelapseLayout& layout)
{
    return av_image_get_buffer_size(AV_PIX_FMT_YUV420P, layout.frameSize.width(), layout.frameSize.height(),
                                    kLineAlignment);
}

libav::Frame TimelapseFrameMaker::newFrame() const
{
    // Pictures of a large frame are megabytes each: allocated and freed one per frame on
    // different threads, the allocator kept several times the frames in flight resident.
    // The pool reuses the same few.
    libav::Frame frame(av_frame_alloc());
    if (!frame || !m_pool)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_layout.frameSize.width();
    frame->height = m_layout.frameSize.height();
    frame->buf[0] = av_buffer_pool_get(m_pool);
    if (!frame->buf[0]
        || av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P, frame->width,
                                frame->height, kLineAlignment)
            < 0)
        return nullptr;
    return frame;
}

libav::Frame TimelapseFrameMaker::makeFromJpegPlanes(const QByteArray& bytes, const QRect& target)
{
    libav::Frame frame = newFrame();
    if (!frame)
        return nullptr;
    if (target != QRect(QPoint(0, 0), m_layout.frameSize)) {
        fillPlane(frame->data[0], frame->linesize[0], frame->width, frame->height, kBlackLuma);
        for (int plane : {1, 2})
            fillPlane(frame->data[plane], frame->linesize[plane], frame->width / 2, frame->height / 2, kNeutralChroma);
    }
    const int width = target.width(), height = target.height();
    const int chromaX = target.x() / 2, chromaY = target.y() / 2;
    unsigned char* planes[] = {
        frame->data[0] + ptrdiff_t(target.y()) * frame->linesize[0] + target.x(),
        frame->data[1] + ptrdiff_t(chromaY) * frame->linesize[1] + chromaX,
        frame->data[2] + ptrdiff_t(chromaY) * frame->linesize[2] + chromaX,
    };
    int strides[] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    // The decoder writes whole chroma samples: an odd side gets one more luma column or row,
    // which the even frame always has room for.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int rc = tjDecompressToYUVPlanes(m_decoder.get(), data, static_cast<unsigned long>(bytes.size()), planes,
                                           width, strides, height, 0);
    // A warning (a truncated file) still leaves a usable picture; only a hard error fails.
    if (rc != 0 && tjGetErrorCode(m_decoder.get()) == TJERR_FATAL)
        return nullptr;
    mapArea(planes[0], strides[0], width, height, kLumaRange);
    const int chromaWidth = tjPlaneWidth(1, width, TJSAMP_420), chromaHeight = tjPlaneHeight(1, height, TJSAMP_420);
    mapArea(planes[1], strides[1], chromaWidth, chromaHeight, kChromaRange);
    mapArea(planes[2], strides[2], chromaWidth, chromaHeight, kChromaRange);
    // That extra column or row is padding, black like the rest.
    if (width % 2)
        fillPlane(planes[0] + width, strides[0], 1, height + height % 2, kBlackLuma);
    if (height % 2)
        fillPlane(planes[0] + ptrdiff_t(height) * strides[0], strides[0], width + width % 2, 1, kBlackLuma);
    return frame;
}

libav::Frame TimelapseFrameMaker::makeFromPicture(const QByteArray& bytes)
{
    if (m_picture.isNull()) {
        // Byte order R, G, B, X on every machine, which both libraries name the same way.
        m_picture = QImage(m_layout.frameSize, QImage::Format_RGBX8888);
        if (m_picture.isNull())
            return nullptr;
        m_picture.fill(Qt::black);
        const QSize size = m_layout.frameSize;
        m_converter.reset(sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB0, size.width(),
                                         size.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    }
    if (!m_converter)
        return nullptr;
    if (!drawJpeg(bytes)) {
        // Not a JPEG the decoder takes: any format Qt reads, shrunk when needed.
        const QImage image = QImage::fromData(bytes);
        if (image.isNull())
            return nullptr;
        drawScaled(image);
    }
    libav::Frame frame = newFrame();
    if (!frame)
        return nullptr;
    const uint8_t* source[] = {m_picture.constBits()};
    const int sourceStride[] = {int(m_picture.bytesPerLine())};
    if (sws_scale(m_converter.get(), source, sourceStride, 0, frame->height, frame->data, frame->linesize)
        != frame->height)
        return nullptr;
    return frame;
}

bool TimelapseFrameMaker::drawJpeg(const QByteArray& bytes)
{
    if (!m_decoder)
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto length = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(m_decoder.get(), data, length, &width, &height, &subsampling, &colorspace) != 0)
        return false;
    const QRect target = m_layout.placement(QSize(width, height));
    if (target.size() != QSize(width, height)) {
        QImage image(width, height, QImage::Format_RGBX8888);
        if (image.isNull()
            || (tjDecompress2(m_decoder.get(), data, length, image.bits(), width, int(image.bytesPerLine()), height,
                              TJPF_RGBX, 0)
                    != 0
                && tjGetErrorCode(m_decoder.get()) == TJERR_FATAL))
            return false;
        drawScaled(image);
        return true;
    }
    clearUnless(target);
    const qsizetype stride = m_picture.bytesPerLine();
    unsigned char* origin = m_picture.bits() + target.y() * stride + target.x() * 4;
    const int rc = tjDecompress2(m_decoder.get(), data, length, origin, width, int(stride), height, TJPF_RGBX, 0);
    // A warning (a truncated file) still leaves a usable picture; only a hard error fails.
    return rc == 0 || tjGetErrorCode(m_decoder.get()) != TJERR_FATAL;
}

void TimelapseFrameMaker::drawScaled(const QImage& image)
{
    const QRect target = m_layout.placement(image.size());
    clearUnless(target);
    QPainter painter(&m_picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, image);
}

void TimelapseFrameMaker::clearUnless(const QRect& covered)
{
    // The padding beyond the content is never drawn on, so it stays black from the first fill.
    if (covered != QRect(QPoint(0, 0), m_layout.contentSize))
        m_picture.fill(Qt::black);
}
