#include "platform/linux/TurboJpegEncoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;
}

int TurboJpegEncoder::libraryQuality(float quality)
{
    if (!std::isfinite(quality))
        return 50;
    return std::clamp(int(std::lround(quality * 100.0f)), 1, 100);
}

std::optional<QByteArray> TurboJpegEncoder::encodeJpeg(const QImage& source, float quality)
{
    if (source.isNull())
        return std::nullopt;

    // 32-bit BGRX is what the screen grab yields; anything else is converted once.
    QImage image = source;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);

    TjHandle handle(tjInitCompress());
    if (!handle)
        return std::nullopt;

    const int q = libraryQuality(quality);
    // Full chroma keeps small coloured text readable in the copy made for text recognition.
    const int subsampling = q >= 90 ? TJSAMP_444 : TJSAMP_420;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjCompress2(handle.get(), image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                               TJPF_BGRX, &out, &outSize, subsampling, q, TJFLAG_FASTDCT);
    TjBuffer owned(out);
    if (rc != 0 || !owned || outSize == 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(owned.get()), qsizetype(outSize));
}
