// Cutting a region into pieces of text, on region images drawn here.

#include "platform/linux/TextPiece.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {
QImage region(const std::function<void(QPainter&)>& draw, QSize size = QSize(400, 160))
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(255u);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::black);
    draw(p);
    return image;
}

// A terminal's usual font at its usual size.
QFont smallMonospace()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(11);
    return font;
}

QFont monospace(const char* family, int pixelSize)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    return font;
}

TEST(TextPieceTest, PiecesFollowTheLayout)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&)> draw;
        int pieces;
    };
    const Case cases[] = {
        {"words of a sentence stay together", [](QPainter& p) { p.drawText(QPoint(10, 40), "git commit -m fix"); }, 1},
        {"a label and its value far apart",
         [](QPainter& p) {
             p.drawText(QPoint(10, 40), "Sound");
             p.drawText(QPoint(300, 40), "On");
         },
         2},
        {"tabs side by side",
         [](QPainter& p) {
             p.drawText(QPoint(10, 40), "Overview");
             p.drawText(QPoint(130, 40), "Details");
             p.drawText(QPoint(250, 40), "Files");
         },
         3},
        {"lines so close that no row between them is blank",
         [](QPainter& p) {
             for (int i = 0; i < 5; ++i)
                 p.drawText(QPoint(10, 30 + 15 * i), "user@host:~$ ls | grep (x)");
         },
         5},
        // Its top and bottom edges are long enough to separate regions; the sides are left.
        {"a bordered button",
         [](QPainter& p) {
             p.drawLine(100, 30, 100, 58);
             p.drawLine(190, 30, 190, 58);
             p.drawText(QPoint(120, 50), "Cancel");
         },
         1},
        // Read with the name, the circle garbles both; on its own it is cut again on its fill.
        {"initials on a filled circle before a name",
         [](QPainter& p) {
             p.setRenderHint(QPainter::Antialiasing);
             p.setBrush(Qt::black);
             p.drawEllipse(QRect(10, 20, 30, 30));
             p.setPen(Qt::white);
             p.drawText(QRect(10, 20, 30, 30), Qt::AlignCenter, "AM");
             p.setPen(Qt::black);
             p.drawText(QPoint(52, 40), "Alice Martin");
         },
         2},
        // The badge makes the band twice as high as the text; the gap between the dates is
        // wide for the text but narrow for the band.
        {"columns of a table row beside a taller badge",
         [](QPainter& p) {
             p.drawText(QPoint(10, 40), "02 Mar");
             p.drawText(QPoint(92, 40), "16 Mar");
             p.fillRect(QRect(250, 22, 60, 26), Qt::black);
             p.setPen(Qt::white);
             p.drawText(QRect(250, 22, 60, 26), Qt::AlignCenter, "Paid");
         },
         3},
        {"a selected tab with the bar under it",
         [](QPainter& p) {
             p.drawText(QPoint(10, 40), "Overview");
             p.fillRect(QRect(5, 48, 90, 3), Qt::black);
         },
         1},
    };
    for (const Case& c : cases) {
        const std::vector<TextPiece> pieces = TextPiece::cut(region(c.draw));
        EXPECT_EQ(int(pieces.size()), c.pieces) << c.name;
        for (const TextPiece& piece : pieces) {
            EXPECT_EQ(piece.image.size(), piece.bounds.size() + QSize(2, 2) * TextPiece::kMargin) << c.name;
            EXPECT_LT(piece.bounds.height(), 20) << c.name << ": one line each, no border";
        }
    }
}

