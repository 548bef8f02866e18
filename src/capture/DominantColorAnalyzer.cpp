#include "capture/DominantColorAnalyzer.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {
// 5 bits per channel: coarse enough to merge anti-aliasing noise, fine enough for icons.
uint32_t bucketOf(QRgb pixel)
{
    return (uint32_t(qRed(pixel)) >> 3) << 10 | (uint32_t(qGreen(pixel)) >> 3) << 5 | (uint32_t(qBlue(pixel)) >> 3);
}

struct Bucket {
    uint32_t key = 0;
    qint64 count = 0;
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;

    QColor mean() const
    {
        return QColor(int((red + count / 2) / count), int((green + count / 2) / count), int((blue + count / 2) / count));
    }
};

bool distinct(const QColor& a, const QColor& b)
{
    if (a.alpha() == 0 || b.alpha() == 0)
        return true;
    const int dr = a.red() - b.red();
    const int dg = a.green() - b.green();
    const int db = a.blue() - b.blue();
    return dr * dr + dg * dg + db * db >= DominantColorAnalyzer::kMinDistance * DominantColorAnalyzer::kMinDistance;
}
}

QImage DominantColorAnalyzer::scaledForAnalysis(const QImage& image)
{
    if (image.isNull())
        return {};
    const QSize size = image.size();
    QSize target;
    if (size.width() >= size.height())
        target = QSize(kLongerSidePx, std::max(1, int((qint64(size.height()) * kLongerSidePx + size.width() / 2) / size.width())));
    else
        target = QSize(std::max(1, int((qint64(size.width()) * kLongerSidePx + size.height() / 2) / size.height())), kLongerSidePx);
    // Enlarging smoothly would invent blends of neighbouring colours; shrinking smoothly
    // averages what is really there.
    const bool enlarging = target.width() > size.width();
    return image.scaled(target, Qt::IgnoreAspectRatio, enlarging ? Qt::FastTransformation : Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

std::optional<DominantColors> DominantColorAnalyzer::analyze(const QImage& source)
{
    const QImage image = scaledForAnalysis(source);
    if (image.isNull())
        return std::nullopt;

    std::map<uint32_t, Bucket> buckets;
    std::map<uint32_t, qint64> edgeCounts;
    qint64 edgePixels = 0;
    qint64 opaqueEdgePixels = 0;
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb pixel = line[x];
            const bool onEdge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (onEdge)
                ++edgePixels;
            if (qAlpha(pixel) < kMinAlpha)
                continue;
            const uint32_t key = bucketOf(pixel);
            Bucket& bucket = buckets[key];
            bucket.key = key;
            ++bucket.count;
            bucket.red += qRed(pixel);
            bucket.green += qGreen(pixel);
            bucket.blue += qBlue(pixel);
            if (onEdge) {
                ++opaqueEdgePixels;
                ++edgeCounts[key];
            }
        }
    }
    if (buckets.empty())
        return std::nullopt;

    qint64 opaque = 0;
    std::vector<Bucket> ranked;
    ranked.reserve(buckets.size());
    for (const auto& [key, bucket] : buckets) {
        opaque += bucket.count;
        ranked.push_back(bucket);
    }
    // Most frequent first; equal counts in bucket order, so the result never depends on
    // iteration order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Bucket& a, const Bucket& b) { return a.count > b.count; });

    DominantColors colors;
    if (opaqueEdgePixels * 2 < edgePixels) {
        colors.background = QColor(0, 0, 0, 0);
    } else {
        uint32_t bestKey = 0;
        qint64 bestCount = -1;
        for (const auto& [key, count] : edgeCounts) {
            if (count > bestCount) {
                bestKey = key;
                bestCount = count;
            }
        }
        colors.background = buckets.at(bestKey).mean();
    }

    // Stray pixels (seams where two areas blend, single dots) are not colours of the image.
    const qint64 minCount = std::max<qint64>(1, opaque * kMinSharePerTenThousand / 10000);
    std::vector<QColor> picked{colors.background};
    std::optional<QColor>* roles[] = {&colors.primary, &colors.secondary, &colors.detail};
    size_t role = 0;
    for (const Bucket& bucket : ranked) {
        if (role == std::size(roles) || bucket.count < minCount)
            break;
        const QColor color = bucket.mean();
        if (std::all_of(picked.begin(), picked.end(), [&](const QColor& other) { return distinct(color, other); })) {
            *roles[role++] = color;
            picked.push_back(color);
        }
    }
    // A see-through edge leaves no background to fall back on: an image of many faint shades,
    // none of them frequent enough for a role, still has its most frequent one.
    if (!colors.primary && colors.background.alpha() == 0)
        colors.primary = ranked.front().mean();
    return colors;
}
