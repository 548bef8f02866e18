#include "platform/linux/ScreenRegion.h"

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

void markRun(std::vector<uint8_t>& boundary, int width, int row, int from, int to)
{
    from = std::max(0, from - kEdgeExtension);
    to = std::min(width - 1, to + kEdgeExtension);
    std::fill(boundary.begin() + qsizetype(row) * width + from, boundary.begin() + qsizetype(row) * width + to + 1, 1);
}
}

std::vector<ScreenRegion> ScreenRegion::find(const QImage& screenshot)
{
    const QImage grey = screenshot.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    if (width == 0 || height == 0)
        return {};

    // Pixels on a long edge, marked on the first of the two pixels that differ.
    // Kept by each recognising thread between screenshots: fresh buffers of a whole screen
    // cost more in page faults than the cutting itself.
    thread_local std::vector<uint8_t> boundary;
    thread_local std::vector<int32_t> label;
    boundary.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y + 1 < height; ++y) {
        const uchar* upper = grey.constScanLine(y);
        const uchar* lower = grey.constScanLine(y + 1);
        int run = 0;
        for (int x = 0; x <= width; ++x) {
            if (x < width && std::abs(int(upper[x]) - int(lower[x])) > kEdgeContrast) {
                ++run;
                continue;
            }
            if (run >= kMinEdgeLength)
                markRun(boundary, width, y, x - run, x - 1);
            run = 0;
        }
    }
    std::vector<int> columnRun(size_t(width), 0);
    for (int y = 0; y <= height; ++y) {
        const uchar* row = y < height ? grey.constScanLine(y) : nullptr;
        for (int x = 0; x + 1 < width; ++x) {
            if (row && std::abs(int(row[x]) - int(row[x + 1])) > kEdgeContrast) {
                ++columnRun[size_t(x)];
                continue;
            }
            const int run = columnRun[size_t(x)];
            if (run >= kMinEdgeLength) {
                const int from = std::max(0, y - run - kEdgeExtension);
                const int to = std::min(height - 1, y - 1 + kEdgeExtension);
                for (int r = from; r <= to; ++r)
                    boundary[size_t(r) * size_t(width) + size_t(x)] = 1;
            }
            columnRun[size_t(x)] = 0;
        }
    }

    // Areas bounded by edges, 4-connected; glyphs join the area around them. Filled a row span
    // at a time.
    label.assign(size_t(width) * size_t(height), -1);
    auto isFree = [&](size_t index) { return !boundary[index] && label[index] < 0; };
    std::vector<Component> components;
    std::vector<Span> spans;
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = 0; x0 < width; ++x0) {
            if (!isFree(size_t(y0) * size_t(width) + size_t(x0)))
                continue;
            const int id = int(components.size());
            Component c;
            c.left = c.right = x0;
            c.top = c.bottom = y0;
            c.firstSpan = spans.size();
            stack.assign(1, {x0, y0});
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                const size_t rowStart = size_t(y) * size_t(width);
                if (!isFree(rowStart + size_t(x)))
                    continue;
                int left = x;
                while (left > 0 && isFree(rowStart + size_t(left) - 1))
                    --left;
                int right = x;
                while (right + 1 < width && isFree(rowStart + size_t(right) + 1))
                    ++right;
                std::fill(label.begin() + qsizetype(rowStart) + left, label.begin() + qsizetype(rowStart) + right + 1, id);
                spans.push_back({y, left, right});
                c.left = std::min(c.left, left);
                c.right = std::max(c.right, right);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
                for (const int ny : {y - 1, y + 1}) {
                    if (ny < 0 || ny >= height)
                        continue;
                    const size_t nextStart = size_t(ny) * size_t(width);
                    for (int i = left; i <= right; ++i) {
                        if (isFree(nextStart + size_t(i)) && (i == left || !isFree(nextStart + size_t(i) - 1)))
                            stack.push_back({i, ny});
                    }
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
        std::array<int, 256> histogram{};
        for (size_t i = c.firstSpan; i < c.endSpan; ++i) {
            const Span& span = spans[i];
            const uchar* source = grey.constScanLine(span.y);
            for (int x = span.left; x <= span.right; ++x)
                ++histogram[source[x]];
        }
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
