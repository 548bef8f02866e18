#include "platform/linux/TextPiece.h"

#include "platform/linux/ByteMask.h"
#include "platform/linux/ColumnRuns.h"
#include "platform/linux/GreyHistogram.h"

#include <algorithm>
#include <climits>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <functional>
#include <optional>

namespace {
constexpr int kInkContrast = TextPiece::kInkContrast;
// Bands of ink rows lower than this (the dots of an i above a line without ascenders, an
// underline) belong to the nearest band.
constexpr int kMinBandHeight = 5;
// A blank gap at least this wide, and at least twice as wide as the band is high (several word
// spaces even in a monospaced font), separates pieces side by side.
constexpr int kMinGapWidth = 10;
// Vertical strokes at least this long are rules (the sides of a button or field, separators
// between tabs), not glyphs: no stroke of text up to 16 px is this long.
constexpr int kMinRuleLength = 22;
// and at most this wide.
constexpr int kMaxRuleWidth = 3;
// Fewer ink pixels than this: nothing to read.
constexpr int kMinInkPixels = 12;
// A line of running text is at least this many times as long as it is high (some 20
// characters); the cells of a table are shorter.
constexpr int kMinColumnLineWidth = 10;
// A blank gap this wide down a band of several lines parts columns of text (a word space is
// at most half as wide).
constexpr int kMinColumnGap = 32;
// Lines of one column of text are at most this many line heights apart: the space between
// two paragraphs.
constexpr int kMaxColumnLineGap = 2;
// Rows of a tall band with at most this fraction (1/n) of its densest row's ink lie between lines.
constexpr int kValleyFraction = 20;
// Smaller filled areas are not cut again (a filled bullet, an icon).
constexpr int kMinNestedSide = 16;
// Columns of a filled shape are ink over at least (n-1)/n of the band, around the text on it.
constexpr int kFillFraction = 2;
// Ink is a fill when more than 1/n of its bounds lies inside it (see hasInside).
constexpr int kInsideFraction = 10;
// No stroke of a glyph up to 16 px runs this far across: longer runs are rules and bars.
constexpr int kMinBarLength = 40;
// A stroke at the end of a piece is the side of a box when this far from the text and reaching
// this far above and below it.
constexpr int kMinStrokeGap = 2;
constexpr int kMinStrokeOverhang = 2;
// and at least this long: text at least a few pixels high with such a margin above and below.
constexpr int kMinStrokeLength = 10;
// The outline of a box lies this close to its bounds, and covers this much (1/n uncovered) of each side.
constexpr int kOutlineWidth = 2;
constexpr int kOutlineGapFraction = 5;

struct Span {
    int first = 0;
    int last = -1;
    int length() const { return last - first + 1; }
    bool isEmpty() const { return last < first; }
    // The span over both; an empty one adds nothing.
    Span united(const Span& other) const
    {
        if (isEmpty())
            return other;
        return other.isEmpty() ? *this : Span{std::min(first, other.first), std::max(last, other.last)};
    }
};

// Runs of true values.
template<typename Marks>
std::vector<Span> runs(const Marks& marks)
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

namespace {
// Bands higher than one line, where lines come so close that no row between them is blank
// (tight terminals: "$", "@" and "|" reach into the next line), are split at the rows with
// next to no ink. Each line then stays the same piece when the lines around it change.
std::vector<Span> splitTallBands(const std::vector<Span>& bands, const std::vector<uint8_t>& ink, int width)
{
    std::vector<Span> split;
    for (const Span& band : bands) {
        if (band.length() <= TextPiece::kMaxLineHeight) {
            split.push_back(band);
            continue;
        }
        std::vector<int> counts(size_t(band.length()), 0);
        for (int y = band.first; y <= band.last; ++y) {
            const uint8_t* marks = ink.data() + size_t(y) * size_t(width);
            counts[size_t(y - band.first)] = int(std::count(marks, marks + width, uint8_t(1)));
        }
        const int threshold = std::max(2, *std::max_element(counts.begin(), counts.end()) / kValleyFraction);
        std::vector<bool> dense(counts.size());
        for (size_t i = 0; i < counts.size(); ++i)
            dense[i] = counts[i] > threshold;
        const std::vector<Span> lines = mergeLowBands(runs(dense));
        if (lines.size() < 2) {
            split.push_back(band);
            continue;
        }
        for (const Span& line : lines)
            split.push_back({band.first + line.first, band.first + line.last});
    }
    return split;
}

// Whether the ink marks of a piece (`height` rows of `width`, `stride` apart) could be read
// as text: not when they are only long horizontal strokes (a rule, a bar, the edge of a panel)
// or the outline of an empty box (a check box).
bool mayBeText(const uint8_t* ink, qsizetype stride, int width, int height)
{
    auto isInk = [&](int x, int y) { return ink[qsizetype(y) * stride + x] != 0; };
    int glyphInk = 0;
    int barInk = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const int first = x;
            while (x < width && isInk(x, y))
                ++x;
            (x - first < kMinBarLength ? glyphInk : barInk) += x - first;
            if (x == first)
                ++x;
        }
    }
    // Beside a bar, a few specks (its rounded or broken ends) are less than the shortest word.
    if (glyphInk < kMinInkPixels || (glyphInk < 3 * kMinInkPixels && glyphInk * 10 < barInk))
        return false;

