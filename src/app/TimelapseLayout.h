#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

// Where each screenshot sits in the frames of a time-lapse: the frame is as wide as the widest
// and as tall as the tallest screenshot (each side on its own); a screenshot is shrunk only when
// it does not fit and is centred on black. H.264 at 4:2:0 needs even sides, so an odd side gets
// one more black row or column at its far edge.
struct TimelapseLayout {
    QSize contentSize;   // the largest width and the largest height
    QSize frameSize;     // contentSize rounded up to even sides

    // None when no size is valid (invalid sizes are left out).
    static std::optional<TimelapseLayout> fromImageSizes(const QList<QSize>& sizes);

    // The rectangle, in frame pixels, an image of `imageSize` is drawn into.
    QRect placement(const QSize& imageSize) const;
};
