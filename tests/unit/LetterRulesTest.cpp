// The letter rules on lines as the engine reads them: glyphs drawn here, each with the box the
// engine gives it, and the texts it gives.

#include "platform/linux/LetterRules.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Commit hashes and addresses with their "1" and "0" read as "l" and "O"; words, short ones
// and those holding other letters kept.
TEST(LetterRulesTest, HexNumbersGetTheirDigitsBack)
{
    struct Case {
        const char* read;
        const char* kept;
    };
    const Case cases[] = {
        {"3822daal 2026-12-14 Seed", "3822daa1 2026-12-14 Seed"},
        {"f6a2lec O02cbf5 4bledd8", "f6a21ec 002cbf5 4b1edd8"},
        {"called decade Odd bell", "called decade Odd bell"},
        {"ab1l al2 per15 1Z 999 AAl", "ab1l al2 per15 1Z 999 AAl"},
        {"cafe1l0 Olive", "cafe110 Olive"},
        // The zero of a hexadecimal literal read as an "O".
        {"ptr = Oxff00; Oxl2 0xfO", "ptr = 0xff00; 0x12 0xf0"},
        {"OxFFO0 Oxford Ox", "0xFF00 Oxford Ox"},
        // A name with its number after it is an identifier; a run of letters as long as a word
        // reads as one.
        {"called12 feedbl23 l2called", "called12 feedbl23 l2called"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LetterRules::withHexDigits(QString::fromLatin1(c.read)).toStdString(), c.kept) << c.read;
}

namespace {
// `family` at `pixelSize`, bold where asked: the family fontconfig gives must be the one named,
// or the test would measure another font than it says (scripts/setup installs each).
QFont namedFont(const char* family, int pixelSize, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    const QFontInfo resolved(font);
    // A family two foundries ship is told apart by its foundry ("Nimbus Roman [urw]").
    const QString resolvedFamily = resolved.family().section(QStringLiteral(" ["), 0, 0);
    EXPECT_EQ(resolvedFamily.toStdString(), family) << "not installed: " << family;
    EXPECT_EQ(resolved.bold(), bold) << family;
    return font;
}

// One line drawn dark on white, as a row is read, and each of its characters' cells.
struct LineOfCells {
    QImage image;
    std::vector<QRect> cells;
};

LineOfCells drawLineOfCells(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    LineOfCells line{QImage(metrics.horizontalAdvance(text) + 40, metrics.height() + 20, QImage::Format_Grayscale8), {}};
    line.image.fill(255);
    const QPoint origin(20, 10 + metrics.ascent());
    QPainter p(&line.image);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(origin, text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        line.cells.emplace_back(origin.x() + metrics.horizontalAdvance(text.left(i)), origin.y() - metrics.ascent(),
                                metrics.horizontalAdvance(text[i]), metrics.height());
    }
    return line;
}

LineOfCells drawLineOfCells(const char* family, int pixelSize, const QString& text, bool bold = false)
{
    return drawLineOfCells(namedFont(family, pixelSize, bold), text);
}

// The same drawn without hinting, a fraction of a pixel (`shift`) right of and below the
// pixels' edges, as screens that keep glyphs where their metrics put them draw it.
LineOfCells drawUnhintedLineOfCells(const char* family, int pixelSize, const QString& text, double shift)
{
    QFont font = namedFont(family, pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font);
    LineOfCells line{QImage(int(metrics.horizontalAdvance(text)) + 40, int(metrics.height()) + 20, QImage::Format_Grayscale8), {}};
    line.image.fill(255);
    const QPointF origin(20 + shift, 10 + std::ceil(metrics.ascent()) + shift);
    QPainter p(&line.image);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(origin, text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const double left = origin.x() + metrics.horizontalAdvance(text.left(i));
        line.cells.emplace_back(int(left), int(origin.y() - metrics.ascent()), int(std::ceil(left + metrics.horizontalAdvance(text[i]))) - int(left),
                                int(std::ceil(metrics.height())));
    }
    return line;
}
}

// Glyphs as the engine read a drawn line, each with its cell as its box.
TEST(LetterRulesTest, UprightTicksAreStraightQuotes)
{
    struct Case {
        const char* drawn;
        const char* read;
        const char* mended;
    };
    const Case cases[] = {
        {"branch 'ocr'", "branch \u2018ocr*", "branch 'ocr'"},
        {"branch 'ocr'", "branch \u2018ocr\u2019", "branch 'ocr'"},
        {"access \u2018ocr\u2019", "access \u2018ocr\u2019", "access \u2018ocr\u2019"},
        {"rm *.txt", "rm *.txt", "rm *.txt"},
    };
    const QFont font = namedFont("DejaVu Sans Mono", 13);
    for (const Case& c : cases) {
        const QString drawn = QString::fromUtf8(c.drawn);
        const QString read = QString::fromUtf8(c.read);
        ASSERT_EQ(drawn.size(), read.size()) << c.drawn;
        const LineOfCells line = drawLineOfCells(font, drawn);
        const QImage& image = line.image;
        // The engine's box of a mark hugs its ink.
        std::vector<LetterRules::Glyph> glyphs;
        for (qsizetype i = 0; i < read.size(); ++i) {
            const QRect& cell = line.cells[size_t(i)];
            QRect ink;
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    if (image.constScanLine(y)[x] < 200)
                        ink |= QRect(x, y, 1, 1);
                }
            }
            glyphs.push_back({QString(read[i]), ink.isEmpty() ? cell : ink, {}});
        }
        // Read enlarged as well: the boxes are in the pixels of the image the engine read.
        for (const double scale : {1.0, 2.0}) {
            std::vector<LetterRules::WordGlyphs> scaled{glyphs};
            for (LetterRules::Glyph& g : scaled[0])
                g.box = QRect(QPoint(qRound(g.box.left() * scale), qRound(g.box.top() * scale)), g.box.size() * scale);
            LetterRules::straightQuotesFromShapes(scaled, image, scale, [] { return true; });
            QString text;
            for (const LetterRules::Glyph& g : scaled[0])
                text += g.text;
            EXPECT_EQ(text, QString::fromUtf8(c.mended)) << c.drawn << " at " << scale;
        }
        // One quote given twice, the second on the first's columns.
        if (QString::fromUtf8(c.mended)[7] == QLatin1Char('\'')) {
            std::vector<LetterRules::WordGlyphs> doubled{glyphs};
            doubled[0].insert(doubled[0].begin() + 8, doubled[0][7]);
            LetterRules::straightQuotesFromShapes(doubled, image, 1.0, [] { return true; });
            QString text;
            for (const LetterRules::Glyph& g : doubled[0])
                text += g.text;
            EXPECT_EQ(text, QString::fromUtf8(c.mended)) << c.drawn << " read twice";
        }
    }
}

// Capitals on a fill, where the engine's boxes of every letter reach the top of the word: a
// small letter becomes its capital only where both have one shape and the word was read
// mostly in capitals, and never another letter of the engine's choices. Words read in their
// own case (a day, a title, a unit) stay as read.
TEST(LetterRulesTest, OnAFillOnlyTheCaseOfALetterShapedAsItsCapitalChanges)
{
    const struct {
        const char* drawn;
        const char* read;
        const char* choices; // the engine's for the small letter read, likeliest first
        const char* mended;
    } cases[] = {
        {"OK", "oK", "oO", "OK"},   {"CD", "cD", "cC", "CD"},   {"WQ", "wQ", "wW", "WQ"},
        {"Mr", "Mr", "rT", "Mr"},   {"Mo", "Mo", "oO", "Mo"},   {"So", "So", "oO", "So"},
        {"pH", "pH", "pP", "pH"},   {"mA", "mA", "mM", "mA"},   {"ok", "ok", "oO", "ok"},
    };
    for (const auto& c : cases) {
        const LineOfCells line = drawLineOfCells("DejaVu Sans", 14, QString::fromLatin1(c.drawn), true);
        const QString read = QString::fromLatin1(c.read);
        LetterRules::WordGlyphs glyphs;
        for (qsizetype i = 0; i < read.size(); ++i) {
            QStringList choices;
            if (read[i].isLower()) {
                for (const QChar choice : QString::fromLatin1(c.choices))
                    choices << QString(choice);
            }
            glyphs.push_back({QString(read[i]), line.cells[size_t(i)], choices});
        }
        LetterRules::capitalsFromShapes(glyphs, line.image);
        EXPECT_EQ(LetterRules::textOf(glyphs).toStdString(), c.mended) << c.drawn << " read " << c.read;
    }
}