    // An empty box: ink only along its sides, each side drawn nearly all along.
    if (width <= 2 * kOutlineWidth + 2 || height <= 2 * kOutlineWidth + 2)
        return true;
    for (int y = kOutlineWidth; y < height - kOutlineWidth; ++y) {
        for (int x = kOutlineWidth; x < width - kOutlineWidth; ++x) {
            if (isInk(x, y))
                return true;
        }
    }
    auto sideDrawn = [&](int length, const std::function<bool(int along, int across)>& inkAt) {
        int drawn = 0;
        for (int i = 0; i < length; ++i) {
            for (int d = 0; d < kOutlineWidth; ++d) {
                if (inkAt(i, d)) {
                    ++drawn;
                    break;
                }
            }
        }
        return drawn * kOutlineGapFraction >= length * (kOutlineGapFraction - 1);
    };
    const bool isBox = sideDrawn(width, [&](int x, int d) { return isInk(x, d); })
        && sideDrawn(width, [&](int x, int d) { return isInk(x, height - 1 - d); })
        && sideDrawn(height, [&](int y, int d) { return isInk(d, y); })
        && sideDrawn(height, [&](int y, int d) { return isInk(width - 1 - d, y); });
    return !isBox;
}

// A filled shape beside text in one band (an avatar before a name, an icon button after a
// field) is a piece of its own: read with the text it garbles it, and on its own it is cut
// again on its fill. Its columns are nearly all ink across a band higher than text.
std::vector<Span> splitFilledAreas(const std::vector<Span>& columns, const Span& band, const std::vector<uint16_t>& columnInk)
{
    if (band.length() <= kMinNestedSide)
        return columns;
    auto isFilled = [&](int x) { return int(columnInk[size_t(x)]) * kFillFraction >= band.length() * (kFillFraction - 1); };
    std::vector<Span> split;
    for (const Span& column : columns) {
        int from = column.first;
        for (int x = column.first; x <= column.last;) {
            if (!isFilled(x)) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 <= column.last && isFilled(end + 1))
                ++end;
            if (end - x + 1 < kMinNestedSide) {
                x = end + 1;
                continue;
            }
            // The whole shape: out to the blank columns around it.
            int left = x, right = end;
            while (left - 1 >= from && columnInk[size_t(left - 1)] > 0)
                --left;
            while (right + 1 <= column.last && columnInk[size_t(right + 1)] > 0)
                ++right;
            if (left > from)
                split.push_back({from, left - 1});
            split.push_back({left, right});
            from = right + 1;
            x = from;
        }
        if (from <= column.last)
            split.push_back({from, column.last});
    }
    return split;
}

// Columns of a band of several lines (columns of text whose lines do not line up) parted
// where a gap as wide as a few spaces of their lines, not of the band's whole height, runs
// down between two parts that are each several lines high. `columnRuns` are the band's runs
// of ink columns; `rowsOf` spans the rows of a run.
std::vector<Span> splitTextColumns(const std::vector<Span>& columns, const std::vector<Span>& columnRuns,
                                   const std::function<Span(const Span&)>& rowsOf)
{
    std::vector<Span> split;
    for (const Span& column : columns) {
        std::vector<Span> parts;
        for (const Span& run : columnRuns) {
            if (run.first < column.first || run.last > column.last)
                continue;
            if (!parts.empty() && run.first - parts.back().last - 1 < kMinColumnGap)
                parts.back().last = run.last;
            else
                parts.push_back(run);
        }
        // A part of one line (a radio button beside its label) stays with its neighbour.
        for (size_t i = 0; i < parts.size();) {
            const bool isTall = rowsOf(parts[i]).length() > TextPiece::kMaxLineHeight;
            if (parts.size() > 1 && !isTall) {
                const size_t into = i > 0 ? i - 1 : i + 1;
                parts[into] = parts[into].united(parts[i]);
                parts.erase(parts.begin() + qsizetype(i));
                i = i > 0 ? i - 1 : 0;
                continue;
            }
            ++i;
        }
        split.insert(split.end(), parts.begin(), parts.end());
    }
    return split;
}

// The ink of one band of a region: `ink` marks the region's `height` rows, `width` apart; per
// column of the band, `columnInk` counts its ink pixels and `columnRows` spans them.
struct BandInk {
    Span band;
    const uint8_t* ink;
    int width;
    int height;
    const std::vector<uint16_t>& columnInk;
    const std::vector<Span>& columnRows;

    // The region's grey values and its ground.
    const QImage& grey;
    int background;

    bool isInk(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)] != 0; }
    int contrastAt(int x, int y) const { return std::abs(int(grey.constScanLine(y)[x]) - background); }
};

// Thin strokes in a column of a band that may be the sides of buttons and segments, the
// separators between tabs, a label and its field or the cells of a table's header (too short to
// be painted over as rules), and the rows of the text beside them: the highest run of rows with
// other ink, as a button's shading or the corner of a tab, apart from its text, may join a
// stroke to it. Empty rows when there is no text, or only what is lower than a line (the edges of
// an empty box between its sides).
struct Strokes {
    std::vector<Span> strokes;
    Span textRows;

