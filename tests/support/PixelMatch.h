#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

// Colour comparisons with room for JPEG's losses.

// Largest difference of one channel.
inline int channelDistance(QRgb pixel, const QColor& colour)
{
    return std::max({std::abs(qRed(pixel) - colour.red()), std::abs(qGreen(pixel) - colour.green()),
                     std::abs(qBlue(pixel) - colour.blue())});
}

// Pixels of `area` (clipped to the image) within `tolerance` of `colour`.
inline int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    int count = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            count += channelDistance(image.pixel(x, y), colour) <= tolerance ? 1 : 0;
    }
    return count;
}

inline int countNear(const QImage& image, const QColor& colour, int tolerance)
{
    return countNear(image, image.rect(), colour, tolerance);
}

// Whether every pixel of `area` is within `tolerance` of `colour` (false for an empty area).
inline bool allNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    const QRect r = area & image.rect();
    return !r.isEmpty() && countNear(image, r, colour, tolerance) == r.width() * r.height();
}
