#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// One run of text inside a screen region: rows of ink with blank rows above and below, set
// apart by a wide blank gap from text beside it (a label and its value, a tab and the next,
// a sender and the time). Layout analysis never merges it with its neighbours (a piece that is
// one line is read as one line, with the other such pieces of its band), and its image depends
// on its own pixels alone, so that the same text at another place is the same piece.
struct TextPiece {
    // Where the piece's ink lies in the region image.
    QRect bounds;
    // The ink bounds of the region image inside a margin of the region's background.
    QImage image;

    // Pieces of a grey, dark-on-light region image (as ScreenRegion makes them), top to
    // bottom, then left to right.
    static std::vector<TextPiece> cut(const QImage& regionImage);

    // For each of `pieces` (as cut gives them), the column of running text it is a line of,
    // numbered from 0, or -1: lines stacked close under each other, their left edges aligned,
    // at least two of them long (an article, a column of headlines beside it). The cells of a
    // table are short; a table's rows are read across its columns, a text column's lines down.
    static std::vector<int> textColumns(const std::vector<TextPiece>& pieces);

    // False for ink that no reading could turn into text: only long horizontal strokes (a
    // rule, a bar, the edge of a panel) or the outline of an empty box (a check box). The
    // engine would spend on them as much as on a line of text and answer with stray letters.
    bool mayBeText = true;
    // Ink over most of the piece: a fill too small to be cut again (a badge, a chip), its text
    // lighter than its ground.
    bool isMostlyInk = false;
    // Cut again inside a fill no higher than a line (a button, a badge, the initials on an
    // avatar): small bold text, often capitals alone, which at its own size is read with the
    // wrong case or as other letters.
    bool isOnFill = false;
    // Pieces cut from one band of rows of a region (the columns of a table row, a label and
    // its value) share it; those cut again inside a fill have bands of their own.
    int band = 0;

    // Grey-value distance from the background that counts as ink (above JPEG noise at full quality).
    static constexpr int kInkContrast = 24;
    // Background around the ink, in pixels; the engine reads text touching the border badly.
    static constexpr int kMargin = 8;
    // Ink at most this high is one line of UI text up to 16 px (two lines of the smallest
    // text are higher); ink up to the second height may still be one line of larger text.
    static constexpr int kMaxSingleLineHeight = 20;
    static constexpr int kMaxLineHeight = 30;
};
