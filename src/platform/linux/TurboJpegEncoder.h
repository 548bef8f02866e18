#pragma once

#include "platform/ImageEncoder.h"

// JPEG through libjpeg-turbo's TurboJPEG interface. Thread-safe: each call owns its handle.
class TurboJpegEncoder final : public ImageEncoder {
public:
    std::optional<QByteArray> encodeJpeg(const QImage& image, float quality) override;

    // Quality factor 0.0-1.0 to the library's 1-100 scale.
    static int libraryQuality(float quality);
};