// A 6 the engine read is a G where its ink closes round no hole; boxes are the characters'
// cells, as the engine gives them, and now and then one spans two of them.
TEST(LetterRulesTest, SixesWithoutABowlAreCapitalGs)
{
    struct Case {
        const char* font;
        int pixelSize;
        bool lightOnDark;
        const char* drawn;
        const char* read;
        const char* mended;
        int spanFrom = -1;  // the box of this character takes in the next one's cell too
        int reachLeft = 0;  // every box starts this many pixels left of its cell
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", 13, false, "tmpfs 12G 0 12G", "tmpfs 126 0 126", "tmpfs 12G 0 12G"},
        {"DejaVu Sans Mono", 16, true, "/dev/vda 24G", "/dev/vda 246", "/dev/vda 24G"},
        {"DejaVu Sans", 13, false, "Projects 9.8 GB", "Projects 9.8 6B", "Projects 9.8 GB"},
        // The boxes reach a few pixels into the letter before, which the box's surroundings cut.
        {"DejaVu Sans Mono", 13, false, "MG WG mG 4G", "M6 W6 m6 46", "MG WG mG 4G", -1, 3},
        {"DejaVu Sans Mono", 13, false, "M6 W6 m6 46", "M6 W6 m6 46", "M6 W6 m6 46", -1, 3},
        {"DejaVu Sans Mono", 13, false, "126 166 /dev", "126 166 /dev", "126 166 /dev"},
        {"DejaVu Sans Mono", 16, true, "size 626", "size 626", "size 626"},
        // The box of the 6 takes in the M beside it, which holds no hole.
        {"DejaVu Sans Mono", 13, false, "/dev/vda 16M", "/dev/vda 16M", "/dev/vda 16M", 10},
        // Too small to tell a counter from a blur.
        {"DejaVu Sans Mono", 7, false, "tmpfs 12G", "tmpfs 126", "tmpfs 126"},
    };
    for (const Case& c : cases) {
        const QString read = QString::fromLatin1(c.read);
        LineOfCells line = drawLineOfCells(c.font, c.pixelSize, QString::fromLatin1(c.drawn));
        ASSERT_EQ(line.cells.size(), size_t(read.size())) << c.drawn;
        if (c.lightOnDark)
            line.image.invertPixels();
        std::vector<LetterRules::Glyph> glyphs;
        for (qsizetype i = 0; i < read.size(); ++i) {
            QRect box = line.cells[size_t(i)];
            if (i == c.spanFrom)
                box |= line.cells[size_t(i) + 1];
            box.setLeft(box.left() - c.reachLeft);
            glyphs.push_back({QString(read[i]), box, {}});
        }
        for (const double scale : {1.0, 2.0}) {
            std::vector<LetterRules::Glyph> scaled = glyphs;
            for (LetterRules::Glyph& g : scaled)
                g.box = QRect(QPoint(qRound(g.box.left() * scale), qRound(g.box.top() * scale)), g.box.size() * scale);
            LetterRules::capitalGsFromShapes(scaled, line.image, scale, [] { return true; });
            QString text;
            for (const LetterRules::Glyph& g : scaled)
                text += g.text;
            EXPECT_EQ(text.toStdString(), c.mended) << c.font << " " << c.pixelSize << ": " << c.drawn << " at " << scale;
        }
    }
}


namespace {
// `read` (as long as the line drawn, a space parting words) as the engine gives it: one glyph
// for each character, its box hugging the ink of the character's cell.
std::vector<LetterRules::WordGlyphs> glyphsAsRead(const LineOfCells& line, const QString& read)
{
    std::vector<LetterRules::WordGlyphs> words(1);
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (read[i] == QLatin1Char(' ')) {
            words.emplace_back();
            continue;
        }
        const QRect& cell = line.cells[size_t(i)];
        QRect ink;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (line.image.constScanLine(y)[x] < 200)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        words.back().push_back({QString(read[i]), ink.isEmpty() ? cell : ink, {}});
    }
    return words;
}

// The words' texts, a space between them.
std::string textOf(const std::vector<LetterRules::WordGlyphs>& words)
{
    QStringList texts;
    for (const LetterRules::WordGlyphs& word : words)
        texts << LetterRules::textOf(word);
    return texts.join(QLatin1Char(' ')).toStdString();
}

// `texts`, one line's words with `boxes`, joined with a space where the rule on fixed pitches
// finds one.
QString joinedAtSpaces(const QStringList& texts, const std::vector<QRect>& boxes, const QImage& image)
{
    const std::vector<bool> spaceless = LetterRules::withoutSpaceBefore(texts, boxes, image);
    QString text;
    for (qsizetype w = 0; w < texts.size(); ++w)
        text += (w == 0 || spaceless[size_t(w)] ? QString() : QStringLiteral(" ")) + texts[w];
    return text;
}

// What the rules make of `read`, read from `line` enlarged `scale` times, as the engine reads a
// row.
QString mended(const LineOfCells& line, const QString& read, double scale = 1.0)
{
    std::vector<LetterRules::WordGlyphs> words = glyphsAsRead(line, read);
    std::vector<QRect> boxes;
    for (LetterRules::WordGlyphs& word : words) {
        QRect box;
        for (LetterRules::Glyph& g : word) {
            g.box = QRect(QPoint(qRound(g.box.left() * scale), qRound(g.box.top() * scale)), g.box.size() * scale);
            box |= g.box;
        }
        boxes.push_back(box);
    }
    const QImage input = scale == 1.0 ? line.image
                                      : line.image.scaled(qRound(line.image.width() * scale), qRound(line.image.height() * scale),
                                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return LetterRules::mendedLine(words, boxes, input, line.image, scale, false, input).text();
}
}

// In a small monospaced font the tail of an opening curly quote stands upright, as a straight
// quote does; the closing one still leans. A pair of quotes is of one kind: compilers and
// coreutils print curly ones round a name, and both stay curly, hinted or drawn a fraction
// of a pixel over; so does an opening one that nothing closes.
TEST(LetterRulesTest, AnOpeningCurlyQuoteStaysCurlyWhereItsClosingOneDoes)
{
    const struct {
        const char* drawn;
        const char* read;
    } cases[] = {
        {"error: \u2018foo\u2019 was not declared", "error: \u2018foo\u2019 was not declared"},
        {"ls: cannot access \u2018nofile\u2019", "ls: cannot access \u2018nofile\u2019"},
        // An opening quote that nothing on the line closes.
        {"Unfriede verlegtes! \u2018Der als duplizierbare", "Unfriede verlegtes! \u2018Der als duplizierbare"},
    };
    const struct {
        const char* family;
        int pixelSize;
        double shift;   // unhinted, so far over; below 0: hinted
    } fonts[] = {{"DejaVu Sans Mono", 10, 0.0}, {"DejaVu Sans Mono", 10, 0.3}, {"DejaVu Sans Mono", 10, 0.7}, {"DejaVu Sans Mono", 10, -1},
                 {"Liberation Mono", 9, -1}, {"Liberation Mono", 9, 0.3}, {"Liberation Mono", 9, 0.7}, {"DejaVu Sans Mono", 13, -1}};
    for (const auto& font : fonts) {
        for (const auto& c : cases) {
            const QString drawn = QString::fromUtf8(c.drawn);
            const LineOfCells line = font.shift < 0 ? drawLineOfCells(font.family, font.pixelSize, drawn)
                                                    : drawUnhintedLineOfCells(font.family, font.pixelSize, drawn, font.shift);
            for (const double scale : {1.0, 2.0}) {
                std::vector<LetterRules::WordGlyphs> words = glyphsAsRead(line, QString::fromUtf8(c.read));
                for (LetterRules::WordGlyphs& word : words) {
                    for (LetterRules::Glyph& g : word)
                        g.box = QRect(QPoint(qRound(g.box.left() * scale), qRound(g.box.top() * scale)), g.box.size() * scale);
                }
                LetterRules::straightQuotesFromShapes(words, line.image, scale, [] { return true; });
                EXPECT_EQ(textOf(words), c.drawn) << font.family << " " << font.pixelSize << " shift " << font.shift << " at " << scale;
            }
        }
    }
}

