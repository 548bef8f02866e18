#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// The pixel size of a JPEG read from its frame header alone, without decoding the image:
// reading a whole history's sizes this way costs a few small reads per file.
namespace JpegHeader {

// None when the bytes are no JPEG or end before a frame header.
std::optional<QSize> pixelSize(const QByteArray& bytes);
std::optional<QSize> pixelSize(const QString& path);

}
