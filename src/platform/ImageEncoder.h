#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// JPEG encoding with a quality factor from 0.0 to 1.0.
class ImageEncoder {
public:
    virtual ~ImageEncoder() = default;
    virtual std::optional<QByteArray> encodeJpeg(const QImage& image, float quality) = 0;
};