    static Strokes in(const Span& column, const BandInk& b)
    {
        Strokes found;
        // Thin runs of columns drawn solid down rows enough to reach past a line of text.
        auto isSolid = [&](int x) {
            const int length = b.columnRows[size_t(x)].length();
            return length >= kMinStrokeLength && int(b.columnInk[size_t(x)]) + 1 >= length;
        };
        for (int x = column.first; x <= column.last; ++x) {
            if (!isSolid(x))
                continue;
            if (!found.strokes.empty() && found.strokes.back().last == x - 1)
                found.strokes.back().last = x;
            else
                found.strokes.push_back({x, x});
        }
        std::erase_if(found.strokes, [](const Span& s) { return s.length() > kMaxRuleWidth; });
        std::vector<bool> isInStroke(size_t(column.length()), false);
        for (const Span& stroke : found.strokes)
            std::fill_n(isInStroke.begin() + (stroke.first - column.first), stroke.length(), true);
        Span run;
        for (int y = b.band.first; y <= b.band.last; ++y) {
            bool hasText = false;
            for (int x = column.first; x <= column.last && !hasText; ++x)
                hasText = b.isInk(x, y) && !isInStroke[size_t(x - column.first)];
            if (!hasText)
                continue;
            run = !run.isEmpty() && y - run.last - 1 <= kMinStrokeGap ? Span{run.first, y} : Span{y, y};
            if (run.length() > found.textRows.length())
                found.textRows = run;
        }
        if (found.textRows.length() < kMinBandHeight)
            found.textRows = {};
        return found;
    }

    // Whether strokes `a` and `b` (in order) are the two bars of a "||" in code: as long as each
    // other, nearer than the text (`rows`) is high, nothing at all between them. The sides of a
    // box, of a check box or a field, lie further apart or are joined by its edges; two separators
    // with nothing between them part no text.
    static bool isBarPair(const Span& a, const Span& b, const Span& column, const Span& rows, const BandInk& ink)
    {
        if (b.first - a.last - 1 >= rows.length())
            return false;
        for (int x = a.last + 1; x < b.first; ++x) {
            if (ink.columnInk[size_t(x)] != 0)
                return false;
        }
        const Span& aRows = ink.columnRows[size_t(a.first)];
        const Span& bRows = ink.columnRows[size_t(b.first)];
        if (std::abs(aRows.first - bRows.first) > 1 || std::abs(aRows.last - bRows.last) > 1)
            return false;
        // Drawn about as dark as the text: a bar set a fraction of a pixel over spreads its ink
        // over two columns, each lighter, and the sum across it is what the pen laid down (a
        // thin serif bar lays down two thirds of a full pixel). The sides of buttons are drawn
        // much lighter than their captions.
        int textContrast = 0;
        for (int y = rows.first; y <= rows.last; ++y) {
            for (int x = column.first; x <= column.last; ++x)
                textContrast = std::max(textContrast, ink.contrastAt(x, y));
        }
        auto contrastAcross = [&](const Span& bar) {
            const int y = (ink.columnRows[size_t(bar.first)].first + ink.columnRows[size_t(bar.first)].last) / 2;
            int sum = 0;
            for (int x = std::max(column.first, bar.first - 1); x <= std::min(column.last, bar.last + 1); ++x)
                sum += ink.contrastAt(x, y);
            return sum;
        };
        return 2 * contrastAcross(a) >= textContrast && 2 * contrastAcross(b) >= textContrast;
    }

    // `column` less the strokes that are set apart from `text` (rows) and reach above and below
    // it, but for the bars of a "||". Read with the text they came back as "|" or "‘" ("| Save |) Cancel", "‘Compact"); the
    // text on either side of one is a piece of its own.
    std::vector<Span> split(const Span& column, const Span& text, const BandInk& b) const
    {
        if (strokes.empty() || text.isEmpty())
            return {column};
        // Blank beside the stroke across the text's rows.
        auto isBlankAt = [&](int x) {
            if (x < column.first || x > column.last)
                return true;
            for (int y = text.first; y <= text.last; ++y) {
                if (b.isInk(x, y))
                    return false;
            }
            return true;
        };
        std::vector<Span> parts;
        auto addPart = [&](Span part) {
            while (part.first <= part.last && b.columnInk[size_t(part.first)] == 0)
                ++part.first;
            while (part.last >= part.first && b.columnInk[size_t(part.last)] == 0)
                --part.last;
            if (!part.isEmpty())
                parts.push_back(part);
        };
        int from = column.first;
        for (size_t s = 0; s < strokes.size(); ++s) {
            const Span& stroke = strokes[s];
            Span rows;
            for (int x = stroke.first; x <= stroke.last; ++x)
                rows = rows.united(b.columnRows[size_t(x)]);
            if ((s > 0 && isBarPair(strokes[s - 1], stroke, column, text, b))
                || (s + 1 < strokes.size() && isBarPair(stroke, strokes[s + 1], column, text, b)))
                continue;
            bool isApart = true;
            for (int d = 1; d <= kMinStrokeGap; ++d)
                isApart = isApart && isBlankAt(stroke.first - d) && isBlankAt(stroke.last + d);
            // Across the whole region, from one of its edges to the other (the separators of a
            // table's header, whose descenders come as low).
            const bool isAcross = rows.first == 0 && rows.last == b.height - 1 && rows.length() > text.length();
            const bool isPast = rows.first + kMinStrokeOverhang <= text.first && rows.last >= text.last + kMinStrokeOverhang;
            if (!isApart || !(isPast || isAcross))
                continue;
            addPart({from, stroke.first - 1});
            from = stroke.last + 1;
        }
        addPart({from, column.last});
        return parts;
    }
};

