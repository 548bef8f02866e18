#include "platform/linux/ScreenRegion.h"

#include "platform/linux/ByteMask.h"
#include "platform/linux/ColumnRuns.h"
#include "platform/linux/GreyImage.h"
#include "platform/linux/GreyHistogram.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// Edge runs are lengthened at both ends so that rounded or anti-aliased window corners still
// close the outline.
constexpr int kEdgeExtension = 4;
// Thinner areas (the strip between the two edges of a border line) cannot hold text.
constexpr int kMinRegionSide = 8;
// Fewer differing pixels than this: nothing to read.
constexpr int kMinInkPixels = 12;

struct Span {
    int y = 0, left = 0, right = -1;
};

struct Component {
    int left = 0, top = 0, right = -1, bottom = -1;
    // Its row spans, in the list of all spans.
    size_t firstSpan = 0, endSpan = 0;
};

void markRun(uint8_t* row, int width, int from, int to)
{
    from = std::max(0, from - kEdgeExtension);
    to = std::min(width - 1, to + kEdgeExtension);
    std::fill(row + from, row + to + 1, uint8_t(1));
}

// 1 where two grey values differ by more than the edge contrast; written so that it vectorises.
void markSteps(const uchar* a, const uchar* b, int count, uint8_t* steps)
{
    for (int x = 0; x < count; ++x)
        steps[x] = uint8_t(std::abs(int(a[x]) - int(b[x])) > ScreenRegion::kEdgeContrast);
}
}

std::vector<ScreenRegion> ScreenRegion::find(const QImage& screenshot)
{
    const QImage grey = GreyImage::of(screenshot);
    const int width = grey.width();
    const int height = grey.height();
    if (width == 0 || height == 0)
        return {};

    // 1 on a pixel of a long edge (marked on the first of the two pixels that differ), and on
    // every pixel already given to an area: an area grows over the pixels still 0.
    // Kept by each recognising thread between screenshots: fresh buffers of a whole screen
    // cost more in page faults than the cutting itself.
    thread_local std::vector<uint8_t> taken;
    thread_local std::vector<uint8_t> steps;
    taken.assign(size_t(width) * size_t(height), 0);
    steps.resize(size_t(width));
    auto rowOf = [&](int y) { return taken.data() + size_t(y) * size_t(width); };
    for (int y = 0; y + 1 < height; ++y) {
        markSteps(grey.constScanLine(y), grey.constScanLine(y + 1), width, steps.data());
        for (int x = ByteMask::find<1>(steps.data(), 0, width); x < width;) {
            const int end = ByteMask::find<0>(steps.data(), x, width);
            if (end - x >= kMinEdgeLength)
                markRun(rowOf(y), width, x, end - 1);
            x = ByteMask::find<1>(steps.data(), end, width);
        }
    }
    const int columns = width - 1;
    ColumnRuns columnRuns(columns);
    for (int y = 0; y <= height; ++y) {
        if (y < height)
            markSteps(grey.constScanLine(y), grey.constScanLine(y) + 1, columns, steps.data());
        else
            std::fill_n(steps.data(), columns, uint8_t(0));
        if (!columnRuns.add(steps.data(), kMinEdgeLength))
            continue;
        for (int x = 0; x < columns; ++x) {
            const int run = columnRuns.endedAt(size_t(x), kMinEdgeLength);
            if (run == 0)
                continue;
            const int from = std::max(0, y - run - kEdgeExtension);
            const int to = std::min(height - 1, y - 1 + kEdgeExtension);
            for (int r = from; r <= to; ++r)
                rowOf(r)[x] = 1;
        }
    }

    // Areas bounded by edges, 4-connected; glyphs join the area around them. Filled a row span
    // at a time.
    std::vector<Component> components;
    std::vector<Span> spans;
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = ByteMask::find<0>(rowOf(y0), 0, width); x0 < width; x0 = ByteMask::find<0>(rowOf(y0), x0 + 1, width)) {
            Component c;
            c.left = c.right = x0;
            c.top = c.bottom = y0;
            c.firstSpan = spans.size();
            stack.assign(1, {x0, y0});
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                uint8_t* row = rowOf(y);
                if (row[x])
                    continue;
                const int left = ByteMask::findLast<1>(row, 0, x) + 1;
                const int right = ByteMask::find<1>(row, x, width) - 1;
                std::fill(row + left, row + right + 1, uint8_t(1));
                spans.push_back({y, left, right});
                c.left = std::min(c.left, left);
                c.right = std::max(c.right, right);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
                for (const int ny : {y - 1, y + 1}) {
                    if (ny < 0 || ny >= height)
                        continue;
                    // The first pixel of every free run beside the span.
                    const uint8_t* next = rowOf(ny);
                    for (int i = ByteMask::find<0>(next, left, right + 1); i <= right;
                         i = ByteMask::find<0>(next, ByteMask::find<1>(next, i, right + 1), right + 1))
                        stack.push_back({i, ny});
                }
            }
            c.endSpan = spans.size();
            components.push_back(c);
        }
    }

    std::vector<ScreenRegion> regions;
    for (int id = 0; id < int(components.size()); ++id) {
        const Component& c = components[size_t(id)];
        const QRect bounds(QPoint(c.left, c.top), QPoint(c.right, c.bottom));
        if (bounds.width() < kMinRegionSide || bounds.height() < kMinRegionSide)
            continue;
        // Counted here, for the few areas large enough: most areas are slivers between edges.
        // Over the area's own spans: the bounds of overlapping windows overlap a lot.
        GreyHistogram greys;
        for (size_t i = c.firstSpan; i < c.endSpan; ++i) {
            const Span& span = spans[i];
            greys.add(grey.constScanLine(span.y) + span.left, span.right - span.left + 1);
        }
        const std::array<int, 256> histogram = greys.counts();
        const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        int ink = 0;
        for (int v = 0; v < 256; ++v) {
            if (std::abs(v - background) > kEdgeContrast)
                ink += histogram[size_t(v)];
        }
        if (ink < kMinInkPixels)
            continue;

        const bool dark = background < 128;
        QImage image(bounds.size(), QImage::Format_Grayscale8);
        image.fill(uint(dark ? 255 - background : background));
        for (size_t i = c.firstSpan; i < c.endSpan; ++i) {
            const Span& span = spans[i];
            const uchar* source = grey.constScanLine(span.y) + span.left;
            uchar* target = image.scanLine(span.y - bounds.top()) + (span.left - bounds.left());
            const int length = span.right - span.left + 1;
            if (dark) {
                for (int x = 0; x < length; ++x)
                    target[x] = uchar(255 - source[x]);
            } else {
                std::copy_n(source, length, target);
            }
        }
        regions.push_back({bounds, std::move(image)});
    }
    std::sort(regions.begin(), regions.end(), [](const ScreenRegion& a, const ScreenRegion& b) {
        return a.bounds.top() != b.bounds.top() ? a.bounds.top() < b.bounds.top() : a.bounds.left() < b.bounds.left();
    });
    return regions;
}
