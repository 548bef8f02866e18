#include "platform/linux/LetterRules.h"

#include "platform/linux/TextPiece.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {
using Glyph = LetterRules::Glyph;
using WordGlyphs = LetterRules::WordGlyphs;

// Shorter words are read as they are: "al", "dO", "bell" may be letters.
constexpr qsizetype kMinHexWordLength = 6;
constexpr int kMinHexWordDigits = 2;
// A run of letters this long in a word of hexadecimal digits reads as a word ("called12"); a
// hash's letters come in shorter runs.
constexpr int kMinWordLetterRun = 6;
// Groups of hexadecimal digits in a line, read right, that tell it is a dump of them.
constexpr int kMinHexGroups = 4;
constexpr qsizetype kMinHexGroupLength = 2;
// Digits after the "0x" of a hexadecimal literal, of which the engine read the zero as an "O".
constexpr qsizetype kMinHexLiteralDigits = 2;
// Below this height in pixels the counter of a glyph may be blurred shut.
constexpr int kMinCounterGlyphHeight = 8;
// The same letter drawn twice in one line lies this near itself (see stemShapeDistance), set a
// fraction of a pixel apart (up to 0.16 in the fonts of screens, from 11 px up).
constexpr double kMaxSameGlyphDistance = 0.16;
// An "l" and a "1" of a font that draws them otherwise lie at least this far apart.
constexpr double kMinOtherGlyphDistance = 0.2;
// A "c" drawn twice in one line lies this near itself in the coarse grid of roundShapeOf (a
// glyph further from every "c" of its line is another, or cannot be told); a "c" taken for an
// "e" lies at least this far from the line's "e"s, and twice as far as from its "c"s. An "e"
// whose faint bar fell below the ink lies nearer its own (0.3 to 0.36 in 13 and 14 px sans).
constexpr double kMaxSameRoundGlyphDistance = 0.3;
constexpr double kMinOtherRoundGlyphDistance = 0.38;
// Fixed pitch (see withoutSpaceBefore). Blank at both ends of a word, in cells, at most: a
// bracket, a quote or a comma at either end leaves most of its cell blank ("("<HHH",").
constexpr double kMaxCellBlank = 1.2;
constexpr double kPitchStep = 0.05;
// Glyphs standing apart needed to tell a fixed pitch (and a share of the letters at least, below:
// in proportional text many glyphs touch), and the share of them (as 9/10) that lie
// no further than kMaxOffGrid of a cell from the middle of theirs.
constexpr int kMinPitchGlyphs = 12;
// The share of a line's letters that stand apart at least, three in five: a listing's "%" and
// "/dev" touch their neighbours when enlarged.
constexpr int kMinGlyphsApartPart = 3;
constexpr int kMinGlyphsApartOf = 5;
constexpr double kMaxOffGrid = 0.2;
// Glyphs next to each other inside words of letters that tell a fixed pitch, the share of them
// (as 4/5) that lie a cell apart, and how far off a cell they may lie. Digits tell none: a
// proportional font draws every digit one width, and a grid fits a line of them as well as a
// listing ("12 34 56 78" in a sans font lost its spaces).
constexpr int kMinNeighbourPairs = 6;
constexpr double kMaxNeighbourOffCell = 0.3;
// Runs of ink nearer each other than this (in cells) are strokes of one glyph: a double quote, a
// percent sign.
constexpr double kMinNeighbourCells = 0.55;
// Words whose width and letter count may disagree with the pitch, one in so many.
constexpr size_t kMaxPitchOutliersPer = 5;
// Glyphs in cells next to each other lie a cell apart, give or take how far their ink lies to
// one side of its cell, and a bracket's ink leans towards what it holds (")(" in Nimbus Mono PS
// lie a cell and a third apart). Glyphs as far apart as a cell and a half are no cells apart.
constexpr double kMinNextCell = 0.6;
constexpr double kMaxNextCell = 1.25;
constexpr double kMaxNextCellBesideBracket = 1.35;
// How far off two cells the glyphs across a space of a fixed pitch may lie.
constexpr double kMaxSpaceOffCell = 0.3;
// And off a whole number of cells, the glyphs across a wider blank of a terminal's columns.
constexpr double kMaxColumnOffCell = 0.1;
// A narrow glyph (an i, an l, a stop, a bracket: no wider than this many cells) lies a cell from
// its neighbours in a fixed pitch, give or take this much, where a proportional font sets it
// nearer them; a line without a space tells its pitch by so many of them (4 in 5 a cell apart).
constexpr double kMaxNarrowGlyphCells = 0.4;
constexpr double kMaxNarrowOffCell = 0.15;
constexpr int kMinNarrowPairs = 2;

thread_local unsigned t_switchedOff = 0;
// While rules are switched off for measuring: which of the others changed what was read.
thread_local bool t_measuring = false;
thread_local unsigned t_changed = 0;

QString watchedText(const WordGlyphs& glyphs)
{
    return LetterRules::textOf(glyphs);
}
QString watchedText(const std::vector<WordGlyphs>& words)
{
    QString text;
    for (const WordGlyphs& glyphs : words)
        text += LetterRules::textOf(glyphs) + QLatin1Char('\n');
    return text;
}
QString watchedText(const QStringList& words)
{
    return words.join(QLatin1Char('\n'));
}
QString watchedText(const std::vector<TextRecognizer::Line>& words)
{
    QString text;
    for (const TextRecognizer::Line& word : words)
        text += word.text + QLatin1Char('\n');
    return text;
}

void noteChangeBy(LetterRules::Rule rule)
{
    t_changed |= 1u << unsigned(rule);
}

// Notes whether a rule changed `what` from where it is made to where it goes out of scope.
template <class T>
class ChangeWatch {
public:
    ChangeWatch(LetterRules::Rule rule, const T& what) : m_rule(rule), m_what(what)
    {
        if (t_measuring)
            m_before = watchedText(what);
    }
    ~ChangeWatch()
    {
        if (t_measuring && watchedText(m_what) != m_before)
            noteChangeBy(m_rule);
    }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

private:
    LetterRules::Rule m_rule;
    const T& m_what;
    QString m_before;
};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The letters the engine gives for the "1" and "0" of small monospaced text.
bool isMistakenDigit(QChar c)
{
    return c == QLatin1Char('l') || c == QLatin1Char('O');
}

// The darkest grey inside `area` of `image`; white for an empty area.
int darkestIn(const QImage& image, const QRect& area)
{
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* values = image.constScanLine(y) + area.left();
        darkest = std::min(darkest, int(*std::min_element(values, values + area.width())));
    }
    return darkest;
}

// The greatest distance from `ground` of a grey inside `area` of `image`, light or dark.
int strongestContrastIn(const QImage& image, const QRect& area, int ground)
{
    int strongest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* values = image.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, std::abs(int(values[x]) - ground));
    }
    return strongest;
}

// Marks the engine reads for a straight quote (see straightQuotesFromShapes).
bool mayBeStraightQuote(const QString& text)
{
    static const QString marks = QStringLiteral("\u2018\u2019\u201B`\u00B4*");
    return text.size() == 1 && marks.contains(text[0]);
}

// Marks the engine reads for a backtick: a quote of either kind, curly or double, or an asterisk.
bool mayBeBacktick(const QString& text)
{
    static const QString marks = QStringLiteral("\u2018\u2019\u201B\u201C\u201D\u00B4*");
    return text.size() == 1 && marks.contains(text[0]);
}

// The ink around a mark, row by row: where it lies and how it leans.
struct MarkStroke {
    // Rows holding more than half the strongest ink, one after the other, and the middles of
    // the first and last of them; and whether more such rows lie below, parted from them by a
    // blank or beside them (a second mark, or a neighbour's ink the box took in).
    int firstRow = -1, lastRow = -1;
    bool inkBelow = false;
    double firstCentre = 0, lastCentre = 0;
    // The same of the faint rows at its ends as well, where a small curly quote's tail lies.
    double faintFirstCentre = -1, faintLastCentre = 0;
    // Columns of any ink (a quarter of the strongest).
    int left = INT_MAX, right = INT_MIN;
    // Per row from `top`, the middle of its ink, its columns and how much of it there is (the
    // sum of each pixel's contrast); none: a middle of -1.
    int top = 0;
    std::vector<double> rowCentres;
    std::vector<double> rowInk;
    std::vector<std::pair<int, int>> rowColumns;
};

// The ink around `box` of `grey` (dark on light, its ground in the corner) as one stroke, the
// topmost where blank rows part its ink: none where it holds no ink or the stroke goes on above
// or below (the side of a box, the edge of an A). Measured at the screen's own size: an
// enlarged image blurs a stroke wider.
std::optional<MarkStroke> markStrokeAround(const QImage& grey, const QRect& box)
{
    const QRect around = box.adjusted(-1, -2, 1, 2).intersected(grey.rect());
    if (around.isEmpty())
        return std::nullopt;
    const int ground = grey.constScanLine(0)[0];
    const int strongest = ground - darkestIn(grey, around);
    if (strongest <= TextPiece::kInkContrast)
        return std::nullopt;
    MarkStroke stroke;
    stroke.top = around.top();
    // The columns of the strong ink of the row above, which the stroke goes on from.
    int strongLeftAbove = INT_MAX, strongRightAbove = INT_MIN;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        const uchar* values = grey.constScanLine(y);
        double weight = 0, moment = 0;
        int rowLeft = INT_MAX, rowRight = INT_MIN, strongLeft = INT_MAX, strongRight = INT_MIN;
        for (int x = around.left(); x <= around.right(); ++x) {
            const int ink = ground - int(values[x]);
            if (4 * ink <= strongest)
                continue;
            weight += ink;
            moment += double(ink) * x;
            rowLeft = std::min(rowLeft, x);
            rowRight = std::max(rowRight, x);
            if (2 * ink > strongest) {
                strongLeft = std::min(strongLeft, x);
                strongRight = std::max(strongRight, x);
            }
        }
        stroke.rowCentres.push_back(weight > 0 ? moment / weight : -1);
        stroke.rowColumns.emplace_back(rowLeft, rowRight);
        stroke.rowInk.push_back(weight);
        if (weight > 0) {
            stroke.faintFirstCentre = stroke.faintFirstCentre < 0 ? moment / weight : stroke.faintFirstCentre;
            stroke.faintLastCentre = moment / weight;
            stroke.left = std::min(stroke.left, rowLeft);
            stroke.right = std::max(stroke.right, rowRight);
        }
        if (strongLeft > strongRight || stroke.inkBelow)
            continue;
        const bool goesOn = y == stroke.lastRow + 1 && strongLeft <= strongRightAbove + 1 && strongRight >= strongLeftAbove - 1;
        strongLeftAbove = strongLeft;
        strongRightAbove = strongRight;
        if (stroke.lastRow >= 0 && !goesOn) {
            stroke.inkBelow = true;
            continue;
        }
        if (stroke.firstRow < 0) {
            stroke.firstRow = y;
            stroke.firstCentre = moment / weight;
        }
        stroke.lastRow = y;
        stroke.lastCentre = moment / weight;
    }
    if (stroke.firstRow <= around.top() || stroke.lastRow >= around.bottom())
        return std::nullopt;
    return stroke;
}

