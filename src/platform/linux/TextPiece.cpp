#include "platform/linux/TextPiece.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {
// Grey-value distance from the background that counts as ink (above JPEG noise at full quality).
constexpr int kInkContrast = 24;
// Bands of ink rows lower than this (the dots of an i above a line without ascenders, an
// underline) belong to the nearest band.
constexpr int kMinBandHeight = 5;
// A blank gap at least this wide, and at least twice as wide as the band is high (several word
// spaces even in a monospaced font), separates pieces side by side.
constexpr int kMinGapWidth = 10;
// Vertical strokes at least this long are rules (the sides of a button or field, separators
// between tabs), not glyphs: no stroke of text up to 16 px is this long.
constexpr int kMinRuleLength = 22;
// Fewer ink pixels than this: nothing to read.
constexpr int kMinInkPixels = 12;

struct Span {
    int first = 0;
    int last = -1;
    int length() const { return last - first + 1; }
};

// Runs of true values.
std::vector<Span> runs(const std::vector<bool>& marks)
{
    std::vector<Span> spans;
    for (int i = 0; i < int(marks.size()); ++i) {
        if (!marks[size_t(i)])
            continue;
        if (!spans.empty() && spans.back().last == i - 1)
            spans.back().last = i;
        else
            spans.push_back({i, i});
    }
    return spans;
}

// Low bands join the nearer neighbour (the one below on a tie: dots sit above their stems).
std::vector<Span> mergeLowBands(std::vector<Span> bands)
{
    for (size_t i = 0; i < bands.size() && bands.size() > 1;) {
        if (bands[i].length() >= kMinBandHeight) {
            ++i;
            continue;
        }
        const int gapAbove = i > 0 ? bands[i].first - bands[i - 1].last : INT_MAX;
        const int gapBelow = i + 1 < bands.size() ? bands[i + 1].first - bands[i].last : INT_MAX;
        if (gapBelow <= gapAbove) {
            bands[i + 1].first = bands[i].first;
            bands.erase(bands.begin() + qsizetype(i));
        } else {
            bands[i - 1].last = bands[i].last;
            bands.erase(bands.begin() + qsizetype(i));
            --i;
        }
    }
    return bands;
}
}

std::vector<TextPiece> TextPiece::cut(const QImage& region)
{
    const int width = region.width();
    const int height = region.height();
    if (width == 0 || height == 0)
        return {};
    std::array<int, 256> histogram{};
    for (int y = 0; y < height; ++y) {
        const uchar* row = region.constScanLine(y);
        for (int x = 0; x < width; ++x)
            ++histogram[row[x]];
    }
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());

    // Rules are painted over: beside a label they would join it into a piece read as "|Cancel|".
    QImage regionImage = region.copy();
    auto isInk = [&](int x, int y) { return std::abs(int(regionImage.constScanLine(y)[x]) - background) > kInkContrast; };
    for (int x = 0; x < width; ++x) {
        for (int y = 0, run = 0; y <= height; ++y) {
            if (y < height && isInk(x, y)) {
                ++run;
                continue;
            }
            if (run >= kMinRuleLength) {
                for (int r = y - run; r < y; ++r)
                    regionImage.scanLine(r)[x] = uchar(background);
            }
            run = 0;
        }
    }

    std::vector<bool> inkRows(size_t(height), false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width && !inkRows[size_t(y)]; ++x)
            inkRows[size_t(y)] = isInk(x, y);
    }

    std::vector<TextPiece> pieces;
    for (const Span& band : mergeLowBands(runs(inkRows))) {
        std::vector<bool> inkColumns(size_t(width), false);
        for (int y = band.first; y <= band.last; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!inkColumns[size_t(x)] && isInk(x, y))
                    inkColumns[size_t(x)] = true;
            }
        }
        // Columns closer than the gap belong to one piece.
        const int minGap = std::max(kMinGapWidth, 2 * band.length());
        std::vector<Span> columns;
        for (const Span& run : runs(inkColumns)) {
            if (!columns.empty() && run.first - columns.back().last - 1 < minGap)
                columns.back().last = run.last;
            else
                columns.push_back(run);
        }
        for (const Span& column : columns) {
            int top = band.last, bottom = band.first, ink = 0;
            for (int y = band.first; y <= band.last; ++y) {
                for (int x = column.first; x <= column.last; ++x) {
                    if (isInk(x, y)) {
                        ++ink;
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            if (ink < kMinInkPixels)
                continue;
            const QRect bounds(QPoint(column.first, top), QPoint(column.last, bottom));
            QImage image(bounds.width() + 2 * kMargin, bounds.height() + 2 * kMargin, QImage::Format_Grayscale8);
            image.fill(uint(background));
            for (int y = 0; y < bounds.height(); ++y) {
                std::copy_n(regionImage.constScanLine(bounds.top() + y) + bounds.left(), bounds.width(),
                            image.scanLine(kMargin + y) + kMargin);
            }
            pieces.push_back({bounds, std::move(image)});
        }
    }
    return pieces;
}