// Ordinary text read right comes back exactly as it stands through every letter rule, in the
// fonts of terminals, interfaces and documents; beside it, the misreadings the rules exist for.
TEST(LetterRulesTest, OrdinaryTextStaysAsItStandsAndMisreadingsAreMended)
{
    struct Case {
        const char* drawn;
        const char* read;            // none: read as drawn
        bool monospacedOnly = false; // a misreading mended only in a fixed pitch
    };
    const Case cases[] = {
        // Years, times, measures.
        {"Copyright 2016 - 2026, since 1996", nullptr},
        {"Opens at 6am, closes 10:16pm (16:06)", nullptr},
        {"1600 166 1.6 GHz 16px 6mm 16GB 6 MB", nullptr},
        // Identifiers and product codes with digits.
        {"called12(label2) x86_64 IPv6 B6 A6-2016", nullptr},
        {"feedbl23 decade1 Oddball12 R2D2", nullptr},
        // Hexadecimal literals and hashes.
        {"ptr = 0xff00; addr = 0x7ffd4a2c", nullptr},
        {"0a67fc1 3822daa1 f6a21ec", nullptr},
        // Names with underscores and quotes.
        {"max_len _init count_ __init__", nullptr},
        {"self._private = __all__ or count_; a_b = _x_", nullptr},
        {"Merge branch 'perfcap' into \u2018main\u2019", nullptr},
        // Letters beside digits in words, an l beside ones.
        {"html5 ssl3 level2 Col1 All 1.1 0.11 l10n", nullptr},
        {"Oslo 2024, Oak 0a, v1 all 11 pills", nullptr},
        {"Tel 12 34 56 all IPv6 A6 F6 6B", nullptr},
        {"12 34 56 78 90 12 34 and 3822daa1 f6a21ec", nullptr},
        {"Total (1,234.56) (7,890.12)", nullptr},
        {"The final cost came to 11.8 million pounds, a fifth less; all could be held", nullptr},
        // Prices, and words among groups of hexadecimal digits.
        {"\u00a312 \u00a34.50 \u00a3120 \u00a3150 \u00a3200 \u00a3990", nullptr},
        {"000010 6f62 Oslo 7b20 6d20 7261 6967", nullptr},
        {"O0a3 cafe 0a3b beef \u00a3150 dead", nullptr},
        // Spaces before brackets and between marks, in prose and in code.
        {"see (below), a [1] b and Summit Outdoor Co 11 Mar 2024", nullptr},
        {"if (x) for (i = 0; i < n; ++i) a = b [0]; x : y", nullptr},
        // Small letters of much one width, their spaces only beside a bracket.
        {"razonador [34] abano", nullptr},
        {"asperez [34] l\u00facuma", nullptr},
        // Quotes, asterisks and carets.
        {"don't \u2018quote\u2019 \u201cme\u201d 'x' a * b *ptr **bold** 2^8 note*", nullptr},
        {"the \u201890s and he said \u2018we", nullptr},
        // Captions of two letters: days, replies, titles.
        {"Mo So Do Go No On Hi ok Mr", nullptr},
        // What the rules are for.
        {"then `endedAt(x)` tells `where`", "then \u201cendedAt(x)* tells *where\u2019", true},
        {"ended & (mark ^ 1);", "ended & (mark * 1);"},
        {"000000 6f62 7964 7b20 6d20 7261 0a3b", "000000 6\u00a362 7964 7b20 6d20 7261 Oa3b"},
        {"tmpfs 12G 0 12G 0% /dev/shm", "tmpfs 126 0 126 0% /dev/shm", true},
        {"ptr = 0xff00; 3822daa1", "ptr = Oxff00; 3822daal"},
        {"Projects 9.8 GB", "Projects 9.8 6B", true},
        // Prose with e and c side by side.
        {"Once the cafe received each piece, the clerk checked the record", nullptr},
        {"Preferences draft invoice schedule server update mouse fixed", nullptr},
        {"Tomorrow spreadsheet yesterday network constant today language process project.", nullptr},
    };
    const struct {
        const char* family;
        int pixelSize;
        bool provesItsPitch = true; // read as drawn, its lines keep a fixed pitch the rules can tell
    } fonts[] = {{"DejaVu Sans Mono", 13}, {"DejaVu Sans", 13}, {"DejaVu Sans", 14}, {"DejaVu Sans", 15}, {"Nimbus Sans", 12}, {"Nimbus Sans", 14}, {"DejaVu Sans", 11}, {"Nimbus Roman", 11}, {"Nimbus Roman", 15}, {"DejaVu Serif", 12}, {"DejaVu Serif", 15}, {"Nimbus Roman", 13},
                 {"Nimbus Roman", 17}, {"C059", 14}, {"P052", 16}, {"Nimbus Roman", 12}, {"C059", 11}, {"Nimbus Mono PS", 10, false}, {"Nimbus Mono PS", 12, false},
                 {"Liberation Sans", 13}, {"Liberation Serif", 12}, {"Liberation Serif", 18}, {"DejaVu Sans", 16}, {"Liberation Mono", 12}};
    for (const auto& font : fonts) {
        for (const Case& c : cases) {
            const QString drawn = QString::fromUtf8(c.drawn);
            const QString read = c.read ? QString::fromUtf8(c.read) : drawn;
            ASSERT_EQ(drawn.size(), read.size()) << c.drawn;
            if (c.monospacedOnly && !QFontInfo(QFont(QString::fromLatin1(font.family))).fixedPitch())
                continue;
            // As programs draw it: hinted at whole pixels, or unhinted a fraction of a pixel
            // over; read at the scales rows are read at. The misreadings are checked as drawn
            // hinted at the scale they were seen at.
            std::vector<std::pair<LineOfCells, std::string>> lines{{drawLineOfCells(font.family, font.pixelSize, drawn), " hinted"}};
            if (!c.read) {
                for (const double shift : {0.3, 0.7})
                    lines.emplace_back(drawUnhintedLineOfCells(font.family, font.pixelSize, drawn, shift), " unhinted +" + std::to_string(shift));
            }
            for (const auto& [line, drawing] : lines) {
                for (const double scale : c.read ? std::vector<double>{1.0} : std::vector<double>{1.0, 1.23, 1.5, 2.0}) {
                    const std::string text = mended(line, read, scale).toStdString();
                    // In the thin strokes of a small typewriter font the pitch is not proven: a
                    // misreading that needs it stays as read.
                    if (!font.provesItsPitch && c.read && text == read.toStdString())
                        continue;
                    EXPECT_EQ(text, c.drawn) << font.family << " " << font.pixelSize << drawing << " at " << scale << ": " << c.drawn;
                }
            }
        }
    }
}