// Whether `stroke` is a straight quote: one short upright stroke standing alone. A curly quote
// leans (the middle of its foot stands more than a fifth of a pixel aside from its head's: a
// serif closing quote at 11 and 15 px leans by a quarter), an asterisk spreads wider than a
// stroke, a mark above another (a colon) is none.
bool isUprightStroke(const MarkStroke& stroke)
{
    // At small sizes a curly quote may stand upright but for its tail, fainter than half the
    // ink, which leans.
    return !stroke.inkBelow && stroke.lastRow > stroke.firstRow && stroke.right - stroke.left + 1 <= 2
        && std::abs(stroke.lastCentre - stroke.firstCentre) <= 0.2 && std::abs(stroke.faintLastCentre - stroke.faintFirstCentre) <= 0.5;
}

// Whether the ink of `stroke` gathers low: the ball of an opening curly quote, under its tail.
// A straight quote's ink runs evenly down it or thins from its head.
bool gathersLow(const MarkStroke& stroke)
{
    // How much more ink the lower half of the mark holds than the upper.
    constexpr double kMinLowShare = 1.5;
    std::vector<double> ink;
    for (size_t row = 0; row < stroke.rowCentres.size(); ++row) {
        if (stroke.rowCentres[row] >= 0)
            ink.push_back(stroke.rowInk[row]);
    }
    if (ink.size() < 2)
        return false;
    double upper = 0, lower = 0;
    for (size_t i = 0; i < ink.size(); ++i) {
        // The middle row of an odd count counts to neither half.
        if (2 * i + 1 < ink.size())
            upper += ink[i];
        else if (2 * i + 1 > ink.size())
            lower += ink[i];
    }
    return lower >= kMinLowShare * upper;
}

// Whether `stroke` is a backtick: a thin stroke leaning from its head at the top left down to
// its foot at the bottom right, each row of its ink right of the one above, no longer than two
// fifths of its line's letters (from `lettersTop`, `lettersHeight` rows of the grey) and standing
// above their middle. A curly quote's tail rises to the right from a ball low on the left, or
// falls from a ball at the top, under it or to the left; an asterisk spreads wider than a
// stroke; an accent is part of its letter's glyph. Ink parted from the stroke by a blank row, or
// beside it (the top of a letter below), is none of it.
bool isBacktickStroke(const MarkStroke& stroke, double lettersTop, double lettersHeight, int letterContrast)
{
    if (stroke.lastRow + 1 >= lettersTop + lettersHeight / 2)
        return false;
    // Whether the ink of `row` touches that of the row above it.
    const auto joinsAbove = [&](int row) {
        if (row < 1 || size_t(row) >= stroke.rowCentres.size() || stroke.rowCentres[size_t(row)] < 0 || stroke.rowCentres[size_t(row) - 1] < 0)
            return false;
        const auto [left, right] = stroke.rowColumns[size_t(row)];
        const auto [leftAbove, rightAbove] = stroke.rowColumns[size_t(row) - 1];
        return left <= rightAbove + 1 && right >= leftAbove - 1;
    };
    int from = stroke.firstRow - stroke.top, to = stroke.lastRow - stroke.top;
    while (joinsAbove(from))
        --from;
    while (joinsAbove(to + 1))
        ++to;
    // The curly quote of a typewriter's font is a slanted tick as well, but half as long as a
    // capital and with twice the ink: a backtick holds less than a twenty-second of the square
    // of the letters' height in pixels of their contrast, that quote more.
    double ink = 0, heaviest = 0, nextHeaviest = 0;
    for (int row = from; row <= to; ++row) {
        const double rowInk = stroke.rowInk[size_t(row)];
        ink += rowInk;
        nextHeaviest = std::max(nextHeaviest, std::min(heaviest, rowInk));
        heaviest = std::max(heaviest, rowInk);
    }
    // A backtick's ink runs along it evenly; a small curly quote's gathers in its ball, at
    // the top of the two rows of the smallest.
    const bool isBall = 3 * nextHeaviest < heaviest
        || (to == from + 1 && 5 * stroke.rowInk[size_t(to)] < 2 * stroke.rowInk[size_t(from)]);
    if (isBall)
        return false;
    if (5 * (to - from + 1) > 2 * lettersHeight || 22 * ink > lettersHeight * lettersHeight * letterContrast)
        return false;
    // Thin: a row of a backtick is a pixel or two wide at screen sizes; a quote's ball wider.
    const double maxWidth = std::max(2.0, lettersHeight / 4);
    for (int row = from; row <= to; ++row) {
        const auto [left, right] = stroke.rowColumns[size_t(row)];
        if (right - left + 1 > maxWidth || (row > from && (!joinsAbove(row) || stroke.rowCentres[size_t(row)] < stroke.rowCentres[size_t(row) - 1] + 0.25)))
            return false;
    }
    return to > from && stroke.lastCentre >= stroke.firstCentre && stroke.rowCentres[size_t(to)] - stroke.rowCentres[size_t(from)] >= 0.5;
}

// The ink round the glyph the engine boxed in `box` of `grey` (its ground in the corner): what
// stands more than a third of the way from the ground towards the strongest contrast within the
// box and 2 pixels round it, light on dark as well as dark on light, as 8-connected pieces.
struct InkPieces {
    struct Piece {
        int number;
        size_t pixelsInBox;
        QRect bounds;   // in `around`
    };
    QRect around;
    int ground = 0;
    int strongest = 0;
    int width = 0;
    int height = 0;
    // Per pixel of `around`, row by row: 0 ground, 2 and up the ink of the piece of that number.
    std::vector<int> kinds;
    // Row by row in the order they are met, numbered from 2.
    std::vector<Piece> pieces;

    size_t at(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
    // The piece with the most pixels in the box (the first of equals); none where no ink is in it.
    const Piece* glyph() const
    {
        const auto most = std::max_element(pieces.begin(), pieces.end(),
                                           [](const Piece& a, const Piece& b) { return a.pixelsInBox < b.pixelsInBox; });
        return most == pieces.end() || most->pixelsInBox == 0 ? nullptr : &*most;
    }
    // Whether `piece` runs on to the edge of the surroundings: joined to a neighbour, or the box off.
    bool reachesEdge(const Piece& piece) const
    {
        return piece.bounds.left() == 0 || piece.bounds.top() == 0 || piece.bounds.right() == width - 1
            || piece.bounds.bottom() == height - 1;
    }
};

// None where the surroundings are too small to tell a piece or hold no ink.
std::optional<InkPieces> inkPiecesAround(const QImage& grey, const QRect& box)
{
    InkPieces ink;
    ink.around = box.adjusted(-2, -2, 2, 2).intersected(grey.rect());
    if (ink.around.width() < 3 || ink.around.height() < 3)
        return std::nullopt;
    ink.ground = grey.constScanLine(0)[0];
    ink.strongest = strongestContrastIn(grey, ink.around, ink.ground);
    if (ink.strongest <= TextPiece::kInkContrast)
        return std::nullopt;
    const int width = ink.width = ink.around.width();
    const int height = ink.height = ink.around.height();
    constexpr int kUnseen = 1;
    ink.kinds.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* values = grey.constScanLine(ink.around.top() + y) + ink.around.left();
        for (int x = 0; x < width; ++x)
            ink.kinds[ink.at(x, y)] = 3 * std::abs(int(values[x]) - ink.ground) > ink.strongest ? kUnseen : 0;
    }
    const QRect inBox = box.translated(-ink.around.topLeft());
    std::vector<std::pair<int, int>> stack;
    for (int startY = 0; startY < height; ++startY) {
        for (int startX = 0; startX < width; ++startX) {
            if (ink.kinds[ink.at(startX, startY)] != kUnseen)
                continue;
            InkPieces::Piece piece{int(ink.pieces.size()) + 2, 0, {}};
            stack.assign(1, {startX, startY});
            ink.kinds[ink.at(startX, startY)] = piece.number;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                piece.pixelsInBox += inBox.contains(x, y) ? 1 : 0;
                piece.bounds |= QRect(x, y, 1, 1);
                for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                        if (ink.kinds[ink.at(nx, ny)] == kUnseen) {
                            ink.kinds[ink.at(nx, ny)] = piece.number;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
            ink.pieces.push_back(piece);
        }
    }
    return ink;
}

// Whether ink of `grey` inside `box` closes round ground (the bowl of a 6, the counter of an
// o), or it cannot be told: the glyph (the piece of ink, 8-connected, with the most pixels in
// the box) runs on out of the box's surroundings, the engine's box being off, or is smaller
// than `minHeight`, where blurred edges may fill a counter in. Every piece of ink in the box
// counts, since the engine's box may take in a neighbour as well (the M of "16M"). Ink is
// what stands more than a third of the way from the ground towards the strongest contrast
// around it, light on dark as well as dark on light: the hairline where a serif 6 closes its
// bowl is lighter than halfway at screen sizes.
bool enclosesGroundOrCannotTell(const QImage& grey, const QRect& box, int minHeight)
{
    const std::optional<InkPieces> ink = inkPiecesAround(grey, box);
    if (!ink)
        return true;
    const InkPieces::Piece* glyph = ink->glyph();
    if (!glyph || glyph->bounds.height() < minHeight || ink->reachesEdge(*glyph))
        return true;
    // Ground inside a piece's bounds that no path round anything but its own ink reaches from
    // outside. A piece cut by the edge of the surroundings (a neighbour) is reached from every
    // pixel of the frame round it, so what the edge cuts open is no hole.
    const int width = ink->width, height = ink->height;
    std::vector<bool> reached(ink->kinds.size());
    std::vector<std::pair<int, int>> stack;
    auto hasHole = [&](const InkPieces::Piece& piece) {
        if (piece.pixelsInBox == 0)
            return false;
        const QRect outside = piece.bounds.adjusted(-1, -1, 1, 1).intersected(QRect(0, 0, width, height));
        std::fill(reached.begin(), reached.end(), false);
        stack.clear();
        for (int x = outside.left(); x <= outside.right(); ++x)
            stack.insert(stack.end(), {{x, outside.top()}, {x, outside.bottom()}});
        for (int y = outside.top(); y <= outside.bottom(); ++y)
            stack.insert(stack.end(), {{outside.left(), y}, {outside.right(), y}});
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            if (!outside.contains(x, y) || reached[ink->at(x, y)] || ink->kinds[ink->at(x, y)] == piece.number)
                continue;
            reached[ink->at(x, y)] = true;
            stack.insert(stack.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
        }
        for (int y = piece.bounds.top(); y <= piece.bounds.bottom(); ++y) {
            for (int x = piece.bounds.left(); x <= piece.bounds.right(); ++x) {
                if (ink->kinds[ink->at(x, y)] != piece.number && !reached[ink->at(x, y)])
                    return true;
            }
        }
        return false;
    };
    return std::any_of(ink->pieces.begin(), ink->pieces.end(), hasHole);
}

// `box` of an image read enlarged `scale` times, in the pixels of the image before.
QRect unscaled(const QRect& box, double scale)
{
    return QRect(QPoint(int(box.left() / scale), int(box.top() / scale)),
                 QPoint(int(std::ceil((box.right() + 1) / scale)) - 1, int(std::ceil((box.bottom() + 1) / scale)) - 1));
}

// The ink of one glyph: how strongly each pixel of `bounds` stands from the ground, 0 to 1.
struct GlyphInk {
    QRect bounds;
    std::vector<float> strengths;   // row by row
};

// The glyph of `grey` (its ground in the corner) the engine boxed in `box`: the piece of ink
// (8-connected, more than a third of the strongest contrast around it) with the most pixels in
// the box, with the fainter edge of its strokes beside it. None where there is no ink, or where
// that piece runs on out of the box's surroundings (joined to a neighbour, or the box far off).
std::optional<GlyphInk> glyphInk(const QImage& grey, const QRect& box)
{
    const std::optional<InkPieces> ink = inkPiecesAround(grey, box);
    if (!ink)
        return std::nullopt;
    const InkPieces::Piece* glyph = ink->glyph();
    if (!glyph || ink->reachesEdge(*glyph))
        return std::nullopt;
    // A stroke that falls between two columns is ink in both, the fainter one below a third.
    const QRect bounds = glyph->bounds.adjusted(-1, 0, 1, 0);
    GlyphInk result{bounds.translated(ink->around.topLeft()), {}};
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        const uchar* values = grey.constScanLine(ink->around.top() + y) + ink->around.left();
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            const int kind = ink->kinds[ink->at(x, y)];
            const bool isOtherGlyph = kind >= 2 && kind != glyph->number;
            const int contrast = std::abs(int(values[x]) - ink->ground);
            result.strengths.push_back(isOtherGlyph ? 0.0f : std::min(1.0f, float(contrast) / float(ink->strongest)));
        }
    }
    return result;
}