TEST(TextPieceTest, WhatCannotBeTextIsToldApart)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&)> draw;
        bool mayBeText;
        bool isMostlyInk;
    };
    const Case cases[] = {
        {"a word", [](QPainter& p) { p.drawText(QPoint(10, 40), "Network"); }, true, false},
        {"an underlined word",
         [](QPainter& p) {
             p.drawText(QPoint(10, 40), "Privacy and security");
             p.drawLine(10, 44, 180, 44);
         },
         true, false},
        {"an empty check box", [](QPainter& p) { p.drawRect(QRect(100, 30, 14, 14)); }, false, false},
        {"a ticked check box",
         [](QPainter& p) {
             p.drawRect(QRect(100, 30, 14, 14));
             p.drawLine(103, 37, 106, 41);
             p.drawLine(106, 41, 111, 33);
         },
         true, false},
        {"a bar along a panel's edge", [](QPainter& p) { p.fillRect(QRect(5, 60, 390, 7), Qt::black); }, false, true},
        {"a bar with a notch near its end",
         [](QPainter& p) {
             p.fillRect(QRect(5, 60, 380, 7), Qt::black);
             p.fillRect(QRect(386, 60, 4, 7), Qt::black);
         },
         false, true},
        // Small dense text covers half its bounds with its antialiased edges, yet has no
        // inside as a fill has: read as a badge, away from its row, "12G" came back as "126".
        {"a lone small monospaced capital",
         [](QPainter& p) {
             p.setFont(smallMonospace());
             p.drawText(QPoint(100, 40), "S");
         },
         true, false},
        {"a short small monospaced column",
         [](QPainter& p) {
             p.setFont(smallMonospace());
             p.drawText(QPoint(100, 40), "12G");
         },
         true, false},
        {"light digits on a small dark badge",
         [](QPainter& p) {
             p.fillRect(QRect(100, 30, 24, 15), Qt::black);
             p.setPen(Qt::white);
             p.drawText(QPoint(104, 43), "12");
         },
         true, true},
    };
    for (const Case& c : cases) {
        const std::vector<TextPiece> pieces = TextPiece::cut(region(c.draw));
        ASSERT_EQ(pieces.size(), 1u) << c.name;
        EXPECT_EQ(pieces[0].mayBeText, c.mayBeText) << c.name;
        EXPECT_EQ(pieces[0].isMostlyInk, c.isMostlyInk) << c.name;
    }
}

TEST(TextPieceTest, FilledCaptionsAndLightInkComeDarkOnLight)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&)> draw;
        int captionWidth;   // the least width of the piece
        bool isOnFill;      // cut inside a fill no higher than a line
    };
    const Case cases[] = {
        {"white on a filled button (its ground between the letters is no rule)",
         [](QPainter& p) {
             p.fillRect(QRect(100, 30, 110, 30), Qt::black);
             p.setPen(Qt::white);
             p.drawText(QRect(100, 30, 110, 30), Qt::AlignCenter, "Compose");
         },
         50, true},
        {"white on a dark pane higher than a line",
         [](QPainter& p) {
             p.fillRect(QRect(100, 20, 250, 120), Qt::black);
             p.setPen(Qt::white);
             p.drawText(QPoint(120, 80), "Terminal");
         },
         50, false},
        {"white on a light grey ground",
         [](QPainter& p) {
             p.fillRect(QRect(0, 0, 400, 160), QColor(200, 200, 200));
             p.setPen(Qt::white);
             p.drawText(QPoint(100, 50), "Terminal");
         },
         50, false},
    };
    for (const Case& c : cases) {
        const std::vector<TextPiece> pieces = TextPiece::cut(region(c.draw));
        ASSERT_EQ(pieces.size(), 1u) << c.name;
        const QImage& image = pieces[0].image;
        EXPECT_GE(pieces[0].bounds.width(), c.captionWidth) << c.name;
        EXPECT_LT(pieces[0].bounds.height(), 20) << c.name << ": the caption, not the fill";
        EXPECT_EQ(pieces[0].isOnFill, c.isOnFill) << c.name;
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, int(image.constScanLine(y)[x]));
        }
        EXPECT_LT(darkest, 80) << c.name << ": the letters are dark";
        EXPECT_GT(int(image.constScanLine(0)[0]), 180) << c.name << ": the ground is light";
    }
}