// A 6 read where a listing's size ends in a G ("126") becomes one only in a fixed pitch: the
// hairline that closes the bowl of a serif 6 is lost at the smallest sizes, and in the numbers
// of proportional text (a year, a count of pages) nothing but that bowl would tell it from a G.
TEST(LetterRulesTest, ASizesGIsReadOnlyInAFixedPitch)
{
    const struct {
        const char* family;
        int pixelSize;
        const char* drawn;
        const char* read;   // none: read as drawn
    } cases[] = {
        {"Nimbus Roman", 11, "Copyright 2016 - 2026, since 1996", nullptr},
        {"Nimbus Roman", 11, "1600 166 1.6 GHz 16px 6mm 16GB 6 MB", nullptr},
        {"Nimbus Roman", 12, "Opens at 6am (16:06), 266 pages in 2016", nullptr},
        {"C059", 11, "Copyright 2016 - 2026, since 1996", nullptr},
        {"P052", 11, "1600 166 1.6 GHz 16px 6mm 16GB 6 MB", nullptr},
        {"DejaVu Serif", 11, "Opens at 6am (16:06), 266 pages in 2016", nullptr},
        {"DejaVu Sans", 13, "tmpfs 126 0 126 0% /dev/shm", nullptr},
        {"DejaVu Sans Mono", 13, "tmpfs 12G 0 12G 0% /dev/shm", "tmpfs 126 0 126 0% /dev/shm"},
        {"Nimbus Mono PS", 13, "tmpfs 12G 0 12G 0% /dev/shm", "tmpfs 126 0 126 0% /dev/shm"},
        {"DejaVu Sans Mono", 12, "/dev/vda1 252G 79G 161G 33% /", "/dev/vda1 2526 796 1616 33% /"},
    };
    for (const auto& c : cases) {
        const QString drawn = QString::fromUtf8(c.drawn);
        const QString read = c.read ? QString::fromUtf8(c.read) : drawn;
        ASSERT_EQ(drawn.size(), read.size()) << c.drawn;
        const LineOfCells line = drawLineOfCells(c.family, c.pixelSize, drawn);
        for (const double scale : {1.0, 2.0})
            EXPECT_EQ(mended(line, read, scale).toStdString(), c.drawn) << c.family << " " << c.pixelSize << " at " << scale << ": " << c.drawn;
    }
}

// A "c" the engine read as an "e" in small monospaced text is a "c" again where the line holds
// a "c" and an "e" read right to measure it by; every "e" keeps its bar, and an open "e" in a
// line with nothing to measure by stays. In the small sizes where the ends of a "c" curl in
// far enough to be taken for an "e"; at 14 px and up a "c" lies too near the line's "e"s for
// the rule's margins, and what was read stays.
TEST(LetterRulesTest, CsReadAsEsAreToldByTheLinesCs)
{
    const struct {
        const char* drawn;
        const char* read;     // none: read as drawn
        const char* mended;   // none: as drawn
    } cases[] = {
        {"static uint32_t crc_table[256];", "static uint32_t cre_table[256];", nullptr},
        {"crc_table[i & 0xff] += crc;", "cre_table[i & 0xff] += crc;", nullptr},
        {"the cache received each record", nullptr, nullptr},
        // No "c" or no "e" read right on the line: nothing to measure by.
        {"crc_tab[i]", "cre_tab[i]", "cre_tab[i]"},
        {"crc32c", "cre32e", "cre32e"},
    };
    const struct {
        const char* family;
        int pixelSize;
        bool mends = true;
    } fonts[] = {{"Nimbus Mono PS", 12}, {"Nimbus Mono PS", 13}, {"Nimbus Mono PS", 16}, {"DejaVu Sans Mono", 11},
                 // Its "c" curls in as far as its open "e": what was read stays.
                 {"Liberation Mono", 12, false}};
    for (const auto& c : cases) {
        const QString drawn = QString::fromUtf8(c.drawn);
        const QString read = QString::fromUtf8(c.read ? c.read : c.drawn);
        ASSERT_EQ(drawn.size(), read.size()) << c.drawn;
        for (const auto& font : fonts) {
            const LineOfCells line = drawLineOfCells(font.family, font.pixelSize, drawn);
            std::vector<LetterRules::WordGlyphs> words = glyphsAsRead(line, read);
            LetterRules::csFromLineGlyphs(words, line.image, 1.0, [] { return true; });
            EXPECT_EQ(textOf(words), !font.mends && c.read ? c.read : c.mended ? c.mended : c.drawn) << font.family << " " << font.pixelSize;
        }
    }
}

// The two underscores of a "__" in a monospaced font touch, and the engine reads their stroke,
// two cells wide, as one "_": as wide as two cells of the word's pitch, it is two again. Single
// underscores stay single, and in a proportional font, whose letters keep no pitch, nothing
// changes.
TEST(LetterRulesTest, UnderscoresRunTogetherAreAsManyAsTheirCells)
{
    const struct {
        const char* family;
        int pixelSize;
        bool isMonospaced;
    } fonts[] = {{"Nimbus Mono PS", 11, true}, {"Nimbus Mono PS", 12, true}, {"Nimbus Mono PS", 14, true}, {"DejaVu Sans Mono", 11, true},
                 {"DejaVu Sans Mono", 15, true}, {"Liberation Mono", 13, true}, {"DejaVu Sans", 13, false}};
    const struct {
        const char* drawn;
        std::vector<qsizetype> joinedAt;   // the first of two characters read as one glyph, its box over both
        const char* mended;                // none: as drawn
        qsizetype boxTakesInNext = -1;     // a glyph whose box the engine drew over the next glyph as well
    } cases[] = {
        {"__init__(self,", {0}, "__init__(self,"},
        {"__init__(self,", {0, 6}, "__init__(self,"},
        {"_private(self,", {}, nullptr},
        {"count_(self, a_b", {}, nullptr},
        // The foot of the b beside the stroke is no second underscore.
        {"_banda", {}, nullptr, 0},
    };
    for (const auto& font : fonts) {
        for (const auto& c : cases) {
            const QString drawn = QString::fromUtf8(c.drawn);
            const LineOfCells line = drawLineOfCells(font.family, font.pixelSize, drawn);
            std::vector<LetterRules::WordGlyphs> words = glyphsAsRead(line, drawn);
            LetterRules::WordGlyphs& word = words.front();
            if (c.boxTakesInNext >= 0)
                word[size_t(c.boxTakesInNext)].box |= word[size_t(c.boxTakesInNext) + 1].box;
            for (auto at = c.joinedAt.rbegin(); at != c.joinedAt.rend(); ++at) {
                word[size_t(*at)].box |= word[size_t(*at) + 1].box;
                word.erase(word.begin() + *at + 1);
            }
            const std::string read = textOf(words);
            LetterRules::underscoresFromWidths(word, line.image, 1.0, [] { return true; });
            const std::string expected = !font.isMonospaced ? read : c.mended ? c.mended : c.drawn;
            EXPECT_EQ(textOf(words), expected) << font.family << " " << font.pixelSize << ": " << c.drawn;
        }
    }
}

