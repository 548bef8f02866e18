#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// The pixel size of a JPEG read from its headers alone, without decoding the image data:
// reading a whole history's sizes this way costs one small read for most files.
namespace JpegHeader {

// None when the bytes are no JPEG or end before the image data starts. A file is read from
// its start, at most a megabyte of it.
std::optional<QSize> pixelSize(const QByteArray& bytes);
std::optional<QSize> pixelSize(const QString& path);

// Whether the bytes run to the end-of-image marker that closes every JPEG an encoder finishes;
// one cut short ends in the middle of its image data. A decoder reads such bytes without
// failing, filling in what is missing.
bool endsWhole(const QByteArray& bytes);

}
