#include "platform/linux/GreyImage.h"

#include <QColorSpace>

#include <algorithm>
#include <cstdint>
#include <vector>

QImage GreyImage::of(const QImage& image)
{
    // Qt turns each colour to grey on its own, through the colour space's linear light: costly
    // per pixel, and screens repeat the pixel beside them nearly everywhere. Only the pixels
    // that differ from their left neighbour are converted, all in one call, and the rest copy
    // the grey beside them.
    if (image.format() != QImage::Format_RGB32 || image.isNull())
        return image.convertToFormat(QImage::Format_Grayscale8);
    const int width = image.width();
    const int height = image.height();
    // Without branches on the pixels: where the changes fall is unpredictable.
    thread_local std::vector<QRgb> changes;
    // Never shrunk: refilling a buffer of a whole screen costs more than the conversion.
    changes.resize(std::max(changes.size(), (size_t(height) + 1) * size_t(width)));
    size_t count = 0;
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        changes[count++] = row[0];
        for (int x = 1; x < width; ++x) {
            changes[count] = row[x];
            count += row[x] != row[x - 1];
        }
    }
    // Laid out in rows of the screenshot's width; the last one padded.
    const qsizetype rows = (qsizetype(count) + width - 1) / width;
    std::fill(changes.begin() + qsizetype(count), changes.begin() + rows * width, changes[count - 1]);
    QImage packed(reinterpret_cast<const uchar*>(changes.data()), width, int(rows), qsizetype(width) * 4, QImage::Format_RGB32);
    packed.setColorSpace(image.colorSpace());
    const QImage packedGrey = packed.convertToFormat(QImage::Format_Grayscale8);

    thread_local std::vector<uchar> packedValues;
    packedValues.resize(std::max(packedValues.size(), size_t(rows) * size_t(width)));
    for (int y = 0; y < packedGrey.height(); ++y)
        std::copy_n(packedGrey.constScanLine(y), width, packedValues.data() + size_t(y) * size_t(width));

    QImage grey(width, height, QImage::Format_Grayscale8);
    grey.setColorSpace(packedGrey.colorSpace());
    size_t next = 0;
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const uchar* values = packedValues.data();
        uchar* target = grey.scanLine(y);
        target[0] = values[next];
        for (int x = 1; x < width; ++x) {
            next += row[x] != row[x - 1];
            target[x] = values[next];
        }
        ++next;
    }
    grey.setDotsPerMeterX(image.dotsPerMeterX());
    grey.setDotsPerMeterY(image.dotsPerMeterY());
    return grey;
}