// Whether `ink` is a caret: an inverted V, its apex at the top and its two legs spreading from
// it downwards with nothing between them. Row by row, its ink (more than a third of the
// strongest: the legs of a small caret are faint) is one stroke in the top two thirds at most,
// then two down to the feet, and widens or keeps its width on both sides. An asterisk has arms
// reaching wider than its legs below them, or a stroke down its middle between them.
bool isCaret(const GlyphInk& ink)
{
    const int width = ink.bounds.width(), height = ink.bounds.height();
    const auto isInk = [&](int x, int y) { return 3 * ink.strengths[size_t(y) * size_t(width) + size_t(x)] > 1.0f; };
    struct Row {
        int left, right, runs;
    };
    std::vector<Row> rows;
    for (int y = 0; y < height; ++y) {
        Row row{INT_MAX, INT_MIN, 0};
        for (int x = 0; x < width; ++x) {
            if (!isInk(x, y))
                continue;
            row.runs += x == 0 || !isInk(x - 1, y) ? 1 : 0;
            row.left = std::min(row.left, x);
            row.right = std::max(row.right, x);
        }
        if (row.runs == 0 && !rows.empty())
            break;
        if (row.runs > 0)
            rows.push_back(row);
    }
    // The feet may be fainter than the legs, one of them lost: the lowest row may lie within
    // the one above it.
    const auto narrows = std::adjacent_find(rows.begin(), rows.end(), [](const Row& above, const Row& row) {
        return row.left > above.left || row.right < above.right;
    });
    if (narrows != rows.end() && narrows + 2 != rows.end())
        return false;
    if (narrows != rows.end())
        rows.pop_back();
    // One stroke at the top, then the two legs down to the feet.
    const auto legsFrom = std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row.runs != 1; });
    const auto apexRows = legsFrom - rows.begin();
    return rows.size() >= 3 && apexRows >= 1 && 3 * size_t(apexRows) <= 2 * rows.size()
        && std::all_of(legsFrom, rows.end(), [](const Row& row) { return row.runs == 2; }) && rows.back().right - rows.back().left >= 3;
}

// The shape of a glyph with an upright stem ("l", "1", "I"), row by row from its top: the ink
// left of the stem, on it and right of it, in widths of the stem. Measured so, the shape is
// the same wherever the glyph was set: a glyph set a fraction of a pixel over has its ink
// spread over other columns, and with more of it in all, but the same parts beside its stem.
struct StemShape {
    std::vector<double> left, stem, right;
};

StemShape stemShapeOf(const GlyphInk& ink)
{
    const int width = ink.bounds.width(), height = ink.bounds.height();
    const auto at = [&](int x, int y) { return double(ink.strengths[size_t(y) * size_t(width) + size_t(x)]); };
    // The stem is what the middle rows hold (the flag of a 1 and the foot of either lie
    // outside them), one stroke across each: two are another letter ("b", "k"), the engine's
    // box astray.
    double mass = 0, moment = 0;
    const int middleFrom = height * 2 / 5, middleTo = std::max(middleFrom + 1, height * 3 / 4);
    StemShape shape;
    for (int y = middleFrom; y < middleTo; ++y) {
        int strokes = 0;
        for (int x = 0; x < width; ++x) {
            mass += at(x, y);
            moment += at(x, y) * (x + 0.5);
            strokes += 3 * at(x, y) > 1 && (x == 0 || 3 * at(x - 1, y) <= 1) ? 1 : 0;
        }
        if (strokes > 1)
            return shape;
    }
    const double perRow = mass / (middleTo - middleFrom);
    if (perRow <= 0)
        return shape;
    const double centre = moment / mass;
    // Half a pixel either side for the stem's blurred edges.
    const double stemFrom = centre - perRow / 2 - 0.5, stemTo = centre + perRow / 2 + 0.5;
    const auto within = [](int x, double from, double to) { return std::max(0.0, std::min(to, x + 1.0) - std::max(from, double(x))); };
    for (int y = 0; y < height; ++y) {
        double left = 0, stem = 0, right = 0;
        for (int x = 0; x < width; ++x) {
            left += at(x, y) * within(x, -1e9, stemFrom);
            stem += at(x, y) * within(x, stemFrom, stemTo);
            right += at(x, y) * within(x, stemTo, 1e9);
        }
        shape.left.push_back(left / perRow);
        shape.stem.push_back(stem / perRow);
        shape.right.push_back(right / perRow);
    }
    return shape;
}

// How far apart the shapes of two glyphs with a stem are: what one has beside or on its stem
// and the other has not, row by row, as a share of what both have (0: the same, 1: nothing
// shared), their feet put on each other and then a row up or down, where they lie best. A
// glyph taller than the other differs by the rows of its stem the other has not.
double stemShapeDistance(const StemShape& a, const StemShape& b)
{
    if (a.stem.empty() || b.stem.empty())
        return 1.0;
    const int heightA = int(a.stem.size()), heightB = int(b.stem.size());
    const auto part = [](const StemShape& shape, int row, int which) {
        if (row < 0 || row >= int(shape.stem.size()))
            return 0.0;
        return which == 0 ? shape.left[size_t(row)] : which == 1 ? shape.stem[size_t(row)] : shape.right[size_t(row)];
    };
    double least = 1.0;
    for (int dy = -1; dy <= 1; ++dy) {
        // Row y of b lies on row y + down of a.
        const int down = heightA - heightB + dy;
        double apart = 0, all = 0;
        for (int y = std::min(0, down); y < std::max(heightA, heightB + down); ++y) {
            for (int which = 0; which < 3; ++which) {
                const double inA = part(a, y, which), inB = part(b, y - down, which);
                apart += std::abs(inA - inB);
                all += std::max(inA, inB);
            }
        }
        if (all > 0)
            least = std::min(least, apart / all);
    }
    return least;
}
}

void LetterRules::capitalsFromShapes(WordGlyphs& glyphs, const QImage& input)
{
    if (!isOn(Rule::capitalsOnAFill))
        return;
    const ChangeWatch watch(Rule::capitalsOnAFill, glyphs);
    // Whether a row without ink parts the ink inside `box` (the dot of an i or j). Ink is what is
    // darker than halfway to the darkest value: the enlarged glyph's edges blur into the gap.
    auto hasDot = [&](const QRect& box) {
        const QRect inside = box.intersected(input.rect());
        const int threshold = (input.constScanLine(0)[0] + darkestIn(input, inside)) / 2;
        bool inkAbove = false;
        bool blankAfterInk = false;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const uchar* values = input.constScanLine(y);
            bool rowHasInk = false;
            for (int x = inside.left(); x <= inside.right() && !rowHasInk; ++x)
                rowHasInk = values[x] < threshold;
            if (rowHasInk && blankAfterInk)
                return true;
            inkAbove = inkAbove || rowHasInk;
            blankAfterInk = inkAbove && !rowHasInk;
        }
        return false;
    };
    const QLatin1String ascenders("bdfhklt");
    auto isLetter = [](const Glyph& g) { return g.text.size() == 1 && g.text[0].isLetterOrNumber(); };
    auto isSurelyTall = [&](const Glyph& g) {
        const QChar c = g.text[0];
        return c.isUpper() || c.isDigit() || ascenders.contains(c)
            || ((c == QLatin1Char('i') || c == QLatin1Char('j')) && !hasDot(g.box));
    };
    int top = INT_MAX, height = 0, letters = 0;
    bool hasTall = false;
    for (const Glyph& g : glyphs) {
        if (!isLetter(g) || g.box.isEmpty())
            continue;
        ++letters;
        top = std::min(top, g.box.top());
        height = std::max(height, g.box.height());
        hasTall = hasTall || isSurelyTall(g);
    }
    // Small letters stand lower than a capital by a quarter of its height.
    const int tolerance = std::max(1, height / 8);
    const bool allTall = std::all_of(glyphs.begin(), glyphs.end(),
                                     [&](const Glyph& g) { return !isLetter(g) || g.box.top() <= top + tolerance; });
    if (letters < 2 || !hasTall || !allTall)
        return;
    // The engine reads a word in capitals with a small letter here and there ("oK", "sAVE"); a
    // longer word it read mostly in small letters is one, its letters' boxes off by a row or two.
    const auto capitals = std::count_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return isLetter(g) && g.text[0].isUpper(); });
    const auto smallLetters = std::count_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return isLetter(g) && g.text[0].isLower(); });
    // A capital before small letters alone is how a word is written, as a caption begins: a
    // day, a reply, a title, an abbreviation ("Mo", "Hi", "Mr", "Km") stays as read.
    const auto first = std::find_if(glyphs.begin(), glyphs.end(), isLetter);
    const bool isTitled = first != glyphs.end() && first->text[0].isUpper() && capitals == 1;
    if (capitals == 0 || capitals < smallLetters || isTitled)
        return;
    for (Glyph& g : glyphs) {
        const QChar c = g.text.isEmpty() ? QChar() : g.text[0];
        // An accent stands where a capital would reach ("sí" read from its height as "SÍ").
        if (!isLetter(g) || !c.isLower() || c.unicode() >= 0x80 || ascenders.contains(c))
            continue;
        if (c == QLatin1Char('i') || c == QLatin1Char('j')) {
            if (!hasDot(g.box))
                g.text = g.text.toUpper();
            continue;
        }
        // Only the case changes, never the letter (another letter among the engine's choices,
        // "T" for the "r" of "Mr", is another word to a search), and only of a letter whose
        // capital has its shape: the engine tells the others by their shapes ("pH", "mA").
        if (QLatin1String("cosuvwxz").contains(c))
            g.text = g.text.toUpper();
    }
}

