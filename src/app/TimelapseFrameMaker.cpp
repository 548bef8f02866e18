#include "app/TimelapseFrameMaker.h"

#include "capture/JpegHeader.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <turbojpeg.h>

void TimelapseFrameMaker::TurboJpegDeleter::operator()(void* handle) const
{
    tjDestroy(handle);
}

TimelapseFrameMaker::TimelapseFrameMaker(const TimelapseLayout& layout)
    : m_layout(layout)
    , m_decoder(tjInitDecompress())
    // Byte order R, G, B, X on every machine, which both libraries name the same way.
    , m_picture(layout.frameSize, QImage::Format_RGBX8888)
{
    if (!m_picture.isNull())
        m_picture.fill(Qt::black);
    const QSize size = layout.frameSize;
    m_converter.reset(sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB0, size.width(), size.height(),
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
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
    if (m_picture.isNull() || !m_converter || !draw(path))
        return nullptr;
    libav::Frame frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_layout.frameSize.width();
    frame->height = m_layout.frameSize.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const uint8_t* source[] = {m_picture.constBits()};
    const int sourceStride[] = {int(m_picture.bytesPerLine())};
    if (sws_scale(m_converter.get(), source, sourceStride, 0, frame->height, frame->data, frame->linesize)
        != frame->height)
        return nullptr;
    return frame;
}

bool TimelapseFrameMaker::draw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (drawJpeg(bytes))
        return true;
    // Not a JPEG the fast path takes: any format Qt reads, shrunk when needed.
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return false;
    drawScaled(image);
    return true;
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