// What lies around a fill inside its bounds (the corners of a rounded button, the ground around
// a circle) is painted with the fill: turned light-on-dark it would read as letters at the edges.
void paintAroundFill(QImage& area, int fill)
{
    const int width = area.width();
    const int height = area.height();
    auto isOther = [&](int x, int y) { return std::abs(int(area.constScanLine(y)[x]) - fill) > kInkContrast; };
    std::vector<std::pair<int, int>> stack;
    for (int x = 0; x < width; ++x) {
        stack.push_back({x, 0});
        stack.push_back({x, height - 1});
    }
    for (int y = 0; y < height; ++y) {
        stack.push_back({0, y});
        stack.push_back({width - 1, y});
    }
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= width || y >= height || !isOther(x, y))
            continue;
        area.scanLine(y)[x] = uchar(fill);
        stack.insert(stack.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
    }
}

// Whether the ink across `row` at `x` is a stroke at most a rule's width: the side of a box,
// not the inside of a fill (a button, an avatar), whose columns are as long. Asked at a few
// rows along a run: within the text on a fill, the ink between two letters is thin too.
bool isThinStroke(const uint8_t* row, int width, int x)
{
    int left = x, right = x;
    while (left > 0 && row[left - 1] && x - left < kMaxRuleWidth)
        --left;
    while (right + 1 < width && row[right + 1] && right - x < kMaxRuleWidth)
        ++right;
    return right - left + 1 <= kMaxRuleWidth;
}

// Whether the ink run [from, end) of row `y` is a bar at most a rule's width high all along
// (a few places looked at), not a row through a fill.
bool isThinBar(const uint8_t* ink, int width, int height, int from, int end, int y)
{
    for (const int x : {from + (end - from) / 4, from + (end - from) / 2, from + 3 * (end - from) / 4}) {
        int top = y, bottom = y;
        while (top > 0 && ink[size_t(top - 1) * size_t(width) + size_t(x)] && y - top < kMaxRuleWidth)
            --top;
        while (bottom + 1 < height && ink[size_t(bottom + 1) * size_t(width) + size_t(x)] && bottom - y < kMaxRuleWidth)
            ++bottom;
        if (bottom - top + 1 > kMaxRuleWidth)
            return false;
    }
    return true;
}

// Ink lighter than the ground around it (the title of a window, light on a gradient, often
// with a dark shadow) is turned dark on light: each row's ground (the middle value of what is
// not ink in it) to white, the light ink's mean step above it to black, and what is darker than
// the ground (the shadow) to white as well. The engine reads dark text, and a ground that
// changes from row to row would read as ink. The ink is light where more of it stands clearly
// above its row's ground than below it: its mean against the region's one ground, on a gradient
// lit at the top and with the shadow dragging it down, left the title of a focused window light.
// `ink` marks the piece's `bounds` in the region `image` (`stride` apart).
void turnLightInkDark(QImage& piece, const uint8_t* ink, qsizetype stride, const QRect& bounds, const QImage& image, int background)
{
    int64_t count = 0;
    int64_t lighter = 0;
    for (int y = 0; y < bounds.height(); ++y) {
        const uchar* values = image.constScanLine(bounds.top() + y) + bounds.left();
        const uint8_t* marks = ink + qsizetype(y) * stride;
        for (int x = 0; x < bounds.width(); ++x) {
            count += marks[x];
            lighter += marks[x] & uint8_t(values[x] > background);
        }
    }
    // Dark ink, as nearly all text is: nothing more to look at.
    if (4 * lighter < count)
        return;
    std::vector<int> grounds(size_t(bounds.height()));
    std::vector<uchar> row;
    int64_t lightCount = 0;
    int64_t darkCount = 0;
    // The mean step of the ink above its ground, which becomes black.
    int64_t lightStep = 0;
    int64_t lightPixels = 0;
    for (int y = 0; y < bounds.height(); ++y) {
        const uchar* values = image.constScanLine(bounds.top() + y) + bounds.left();
        const uint8_t* marks = ink + qsizetype(y) * stride;
        row.clear();
        for (int x = 0; x < bounds.width(); ++x) {
            if (!marks[x])
                row.push_back(values[x]);
        }
        // A row that is ink all across (a gradient far from the region's ground): its own middle.
        if (row.empty())
            row.assign(values, values + bounds.width());
        std::nth_element(row.begin(), row.begin() + qsizetype(row.size() / 2), row.end());
        grounds[size_t(y)] = row[row.size() / 2];
        for (int x = 0; x < bounds.width(); ++x) {
            if (!marks[x])
                continue;
            const int above = int(values[x]) - grounds[size_t(y)];
            if (above > 0) {
                lightStep += above;
                ++lightPixels;
            }
            lightCount += above > kInkContrast;
            darkCount += above < -kInkContrast;
        }
    }
    if (lightCount <= darkCount)
        return;
    const int range = std::max(kInkContrast, int(lightStep / lightPixels));
    piece.fill(255);
    for (int y = 0; y < bounds.height(); ++y) {
        const uchar* values = image.constScanLine(bounds.top() + y) + bounds.left();
        uchar* turned = piece.scanLine(TextPiece::kMargin + y) + TextPiece::kMargin;
        for (int x = 0; x < bounds.width(); ++x)
            turned[x] = uchar(255 - std::clamp((int(values[x]) - grounds[size_t(y)]) * 255 / range, 0, 255));
    }
}