// Backticks round names in code comments, which the engine reads as curly quotes, single or
// double, or as asterisks, and carets it reads as asterisks, told by their ink in monospaced
// fonts at screen sizes, read as the engine reads a row, enlarged; quotes, apostrophes and real
// asterisks stay as they stand, curly quotes in the fonts of prose as well.
TEST(LetterRulesTest, BackticksAndCaretsAreToldFromQuotesAndAsterisks)
{
    struct Case {
        const char* drawn;
        const char* read;   // none: read as drawn
        bool inProse;       // drawn in the fonts of prose as well
    };
    const Case cases[] = {
        {"// then `endedAt(x, minLength)` tells where.", "// then \u201cendedAt(x, minLength)* tells where.", false},
        {"// then `endedAt(x, minLength)` tells where.", "// then \u2018endedAt(x, minLength)\u2019 tells where.", false},
        {"// ended in column `x` with the last row", "// ended in column *x* with the last row", false},
        {"// a run at least `count` long", "// a run at least \u2018count\u2019 long", false},
        {"ended |= int32_t(x) & (mark ^ 1);", "ended |= int32_t(x) & (mark * 1);", false},
        {"out->seq_no = 0xdeadbeef ^ (uint32_t)buf[4];", "out->seq_no = 0xdeadbeef * (uint32_t)buf[4];", false},
        {"*ptr = a * b; x *= 2; **bold** see note*", nullptr, true},
        {"/* 2 * n */ char **argv, int *p = &x;", nullptr, false},
        {"it's the \u2018main\u2019 branch, \u201cquoted\u201d and 'x' \"y\"", nullptr, true},
        {"\u2018Ask\u2019 before \u201cdeleting\u201d: don't", nullptr, true},
        {"then \u2018x\u2019 or \u2018n\u2019 to say no", nullptr, true},
        {"Then x\u2018x or x\u2019x, n\u2018n", nullptr, true},
    };
    const struct {
        const char* family;
        bool isProse;
    } fonts[] = {{"Nimbus Mono PS", false}, {"DejaVu Sans Mono", false}, {"DejaVu Sans", true}, {"DejaVu Serif", true},
                 {"Nimbus Sans", true},     {"Nimbus Roman", true},      {"C059", true},        {"P052", true}};
    for (const auto& font : fonts) {
        for (int pixelSize = 11; pixelSize <= 16; ++pixelSize) {
            for (const Case& c : cases) {
                if (font.isProse && !c.inProse)
                    continue;
                const QString drawn = QString::fromUtf8(c.drawn);
                const QString read = c.read ? QString::fromUtf8(c.read) : drawn;
                ASSERT_EQ(drawn.size(), read.size()) << c.drawn;
                // Hinted, then unhinted and set a fraction of a pixel over.
                std::vector<std::pair<LineOfCells, const char*>> lines{{drawLineOfCells(font.family, pixelSize, drawn), ""}};
                for (const double shift : {0.0, 0.3, 0.7})
                    lines.emplace_back(drawUnhintedLineOfCells(font.family, pixelSize, drawn, shift), " unhinted");
                for (const auto& [line, drawing] : lines) {
                    for (const double scale : {1.0, 1.25, 2.0}) {
                        QString text = mended(line, read, scale);
                        QString expected = drawn;
                        // The smallest curly quotes of some fonts of prose stand upright, which
                        // the rule on straight quotes tells by: here what counts is that none
                        // becomes a backtick.
                        if (font.isProse) {
                            for (QString* quoted : {&text, &expected})
                                quoted->replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
                        }
                        EXPECT_EQ(text.toStdString(), expected.toStdString())
                            << font.family << " " << pixelSize << drawing << " at " << scale << ": " << (c.read ? c.read : c.drawn);
                    }
                }
            }
        }
    }
}

// An "l" the engine read in place of a "1" is a "1" where it is drawn as the line's ones read
// among digits are, and not as its other "l"s; a real "l" beside digits, and an "l" in a line
// with no "1" or no other "l" to measure it by, stay. In the fonts of terminals and interfaces,
// each glyph's box hugging its ink.
TEST(LetterRulesTest, OnesReadAsEllsAreToldByTheLinesOnes)
{
    struct Case {
        const char* drawn;
        const char* read;   // none: read as drawn
        const char* mended; // none: as drawn
    };
    const Case cases[] = {
        {"5763 root 20 0 51404 cc1plus", "5763 root 20 0 51404 cclplus", nullptr},
        {"17M /usr/share/i18n (all)", "17M /usr/share/il8n (all)", nullptr},
        {"Stock SUP-A17 1,790.00 total", "Stock SUP-Al7 1,790.00 total", nullptr},
        {"12 uint16_t len; /* 1 or 2, all */", "12 uintl6_t len; /* 1 or 2, all */", nullptr},
        // Nothing to measure by: no "1" read among digits, or no other "l".
        {"5929 root R 235052 cc1plus", "5929 root R 235052 cclplus", "5929 root R 235052 cclplus"},
        {"17M /usr/share/i18n", "17M /usr/share/il8n", "17M /usr/share/il8n"},
        // Letters beside digits, read right.
        {"html5 ssl3 level2 Col1 All 1.1 0.11", nullptr, nullptr},
        {"l10n perl5 lib64 101 all", nullptr, nullptr},
    };
    const struct {
        const char* family;
        int pixelSize;
        bool drawsOnesOtherwise = true;
    } fonts[] = {{"DejaVu Sans Mono", 13}, {"DejaVu Sans Mono", 16}, {"Liberation Mono", 14}, {"Nimbus Mono PS", 14},
                 {"DejaVu Sans", 13},      {"Nimbus Sans", 13},      {"Nimbus Sans", 16},
                 {"Liberation Mono", 13}};
    for (const Case& c : cases) {
        const QString read = QString::fromUtf8(c.read ? c.read : c.drawn);
        ASSERT_EQ(read.size(), QString::fromUtf8(c.drawn).size()) << c.drawn;
        for (const auto& font : fonts) {
            const LineOfCells line = drawLineOfCells(font.family, font.pixelSize, QString::fromUtf8(c.drawn));
            std::vector<LetterRules::WordGlyphs> words = glyphsAsRead(line, read);
            LetterRules::onesFromLineGlyphs(words, line.image, 1.0, [] { return true; });
            const char* expected = !font.drawsOnesOtherwise && c.read ? c.read : c.mended ? c.mended : c.drawn;
            EXPECT_EQ(textOf(words), expected) << font.family << " " << font.pixelSize << ": " << c.drawn;
        }
    }
}

// Where the engine set the box of one "l" astray, on the letter before it, that letter is no
// "l" unlike the ones: in fonts whose "l" is drawn as their "1" (serif fonts, a monospaced one
// at some sizes), nothing changes.
TEST(LetterRulesTest, EllsDrawnAsOnesStayEllsWhereABoxIsAstray)
{
    struct Case {
        const char* drawn;
        int word;   // the box of this word's glyph `astray` lies on the one before it
        int astray;
    };
    const Case cases[] = {
        {"eastern landing, could be 11.8 million pounds", 2, 3},
        // On a letter as high as a digit.
        {"a fold of 11.8 kilo", 4, 2},
        {"a fold of 11.8 table", 4, 3},
        {"a fold of 11.8 handle", 4, 4},
        {"a fold of 11.8 highly", 4, 4},
        {"a fold of 1 handle", 4, 4},
    };
    for (const char* family : {"Nimbus Roman", "DejaVu Serif", "C059", "P052", "Liberation Mono", "Nimbus Sans"}) {
        for (int pixelSize = 11; pixelSize <= 18; ++pixelSize) {
            for (const Case& c : cases) {
                const LineOfCells line = drawLineOfCells(family, pixelSize, QString::fromLatin1(c.drawn));
                std::vector<LetterRules::WordGlyphs> words = glyphsAsRead(line, QString::fromLatin1(c.drawn));
                LetterRules::Glyph& astray = words[size_t(c.word)][size_t(c.astray)];
                ASSERT_EQ(astray.text, QStringLiteral("l")) << c.drawn;
                astray.box = words[size_t(c.word)][size_t(c.astray) - 1].box;
                LetterRules::onesFromLineGlyphs(words, line.image, 1.0, [] { return true; });
                EXPECT_EQ(textOf(words), c.drawn) << family << " " << pixelSize;
            }
        }
    }
}

