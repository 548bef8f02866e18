#pragma once

#include <QImage>
#include <QString>

// The screenshot previewed under the pointer on the timeline strip. A preview shows exactly
// while `image` is set; the marker follows `index` (its thumbnail may still be on its way).
struct HoverState {
    QImage image;          // the thumbnail; null for none
    int index = -1;        // into the day's imagePaths; -1 for none
    QString path;          // the screenshot's path; empty for none

    bool hasImage() const { return !image.isNull(); }
    friend bool operator==(const HoverState& a, const HoverState& b)
    {
        return a.index == b.index && a.path == b.path && a.image.cacheKey() == b.image.cacheKey();
    }
};