// The dot inside a zero (DejaVu Sans Mono, the usual terminal font, and others draw one) makes
// the engine read the zero as "©", "®" or "@", most of all where it stands alone in a column.
// Ink that lies wholly inside a hole of a glyph and is small beside the hole is painted over
// with the ground, leaving the ring. Ink is what is darker than halfway to the darkest value:
// at lower contrast the antialiased dot touches its ring. `piece` is dark on light, its margin
// the ground.
void eraseDotsInRings(QImage& piece)
{
    const int width = piece.width();
    const int height = piece.height();
    const int ground = piece.constScanLine(0)[0];
    int darkest = ground;
    for (int y = 0; y < height; ++y) {
        const uchar* values = piece.constScanLine(y);
        darkest = std::min(darkest, int(*std::min_element(values, values + width)));
    }
    if (ground - darkest <= 2 * kInkContrast)
        return;
    const int threshold = (ground + darkest) / 2;
    auto at = [&](int x, int y) { return size_t(y) * size_t(width) + size_t(x); };
    // 0: ground joined to the margin, 1: ink, 2: ground enclosed by ink (holes), 3: ink seen.
    std::vector<uint8_t> kinds(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* values = piece.constScanLine(y);
        for (int x = 0; x < width; ++x)
            kinds[at(x, y)] = values[x] < threshold ? 1 : 2;
    }
    std::vector<std::pair<int, int>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= width || y >= height || kinds[at(x, y)] != 2)
            continue;
        kinds[at(x, y)] = 0;
        stack.insert(stack.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
    }
    std::vector<std::pair<int, int>> component;
    for (int startY = 0; startY < height; ++startY) {
        for (int startX = 0; startX < width; ++startX) {
            if (kinds[at(startX, startY)] != 1)
                continue;
            // One piece of ink (8-connected), and whether it touches the outer ground.
            component.clear();
            bool isEnclosed = true;
            stack.assign(1, {startX, startY});
            kinds[at(startX, startY)] = 3;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                component.push_back({x, y});
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                            continue;
                        uint8_t& kind = kinds[at(nx, ny)];
                        if (kind == 0 && (dx == 0 || dy == 0))
                            isEnclosed = false;
                        if (kind == 1) {
                            kind = 3;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
            if (!isEnclosed)
                continue;
            // The hole around it, with the antialiased pixels between the two.
            std::vector<std::pair<int, int>> hole;
            std::vector<uint8_t> inHole(kinds.size(), 0);
            stack = component;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    if (kinds[at(nx, ny)] == 2 && !inHole[at(nx, ny)]) {
                        inHole[at(nx, ny)] = 1;
                        hole.push_back({nx, ny});
                        stack.push_back({nx, ny});
                    }
                }
            }
            if (component.size() * 4 > hole.size())
                continue;
            for (const auto& [x, y] : component) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (x + dx < 0 || y + dy < 0 || x + dx >= width || y + dy >= height)
                            continue;
                        const size_t i = at(x + dx, y + dy);
                        if (kinds[i] == 3 || inHole[i])
                            piece.scanLine(y + dy)[x + dx] = uchar(ground);
                    }
                }
            }
        }
    }
}

// Whether the ink marks of `bounds` (`ink`, rows `stride` apart) have an inside: a filled shape
// (a badge, a button, an avatar, bold letters) has many pixels whose eight neighbours are ink
// too, strokes of regular text next to none. Small dense text (a monospaced "S" or "12G") with
// its antialiased edges covers half its bounds without being a fill.
bool hasInside(const uint8_t* ink, qsizetype stride, QSize bounds)
{
    int inside = 0;
    for (int y = 1; y + 1 < bounds.height(); ++y) {
        for (int x = 1; x + 1 < bounds.width(); ++x) {
            bool isInside = true;
            for (int dy = -1; dy <= 1 && isInside; ++dy) {
                const uint8_t* marks = ink + qsizetype(y + dy) * stride + x;
                isInside = marks[-1] && marks[0] && marks[1];
            }
            inside += isInside;
        }
    }
    return inside * kInsideFraction > bounds.width() * bounds.height();
}