// Whether a 6 may be a G by its word alone: beside letters and as the unit of a size, yes; a
// digit among digits, before a unit, in a time or a literal, no.
TEST(LetterRulesTest, ASixIsAGOnlyWhereItsWordAllowsOne)
{
    struct Case {
        const char* word;
        int at;
        bool mayBeG;
    };
    const Case cases[] = {
        {"126", 2, true},   {"1.56", 3, true},  {"(46)", 2, true},   {"M6", 1, true},    {"6B", 0, true},
        {"1600", 1, false}, {"2016-12", 3, false}, {"6am", 0, false}, {"16px", 1, false}, {"16GB", 1, false},
        {"6MB", 0, false},  {"16:06", 1, false}, {"16:06", 4, false}, {"0xff6a", 4, false}, {"x86", 2, false},
        {"1.6", 2, false},  {"0a67fc1", 2, false}, {"2016", 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LetterRules::mayBeCapitalG(QString::fromLatin1(c.word), c.at, true), c.mayBeG) << c.word << " at " << c.at;
    // In proportional text every 6 stays: "IPv6", "A6" and "6B" are as likely as a G there.
    for (const Case& c : cases)
        EXPECT_FALSE(LetterRules::mayBeCapitalG(QString::fromLatin1(c.word), c.at, false)) << c.word << " at " << c.at << " in proportional text";
}

namespace {
// The words of `drawn` (monospaced, as a row is read) that the engine parted at `partedAt`
// (each a character index that it read as a space), boxes from their cells; joined again
// where the rule sees an underscore.
std::string joinedWords(const LineOfCells& line, const QString& drawn, const std::vector<qsizetype>& partedAt, bool reversed = false)
{
    std::vector<TextRecognizer::Line> words;
    qsizetype from = 0;
    std::vector<qsizetype> ends = partedAt;
    ends.push_back(drawn.size());
    for (const qsizetype end : ends) {
        QRect box;
        for (qsizetype i = from; i < end; ++i)
            box |= line.cells[size_t(i)];
        words.push_back({drawn.mid(from, end - from), QRectF(box)});
        from = end + 1;
    }
    if (reversed)
        std::reverse(words.begin(), words.end());
    std::vector<float> confidences(words.size(), 90.0f);
    int inkTop = -1, inkBottom = -1;
    for (int y = 0; y < line.image.height(); ++y) {
        const uchar* values = line.image.constScanLine(y);
        if (std::any_of(values, values + line.image.width(), [](uchar v) { return v < 200; })) {
            inkTop = inkTop < 0 ? y : inkTop;
            inkBottom = y;
        }
    }
    LetterRules::joinUnderscoredWords(words, confidences, line.image, inkTop, inkBottom - inkTop + 1, 255);
    EXPECT_EQ(words.size(), confidences.size());
    QStringList texts;
    for (const TextRecognizer::Line& word : words)
        texts << word.text;
    return texts.join(QLatin1Char('|')).toStdString();
}
}

// Words parted at an underscore are one again; words of a link whose underline runs on under
// them, and words whose boxes come in reverse order (right-to-left text), stay apart.
TEST(LetterRulesTest, UnderscoresJoinTheWordsTheyPart)
{
    const QFont mono = namedFont("DejaVu Sans Mono", 13);
    {
        // A link amid a line of text, underlined just below the baseline under both its words.
        const QString drawn = QStringLiteral("Read more about privacy in the notes we keep with the terms of our service");
        LineOfCells line = drawLineOfCells(mono, drawn);
        const QFontMetrics metrics(mono);
        const int baseline = line.cells.front().top() + metrics.ascent();
        const qsizetype link = drawn.indexOf(QLatin1String("about privacy"));
        QPainter(&line.image).fillRect(QRect(line.cells[size_t(link)].left(), baseline + 2,
                                             line.cells[size_t(link) + 12].right() - line.cells[size_t(link)].left() + 1, 1),
                                       QColor(30, 30, 30));
        std::vector<qsizetype> spaces;
        for (qsizetype i = drawn.indexOf(QLatin1Char(' ')); i >= 0; i = drawn.indexOf(QLatin1Char(' '), i + 1))
            spaces.push_back(i);
        EXPECT_EQ(joinedWords(line, drawn, spaces), drawn.split(QLatin1Char(' ')).join(QLatin1Char('|')).toStdString());
    }
    {
        // Names with underscores of their own at either end ("__name__"), which the engine
        // left out: the stroke stands a space from the word before or after it.
        for (const int pixelSize : {12, 16}) {
            const QString drawn = QStringLiteral("principesc91 __gloriasses__ TREPLICAND");
            const LineOfCells line = drawLineOfCells("DejaVu Sans Condensed", pixelSize, drawn);
            std::vector<TextRecognizer::Line> words;
            for (const auto& [from, length] : {std::pair{0, 12}, std::pair{15, 10}, std::pair{28, 10}}) {
                QRect box;
                for (int i = from; i < from + length; ++i)
                    box |= line.cells[size_t(i)];
                words.push_back({drawn.mid(from, length), QRectF(box)});
            }
            std::vector<float> confidences(words.size(), 90.0f);
            const QFontMetrics metrics(namedFont("DejaVu Sans Condensed", pixelSize));
            LetterRules::joinUnderscoredWords(words, confidences, line.image, line.cells.front().top(), metrics.height(), 255);
            QStringList texts;
            for (const TextRecognizer::Line& word : words)
                texts << word.text;
            EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(), "principesc91|gloriasses|TREPLICAND") << pixelSize;
        }
    }
    {
        const QString drawn = QStringLiteral("max_len pool_workqueue");
        const LineOfCells line = drawLineOfCells(mono, drawn);
        EXPECT_EQ(joinedWords(line, drawn, {3, 7, 12}), "max_len|pool_workqueue");
        EXPECT_EQ(joinedWords(line, drawn, {3, 7, 12}, true), "workqueue|pool|len|max");
    }
}

namespace {
// `words` with `boxes` in `image`, joined where the rule sees no space once both are enlarged
// `factor` times (smoothly, as a row is read).
std::string joinedEnlarged(const QStringList& words, std::vector<QRect> boxes, const QImage& image, double factor)
{
    for (QRect& box : boxes) {
        box = QRect(QPoint(int(box.left() * factor), int(box.top() * factor)),
                    QPoint(int((box.right() + 1) * factor) - 1, int((box.bottom() + 1) * factor) - 1));
    }
    const QImage enlarged = image.scaled(qRound(image.width() * factor), qRound(image.height() * factor), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
    return joinedAtSpaces(words, boxes, enlarged).toStdString();
}

// `read`, the characters of `line` with spaces the engine put where none was drawn, as the
// engine gives it: words with boxes hugging their ink.
struct WordsAsRead {
    QStringList words;
    std::vector<QRect> boxes;
};

WordsAsRead wordsAsRead(const LineOfCells& line, const QString& drawn, const QString& read)
{
    WordsAsRead asRead{{QString()}, std::vector<QRect>(1)};
    qsizetype at = 0;
    for (const QChar c : read) {
        if (c == QLatin1Char(' ')) {
            asRead.words << QString();
            asRead.boxes.emplace_back();
            at += drawn[at] == QLatin1Char(' ') ? 1 : 0;
            continue;
        }
        EXPECT_EQ(drawn[at], c) << drawn.toStdString();
        const QRect& cell = line.cells[size_t(at++)];
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (line.image.constScanLine(y)[x] < 200)
                    asRead.boxes.back() |= QRect(x, y, 1, 1);
            }
        }
        asRead.words.back() += c;
    }
    return asRead;
}