// What is read together as one line: the pieces of one band, not those cut again on a fill.
TEST(TextPieceTest, PiecesOfOneRowShareTheirBand)
{
    const std::vector<TextPiece> pieces = TextPiece::cut(region([](QPainter& p) {
        p.drawText(QPoint(10, 40), "Sound");
        p.drawText(QPoint(300, 40), "On");
        p.fillRect(QRect(150, 24, 60, 26), Qt::black);
        p.setPen(Qt::white);
        p.drawText(QRect(150, 24, 60, 26), Qt::AlignCenter, "New");
        p.setPen(Qt::black);
        p.drawText(QPoint(10, 100), "Display");
    }));
    ASSERT_EQ(pieces.size(), 4u);
    std::vector<const TextPiece*> byLeft;
    for (const TextPiece& piece : pieces)
        byLeft.push_back(&piece);
    std::sort(byLeft.begin(), byLeft.end(), [](const TextPiece* a, const TextPiece* b) {
        return std::pair(a->bounds.top() > 60, a->bounds.left()) < std::pair(b->bounds.top() > 60, b->bounds.left());
    });
    const TextPiece& sound = *byLeft[0];
    const TextPiece& caption = *byLeft[1];
    const TextPiece& on = *byLeft[2];
    const TextPiece& display = *byLeft[3];
    EXPECT_TRUE(caption.isOnFill);
    EXPECT_EQ(sound.band, on.band);
    EXPECT_NE(caption.band, sound.band);
    EXPECT_NE(display.band, sound.band);
    EXPECT_NE(display.band, caption.band);
}

// A window manager's title: small bold white letters, with a dark shadow or none, on a
// gradient whose commonest grey lies above the letters' rows. The letters come out dark, their
// shadow and the ground all round them light: left light on a darker ground, the title was read
// as "eesti NEI!".
TEST(TextPieceTest, LightTitleOnAGradientComesDarkWithoutItsShadow)
{
    struct Case {
        const char* name;
        QColor shadow;   // invalid: none
    };
    const Case cases[] = {
        {"a soft shadow", QColor(118, 118, 118)},
        {"a black shadow", QColor(20, 20, 20)},
        {"no shadow", QColor()},
    };
    const QString title = QStringLiteral("Terminal - ColumnRuns.h");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    font.setBold(true);
    const QPoint at(100, 54);
    auto drawTitle = [&](QImage& image, QPoint origin, const QColor& colour) {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(origin, title);
    };
    // Where the letters and where their shadow alone cover a pixel.
    QImage letters(400, 160, QImage::Format_Grayscale8);
    letters.fill(0u);
    drawTitle(letters, at, Qt::white);
    QImage shadow(400, 160, QImage::Format_Grayscale8);
    shadow.fill(0u);
    drawTitle(shadow, at + QPoint(1, 1), Qt::white);

    for (const Case& c : cases) {
        const std::vector<TextPiece> pieces = TextPiece::cut(region([&](QPainter& p) {
            p.fillRect(QRect(0, 0, 400, 160), QColor(185, 185, 185));
            QLinearGradient gradient(QPointF(0, 40), QPointF(0, 60));
            gradient.setColorAt(0, QColor(182, 182, 182));
            gradient.setColorAt(1, QColor(163, 163, 163));
            p.fillRect(QRect(0, 40, 400, 20), gradient);
            p.setFont(font);
            if (c.shadow.isValid()) {
                p.setPen(c.shadow);
                p.drawText(at + QPoint(1, 1), title);
            }
            p.setPen(Qt::white);
            p.drawText(at, title);
        }));
        ASSERT_EQ(pieces.size(), 1u) << c.name;
        const TextPiece& piece = pieces[0];
        const QPoint toPiece = QPoint(TextPiece::kMargin, TextPiece::kMargin) - piece.bounds.topLeft();
        int64_t letterSum = 0, letterCount = 0, shadowSum = 0, shadowCount = 0;
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 400; ++x) {
                const QPoint p = QPoint(x, y) + toPiece;
                if (!piece.image.rect().contains(p))
                    continue;
                const int value = piece.image.constScanLine(p.y())[p.x()];
                if (letters.constScanLine(y)[x] > 200) {
                    letterSum += value;
                    ++letterCount;
                } else if (letters.constScanLine(y)[x] < 30 && shadow.constScanLine(y)[x] > 200) {
                    shadowSum += value;
                    ++shadowCount;
                }
            }
        }
        ASSERT_GT(letterCount, 100) << c.name;
        EXPECT_LT(letterSum / letterCount, 90) << c.name << ": the letters are dark";
        EXPECT_GT(shadowSum / std::max<int64_t>(1, shadowCount), 170) << c.name << ": their shadow is ground";
        int darkestMargin = 255;
        for (int y = 0; y < piece.image.height(); ++y) {
            for (const int x : {0, TextPiece::kMargin - 1, piece.image.width() - TextPiece::kMargin, piece.image.width() - 1})
                darkestMargin = std::min(darkestMargin, int(piece.image.constScanLine(y)[x]));
        }
        EXPECT_GT(darkestMargin, 200) << c.name << ": the ground beside the letters is light in every row";
    }
}