// Pieces of `region` (grey, dark-on-light) appended to `pieces`, their bounds moved by `offset`.
// A piece that is mostly not the region's background is an area of its own (a dark pane the
// region outline did not close off, a filled button) and is cut again on its own background,
// once. `isSmallFill`: the region is such an area no higher than a line.
void cutInto(const QImage& region, QPoint offset, bool mayNest, bool isSmallFill, int& bandCount, std::vector<TextPiece>& pieces)
{
    const int width = region.width();
    const int height = region.height();
    if (width == 0 || height == 0)
        return;
    const uchar* bits = region.constBits();
    const qsizetype stride = region.bytesPerLine();
    GreyHistogram greys;
    for (int y = 0; y < height; ++y)
        greys.add(bits + y * stride, width);
    const int background = greys.mostCommon();

    // Kept by each recognising thread between regions (fresh ones cost page faults), one for
    // each depth of areas cut again inside others (a fill, a column of text); a deque keeps
    // the outer ones in place while an inner one is added.
    thread_local std::deque<std::vector<uint8_t>> inkBuffers;
    thread_local size_t depth = 0;
    struct Deeper {
        size_t& depth;
        ~Deeper() { --depth; }
    } deeper{++depth};
    if (inkBuffers.size() < depth)
        inkBuffers.resize(depth);
    std::vector<uint8_t>& ink = inkBuffers[depth - 1];
    ink.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = bits + y * stride;
        uint8_t* marks = ink.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            marks[x] = std::abs(int(row[x]) - background) > kInkContrast;
    }
    // Rules are painted over: beside a label they would join it into a piece read as "|Cancel|".
    QImage image = region;
    ColumnRuns ruleRuns(width);
    const std::vector<uint8_t> blank(size_t(width), 0);
    for (int y = 0; y <= height; ++y) {
        if (!ruleRuns.add(y < height ? ink.data() + size_t(y) * size_t(width) : blank.data(), kMinRuleLength))
            continue;
        for (int x = 0; x < width; ++x) {
            const int length = ruleRuns.endedAt(size_t(x), kMinRuleLength);
            auto isThinAt = [&](int row) { return isThinStroke(ink.data() + size_t(row) * size_t(width), width, x); };
            if (length == 0 || !isThinAt(y - length / 4) || !isThinAt(y - length / 2) || !isThinAt(y - 3 * length / 4))
                continue;
            for (int r = y - length; r < y; ++r) {
                image.scanLine(r)[x] = uchar(background);
                ink[size_t(r) * size_t(width) + size_t(x)] = 0;
            }
        }
    }
    // So are bars (the underline of a selected tab, the edge of a header) close above or below
    // text: joined to its band they are read as a row of dashes.
    for (int y = 0; y < height; ++y) {
        uint8_t* marks = ink.data() + size_t(y) * size_t(width);
        for (int x = ByteMask::find<1>(marks, 0, width); x < width;) {
            const int end = ByteMask::find<0>(marks, x, width);
            if (end - x >= kMinBarLength && isThinBar(ink.data(), width, height, x, end, y)) {
                std::fill(marks + x, marks + end, uint8_t(0));
                std::fill(image.scanLine(y) + x, image.scanLine(y) + end, uchar(background));
            }
            x = ByteMask::find<1>(marks, end, width);
        }
    }

    std::vector<bool> inkRows(size_t(height), false);
    for (int y = 0; y < height; ++y) {
        const uint8_t* marks = ink.data() + size_t(y) * size_t(width);
        inkRows[size_t(y)] = std::memchr(marks, 1, size_t(width)) != nullptr;
    }

    std::vector<uint8_t> inkColumns(size_t(width), 0);
    std::vector<uint16_t> columnInk(size_t(width), 0);
    std::vector<Span> columnRows(static_cast<size_t>(width));
    // Columns of text side by side whose lines do not line up make bands of several lines,
    // where rows blank across one column are not blank across the band. Each column is cut on
    // its own, before such a band is split into lines: split across the band, at rows with
    // little ink in all, it cut the lines of a narrow column through.
    std::vector<Span> bands;
    std::deque<std::pair<int, std::vector<TextPiece>>> columnBands;
    for (const Span& band : mergeLowBands(runs(inkRows))) {
        if (mayNest && band.length() > TextPiece::kMaxLineHeight) {
            std::fill(inkColumns.begin(), inkColumns.end(), uint8_t(0));
            std::fill(columnRows.begin(), columnRows.end(), Span{band.last + 1, band.first - 1});
            for (int y = band.first; y <= band.last; ++y) {
                const uint8_t* marks = ink.data() + size_t(y) * size_t(width);
                for (int x = ByteMask::find<1>(marks, 0, width); x < width; x = ByteMask::find<1>(marks, x + 1, width)) {
                    inkColumns[size_t(x)] = 1;
                    Span& rows = columnRows[size_t(x)];
                    rows.first = std::min(rows.first, y);
                    rows.last = std::max(rows.last, y);
                }
            }
            auto rowsOf = [&](const Span& run) {
                Span rows{band.last + 1, band.first - 1};
                for (int x = run.first; x <= run.last; ++x)
                    rows = rows.united(columnRows[size_t(x)]);
                return rows;
            };
            const std::vector<Span> columnRuns = runs(inkColumns);
            const std::vector<Span> textColumns
                = columnRuns.empty() ? columnRuns : splitTextColumns({{columnRuns.front().first, columnRuns.back().last}}, columnRuns, rowsOf);
            if (textColumns.size() > 1) {
                columnBands.emplace_back(band.first, std::vector<TextPiece>());
                for (const Span& column : textColumns) {
                    const Span rows = rowsOf(column);
                    const QRect area(QPoint(column.first, rows.first), QPoint(column.last, rows.last));
                    cutInto(image.copy(area), offset + area.topLeft(), true, false, bandCount, columnBands.back().second);
                }
                continue;
            }
        }
        bands.push_back(band);
    }
    // The pieces of the columns, in their place among the bands, top to bottom.
    auto addColumnBandsAbove = [&](int row) {
        while (!columnBands.empty() && columnBands.front().first < row) {
            std::move(columnBands.front().second.begin(), columnBands.front().second.end(), std::back_inserter(pieces));
            columnBands.pop_front();
        }
    };
    for (const Span& band : splitTallBands(bands, ink, width)) {
        addColumnBandsAbove(band.first);
        const int bandIndex = bandCount++;
        std::fill(inkColumns.begin(), inkColumns.end(), uint8_t(0));
        std::fill(columnInk.begin(), columnInk.end(), uint16_t(0));
        std::fill(columnRows.begin(), columnRows.end(), Span{band.last + 1, band.first - 1});
        for (int y = band.first; y <= band.last; ++y) {
            const uint8_t* marks = ink.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                inkColumns[size_t(x)] |= marks[x];
                columnInk[size_t(x)] += marks[x];
            }
            for (int x = ByteMask::find<1>(marks, 0, width); x < width; x = ByteMask::find<1>(marks, x + 1, width)) {
                Span& rows = columnRows[size_t(x)];
                rows.first = std::min(rows.first, y);
                rows.last = std::max(rows.last, y);
            }
        }
        // Columns closer than the gap belong to one piece. The gap scales with the text on
        // either side where it is much lower than the band: a taller neighbour on the row (a
        // badge, a button, an avatar) would otherwise join the columns of a table into one
        // piece, whose gaps the engine reads as dashes.
        auto rowsOf = [&](const Span& run) {
            Span rows{band.last + 1, band.first - 1};
            for (int x = run.first; x <= run.last; ++x) {
                rows.first = std::min(rows.first, columnRows[size_t(x)].first);
                rows.last = std::max(rows.last, columnRows[size_t(x)].last);
            }
            return rows;
        };
        std::vector<Span> columns;
        Span pieceRows;
        for (const Span& columnRun : runs(inkColumns)) {
            const Span runRows = rowsOf(columnRun);
            const int localHeight = std::max(pieceRows.length(), runRows.length());
            const int height = 3 * localHeight < 2 * band.length() ? localHeight : band.length();
            const int minGap = std::max(kMinGapWidth, 2 * height);
            if (!columns.empty() && columnRun.first - columns.back().last - 1 < minGap) {
                columns.back().last = columnRun.last;
                pieceRows = {std::min(pieceRows.first, runRows.first), std::max(pieceRows.last, runRows.last)};
            } else {
                columns.push_back(columnRun);
                pieceRows = runRows;
            }
        }
        if (mayNest)
            columns = splitFilledAreas(columns, band, columnInk);
        // A column that is only strokes (a separator between the cells of a table's header)
        // is measured against the text of its neighbours.
        const BandInk bandInk{band, ink.data(), width, height, columnInk, columnRows, image, background};
        std::vector<Strokes> strokes;
        for (const Span& column : columns)
            strokes.push_back(Strokes::in(column, bandInk));
        std::vector<Span> textColumns;
        for (size_t i = 0; i < columns.size(); ++i) {
            Span text = strokes[i].textRows;
            for (const size_t n : {i - 1, i + 1}) {
                if (strokes[i].textRows.isEmpty() && n < columns.size())
                    text = text.united(strokes[n].textRows);
            }
            for (const Span& part : strokes[i].split(columns[i], text, bandInk))
                textColumns.push_back(part);
        }
        for (const Span& column : textColumns) {
            int top = band.last, bottom = band.first, inkCount = 0;
            for (int y = band.first; y <= band.last; ++y) {
                const uint8_t* marks = ink.data() + size_t(y) * size_t(width);
                int rowInk = 0;
                for (int x = column.first; x <= column.last; ++x)
                    rowInk += marks[x];
                if (rowInk > 0) {
                    inkCount += rowInk;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            if (inkCount < kMinInkPixels)
                continue;
            const QRect bounds(QPoint(column.first, top), QPoint(column.last, bottom));
            const uint8_t* pieceInk = ink.data() + size_t(bounds.top()) * size_t(width) + size_t(bounds.left());
            const bool isMostlyInk = inkCount * 2 > bounds.width() * bounds.height() && hasInside(pieceInk, width, bounds.size());
            if (mayNest && isMostlyInk && bounds.width() > kMinNestedSide
                && bounds.height() > kMinNestedSide) {
                QImage area = image.copy(bounds);
                GreyHistogram areaGreys;
                for (int y = 0; y < area.height(); ++y)
                    areaGreys.add(area.constScanLine(y), area.width());
                const int areaBackground = areaGreys.mostCommon();
                paintAroundFill(area, areaBackground);
                if (areaBackground < 128)
                    area.invertPixels();
                cutInto(area, offset + bounds.topLeft(), false, bounds.height() <= TextPiece::kMaxLineHeight, bandCount, pieces);
                continue;
            }
            QImage pieceImage(bounds.width() + 2 * TextPiece::kMargin, bounds.height() + 2 * TextPiece::kMargin,
                              QImage::Format_Grayscale8);
            pieceImage.fill(uint(background));
            for (int y = 0; y < bounds.height(); ++y) {
                std::copy_n(image.constScanLine(bounds.top() + y) + bounds.left(), bounds.width(),
                            pieceImage.scanLine(TextPiece::kMargin + y) + TextPiece::kMargin);
            }
            turnLightInkDark(pieceImage, pieceInk, width, bounds, image, background);
            eraseDotsInRings(pieceImage);
            pieces.push_back({bounds.translated(offset), std::move(pieceImage),
                              mayBeText(pieceInk, width, bounds.width(), bounds.height()),
                              isMostlyInk, isSmallFill, bandIndex});
        }
    }
    addColumnBandsAbove(height);
}
}

