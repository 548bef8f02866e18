/*
 * Builds one frame size from the largest width and the largest height among the non-empty image
 * sizes. It then centres each image in that area, and shrinks only images that do not fit, keeping
 * their aspect ratio.
 */
#include "app/TimelapseLayout.h"

#include <algorithm>
#include <cmath>

std::optional<TimelapseLayout> TimelapseLayout::fromImageSizes(const QList<QSize>& sizes)
{
    QSize content;
    for (const QSize& size : sizes) {
        if (size.isEmpty())
            continue;
        content = content.expandedTo(size);
    }
    if (content.isEmpty())
        return std::nullopt;
    // Rounds each side up to even. For example, content 1001x600 gives a frame of 1002x600, and
    // the extra column lies outside every placement.
    const QSize frame((content.width() + 1) & ~1, (content.height() + 1) & ~1);
    return TimelapseLayout{content, frame};
}

QRect TimelapseLayout::placement(const QSize& imageSize) const
{
    QSize drawn = imageSize;
    if (imageSize.width() > contentSize.width() || imageSize.height() > contentSize.height()) {
        const double scale = std::min(double(contentSize.width()) / imageSize.width(),
                                      double(contentSize.height()) / imageSize.height());
        // Rounding can overshoot by a pixel, so boundedTo clamps the result. max(1, …) keeps a
        // very thin image at least one pixel wide.
        drawn = QSize(std::max(1, int(std::lround(imageSize.width() * scale))),
                      std::max(1, int(std::lround(imageSize.height() * scale))))
                    .boundedTo(contentSize);
    }
    const int x = (contentSize.width() - drawn.width()) / 2;
    const int y = (contentSize.height() - drawn.height()) / 2;
    return QRect(QPoint(x, y), drawn);
}