// The sides of a box too short to be rules (a segment of a segmented control, a small button)
// are left out of the text beside them; strokes of the text itself are kept.
TEST(TextPieceTest, ShortSidesOfABoxAreNotPartOfItsText)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&)> draw;
        int left;    // of the only piece
        int right;
    };
    const Case cases[] = {
        {"a segment's sides", [](QPainter& p) {
             p.setPen(QColor(200, 200, 200));
             p.drawLine(100, 24, 100, 44);
             p.drawLine(170, 24, 170, 44);
             p.setPen(Qt::black);
             p.drawText(QPoint(112, 40), "Small");
         }, 112, 153},
        {"a capital I before lower-case words", [](QPainter& p) { p.drawText(QPoint(100, 40), "I am"); }, 100, 133},
        {"a pipe before a word", [](QPainter& p) { p.drawText(QPoint(100, 40), "| grep"); }, 100, 149},
    };
    for (const Case& c : cases) {
        const std::vector<TextPiece> pieces = TextPiece::cut(region(c.draw));
        ASSERT_EQ(pieces.size(), 1u) << c.name;
        EXPECT_NEAR(pieces[0].bounds.left(), c.left, 3) << c.name;
        EXPECT_NEAR(pieces[0].bounds.right(), c.right, 3) << c.name;
    }
}