void LetterRules::straightQuotesFromShapes(std::vector<WordGlyphs>& words, const QImage& grey, double scale,
                                           const std::function<bool()>& inFixedPitch)
{
    if (!isOn(Rule::straightQuotes))
        return;
    const ChangeWatch watch(Rule::straightQuotes, words);
    const bool hasMark = std::any_of(words.begin(), words.end(), [](const WordGlyphs& glyphs) {
        return std::any_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return mayBeStraightQuote(g.text) || mayBeBacktick(g.text); });
    });
    if (!hasMark || !inFixedPitch())
        return;
    // The rows from the top of the line's letters to their foot, which a backtick is measured
    // by (in the grey's pixels, where the engine read it enlarged), and the contrast of their
    // ink; only where a mark may be one. Letters with a descender reach below the others.
    std::optional<QRect> letters;
    int letterContrast = 0;
    const auto lettersOfLine = [&] {
        if (!letters) {
            letters = QRect();
            for (const WordGlyphs& glyphs : words) {
                for (const Glyph& g : glyphs) {
                    if (g.text.size() == 1 && g.text[0].isLetterOrNumber() && !QLatin1String("gjpqy").contains(g.text[0]) && !g.box.isEmpty())
                        *letters |= g.box;
                }
            }
            const QRect inGrey = unscaled(*letters, scale) & grey.rect();
            letterContrast = inGrey.isEmpty() ? 0 : grey.constScanLine(0)[0] - darkestIn(grey, inGrey);
        }
        return *letters;
    };
    const QString quote = QStringLiteral("'");
    // The marks made backticks, as read, and those a curly quote that stays closes.
    struct Tick {
        Glyph* glyph;
        QString read;
    };
    std::vector<Tick> ticks;
    std::vector<Glyph*> closingAfterTick;
    // Marks read as opening curly quotes, curly or made straight, that nothing has closed yet,
    // the latest last.
    std::vector<Glyph*> opened;
    const QString opening = QStringLiteral("\u2018"), closing = QStringLiteral("\u2019");
    for (WordGlyphs& glyphs : words) {
        for (size_t i = 0; i < glyphs.size(); ++i) {
            Glyph& g = glyphs[i];
            if (g.box.isEmpty())
                continue;
            const QString read = g.text;
            const bool mayBeQuote = mayBeStraightQuote(g.text);
            const bool mayBeTick = mayBeBacktick(g.text) && !lettersOfLine().isEmpty() && letterContrast > TextPiece::kInkContrast;
            if (mayBeQuote || mayBeTick) {
                if (const std::optional<MarkStroke> stroke = markStrokeAround(grey, unscaled(g.box, scale))) {
                    if (mayBeQuote && isUprightStroke(*stroke) && !(g.text == opening && gathersLow(*stroke)))
                        g.text = quote;
                    else if (mayBeTick && isBacktickStroke(*stroke, letters->top() / scale, letters->height() / scale, letterContrast)) {
                        ticks.push_back({&g, g.text});
                        g.text = QStringLiteral("`");
                    }
                }
            }
            const Glyph* before = i > 0 ? &glyphs[i - 1] : nullptr;
            if (g.text == quote && before && before->text == quote && before->box.right() >= g.box.left())
                g.text.clear();
            if ((g.text == closing || g.text == quote) && !ticks.empty() && ticks.back().read == opening)
                closingAfterTick.push_back(ticks.back().glyph);
            // A quote at the end of a word (not an apostrophe inside one) closes the latest
            // opening one. Quotes pair in one kind: where one of the two stays curly (its tail
            // leans), both are as read, the tail of the other standing upright at the smallest
            // sizes ("‘foo’" in a 9 px terminal).
            const bool endsWord = i > 0 && (i + 1 == glyphs.size() || glyphs[i + 1].text.isEmpty() || !glyphs[i + 1].text[0].isLetterOrNumber());
            if (endsWord && (read == closing || g.text == quote)) {
                if (!opened.empty()) {
                    Glyph* open = opened.back();
                    opened.pop_back();
                    if ((open->text == quote) != (g.text == quote)) {
                        open->text = opening;
                        g.text = read;
                    }
                }
            } else if (read == opening && (g.text == opening || g.text == quote)) {
                opened.push_back(&g);
            }
        }
    }
    // An opening quote that nothing closes is told by no pair, and at the smallest sizes a
    // lone curly one ("‘Der", "the ‘90s") stands as upright as a straight one: it stays as read.
    for (Glyph* open : opened) {
        if (open->text == quote)
            open->text = opening;
    }
    // A name in backticks has two; an opening curly quote closed by a quote that stays is one
    // of a pair of quotes ("‘main’" in a typewriter font), and a line with a single backtick
    // holds none.
    int backticks = 0;
    for (const WordGlyphs& glyphs : words)
        backticks += int(std::count_if(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.text == QStringLiteral("`"); }));
    for (const Tick& tick : ticks) {
        if (backticks < 2 || std::find(closingAfterTick.begin(), closingAfterTick.end(), tick.glyph) != closingAfterTick.end())
            tick.glyph->text = tick.read;
    }
}

void LetterRules::caretsFromShapes(WordGlyphs& glyphs, const QImage& grey, double scale)
{
    if (!isOn(Rule::carets))
        return;
    const ChangeWatch watch(Rule::carets, glyphs);
    for (Glyph& g : glyphs) {
        if (g.text != QLatin1String("*") || g.box.isEmpty())
            continue;
        if (const std::optional<GlyphInk> ink = glyphInk(grey, unscaled(g.box, scale)); ink && isCaret(*ink))
            g.text = QStringLiteral("^");
    }
}

void LetterRules::onesFromLineGlyphs(std::vector<WordGlyphs>& words, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch)
{
    if (!isOn(Rule::ones))
        return;
    const ChangeWatch watch(Rule::ones, words);
    struct Seen {
        Glyph* glyph;
        StemShape shape;
    };
    std::vector<Seen> ones, ells;
    for (WordGlyphs& glyphs : words) {
        for (size_t i = 0; i < glyphs.size(); ++i) {
            Glyph& g = glyphs[i];
            if (g.box.isEmpty())
                continue;
            const auto isLetter = [&](size_t at) { return at < glyphs.size() && glyphs[at].text.size() == 1 && glyphs[at].text[0].isLetter(); };
            if (g.text == QLatin1String("1") && !isLetter(i - 1) && !isLetter(i + 1))
                ones.push_back({&g, {}});
            else if (g.text == QLatin1String("l"))
                ells.push_back({&g, {}});
        }
    }
    if (ones.empty() || ells.size() < 2 || !inFixedPitch())
        return;
    const auto measure = [&](Seen& seen) {
        if (const std::optional<GlyphInk> ink = glyphInk(grey, unscaled(seen.glyph->box, scale)))
            seen.shape = stemShapeOf(*ink);
        return !seen.shape.stem.empty();
    };
    size_t oneHeight = SIZE_MAX;
    for (Seen& one : ones) {
        if (measure(one))
            oneHeight = std::min(oneHeight, one.shape.stem.size());
    }
    // The engine reads an "l" among digits as a "1" too ("110n" for "l10n"): where the line's
    // ones are not all one glyph, they tell no "1" apart.
    for (size_t a = 0; a < ones.size(); ++a) {
        for (size_t b = a + 1; b < ones.size(); ++b) {
            if (!ones[a].shape.stem.empty() && !ones[b].shape.stem.empty()
                && stemShapeDistance(ones[a].shape, ones[b].shape) >= kMinOtherGlyphDistance)
                return;
        }
    }
    std::vector<const Seen*> likeOnes, likeElls;
    for (Seen& ell : ells) {
        // Lower than a digit, the ink is another letter's, the engine's box astray.
        if (!measure(ell) || ell.shape.stem.size() + 1 < oneHeight)
            continue;
        double nearest = 1.0;
        for (const Seen& one : ones)
            nearest = std::min(nearest, stemShapeDistance(ell.shape, one.shape));
        if (nearest <= kMaxSameGlyphDistance)
            likeOnes.push_back(&ell);
        else if (nearest >= kMinOtherGlyphDistance)
            likeElls.push_back(&ell);
        else
            return;
    }
    // A font that draws its "l" as its "1" has most of a line's "l"s alike to the ones, and the
    // odd one out a glyph whose box the engine set astray.
    if (likeOnes.size() > likeElls.size())
        return;
    for (const Seen* suspect : likeOnes) {
        const bool isNoEll = !likeElls.empty() && std::all_of(likeElls.begin(), likeElls.end(), [&](const Seen* ell) {
            return stemShapeDistance(suspect->shape, ell->shape) >= kMinOtherGlyphDistance;
        });
        if (isNoEll)
            suspect->glyph->text = QStringLiteral("1");
    }
}

void LetterRules::hexGroupsFromLine(QStringList& words)
{
    if (!isOn(Rule::dumpGroups))
        return;
    const ChangeWatch watch(Rule::dumpGroups, words);
    const auto isSmallHex = [](QChar c) { return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')); };
    const auto isHex = [&](const QString& word) { return !word.isEmpty() && std::all_of(word.begin(), word.end(), isSmallHex); };
    const auto asHex = [](QString word) {
        word.replace(QChar(0x00A3), QLatin1Char('f'));
        word.replace(QLatin1Char('O'), QLatin1Char('0'));
        return word;
    };
    std::vector<qsizetype> groups;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!words[i].isEmpty())
            groups.push_back(i);
    }
    // The first word may be the offset of the line, of its own length.
    if (groups.size() < size_t(kMinHexGroups) + 1 || !isHex(words[groups.front()]))
        return;
    const qsizetype length = words[groups[1]].size();
    if (length < kMinHexGroupLength)
        return;
    int readRight = 0, withLetters = 0;
    std::vector<qsizetype> misread;
    for (size_t g = 1; g < groups.size(); ++g) {
        const QString& word = words[groups[g]];
        if (word.size() != length || !isHex(asHex(word)))
            return;
        if (isHex(word)) {
            ++readRight;
            withLetters += std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }) ? 1 : 0;
        } else {
            misread.push_back(groups[g]);
        }
    }
    if (readRight < kMinHexGroups || withLetters == 0 || size_t(readRight) <= misread.size())
        return;
    for (const qsizetype i : misread)
        words[i] = asHex(words[i]);
}