std::vector<TextPiece> TextPiece::cut(const QImage& regionImage)
{
    std::vector<TextPiece> pieces;
    int bandCount = 0;
    cutInto(regionImage, QPoint(0, 0), true, false, bandCount, pieces);
    return pieces;
}

std::vector<int> TextPiece::textColumns(const std::vector<TextPiece>& pieces)
{
    auto isText = [](const TextPiece& piece) { return piece.mayBeText && !piece.isMostlyInk && !piece.isOnFill; };
    // The height of a line of the piece: a piece of several lines counts as one of the highest.
    auto lineHeight = [](const TextPiece& piece) { return std::min(piece.bounds.height(), kMaxSingleLineHeight); };
    // A piece of several lines is running text by itself when it is long.
    auto isLong = [&](const TextPiece& piece) { return piece.bounds.width() >= kMinColumnLineWidth * lineHeight(piece); };
    auto lineCount = [](const TextPiece& piece) { return piece.bounds.height() > kMaxSingleLineHeight ? 2 : 1; };

    // Each piece's line below it in its column: the nearest piece under it, close enough for
    // the space between lines or paragraphs, its left edge where the piece's is.
    std::vector<size_t> column(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        column[i] = i;
    std::function<size_t(size_t)> root = [&](size_t i) { return column[i] == i ? i : column[i] = root(column[i]); };
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!isText(pieces[i]))
            continue;
        const QRect& above = pieces[i].bounds;
        size_t nearest = pieces.size();
        int nearestGap = INT_MAX;
        for (size_t j = 0; j < pieces.size(); ++j) {
            const QRect& below = pieces[j].bounds;
            if (j == i || !isText(pieces[j]) || below.top() <= above.bottom())
                continue;
            const int height = std::min(lineHeight(pieces[i]), lineHeight(pieces[j]));
            const int gap = below.top() - above.bottom() - 1;
            if (gap <= kMaxColumnLineGap * height && std::abs(below.left() - above.left()) <= height && gap < nearestGap) {
                nearest = j;
                nearestGap = gap;
            }
        }
        if (nearest < pieces.size())
            column[root(nearest)] = root(i);
    }
    std::vector<int> lines(pieces.size(), 0), longLines(pieces.size(), 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!isText(pieces[i]))
            continue;
        lines[root(i)] += lineCount(pieces[i]);
        longLines[root(i)] += isLong(pieces[i]) ? lineCount(pieces[i]) : 0;
    }
    std::vector<bool> isColumn(pieces.size(), false);
    for (size_t r = 0; r < pieces.size(); ++r)
        isColumn[r] = root(r) == r && isText(pieces[r]) && lines[r] >= 2 && longLines[r] >= 2;
    // Columns whose lines pair off, each beside one line of the other at its height, are the
    // columns of one table (a terminal's listing cut where its fields are apart), read row by
    // row. Lines of columns of text beside each other lie at heights of their own.
    std::vector<size_t> columnRoots;
    std::vector<std::vector<size_t>> members(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (isText(pieces[i]) && isColumn[root(i)])
            members[root(i)].push_back(i);
        if (isColumn[i])
            columnRoots.push_back(i);
    }
    // Of the lines of column `a` beside lines of column `b`, how many there are, and whether
    // each lies beside one line of `b` at its height and no other.
    auto pairOff = [&](size_t a, size_t b, int& beside) {
        for (const size_t i : members[a]) {
            const QRect& line = pieces[i].bounds;
            int partners = 0;
            for (const size_t j : members[b]) {
                const QRect& other = pieces[j].bounds;
                const int overlap = std::min(line.bottom(), other.bottom()) - std::max(line.top(), other.top()) + 1;
                if (overlap <= 0)
                    continue;
                const bool isRow = 4 * overlap >= 3 * std::min(line.height(), other.height())
                    && line.height() <= kMaxSingleLineHeight && other.height() <= kMaxSingleLineHeight;
                partners += isRow ? 1 : 2;
            }
            if (partners == 0)
                continue;
            ++beside;
            if (partners > 1)
                return false;
        }
        return true;
    };
    std::vector<std::pair<size_t, size_t>> tables;
    for (size_t x = 0; x < columnRoots.size(); ++x) {
        for (size_t y = x + 1; y < columnRoots.size(); ++y) {
            int beside = 0;
            if (pairOff(columnRoots[x], columnRoots[y], beside) && pairOff(columnRoots[y], columnRoots[x], beside) && beside >= 4)
                tables.emplace_back(columnRoots[x], columnRoots[y]);
        }
    }
    for (const auto& [a, b] : tables)
        column[root(b)] = root(a);
    for (size_t r = 0; r < pieces.size(); ++r)
        isColumn[r] = isColumn[r] && root(r) == r;
    // Columns side by side have a clear gap between them all the way down. Where a line of one
    // reaches across a line of another just above or below it (the lines of a terminal's
    // table, cut in two where a field was short), they are the columns of a table; a title
    // well above both may span them.
    std::vector<size_t> reachingAcross;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!isText(pieces[i]) || !isColumn[root(i)])
            continue;
        const QRect& line = pieces[i].bounds;
        for (size_t j = 0; j < pieces.size(); ++j) {
            if (!isText(pieces[j]) || !isColumn[root(j)] || root(j) == root(i))
                continue;
            const QRect& other = pieces[j].bounds;
            const int gap = std::max(other.top() - line.bottom(), line.top() - other.bottom()) - 1;
            if (gap <= std::min(lineHeight(pieces[i]), lineHeight(pieces[j]))
                && line.left() - kMinGapWidth <= other.right() && other.left() <= line.right() + kMinGapWidth)
                reachingAcross.insert(reachingAcross.end(), {root(i), root(j)});
        }
    }
    for (const size_t r : reachingAcross)
        isColumn[r] = false;
    std::vector<int> numbers(pieces.size(), -1);
    std::vector<int> columns(pieces.size(), -1);
    int count = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const size_t r = root(i);
        if (!isText(pieces[i]) || !isColumn[r])
            continue;
        if (numbers[r] < 0)
            numbers[r] = count++;
        columns[i] = numbers[r];
    }
    return columns;
}