// Strokes between texts that reach above and below them (the sides of buttons side by side, the
// separator between a label and its field, between tabs, between the cells of a table's header)
// part the texts into pieces of their own and are in none of them; a pipe in a command is text.
TEST(TextPieceTest, SeparatorsBetweenTextsAreInNoPiece)
{
    struct Case {
        const char* name;
        QSize size;
        std::function<void(QPainter&)> draw;
        std::vector<int> strokeXs;
        int pieces;
    };
    auto sides = [](QPainter& p, std::initializer_list<int> xs, int top, int bottom) {
        p.setPen(QColor(170, 170, 170));
        for (const int x : xs)
            p.drawLine(x, top, x, bottom);
        p.setPen(Qt::black);
    };
    const Case cases[] = {
        {"two buttons side by side", {400, 160},
         [&](QPainter& p) {
             sides(p, {100, 160, 166, 240}, 30, 50);
             p.drawText(QPoint(112, 45), "Save");
             p.drawText(QPoint(176, 45), "Cancel");
         },
         {100, 160, 166, 240}, 2},
        // The shading along the foot of the button joins its side to its text.
        {"a button with a shaded foot", {400, 160},
         [&](QPainter& p) {
             sides(p, {100, 170}, 30, 50);
             p.setPen(QColor(200, 200, 200));
             p.drawLine(101, 49, 130, 49);
             p.setPen(Qt::black);
             p.drawText(QPoint(112, 44), "Save");
         },
         {100, 170}, 1},
        {"a label and the side of its field", {400, 160},
         [&](QPainter& p) {
             sides(p, {130}, 28, 48);
             p.drawText(QPoint(10, 42), "Currency:");
             p.drawText(QPoint(136, 42), "Swiss franc");
         },
         {130}, 2},
        {"tabs parted by strokes", {400, 160},
         [&](QPainter& p) {
             sides(p, {90, 170}, 28, 48);
             p.drawText(QPoint(10, 42), "General");
             p.drawText(QPoint(96, 42), "Accounts");
             p.drawText(QPoint(176, 42), "Sync");
         },
         {90, 170}, 3},
        // The header is a region of its own, its separators run from edge to edge and its
        // descenders come as low.
        {"the cells of a table's header", {300, 18},
         [&](QPainter& p) {
             sides(p, {0, 100, 200, 299}, 0, 17);
             p.drawText(QPoint(30, 13), "Date");
             p.drawText(QPoint(130, 13), "Payee");
         },
         {0, 100, 200, 299}, 2},
        {"a pipe between commands", {400, 160}, [](QPainter& p) { p.drawText(QPoint(10, 40), "ls -l | wc"); }, {}, 1},
        // A serif monospaced bar reaches a few pixels past the brackets of its line.
        {"a logical or in a serif monospaced font", {400, 160},
         [](QPainter& p) {
             p.setFont(monospace("Nimbus Mono PS", 13));
             p.drawText(QPoint(10, 40), "if (len < 20 || buf == NULL)");
         },
         {}, 1},
        {"a logical or in a sans monospaced font", {400, 160},
         [](QPainter& p) {
             p.setFont(monospace("Liberation Mono", 12));
             p.drawText(QPoint(10, 40), "a || b");
         },
         {}, 1},
        {"a logical or without brackets", {400, 160},
         [](QPainter& p) {
             p.setFont(monospace("Nimbus Mono PS", 13));
             p.drawText(QPoint(10, 40), "return a || b;");
         },
         {}, 1},
    };
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_Grayscale8);
        image.fill(255u);
        {
            QPainter p(&image);
            QFont font(QStringLiteral("DejaVu Sans Mono"));
            font.setPixelSize(14);
            p.setFont(font);
            p.setPen(Qt::black);
            c.draw(p);
        }
        const std::vector<TextPiece> pieces = TextPiece::cut(image);
        EXPECT_EQ(int(pieces.size()), c.pieces) << c.name;
        for (const TextPiece& piece : pieces) {
            for (const int x : c.strokeXs)
                EXPECT_FALSE(x >= piece.bounds.left() && x <= piece.bounds.right()) << c.name << ": the stroke at " << x;
        }
    }
}

// The dot inside a monospaced zero is painted over; the strokes inside other glyphs, which join
// their outline, are kept.
TEST(TextPieceTest, TheDotInsideAZeroIsLeftOut)
{
    struct Case {
        const char* glyph;
        bool isMiddleBlank;
    };
    for (const Case& c : {Case{"0", true}, Case{"8", false}, Case{"B", false}, Case{"@", false}, Case{"e", false}}) {
        for (const int pixelSize : {12, 14, 16}) {
            const std::vector<TextPiece> pieces = TextPiece::cut(region([&](QPainter& p) {
                QFont font = p.font();
                font.setPixelSize(pixelSize);
                p.setFont(font);
                p.drawText(QPoint(100, 60), QString::fromLatin1(c.glyph));
            }));
            ASSERT_EQ(pieces.size(), 1u) << c.glyph;
            const TextPiece& piece = pieces[0];
            const QPoint middle = QRect(QPoint(TextPiece::kMargin, TextPiece::kMargin), piece.bounds.size()).center();
            int darkest = 255;
            for (int y = middle.y() - 1; y <= middle.y() + 1; ++y) {
                for (int x = middle.x() - 1; x <= middle.x() + 1; ++x)
                    darkest = std::min(darkest, int(piece.image.constScanLine(y)[x]));
            }
            EXPECT_EQ(darkest > 200, c.isMiddleBlank) << c.glyph << " at " << pixelSize << " px: " << darkest;
        }
    }
}