// `read` from `line` as the engine gives it (see wordsAsRead), the line enlarged `factor` times
// (smoothly, as a row is read); joined where the rule sees no space.
std::string readAcrossCells(const LineOfCells& line, const QString& drawn, const QString& read, double factor = 1.0)
{
    const WordsAsRead asRead = wordsAsRead(line, drawn, read);
    return joinedEnlarged(asRead.words, asRead.boxes, line.image, factor);
}
}

// Spaces the engine put into monospaced code, where no empty cell is, are left out; spaces
// drawn stay, and so does every space of proportional text, read with the same spaces, even
// where its digits are as wide as each other.
TEST(LetterRulesTest, SpacesInAFixedPitchAreWholeCells)
{
    struct Case {
        const char* drawn;
        const char* read;
    };
    const Case code[] = {
        {"m_lengths.swap(m_before);", "m_lengths.swap (m_before) ;"},
        {"std::vector<int32_t> m_before;", "std: :vector<int32_t> m_before;"},
        {"self._seen = defaultdict(int)", "self._seen = defaultdict (int)"},
        {"return (buf[13] & FLAG_ACK) ? 2 : 0;", "return (buf [13] & FLAG_ACK) ? 2 : 0;"},
        {"#include <stdint.h> /* widths */", "#include <stdint .h> /* widths */"},
        {"if (x) for (i = 0; i < n; ++i) a = b [0];", "if (x) for (i = 0; i < n; ++i) a = b [0];"},
    };
    struct Font {
        const char* family;
        int pixelSize;
    };
    // At the sizes rows are read at: 15 px of ink and more.
    const Font monospaced[] = {{"DejaVu Sans Mono", 15}, {"DejaVu Sans Mono", 18}, {"Liberation Mono", 15}, {"Nimbus Mono PS", 16}};
    for (const auto& font : monospaced) {
        for (const Case& c : code) {
            const QString drawn = QString::fromUtf8(c.drawn);
            const LineOfCells line = drawLineOfCells(font.family, font.pixelSize, drawn);
            EXPECT_EQ(readAcrossCells(line, drawn, QString::fromUtf8(c.read)), c.drawn) << font.family << " " << font.pixelSize;
        }
    }
    const char* prose[] = {
        "m_lengths.swap (m_before) ; std: :vector",
        "see (below) and a [1] b in the notes",
        "INV-2047 Summit Outdoor Co 11 Mar 2024 25 Mar 2024 9,310.40",
        "Save changes to the file before closing",
        "Folder table Partner Folder password Invoice",
        "if (x) then call defaultdict (int) again",
        "call (555) 010-2345 or see (below)",
        "3822daa1 f6a21ec",
        "return (a); x = (y) and 4010 (2024) 1,790.00",
        "Build export spreadsheet team65",
    };
    const Font proportional[] = {{"DejaVu Sans", 13}, {"DejaVu Serif", 13}, {"Liberation Sans", 13}, {"Liberation Serif", 15},
                        {"Nimbus Sans", 13}, {"Nimbus Roman", 14}, {"C059", 14}, {"P052", 16},
                                {"DejaVu Sans", 17}, {"Liberation Sans", 18}, {"Nimbus Sans", 16}, {"DejaVu Sans", 28}};
    for (const auto& font : proportional) {
        for (const char* text : prose) {
            const QString drawn = QString::fromUtf8(text);
            const LineOfCells line = drawLineOfCells(font.family, font.pixelSize, drawn);
            EXPECT_EQ(readAcrossCells(line, drawn, drawn), text) << font.family << " " << font.pixelSize;
        }
    }
    // Small rows, read enlarged: their glyphs blur into each other less than at their own size.
    for (const int pixelSize : {10, 11, 12, 13}) {
        const double factor = 15.0 / pixelSize;
        for (const auto& [family, bold] : {std::pair{"DejaVu Sans", false}, {"DejaVu Sans", true}, {"Liberation Sans", false}, {"Nimbus Roman", false}}) {
            for (const char* text : prose) {
                const QString drawn = QString::fromUtf8(text);
                const LineOfCells line = drawLineOfCells(family, pixelSize, drawn, bold);
                EXPECT_EQ(readAcrossCells(line, drawn, drawn, factor), text) << family << (bold ? " bold " : " ") << pixelSize << " enlarged";
            }
        }
        const QString drawn = QString::fromUtf8(code[0].drawn);
        const LineOfCells line = drawLineOfCells("DejaVu Sans Mono", pixelSize, drawn);
        EXPECT_EQ(readAcrossCells(line, drawn, QString::fromUtf8(code[0].read), factor), code[0].drawn) << pixelSize << " enlarged";
    }
}

namespace {
// A line of code as an editor draws it, light on dark or dark on light, after its line number
// in grey, which stands apart in a column of its own, off the grid of the code.
struct CodeLine {
    QImage image;
    QString number;
    std::vector<QRect> cells;   // the number's characters, then the code's
};

CodeLine drawCodeLine(const char* family, int pixelSize, const QString& code, int number, bool dark)
{
    const QFont font = namedFont(family, pixelSize);
    const QFontMetrics metrics(font);
    const double cell = metrics.horizontalAdvance(QLatin1Char('0'));
    CodeLine line{QImage(metrics.horizontalAdvance(code) + int(8 * cell) + 40, metrics.height() + 20, QImage::Format_Grayscale8),
                  number > 0 ? QString::number(number) : QString(), {}};
    line.image.fill(dark ? 36 : 255);
    const int baseline = 10 + metrics.ascent();
    QPainter p(&line.image);
    p.setFont(font);
    auto draw = [&](const QString& text, double x, int grey) {
        p.setPen(QColor(grey, grey, grey));
        p.drawText(QPointF(x, baseline), text);
        for (qsizetype i = 0; i < text.size(); ++i) {
            line.cells.emplace_back(int(x + metrics.horizontalAdvance(text.left(i))), baseline - metrics.ascent(),
                                    metrics.horizontalAdvance(text[i]), metrics.height());
        }
    };
    // Numbers right-aligned in three cells, the code a cell and three fifths after them.
    const double codeLeft = 20 + (line.number.isEmpty() ? 0 : 4.6 * cell);
    if (!line.number.isEmpty())
        draw(line.number, 20 + (3 - line.number.size()) * cell, 128);
    draw(code, codeLeft, dark ? 220 : 30);
    return line;
}

// What the rule on fixed pitches makes of `read`, the code of `line` as the engine read it, the
// row enlarged `factor` times as it is read: words with boxes round their ink, a space where the
// engine put one, drawn or not. In `read`, a "~" is a glyph the engine left out of its word
// but not of its box, a "\u00ab" after a word a box that stops half a cell short of its ink, and
// a ligature is read as its letters.
std::string readCode(const CodeLine& line, const QString& code, const QString& read, double factor)
{
    QStringList words;
    std::vector<QRect> boxes;
    const int ground = line.image.constScanLine(0)[0];
    auto addInk = [&](const QRect& cell) {
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                if (std::abs(line.image.constScanLine(y)[x] - ground) > 55)
                    boxes.back() |= QRect(x, y, 1, 1);
            }
        }
    };
    if (!line.number.isEmpty()) {
        words << line.number;
        boxes.emplace_back();
        for (qsizetype i = 0; i < line.number.size(); ++i)
            addInk(line.cells[size_t(i)]);
    }
    words << QString();
    boxes.emplace_back();
    const qsizetype first = line.number.size();
    const int halfCell = line.cells[size_t(first)].width() / 2;
    qsizetype at = 0;
    for (const QChar c : read) {
        if (c == QLatin1Char(' ')) {
            words << QString();
            boxes.emplace_back();
            at += code[at] == QLatin1Char(' ') ? 1 : 0;
        } else if (c == QChar(0x00ab)) {
            boxes.back().setRight(boxes.back().right() - halfCell);
        } else {
            addInk(line.cells[size_t(first + at)]);
            if (c != QLatin1Char('~')) {
                EXPECT_EQ(code[at], c) << code.toStdString();
                words.back() += c == QChar(0xfb02) ? QStringLiteral("fl") : QString(c);
            }
            ++at;
        }
    }
    return joinedEnlarged(words, boxes, line.image, factor);
}
}