const char* LetterRules::nameOf(Rule rule)
{
    switch (rule) {
    case Rule::capitalsOnAFill: return "capitals on a fill";
    case Rule::straightQuotes: return "straight quotes, backticks";
    case Rule::carets: return "carets";
    case Rule::ones: return "ones read as ls";
    case Rule::capitalGs: return "G read as 6";
    case Rule::cs: return "cs read as es";
    case Rule::underscoreRuns: return "underscores run together";
    case Rule::dumpGroups: return "groups of a dump";
    case Rule::hexDigits: return "hexadecimal digits";
    case Rule::underscoresParted: return "underscores parted";
    case Rule::fixedPitchSpaces: return "spaces in a fixed pitch";
    case Rule::count: break;
    }
    return "";
}

bool LetterRules::isOn(Rule rule)
{
    return !(t_switchedOff & (1u << unsigned(rule)));
}

LetterRules::SwitchedOff::SwitchedOff(unsigned rules) : m_before(t_switchedOff)
{
    t_switchedOff = rules;
    t_measuring = true;
    t_changed = 0;
}

LetterRules::SwitchedOff::~SwitchedOff()
{
    t_switchedOff = m_before;
    t_measuring = false;
}

unsigned LetterRules::SwitchedOff::changed() const
{
    return t_changed;
}

QString LetterRules::textOf(const WordGlyphs& glyphs)
{
    QString text;
    for (const Glyph& g : glyphs)
        text += g.text;
    return text;
}

QStringList LetterRules::mendedWords(std::vector<WordGlyphs>& words, const QImage& input, const QImage& grey, double scale, bool onFill,
                                     const std::function<bool()>& inFixedPitch)
{
    // Told once, and only for a line that asks.
    std::optional<bool> fixedPitch;
    const std::function<bool()> lineInFixedPitch = [&] {
        if (!fixedPitch)
            fixedPitch = inFixedPitch && inFixedPitch();
        return *fixedPitch;
    };
    onesFromLineGlyphs(words, grey, scale, lineInFixedPitch);
    csFromLineGlyphs(words, grey, scale, lineInFixedPitch);
    straightQuotesFromShapes(words, grey, scale, lineInFixedPitch);
    QStringList texts;
    for (WordGlyphs& word : words) {
        if (onFill)
            capitalsFromShapes(word, input);
        caretsFromShapes(word, grey, scale);
        capitalGsFromShapes(word, grey, scale, lineInFixedPitch);
        underscoresFromWidths(word, grey, scale, lineInFixedPitch);
        texts << textOf(word).trimmed();
    }
    hexGroupsFromLine(texts);
    return texts;
}

bool LetterRules::mayBeCapitalG(QStringView word, qsizetype at, bool inFixedPitch)
{
    const qsizetype wordFrom = word.lastIndexOf(QLatin1Char(' '), at) + 1;
    const qsizetype wordTo = word.indexOf(QLatin1Char(' '), at);
    word = word.sliced(wordFrom, (wordTo < 0 ? word.size() : wordTo) - wordFrom);
    at -= wordFrom;
    // In proportional text nothing but the glyph would tell a G, and the hairline that closes
    // the bowl of a serif 6 is lost at the smallest screen sizes: "IPv6", "A6" and "2016" are
    // read right there far more often than a G is read as a 6.
    if (!inFixedPitch)
        return false;
    const QChar before = at > 0 ? word[at - 1] : QChar();
    const QChar after = at + 1 < word.size() ? word[at + 1] : QChar();
    // A digit between digits ("1600", "2016-12").
    if (isAsciiDigit(before) && isAsciiDigit(after))
        return false;
    // A hexadecimal number keeps its digits ("0xff6a", a hash: "0a67fc1").
    if (word.startsWith(QLatin1String("0x")) || word.startsWith(QLatin1String("Ox")))
        return false;
    const auto isSmallHexDigit = [](QChar c) { return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')); };
    if (word.size() >= kMinHexWordLength && std::all_of(word.begin(), word.end(), isSmallHexDigit)
        && std::count_if(word.begin(), word.end(), isAsciiDigit) >= kMinHexWordDigits)
        return false;
    qsizetype lettersEnd = at + 1;
    while (lettersEnd < word.size() && word[lettersEnd].isLetter())
        ++lettersEnd;
    const QStringView lettersAfter = word.sliced(at + 1, lettersEnd - at - 1);
    if (!lettersAfter.isEmpty()) {
        // The last digit of a number before its unit ("6am", "16px", "16GB", "6MB"); a G
        // before a capital alone starts a word or is a unit itself ("GB" read as "6B").
        const bool endsNumber = isAsciiDigit(before) || before == QLatin1Char('.') || before == QLatin1Char(',');
        const bool isUnit = std::all_of(lettersAfter.begin(), lettersAfter.end(), [](QChar c) { return c.isLower(); })
            || lettersAfter.size() >= 2;
        return !before.isLetter() && !endsNumber && !isUnit;
    }
    // A letter before it ("M6" for "MG").
    if (before.isLetter())
        return true;
    // The unit of a size: a number of at most three digits, with one decimal or none, standing
    // alone ("126" for "12G", "1.56" for "1.5G", "(46)"); a time ("16:06") is none.
    qsizetype digitsFrom = at;
    while (digitsFrom > 0 && (isAsciiDigit(word[digitsFrom - 1]) || word[digitsFrom - 1] == QLatin1Char('.')))
        --digitsFrom;
    const QStringView number = word.sliced(digitsFrom, at - digitsFrom);
    const qsizetype digits = std::count_if(number.begin(), number.end(), isAsciiDigit);
    const bool isSize = digits >= 1 && digits <= 3 && number.count(QLatin1Char('.')) <= 1 && !number.startsWith(QLatin1Char('.'))
        && !number.endsWith(QLatin1Char('.')) && (digitsFrom == 0 || QLatin1String("([").contains(word[digitsFrom - 1]));
    return isSize && (after.isNull() || QLatin1String(",;)]").contains(after));
}

namespace {
// The ink of a round glyph ("c", "e") in a coarse grid over its bounds, each cell the mean
// strength of the pixels in it: set a fraction of a pixel over, a glyph spreads its ink but
// keeps where it lies.
struct RoundShape {
    static constexpr int kCells = 5;
    std::array<float, kCells * kCells> cells{};
    // Whether no bar crosses its middle (a "c"; an "e" has its bar there).
    bool isOpen = false;
};

// The shape of the glyph boxed in `box` of `grey`; none where the glyph cannot be told: too
// small, or its ink reaches well past the box (a neighbour's, the engine's box astray).
std::optional<RoundShape> roundShapeOf(const QImage& grey, const QRect& box)
{
    // Smaller glyphs blur their opening shut.
    constexpr int kMinHeight = 5;
    constexpr int kMinWidth = 4;
    const std::optional<GlyphInk> ink = glyphInk(grey, box);
    if (!ink || !box.adjusted(-2, -1, 2, 1).contains(ink->bounds.adjusted(1, 0, -1, 0)))
        return std::nullopt;
    const int width = ink->bounds.width(), height = ink->bounds.height();
    if (height < kMinHeight || width - 2 < kMinWidth)
        return std::nullopt;
    const auto at = [&](int x, int y) { return ink->strengths[size_t(y) * size_t(width) + size_t(x)]; };
    // The grid spans the columns whose ink adds up to half a pixel at least: the faint edge
    // column either side comes and goes with where the glyph was set.
    const auto columnInk = [&](int x) {
        float sum = 0;
        for (int y = 0; y < height; ++y)
            sum += at(x, y);
        return sum;
    };
    int left = 0, right = width - 1;
    while (left < right && columnInk(left) < 0.5f)
        ++left;
    while (right > left && columnInk(right) < 0.5f)
        --right;
    const int gridWidth = right - left + 1;
    RoundShape shape;
    std::array<int, RoundShape::kCells * RoundShape::kCells> counts{};
    for (int y = 0; y < height; ++y) {
        for (int x = left; x <= right; ++x) {
            const size_t cell = size_t(y * RoundShape::kCells / height * RoundShape::kCells + (x - left) * RoundShape::kCells / gridWidth);
            shape.cells[cell] += at(x, y);
            ++counts[cell];
        }
    }
    for (size_t c = 0; c < counts.size(); ++c)
        shape.cells[c] /= float(std::max(1, counts[c]));
    // The bar: a row from a fifth to seven tenths down with ink across three fifths of the
    // glyph (the bounds hold a column of faint edge either side). The ends of a "c" lie above
    // and below those rows; its middle rows hold its left side alone.
    shape.isOpen = true;
    for (int y = (height + 4) / 5; y <= height * 7 / 10 && shape.isOpen; ++y) {
        int inked = 0;
        for (int x = 0; x < width; ++x)
            inked += 3 * at(x, y) >= 1.0f ? 1 : 0;
        shape.isOpen = 5 * inked < 3 * (width - 2);
    }
    return shape;
}

// How far apart two round shapes are: what one has and the other has not, as a share of what
// both have.
double roundShapeDistance(const RoundShape& a, const RoundShape& b)
{
    double apart = 0, all = 0;
    for (size_t c = 0; c < a.cells.size(); ++c) {
        apart += std::abs(a.cells[c] - b.cells[c]);
        all += std::max(a.cells[c], b.cells[c]);
    }
    return all > 0 ? apart / all : 1.0;
}
}

void LetterRules::csFromLineGlyphs(std::vector<WordGlyphs>& words, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch)
{
    if (!isOn(Rule::cs))
        return;
    const ChangeWatch watch(Rule::cs, words);
    struct Seen {
        Glyph* glyph;
        RoundShape shape;
    };
    std::vector<Glyph*> cs;
    std::vector<Seen> openEs, closedEs;
    for (WordGlyphs& glyphs : words) {
        for (Glyph& g : glyphs) {
            if (g.box.isEmpty() || (g.text != QLatin1String("c") && g.text != QLatin1String("e")))
                continue;
            // A box laid over a neighbour's holds that neighbour's ink.
            const bool isAstray = std::any_of(glyphs.begin(), glyphs.end(), [&](const Glyph& other) {
                const QRect overlap = other.box.intersected(g.box);
                return &other != &g && 2 * overlap.width() > std::min(other.box.width(), g.box.width());
            });
            if (isAstray)
                continue;
            if (g.text == QLatin1String("c")) {
                cs.push_back(&g);
                continue;
            }
            if (const std::optional<RoundShape> shape = roundShapeOf(grey, unscaled(g.box, scale)))
                (shape->isOpen ? openEs : closedEs).push_back({&g, *shape});
        }
    }
    if (openEs.empty() || closedEs.empty() || cs.empty() || !inFixedPitch())
        return;
    std::vector<RoundShape> cShapes;
    for (const Glyph* c : cs) {
        if (const std::optional<RoundShape> shape = roundShapeOf(grey, unscaled(c->box, scale)); shape && shape->isOpen)
            cShapes.push_back(*shape);
    }
    for (Seen& suspect : openEs) {
        double nearestC = 1.0, nearestE = 1.0;
        for (const RoundShape& c : cShapes)
            nearestC = std::min(nearestC, roundShapeDistance(suspect.shape, c));
        for (const Seen& e : closedEs)
            nearestE = std::min(nearestE, roundShapeDistance(suspect.shape, e.shape));
        if (nearestC <= kMaxSameRoundGlyphDistance && nearestE >= kMinOtherRoundGlyphDistance && 2 * nearestC <= nearestE)
            suspect.glyph->text = QStringLiteral("c");
    }
}

void LetterRules::underscoresFromWidths(WordGlyphs& glyphs, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch)
{
    if (!isOn(Rule::underscoreRuns))
        return;
    const ChangeWatch watch(Rule::underscoreRuns, glyphs);
    // Glyph pairs that tell the pitch, and how far from it any of them may lie.
    constexpr size_t kMinPitchPairs = 4;
    constexpr double kMaxPitchSpread = 0.3;
    // How far from a whole number of cells the stroke may be.
    constexpr double kMaxCellFraction = 0.3;
    const auto isUnderscore = [&](size_t i) { return glyphs[i].text == QLatin1String("_"); };
    if (std::none_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.text == QLatin1String("_"); }))
        return;
    std::vector<double> steps;
    for (size_t i = 0; i + 1 < glyphs.size(); ++i) {
        const QRect& a = glyphs[i].box;
        const QRect& b = glyphs[i + 1].box;
        if (!isUnderscore(i) && !isUnderscore(i + 1) && glyphs[i].text.size() == 1 && glyphs[i + 1].text.size() == 1
            && !a.isEmpty() && !b.isEmpty())
            steps.push_back((b.left() + b.right() - a.left() - a.right()) / 2.0);
    }
    if (steps.size() < kMinPitchPairs)
        return;
    std::sort(steps.begin(), steps.end());
    const double pitch = steps[steps.size() / 2];
    if (pitch <= 0 || steps.front() < pitch * (1 - kMaxPitchSpread) || steps.back() > pitch * (1 + kMaxPitchSpread) || !inFixedPitch())
        return;
    for (size_t i = 0; i < glyphs.size();) {
        if (!isUnderscore(i)) {
            ++i;
            continue;
        }
        size_t end = i;
        QRect run;
        while (end < glyphs.size() && isUnderscore(end))
            run |= glyphs[end++].box;
        const size_t count = end - i;
        // The stroke: the longest run of columns with ink (more than a third of the way to the
        // strongest) in the lowest row of ink of the run's box, under the letters beside it.
        const QRect area = unscaled(run, scale).adjusted(-1, 0, 1, 0).intersected(grey.rect());
        const int ground = grey.constScanLine(0)[0];
        const int strongest = area.isEmpty() ? 0 : strongestContrastIn(grey, area, ground);
        const auto isInk = [&](int x, int y) { return 3 * std::abs(int(grey.constScanLine(y)[x]) - ground) > strongest; };
        int lowest = area.bottom();
        while (lowest >= area.top() && strongest > TextPiece::kInkContrast) {
            int x = area.left();
            while (x <= area.right() && !isInk(x, lowest))
                ++x;
            if (x <= area.right())
                break;
            --lowest;
        }
        int first = 0, last = -1;
        for (int x = area.left(), from = -1; x <= area.right() + 1 && lowest >= area.top() && strongest > TextPiece::kInkContrast; ++x) {
            // The row above counts only over the stroke's own columns (a stroke drawn between
            // two rows): where the foot of the letter beside it stands on it, nothing is below.
            const bool inked = x <= area.right()
                && (isInk(x, lowest)
                    || (lowest > area.top() && isInk(x, lowest - 1) && ((x > area.left() && isInk(x - 1, lowest)) || (x < area.right() && isInk(x + 1, lowest)))));
            if (inked && from < 0)
                from = x;
            if (!inked && from >= 0) {
                if (x - from > last - first + 1) {
                    first = from;
                    last = x - 1;
                }
                from = -1;
            }
        }
        if (first <= last) {
            const double cells = (last - first + 1) * scale / pitch;
            const double whole = std::round(cells);
            if (whole > double(count) && std::abs(cells - whole) <= kMaxCellFraction)
                glyphs[i].text = QString(qsizetype(whole) - qsizetype(count) + 1, QLatin1Char('_'));
        }
        i = end;
    }
}

