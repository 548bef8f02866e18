#pragma once

#include <QColor>
#include <QImage>

#include <optional>

// The colours an image is made of, in the roles an icon's colour is picked from.
struct DominantColors {
    // The colour along the image's edge; transparent when the edge is mostly see-through.
    QColor background;
    // The most frequent colours that stand apart from the background and from each other.
    std::optional<QColor> primary;
    std::optional<QColor> secondary;
    std::optional<QColor> detail;
};

// A small dominant-colour analyser: the image is scaled so that its longer side is 250 px,
// its opaque pixels are counted in coarse colour buckets, and the background, primary,
// secondary and detail colours are picked from the counts. The same image always gives the
// same colours.
class DominantColorAnalyzer {
public:
    static constexpr int kLongerSidePx = 250;
    // Pixels at least this opaque (0..255) count.
    static constexpr int kMinAlpha = 128;
    // Two colours closer than this (Euclidean, 0..255 per channel) are the same colour.
    static constexpr int kMinDistance = 60;
    // A colour covering less than this share (in 1/10000 of the opaque pixels) is noise.
    static constexpr int kMinSharePerTenThousand = 25;

    // None when the image has no opaque pixel.
    static std::optional<DominantColors> analyze(const QImage& image);

    // The image scaled, aspect ratio kept, so that its longer side is kLongerSidePx.
    static QImage scaledForAnalysis(const QImage& image);
};
