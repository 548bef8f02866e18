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

struct Component {
    int left = 0, top = 0, right = -1, bottom = -1;
    std::array<int, 256> histogram{};
    int pixels = 0;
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
    auto at = [&](int x, int y) { return int(grey.constScanLine(y)[x]); };

    // Pixels on a long edge, marked on the first of the two pixels that differ.
    std::vector<uint8_t> boundary(size_t(width) * size_t(height), 0);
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
        for (int x = 0; x + 1 < width; ++x) {
            if (y < height && std::abs(at(x, y) - at(x + 1, y)) > kEdgeContrast) {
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

    // Areas bounded by edges, 4-connected; glyphs join the area around them.
    std::vector<int32_t> label(size_t(width) * size_t(height), -1);
    std::vector<Component> components;
    std::vector<int32_t> stack;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = 0; x0 < width; ++x0) {
            const size_t start = size_t(y0) * size_t(width) + size_t(x0);
            if (boundary[start] || label[start] >= 0)
                continue;
            const int id = int(components.size());
            Component c;
            c.left = c.right = x0;
            c.top = c.bottom = y0;
            label[start] = id;
            stack.assign(1, int32_t(start));
            while (!stack.empty()) {
                const int32_t index = stack.back();
                stack.pop_back();
                const int x = index % width;
                const int y = index / width;
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
                ++c.histogram[size_t(at(x, y))];
                ++c.pixels;
                auto visit = [&](int nx, int ny) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        return;
                    const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                    if (boundary[n] || label[n] >= 0)
                        return;
                    label[n] = id;
                    stack.push_back(int32_t(n));
                };
                visit(x + 1, y);
                visit(x - 1, y);
                visit(x, y + 1);
                visit(x, y - 1);
            }
            components.push_back(c);
        }
    }

    std::vector<ScreenRegion> regions;
    for (int id = 0; id < int(components.size()); ++id) {
        const Component& c = components[size_t(id)];
        const QRect bounds(QPoint(c.left, c.top), QPoint(c.right, c.bottom));
        if (bounds.width() < kMinRegionSide || bounds.height() < kMinRegionSide)
            continue;
        const int background = int(std::max_element(c.histogram.begin(), c.histogram.end()) - c.histogram.begin());
        int ink = 0;
        for (int v = 0; v < 256; ++v) {
            if (std::abs(v - background) > kEdgeContrast)
                ink += c.histogram[size_t(v)];
        }
        if (ink < kMinInkPixels)
            continue;

        const bool dark = background < 128;
        QImage image(bounds.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < bounds.height(); ++y) {
            const int sy = bounds.top() + y;
            const uchar* source = grey.constScanLine(sy);
            const int32_t* labels = label.data() + size_t(sy) * size_t(width);
            uchar* target = image.scanLine(y);
            for (int x = 0; x < bounds.width(); ++x) {
                const int sx = bounds.left() + x;
                const int v = labels[sx] == id ? source[sx] : background;
                target[x] = uchar(dark ? 255 - v : v);
            }
        }
        regions.push_back({bounds, std::move(image)});
    }
    std::sort(regions.begin(), regions.end(), [](const ScreenRegion& a, const ScreenRegion& b) {
        return a.bounds.top() != b.bounds.top() ? a.bounds.top() < b.bounds.top() : a.bounds.left() < b.bounds.left();
    });
    return regions;
}
