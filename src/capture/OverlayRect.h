#pragma once

#include <QHashFunctions>
#include <QRectF>

// One highlight box over a screenshot, as fractions of the image's width and height with the
// origin at the image's lower-left corner (the text recogniser's boxes, copied unchanged).
struct OverlayRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    static OverlayRect from(const QRectF& box) { return {box.x(), box.y(), box.width(), box.height()}; }

    friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

inline size_t qHash(const OverlayRect& rect, size_t seed = 0)
{
    return qHashMulti(seed, rect.x, rect.y, rect.w, rect.h);
}