// Where the engine drew the box of one word over the next ("`endedAt" over the "(x," it read
// apart from it), that word tells nothing of the pitch, and the rest of the line still proves
// it; a proportional font's line with such a box proves none.
TEST(LetterRulesTest, ABoxDrawnOverTheNextWordLeavesThePitchToTheRestOfTheLine)
{
    const QString drawn = QStringLiteral("// then `endedAt(x, minLength)` tells where.");
    const QString read = QStringLiteral("// then `endedAt (x, minLength)` tells where.");
    for (const auto& [family, fixedPitch] : {std::pair{"DejaVu Sans Mono", true}, std::pair{"Liberation Mono", true},
                                             std::pair{"DejaVu Sans", false}, std::pair{"Nimbus Roman", false}}) {
        for (const int pixelSize : {12, 14, 16}) {
            const LineOfCells line = drawLineOfCells(family, pixelSize, drawn);
            WordsAsRead asRead = wordsAsRead(line, drawn, read);
            asRead.boxes[2] |= asRead.boxes[3];
            EXPECT_EQ(LetterRules::keepsAFixedPitch(asRead.words, asRead.boxes, line.image), fixedPitch) << family << " " << pixelSize;
        }
    }
}

// Code in the fonts of editors and terminals, at their sizes, enlarged as its rows are read,
// with and without line numbers beside it: the spaces the engine put before a bracket or a mark
// are left out where the words it read disagree with the pitch now and then (a box cut into a
// glyph or short of one, a glyph it left out, a ligature read as two letters), and where a
// bracket leans to one side of its cell; the spaces drawn stay.
TEST(LetterRulesTest, SpacesInCodeAreToldWhereTheEnginesWordsDisagreeWithThePitch)
{
    struct Case {
        const char* drawn;
        const char* read;
        const char* mended;
    };
    const Case cases[] = {
        {"self._seen = defaultdict(int)", "self._seen = defaultdict\u00ab (int)", "self._seen = defaultdict(int)"},
        {"explicit ColumnRuns(int columns) : m_lengths(size_t(columns), 0),",
         "explicit ColumnRuns\u00ab (int columns) : m_lengths (size_t (columns), 0),",
         "explicit ColumnRuns(int columns) : m_lengths(size_t(columns), 0),"},
        {"def __init__(self, stream, max_len=MAX_LEN):", "def __init__(self, stream, max_len=MAX_LEN) :",
         "def __init__(self, stream, max_len=MAX_LEN):"},
        {"magic, size, \ufb02ags = struct.unpack(\"<HHH\", raw)", "magic, size, \ufb02ags = struct.unpack (\"<HHH\", raw)",
         "magic, size, flags = struct.unpack(\"<HHH\", raw)"},
        {"out->src_port = (uint16_t)((buf[0] << 8) | buf[1]);", "out->src_port = (uint16_t) ((buf[0] << 8) | buf[1]);",
         "out->src_port = (uint16_t)((buf[0] << 8) | buf[1]);"},
        {"int32_t endedAt(size_t x, int32_t minLength) const", "int32_t endedAt (size_t x, int32_t minLength) const",
         "int32_t endedAt(size_t x, int32_t minLength) const"},
        {"if (x) return (a); x = (y) + call (z);", "if (x) return (a); x = (y) + call (z);", "if (x) return (a); x = (y) + call (z);"},
        {"if (len < 20 || buf == NULL) return -1;", "if (len < 20 || buf == NULL) return -1;",
         "if (len < 20 || buf == NULL) return -1;"},
    };
    for (const char* family : {"Nimbus Mono PS", "DejaVu Sans Mono", "Liberation Mono"}) {
        for (const int pixelSize : {11, 13, 14, 16}) {
            const double factor = std::max(1.0, 18.0 / pixelSize);
            for (const bool dark : {false, true}) {
                for (const int number : {0, 23}) {
                    for (const Case& c : cases) {
                        const QString drawn = QString::fromUtf8(c.drawn);
                        // A glyph the font lacks is drawn from another, proportional one.
                        if (!std::all_of(drawn.begin(), drawn.end(), [&](QChar ch) { return QFontMetrics(namedFont(family, pixelSize)).inFont(ch); }))
                            continue;
                        const CodeLine line = drawCodeLine(family, pixelSize, drawn, number, dark);
                        const std::string mended = (number > 0 ? QString::number(number) + QLatin1Char(' ') : QString()).toStdString() + c.mended;
                        const std::string read = readCode(line, drawn, QString::fromUtf8(c.read), factor);
                        // A ligature takes one cell for two letters: where it leaves too few words
                        // agreeing on the pitch (Liberation Mono 14 beside line numbers), the spaces
                        // read stay, and nothing else is written.
                        const bool hasLigature = drawn.contains(QChar(0xfb02));
                        const std::string asRead = (number > 0 ? QString::number(number) + QLatin1Char(' ') : QString()).toStdString()
                            + QString::fromUtf8(c.read).replace(QChar(0xfb02), QStringLiteral("fl")).toStdString();
                        if (!hasLigature || read != asRead) {
                            EXPECT_EQ(read, mended) << family << " " << pixelSize << (dark ? " dark" : " light") << (number > 0 ? " numbered" : "");
                        }
                    }
                }
            }
        }
    }
}

// A listing in a monospaced font, its lines close together, where the engine drew the box of one
// word of a line over the lines above and below it: their glyphs, in the blanks between this
// line's words, are no glyphs of its own, and its spaces stay.
TEST(LetterRulesTest, GlyphsOfTheLinesAboveAndBelowFillNoSpace)
{
    const QStringList listing = {"-rw-r--r-- 1 user user 9021 Jan 15 12:25 inbox.txt",
                                 "-rw-r--r-- 1 user user 23478 Jan 15 12:26 agenda.txt",
                                 "drwxr-xr-x 2 user user 4096 Jan 15 12:27 projects"};
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"}) {
        const QFont font = namedFont(family, 15);
        const QFontMetrics metrics(font);
        QImage image(metrics.horizontalAdvance(listing[1]) + 40, 3 * metrics.height() + 40, QImage::Format_Grayscale8);
        image.fill(255);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        for (int i = 0; i < int(listing.size()); ++i)
            p.drawText(QPoint(20, 20 + metrics.ascent() + metrics.height() * i), listing[i]);
        p.end();
        const QString& drawn = listing[1];
        const int baseline = 20 + metrics.ascent() + metrics.height();
        const int top = baseline - metrics.capHeight() - 1, bottom = baseline + metrics.descent();
        const QStringList words = drawn.split(QLatin1Char(' '));
        std::vector<QRect> boxes;
        qsizetype at = 0;
        for (const QString& word : words) {
            QRect box;
            for (int x = 20 + metrics.horizontalAdvance(drawn.left(at)); x < 20 + metrics.horizontalAdvance(drawn.left(at + word.size())); ++x) {
                for (int y = top; y <= bottom; ++y) {
                    if (image.constScanLine(y)[x] < 200)
                        box |= QRect(x, y, 1, 1);
                }
            }
            boxes.push_back(box);
            at += word.size() + 1;
        }
        boxes.back().setTop(0);
        boxes.back().setBottom(image.height() - 1);
        EXPECT_EQ(joinedAtSpaces(words, boxes, image).toStdString(), drawn.toStdString()) << family;
    }
}
