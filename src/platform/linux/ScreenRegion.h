#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// One area of a screenshot that long straight edges (window borders, panel and title-bar
// edges, list-row highlights) separate from the rest: usually a window or one of its panes.
// Recognising each on its own keeps the lines of neighbouring windows from being read as one.
struct ScreenRegion {
    // Where the region lies in the screenshot.
    QRect bounds;
    // The region's pixels in grey, everything of other regions inside `bounds` painted over
    // with this region's background, and turned to dark-on-light when the background is dark.
    QImage image;

    // Regions that may hold text, ordered top to bottom, then left to right. Takes any image
    // format; works on its grey values.
    static std::vector<ScreenRegion> find(const QImage& screenshot);

    // Edges at least this long separate regions; glyphs never make runs this long.
    static constexpr int kMinEdgeLength = 40;
    // Grey-value step that counts as an edge: well above JPEG noise at full quality, and below
    // the step from a dark theme's border line to the window inside it. Where another window's
    // text runs under that border its outer side is no edge, and the inner side must close the
    // window off.
    static constexpr int kEdgeContrast = 16;
};