TEST(TextPieceTest, TheSameTextIsTheSamePieceWhereverItIs)
{
    const std::vector<TextPiece> a = TextPiece::cut(region([](QPainter& p) { p.drawText(QPoint(10, 40), "Invoice 1042"); }));
    const std::vector<TextPiece> b = TextPiece::cut(region([](QPainter& p) {
        p.drawText(QPoint(10, 20), "Inbox");
        p.drawText(QPoint(163, 117), "Invoice 1042");
    }));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[0].image, b[1].image);
    EXPECT_EQ(b[1].bounds.topLeft() - a[0].bounds.topLeft(), QPoint(153, 77));
}
}

// Two columns of text side by side, under a title across both or not, and a listing whose
// lines were cut in two where its fields lie apart: the lines of each column of text are pieces
// of their own, one line each, even where the lines of the two columns lie at different heights
// and no row is blank across both, and the two columns are told apart; the halves of the
// listing's lines pair off as a table's cells do, and are never two columns of their own.
TEST(TextPieceTest, ColumnsOfTextAreCutApartAndToldFromTables)
{
    struct Case {
        const char* name;
        int rightPitch;   // of the right-hand lines; the left-hand ones are 17 px apart
        int rightOffset;
        bool hasTitle;
        bool areColumns;
    };
    const Case cases[] = {{"columns whose lines do not line up", 19, 8, false, true},
                          {"columns under a title across both", 19, 8, true, true},
                          {"a listing cut in two", 17, 0, false, false}};
    for (const Case& c : cases) {
        const std::vector<TextPiece> pieces = TextPiece::cut(region(
            [&](QPainter& p) {
                QFont font(QStringLiteral("DejaVu Sans"));
                font.setPixelSize(14);
                p.setFont(font);
                if (c.hasTitle)
                    p.drawText(QPoint(10, 20), QStringLiteral("A title as long as the first column and half of the second one"));
                const int top = c.hasTitle ? 60 : 20;
                for (int i = 0; i < 8; ++i) {
                    p.drawText(QPoint(10, top + 17 * i), QStringLiteral("Quietly forgotten glyphs jumped over lazy %1").arg(i));
                    if (top + c.rightOffset + c.rightPitch * i < 230)
                        p.drawText(QPoint(420, top + c.rightOffset + c.rightPitch * i), QStringLiteral("Paying quarterly by cheque %1").arg(i));
                }
            },
            QSize(900, 240)));
        const std::vector<int> columns = TextPiece::textColumns(pieces);
        ASSERT_EQ(columns.size(), pieces.size());
        std::set<int> left, right;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const QRect& b = pieces[i].bounds;
            EXPECT_LE(b.height(), TextPiece::kMaxSingleLineHeight) << c.name;
            if (c.hasTitle && b.top() < 30)
                continue;
            EXPECT_TRUE(b.right() < 410 || b.left() > 400) << c.name << ": a piece across both columns";
            (b.left() > 400 ? right : left).insert(columns[i]);
        }
        if (c.areColumns) {
            ASSERT_EQ(left.size(), 1u) << c.name;
            ASSERT_EQ(right.size(), 1u) << c.name;
            EXPECT_GE(*left.begin(), 0) << c.name;
            EXPECT_GE(*right.begin(), 0) << c.name;
            EXPECT_NE(*left.begin(), *right.begin()) << c.name;
        } else {
            std::set<int> all = left;
            all.insert(right.begin(), right.end());
            EXPECT_TRUE(all.size() == 1u || *all.rbegin() < 0) << c.name << ": " << all.size() << " columns";
        }
    }
}