void LetterRules::capitalGsFromShapes(WordGlyphs& glyphs, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch)
{
    if (!isOn(Rule::capitalGs))
        return;
    const ChangeWatch watch(Rule::capitalGs, glyphs);
    QString word;
    std::vector<qsizetype> starts;
    for (const Glyph& g : glyphs) {
        starts.push_back(word.size());
        word += g.text;
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        Glyph& g = glyphs[i];
        // The line's pitch is told only where it decides.
        if (g.text == QLatin1String("6") && !g.box.isEmpty() && mayBeCapitalG(word, starts[i], true) && inFixedPitch()
            && !enclosesGroundOrCannotTell(grey, unscaled(g.box, scale), kMinCounterGlyphHeight)) {
            g.text = QStringLiteral("G");
            word[starts[i]] = QLatin1Char('G');
        }
    }
}

void LetterRules::joinUnderscoredWords(std::vector<TextRecognizer::Line>& words, std::vector<float>& confidences, const QImage& image, int inkTop,
                                       int inkHeight, int ground)
{
    if (!isOn(Rule::underscoresParted))
        return;
    const ChangeWatch watch(Rule::underscoresParted, words);
    const int inkBottom = std::min(inkTop + inkHeight, image.height());
    auto isInk = [&](int x, int y) { return std::abs(int(image.constScanLine(y)[x]) - ground) > TextPiece::kInkContrast; };
    auto hasInk = [&](int x, int fromY, int toY) {
        for (int y = fromY; y < toY; ++y) {
            if (isInk(x, y))
                return true;
        }
        return false;
    };
    // The baseline is where most columns of ink end.
    std::vector<int> columnsEndingAt(size_t(image.height()), 0);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = inkBottom - 1; y >= inkTop; --y) {
            if (isInk(x, y)) {
                ++columnsEndingAt[size_t(y)];
                break;
            }
        }
    }
    const int baseline = int(std::max_element(columnsEndingAt.rbegin(), columnsEndingAt.rend()).base() - columnsEndingAt.begin()) - 1;
    const int strokeTop = baseline + 2;
    if (strokeTop >= inkBottom)
        return;
    // Only between words that keep a fixed pitch: the descenders and swashes of proportional
    // fonts reach under the blank between words as often as an underscore the engine took for
    // a space does. In such a word its glyphs' ink stands apart, a cell (its width over its
    // letters) from the next; the row's gaps may have been widened, so each word tells its own.
    auto keepsAPitch = [&](const TextRecognizer::Line& word) {
        constexpr int kMinPairs = 2;
        const QRect box = word.boundingBox->toAlignedRect() & image.rect();
        const double pitch = box.width() / double(std::max<qsizetype>(1, word.text.size()));
        if (box.isEmpty() || word.text.size() < 3 || pitch < 3)
            return false;
        std::vector<double> centres;
        int runFrom = -1, runs = 0;
        for (int x = box.left(); x <= box.right() + 1; ++x) {
            const bool inked = x <= box.right() && hasInk(x, inkTop, strokeTop);
            if (inked && runFrom < 0)
                runFrom = x;
            if (!inked && runFrom >= 0) {
                // Glyphs that touch fill a cell each.
                const int cells = std::max(1, int(std::lround((x - runFrom) / pitch)));
                const double cellWidth = (x - runFrom) / double(cells);
                for (int c = 0; c < cells; ++c)
                    centres.push_back(runFrom + (c + 0.5) * cellWidth);
                ++runs;
                runFrom = -1;
            }
        }
        int pairs = 0, oneCellApart = 0;
        for (size_t c = 1; c < centres.size(); ++c) {
            const double cells = (centres[c] - centres[c - 1]) / pitch;
            if (cells < kMinNeighbourCells)
                continue;
            ++pairs;
            oneCellApart += std::abs(cells - 1.0) <= kMaxNeighbourOffCell ? 1 : 0;
        }
        // A script font joins its letters: most glyphs of a fixed pitch stand apart.
        return pairs >= kMinPairs && oneCellApart * 5 >= pairs * 4 && 2 * runs >= int(word.text.size());
    };
    size_t w = 0;
    while (w + 1 < words.size()) {
        TextRecognizer::Line& left = words[w];
        TextRecognizer::Line& right = words[w + 1];
        if (!left.boundingBox || !right.boundingBox) {
            ++w;
            continue;
        }
        const int from = std::clamp(int(left.boundingBox->center().x()), 0, image.width() - 1);
        const int to = std::clamp(int(right.boundingBox->center().x()), 0, image.width() - 1);
        // Boxes in reverse order (right-to-left text) or lying on each other have no blank between them.
        if (to - from < 2) {
            ++w;
            continue;
        }
        const int middle = std::clamp(qRound((left.boundingBox->right() + right.boundingBox->left()) / 2), from, to);
        bool joins = !hasInk(middle, inkTop, strokeTop);
        if (joins) {
            int blankFrom = middle, blankTo = middle;
            while (blankFrom > from && !hasInk(blankFrom - 1, inkTop, strokeTop))
                --blankFrom;
            while (blankTo < to && !hasInk(blankTo + 1, inkTop, strokeTop))
                ++blankTo;
            // The longest run of columns with ink below the baseline inside the blank.
            int strokeWidth = 0;
            int strokeEnd = blankFrom;
            for (int x = blankFrom, run = 0; x <= blankTo; ++x) {
                run = hasInk(x, strokeTop, inkBottom) ? run + 1 : 0;
                if (run > strokeWidth) {
                    strokeWidth = run;
                    strokeEnd = x;
                }
            }
            const int blankWidth = blankTo - blankFrom + 1;
            joins = blankWidth >= 2 && strokeWidth * 4 >= blankWidth * 3;
            // An underscore fills its cell, from the glyph before it to the one after; a stroke
            // that leaves a space's width empty at either end is a name's own underscores
            // ("a __b__") the engine left out, standing a space from the word beside it.
            const int emptyBefore = strokeEnd - strokeWidth + 1 - blankFrom, emptyAfter = blankTo - strokeEnd;
            joins = joins && std::max(emptyBefore, emptyAfter) <= std::max(1, inkHeight / 8);
            // An underscore is a flat bar; a descender's swash or tail curls through rows.
            int strokeRowFirst = INT_MAX, strokeRowLast = INT_MIN;
            for (int x = strokeEnd - strokeWidth + 1; joins && x <= strokeEnd; ++x) {
                for (int y = strokeTop; y < inkBottom; ++y) {
                    if (isInk(x, y)) {
                        strokeRowFirst = std::min(strokeRowFirst, y);
                        strokeRowLast = std::max(strokeRowLast, y);
                    }
                }
            }
            joins = joins && strokeRowLast - strokeRowFirst + 1 <= std::max(2, inkHeight / 6);
            if (joins) {
                // A link's underline runs on under the words on either side; an underscore ends
                // where its cell does, a descender beside it reaching on a little at most.
                int underFrom = strokeEnd - strokeWidth + 1, underTo = strokeEnd;
                while (underFrom > 0 && hasInk(underFrom - 1, strokeTop, inkBottom))
                    --underFrom;
                while (underTo + 1 < image.width() && hasInk(underTo + 1, strokeTop, inkBottom))
                    ++underTo;
                const int reach = std::max(2, inkHeight / 2);
                joins = blankFrom - underFrom <= reach && underTo - blankTo <= reach;
            }
        }
        if (!joins) {
            ++w;
            continue;
        }
        if (!keepsAPitch(left) || !keepsAPitch(right)) {
            ++w;
            continue;
        }
        // An underscore read at the end of the word before or the start of the word after is
        // the stroke in the blank, its glyph reaching into it: a name beside another ("_a _b").
        if (left.text.endsWith(QLatin1Char('_')) || right.text.startsWith(QLatin1Char('_'))) {
            ++w;
            continue;
        }
        left.text += QStringLiteral("_") + right.text;
        left.boundingBox = left.boundingBox->united(*right.boundingBox);
        confidences[w] = std::min(confidences[w], confidences[w + 1]);
        words.erase(words.begin() + qsizetype(w + 1));
        confidences.erase(confidences.begin() + qsizetype(w + 1));
    }
}

bool LetterRules::isHexNumberButForLetters(QStringView word)
{
    if (word.size() < kMinHexWordLength)
        return false;
    int digits = 0;
    int mistaken = 0;
    int letterRun = 0;
    int longestLetterRun = 0;
    qsizetype firstDigit = -1;
    qsizetype lastLetter = -1;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word[i];
        if (isAsciiDigit(c)) {
            ++digits;
            letterRun = 0;
            firstDigit = firstDigit < 0 ? i : firstDigit;
            continue;
        }
        if (!isMistakenDigit(c) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
        mistaken += isMistakenDigit(c) ? 1 : 0;
        longestLetterRun = std::max(longestLetterRun, ++letterRun);
        lastLetter = i;
    }
    // Some digits read as such: not a word of letters ("called", "Odd"). A run of letters as
    // long as a word reads as one, and a name with a number after it ("called12", "label12")
    // is an identifier: a hash's digits and letters come mixed.
    return mistaken > 0 && digits >= kMinHexWordDigits && longestLetterRun < kMinWordLetterRun && lastLetter > firstDigit;
}

bool LetterRules::isHexLiteralButForItsZero(QStringView word)
{
    if (word.size() < kMinHexLiteralDigits + 2 || !(word.startsWith(QLatin1String("Ox")) || word.startsWith(QLatin1String("0x"))))
        return false;
    return std::all_of(word.begin() + 2, word.end(), [](QChar c) {
        return isAsciiDigit(c) || isMistakenDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

QString LetterRules::withHexDigits(const QString& text)
{
    if (!isOn(Rule::hexDigits))
        return text;
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        // Brackets and punctuation round a number are not part of it ("(Oxff00);").
        qsizetype from = 0, to = word.size();
        while (from < to && QLatin1String("([{").contains(word[from]))
            ++from;
        while (to > from && QLatin1String(",.;:)]}").contains(word[to - 1]))
            --to;
        const QStringView number = QStringView(word).sliced(from, to - from);
        const bool isLiteral = isHexLiteralButForItsZero(number);
        if (!isLiteral && !isHexNumberButForLetters(number))
            continue;
        for (qsizetype i = from + (isLiteral ? 2 : 0); i < to; ++i) {
            if (isMistakenDigit(word[i]))
                word[i] = word[i] == QLatin1Char('l') ? QLatin1Char('1') : QLatin1Char('0');
        }
        if (isLiteral)
            word[from] = QLatin1Char('0');
    }
    QString mended = words.join(QLatin1Char(' '));
    if (t_measuring && mended != text)
        noteChangeBy(Rule::hexDigits);
    return mended;
}

namespace {
// A fixed pitch as the pixels prove it (see withoutSpaceBefore): the line's rows, its ground and
// strongest contrast, its runs of columns with ink, its words with ink and their pitch.
struct InkRun {
    int first;
    int last;
    int width() const { return last - first + 1; }
    double centre() const { return (first + last + 1) / 2.0; }
};
struct LinePitch {
    std::vector<size_t> kept;
    QRect line;
    int ground = 0;
    int strongest = 0;
    int usualBottom = 0;
    std::vector<InkRun> inkRuns;
    double pitch = 0;
    // Per kept word but the first, how many cells apart the glyphs across the blank before it
    // lie (see cellsAcross).
    std::vector<std::optional<double>> across;
};

// How many cells apart the glyphs on either side of the blank between the words boxed `a` and
// `b` lie, in the line `proof` tells the pitch of: the last glyph before the blank and the first
// after it, the widest blank within half a cell of the gap between the words' boxes (which may
// cut into a glyph or fall short of one) and between their middles. A run wider than a cell is
// glyphs that touch, the one at its end in the cell at its end. None where a stroke below the
// line's foot lies there.
std::optional<double> cellsAcross(const LinePitch& proof, const QImage& image, const QRect& a, const QRect& b)
{
    const QRect& line = proof.line;
    const int ground = proof.ground, strongest = proof.strongest, usualBottom = proof.usualBottom;
    const std::vector<InkRun>& inkRuns = proof.inkRuns;
    const double pitch = proof.pitch;
    const double from = a.right() + 1 - pitch / 2, to = b.left() - 1 + pitch / 2;
    const double middleA = (a.left() + a.right() + 1) / 2.0, middleB = (b.left() + b.right() + 1) / 2.0;
    size_t after = 0;
    int widest = 0;
    for (size_t r = 1; r < inkRuns.size(); ++r) {
        const int blankFirst = inkRuns[r - 1].last + 1, blankLast = inkRuns[r].first - 1;
        if (blankLast >= from && blankFirst <= to && blankFirst >= middleA && blankLast <= middleB
            && blankLast - blankFirst + 1 > widest) {
            widest = blankLast - blankFirst + 1;
            after = r;
        }
    }
    // A stroke wholly below the foot of the line's words is an underscore the engine took
    // for a space, which is mended where underscores are.
    auto isBelowTheLine = [&](const InkRun& r) {
        for (int y = line.top(); y <= std::min(usualBottom, line.bottom()); ++y) {
            const uchar* values = image.constScanLine(y);
            for (int x = r.first; x <= r.last; ++x) {
                if (4 * std::abs(int(values[x]) - ground) > strongest)
                    return false;
            }
        }
        return true;
    };
    if (after == 0 || isBelowTheLine(inkRuns[after - 1]) || isBelowTheLine(inkRuns[after]))
        return std::nullopt;
    // Nor below the blank itself, under the rows of the words' boxes.
    const int belowTo = std::min(image.height() - 1, line.bottom() + line.height() / 2);
    for (int y = std::min(usualBottom, line.bottom()) + 1; y <= belowTo; ++y) {
        const uchar* values = image.constScanLine(y);
        for (int x = inkRuns[after - 1].last + 1; x < inkRuns[after].first; ++x) {
            if (4 * std::abs(int(values[x]) - ground) > strongest)
                return std::nullopt;
        }
    }
    auto cellsIn = [&](const InkRun& r) { return std::max(1.0, std::round(r.width() / pitch)); };
    const InkRun& lastA = inkRuns[after - 1];
    const InkRun& firstB = inkRuns[after];
    const double before = lastA.centre() + (cellsIn(lastA) - 1) * pitch / 2;
    const double next = firstB.centre() - (cellsIn(firstB) - 1) * pitch / 2;
    return (next - before) / pitch;
}

std::optional<LinePitch> linePitchOf(const QStringList& words, const std::vector<QRect>& boxes, const QImage& image)
{
    LinePitch proof;
    std::vector<size_t>& kept = proof.kept;
    // The words with ink, left to right; boxes out of order (right-to-left text) tell nothing.
    // A word whose box begins inside the one before (the engine drew that box over it) is
    // passed over: no blank between the two tells anything.
    std::vector<int> heights, bottoms;
    qsizetype letters = 0;
    for (size_t i = 0; i < size_t(words.size()) && i < boxes.size(); ++i) {
        if (words[qsizetype(i)].isEmpty() || boxes[i].isEmpty())
            continue;
        if (!kept.empty() && boxes[i].left() <= boxes[kept.back()].left())
            return std::nullopt;
        if (!kept.empty() && boxes[i].left() <= boxes[kept.back()].right())
            continue;
        kept.push_back(i);
        heights.push_back(boxes[i].height());
        bottoms.push_back(boxes[i].bottom());
        // An underscore fills its cell and touches its neighbours in any font: not a glyph
        // that stands apart.
        letters += words[qsizetype(i)].size() - words[qsizetype(i)].count(QLatin1Char('_'));
    }
    if (kept.size() < 2)
        return std::nullopt;
    // The line's rows: those of its words' boxes, but for a box far taller than most, which
    // takes in glyphs of the lines above and below, in the blanks between this line's words.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int usualHeight = heights[heights.size() / 2];
    std::nth_element(bottoms.begin(), bottoms.begin() + bottoms.size() / 2, bottoms.end());
    proof.usualBottom = bottoms[bottoms.size() / 2];
    int top = INT_MAX, bottom = INT_MIN;
    for (const size_t i : kept) {
        if (2 * boxes[i].height() <= 3 * usualHeight) {
            top = std::min(top, boxes[i].top());
            bottom = std::max(bottom, boxes[i].bottom());
        }
    }
    proof.line = QRect(QPoint(boxes[kept.front()].left(), top), QPoint(boxes[kept.back()].right(), bottom)) & image.rect();
    const QRect& line = proof.line;
    if (line.isEmpty())
        return std::nullopt;
    const int ground = proof.ground = image.constScanLine(0)[0];
    const int strongest = proof.strongest = strongestContrastIn(image, line, ground);
    if (strongest <= TextPiece::kInkContrast)
        return std::nullopt;
    // Runs of columns with ink: at a quarter of the strongest contrast the thin strokes of an
    // enlarged glyph hold it together, and in a fixed pitch each glyph stands apart.
    std::vector<bool> isInk(size_t(line.width()), false);
    for (int y = line.top(); y <= line.bottom(); ++y) {
        const uchar* values = image.constScanLine(y) + line.left();
        for (int x = 0; x < line.width(); ++x)
            isInk[size_t(x)] = isInk[size_t(x)] || 4 * std::abs(int(values[x]) - ground) > strongest;
    }
    std::vector<InkRun>& inkRuns = proof.inkRuns;
    for (int x = 0; x < line.width(); ++x) {
        if (!isInk[size_t(x)])
            continue;
        if (!inkRuns.empty() && inkRuns.back().last == line.left() + x - 1)
            inkRuns.back().last = line.left() + x;
        else
            inkRuns.push_back({line.left() + x, line.left() + x});
    }
    // A word of n letters fills n cells with its ink, less the blank at its ends, which is
    // less than a cell: the pitch lies between its width over n and over n less most of a cell.
    // Nearly every word must agree: a ligature ("fl" in one cell), a glyph the engine dropped or
    // a box it drew short of the ink puts one out now and then.
    std::vector<std::pair<double, int>> bounds;
    for (const size_t i : kept) {
        const double count = double(words[qsizetype(i)].size());
        bounds.emplace_back((boxes[i].width() - 2.0) / count, 1);
        if (count >= 2)
            bounds.emplace_back((boxes[i].width() + 2.0) / (count - kMaxCellBlank), -1);
    }
    // At an equal pitch a word's range opens before another's closes: the ranges are closed.
    std::sort(bounds.begin(), bounds.end(),
              [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second > b.second); });
    const int agreeing = int(kept.size() - kept.size() / kMaxPitchOutliersPer);
    double minPitch = -1, maxPitch = -1;
    int fitting = 0;
    for (const auto& [bound, change] : bounds) {
        fitting += change;
        if (change > 0 && fitting >= agreeing && minPitch < 0)
            minPitch = bound;
        else if (change < 0 && fitting + 1 >= agreeing)
            maxPitch = bound;
    }
    if (fitting >= agreeing)
        maxPitch = 1e9;
    maxPitch = std::min(maxPitch, 1.5 * minPitch);
    // The pitch and phase that put the most glyphs (runs no wider than a cell) in the middle
    // of their cells.
    double pitch = 0;
    int glyphs = 0, onGrid = -1;
    auto offGrid = [](double x, double p, double at) { return std::abs(std::remainder(x / p - at, 1.0)); };
    for (double p = minPitch; p <= maxPitch; p += kPitchStep) {
        double sumX = 0, sumY = 0;
        int count = 0;
        for (const InkRun& r : inkRuns) {
            if (r.width() > p)
                continue;
            sumX += std::cos(2 * M_PI * r.centre() / p);
            sumY += std::sin(2 * M_PI * r.centre() / p);
            ++count;
        }
        const double at = std::atan2(sumY, sumX) / (2 * M_PI);
        const int centred = int(std::count_if(inkRuns.begin(), inkRuns.end(), [&](const InkRun& r) {
            return r.width() <= p && offGrid(r.centre(), p, at) <= kMaxOffGrid;
        }));
        if (centred > onGrid) {
            onGrid = centred;
            glyphs = count;
            pitch = p;
        }
    }
    const bool isFixedPitch = glyphs >= kMinPitchGlyphs && kMinGlyphsApartOf * glyphs >= kMinGlyphsApartPart * letters
        && onGrid * 10 >= glyphs * 9;
    if (!isFixedPitch)
        return std::nullopt;
    // Neighbouring glyphs inside words of letters stand one cell apart: a grid may fit the
    // glyphs of proportional text well enough at some pitch, but its letters lie a cell apart
    // only where they are as wide as each other.
    int pairs = 0, oneCellApart = 0, narrowPairs = 0, narrowOneCellApart = 0;
    for (const size_t i : kept) {
        const QString& word = words[qsizetype(i)];
        // A proportional font may draw the hexadecimal letters of a hash as wide as its digits.
        const auto isOtherThanHexLetter = [](QChar c) {
            return c.isLetter() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        };
        if (std::count_if(word.begin(), word.end(), isOtherThanHexLetter) < 2)
            continue;
        const QRect& box = boxes[i];
        for (size_t r = 1; r < inkRuns.size(); ++r) {
            const InkRun& a = inkRuns[r - 1];
            const InkRun& b = inkRuns[r];
            if (a.first < box.left() - 1 || b.last > box.right() + 1 || a.width() > pitch || b.width() > pitch)
                continue;
            const double cells = (b.centre() - a.centre()) / pitch;
            if (cells < kMinNeighbourCells)
                continue;
            ++pairs;
            if (std::abs(cells - 1.0) <= kMaxNeighbourOffCell)
                ++oneCellApart;
            if (std::min(a.width(), b.width()) <= kMaxNarrowGlyphCells * pitch) {
                ++narrowPairs;
                narrowOneCellApart += std::abs(cells - 1.0) <= kMaxNarrowOffCell;
            }
        }
    }
    if (pairs < kMinNeighbourPairs || oneCellApart * 5 < pairs * 4)
        return std::nullopt;
    proof.pitch = pitch;
    // A space in a fixed pitch is a whole empty cell: the glyphs on either side of one lie two
    // cells apart. A proportional font's space is a third of a letter or so, and a line of
    // letters of much one width (as most small letters of a serif are) may fit a grid inside its
    // words, but across its spaces the grid breaks: glyphs about a cell and a half apart. A line
    // with no space but beside a bracket or a quote, which lean in their cells, tells its pitch
    // by its narrow glyphs instead, or by a wider blank a whole number of cells across, as a
    // terminal's columns are; an editor's margin or a page's columns, set in pixels, tell nothing.
    proof.across.assign(kept.size(), std::nullopt);
    int oneSpaceApart = 0;
    for (size_t k = 1; k < kept.size(); ++k) {
        proof.across[k] = cellsAcross(proof, image, boxes[kept[k - 1]], boxes[kept[k]]);
        if (!proof.across[k])
            continue;
        // A bracket or a quote leans in its cell: the blank beside one tells nothing.
        const QString& before = words[qsizetype(kept[k - 1])];
        const QString& after = words[qsizetype(kept[k])];
        static const QString kLeaning = QStringLiteral("()[]{}'\"`*\u2018\u2019\u201c\u201d");
        if (kLeaning.contains(before.back()) || kLeaning.contains(after.front()))
            continue;
        const double cells = *proof.across[k];
        if (cells > kMaxNextCellBesideBracket && cells < 2 - kMaxSpaceOffCell)
            return std::nullopt;
        oneSpaceApart += std::abs(cells - 2) <= kMaxSpaceOffCell
            || (cells > 2 && std::abs(cells - std::round(cells)) <= kMaxColumnOffCell);
    }
    if (oneSpaceApart == 0 && (narrowPairs < kMinNarrowPairs || narrowOneCellApart * 5 < narrowPairs * 4))
        return std::nullopt;
    return proof;
}

// Spaces in a fixed pitch (see withoutSpaceBefore), in the line `proof` tells the pitch of.
std::vector<bool> withoutSpaceIn(const QStringList& words, const std::optional<LinePitch>& proof)
{
    std::vector<bool> joins(size_t(words.size()), false);
    if (!LetterRules::isOn(LetterRules::Rule::fixedPitchSpaces) || !proof)
        return joins;
    const std::vector<size_t>& kept = proof->kept;
    const std::vector<std::optional<double>>& across = proof->across;
    for (size_t k = 1; k < kept.size(); ++k) {
        // The rules may have left a word without text since the pitch was told.
        if (words[qsizetype(kept[k - 1])].isEmpty() || words[qsizetype(kept[k])].isEmpty())
            continue;
        const bool besideBracket = QLatin1String(")]}").contains(words[qsizetype(kept[k - 1])].back())
            || QLatin1String("([{").contains(words[qsizetype(kept[k])].front());
        // The space the engine puts where none is stands before a bracket or between marks;
        // two words of letters or digits a cell apart are two words.
        const bool besideMark = !words[qsizetype(kept[k - 1])].back().isLetterOrNumber()
            || !words[qsizetype(kept[k])].front().isLetterOrNumber();
        joins[kept[k]] = besideMark && across[k] && *across[k] >= kMinNextCell
            && *across[k] <= (besideBracket ? kMaxNextCellBesideBracket : kMaxNextCell);
        if (joins[kept[k]])
            noteChangeBy(LetterRules::Rule::fixedPitchSpaces);
    }
    return joins;
}
}

bool LetterRules::keepsAFixedPitch(const QStringList& words, const std::vector<QRect>& boxes, const QImage& image)
{
    return linePitchOf(words, boxes, image).has_value();
}

std::vector<bool> LetterRules::withoutSpaceBefore(const QStringList& words, const std::vector<QRect>& boxes, const QImage& image)
{
    if (!isOn(Rule::fixedPitchSpaces))
        return std::vector<bool>(size_t(words.size()), false);
    return withoutSpaceIn(words, linePitchOf(words, boxes, image));
}

LetterRules::MendedLine LetterRules::mendedLine(std::vector<WordGlyphs>& words, const std::vector<QRect>& wordBoxes, const QImage& input,
                                                const QImage& grey, double scale, bool onFill, const QImage& spacingImage)
{
    // The pitch is told once, from the words as first read, for every rule that needs it.
    QStringList firstRead;
    for (const WordGlyphs& word : words)
        firstRead << textOf(word).trimmed();
    std::optional<std::optional<LinePitch>> proof;
    const auto pitch = [&]() -> const std::optional<LinePitch>& {
        if (!proof)
            proof = linePitchOf(firstRead, wordBoxes, spacingImage);
        return *proof;
    };
    MendedLine line;
    line.words = mendedWords(words, input, grey, scale, onFill, [&] { return pitch().has_value(); });
    line.withoutSpaceBefore = isOn(Rule::fixedPitchSpaces) ? withoutSpaceIn(line.words, pitch())
                                                           : std::vector<bool>(size_t(line.words.size()), false);
    return line;
}

QString LetterRules::MendedLine::text() const
{
    QString text;
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (!words[w].isEmpty())
            text += (text.isEmpty() || withoutSpaceBefore[size_t(w)] ? QString() : QStringLiteral(" ")) + words[w];
    }
    return withHexDigits(text);
}

