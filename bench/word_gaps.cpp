// Words that stand apart on screen, read through the whole recogniser at the "fast" level:
// short cells of a table's header, captions of two words, the large numerals of a numbered
// list, numbers with thousands separators, names ending in digits in code. And, beside them,
// ordinary lines drawn the ways programs draw them, to see what a change of the recogniser
// does to text it already read right.
//
//   build/bench/word_gaps [--threads N] [--save DIR] [--only TEXT]
//                                                    the screens of short cells (those whose name
//                                                    holds TEXT), scored (and kept)
//   build/bench/word_gaps --ordinary [--threads N] [--only TEXT]
//                                                    every reading of the ordinary lines
//
// Every screen is drawn here with Qt, in the installed serif, sans and monospaced families,
// light and dark. The first form prints each case that was not read as drawn and a count per
// kind. The second prints one line per reading ("font size hinting offset scale<TAB>drawn<TAB>
// read"): run it with two builds and compare the files to count the readings a change alters.

#include "platform/linux/TesseractTextRecognizer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

// One screen to read. The summary's counts are grouped by `kind`. `--only` matches against "kind
// name", and `--save` builds the file name from the same text. `draw` paints the whole screen.
// Each entry of `expected` is counted on its own, so a header of 12 letters adds 12 to its kind's
// total.
struct Case {
    QString kind;
    QString name;
    std::function<void(QPainter&)> draw;
    // Each must be read as a whole line or as whole words of one.
    QStringList expected;
};

// Every screen is 1000 by 240 pixels. The header's rules stop at y 200, and the lowest numeral of
// a 36-pixel list ends near y 198, both inside it.
constexpr QSize kScreen(1000, 240);

// The pixel size is rounded, so a scaled size of 12 × 1.23 = 14.76 becomes 15 px. Hinting is
// changed only when `hinted` is false; otherwise Qt's default preference stays.
QFont fontOf(const QString& family, double pixelSize, bool bold = false, bool hinted = true)
{
    QFont font(family);
    font.setPixelSize(qRound(pixelSize));
    font.setBold(bold);
    if (!hinted)
        font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// `ground` fills the screen, `ink` draws text, `rule` draws lines and outlines, and `header` fills
// the header bar.
struct Theme {
    QColor ground;
    QColor ink;
    QColor rule;
    QColor header;
};
const Theme kLight{QColor(255, 255, 255), QColor(32, 33, 36), QColor(218, 220, 224), QColor(241, 243, 244)};
const Theme kDark{QColor(32, 33, 36), QColor(232, 234, 237), QColor(70, 72, 76), QColor(48, 49, 52)};

// A spreadsheet's header: a cell for each of `cells`, centred, a rule between them, row
// numbers below.
void drawHeader(QPainter& p, const Theme& theme, const QFont& font, const QStringList& cells, int cellWidth, bool ruled = true)
{
    p.fillRect(QRect(QPoint(0, 0), kScreen), theme.ground);
    // The bar holds a 46-pixel strip before the first cell. With 12 cells of 28 px, the bar is 46
    // + 336 = 382 px wide, from x 20 to x 401.
    const QRect bar(20, 40, 46 + cellWidth * int(cells.size()), 24);
    p.fillRect(bar, theme.header);
    p.setFont(font);
    for (int i = 0; i < int(cells.size()); ++i) {
        // Cell i starts at x 66 + i × cellWidth. At width 28, cell 0 spans 66 to 93 and cell 1
        // starts at 94.
        const QRect cell(bar.left() + 46 + i * cellWidth, bar.top(), cellWidth, bar.height());
        p.setPen(theme.rule);
        // Each rule runs from the cell's top-left corner down to y 200, through the rows. Without
        // rules, neighbouring letters are parted only by the empty space of their cells.
        if (ruled)
            p.drawLine(cell.topLeft(), QPoint(cell.left(), 200));
        p.setPen(theme.ink);
        p.drawText(cell, Qt::AlignCenter, cells[i]);
    }
    p.setPen(theme.rule);
    // Horizontal row lines start just under the bar at y 64 and repeat every 24 px while below
    // 200: 64, 88, 112, 136, 160 and 184.
    for (int y = bar.bottom() + 1; y < 200; y += 24)
        p.drawLine(QPoint(bar.left(), y), QPoint(bar.right(), y));
}

// Buttons side by side, each a caption of two short words, filled or outlined.
void drawButtons(QPainter& p, const Theme& theme, const QFont& font, const QStringList& captions, bool filled)
{
    p.fillRect(QRect(QPoint(0, 0), kScreen), theme.ground);
    // Antialiasing stays on for the rest of this painter's drawing, so it smooths the captions as
    // well as the rounded corners.
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    const QFontMetrics metrics(font);
    int x = 30;
    for (const QString& caption : captions) {
        // The caption's advance plus 32 gives 16 px of padding on each side. The height is the
        // font's line height plus 14, with every button's top at y 80.
        const QRect button(x, 80, metrics.horizontalAdvance(caption) + 32, metrics.height() + 14);
        // Filled buttons have no outline, a blue fill and white text. Outlined ones have a
        // rule-coloured border on the ground colour and blue text.
        p.setPen(filled ? Qt::NoPen : QPen(theme.rule));
        p.setBrush(filled ? QColor(26, 115, 232) : theme.ground);
        // The half-pixel inset puts a one-pixel outline on pixel centres inside the button's
        // rectangle.
        p.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(filled ? QColor(Qt::white) : QColor(26, 115, 232));
        p.drawText(button, Qt::AlignCenter, caption);
        // `right()` is the last pixel column of the button, so the next button starts 16 columns
        // further on.
        x = button.right() + 16;
    }
}

// A numbered list: large numerals, each beside a title and a line of text.
void drawNumberedList(QPainter& p, const Theme& theme, const QString& family, int numeralSize, int textSize,
                      const QStringList& titles)
{
    p.fillRect(QRect(QPoint(0, 0), kScreen), theme.ground);
    // Each item advances by numeralSize + 30. At numeral size 36 the tops are 20, 86 and 152.
    int top = 20;
    for (int i = 0; i < int(titles.size()); ++i) {
        p.setPen(QColor(26, 115, 232));
        p.setFont(fontOf(family, numeralSize, true));
        // The numeral is bold and blue, centred in a 50-pixel-wide box at x 30. Only these
        // numerals are checked; titles and text lines are drawn but not expected.
        p.drawText(QRect(30, top, 50, numeralSize + 10), Qt::AlignCenter, QString::number(i + 1));
        p.setPen(theme.ink);
        p.setFont(fontOf(family, textSize, true));
        // The title's baseline is textSize + 2 below the item's top. The line of text sits a
        // further textSize + 8 below it.
        p.drawText(QPoint(100, top + textSize + 2), titles[i]);
        p.setFont(fontOf(family, textSize));
        p.drawText(QPoint(100, top + 2 * textSize + 10), QStringLiteral("Read the notes below before you start"));
        top += numeralSize + 30;
    }
}

// Lines of text, one under the other.
void drawLines(QPainter& p, const Theme& theme, const QFont& font, const QStringList& lines)
{
    p.fillRect(QRect(QPoint(0, 0), kScreen), theme.ground);
    p.setFont(font);
    p.setPen(theme.ink);
    // Baselines are one font height plus 8 apart, starting at y 50.
    const int step = QFontMetrics(font).height() + 8;
    for (int i = 0; i < int(lines.size()); ++i)
        p.drawText(QPoint(30, 50 + i * step), lines[i]);
}

// Each of the two themes gets, per sans and serif family and per size from 11 to 14, six letter
// headers (three widths, with and without rules), one header of columns, two button rows and one
// line pair of thousands. Each such family also gets two numbered lists, and each monospaced
// family gets code at five sizes. That makes 267 cases a theme and 534 in all.
std::vector<Case> cellCases()
{
    std::vector<Case> cases;
    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")};
    const QStringList serif = {QStringLiteral("Liberation Serif"), QStringLiteral("C059"), QStringLiteral("P052")};
    const QStringList mono = {QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"), QStringLiteral("DejaVu Sans Mono")};
    // Only the sans and serif families are used for headers, buttons, figures and numerals; the
    // monospaced ones serve the code cases alone.
    QStringList all = sans + serif;
    for (const Theme* theme : {&kLight, &kDark}) {
        const QString themeName = theme == &kLight ? QStringLiteral("light") : QStringLiteral("dark");
        for (const QString& family : all) {
            for (const int size : {11, 12, 13, 14}) {
                // The shared name prefix is "family size theme", for example "<family> 12 light".
                const QString at = QStringLiteral("%1 %2 %3").arg(family).arg(size).arg(themeName);
                const QFont font = fontOf(family, size);
                for (const int width : {28, 40, 64}) {
                    const QStringList letters = QStringLiteral("A B C D E F G H I J K L").split(QLatin1Char(' '));
                    for (const bool ruled : {true, false}) {
                        // Unruled cases get no suffix, so names read as "… cells 28 ruled" and "…
                        // cells 28".
                        cases.push_back({QStringLiteral("letters"), at + QStringLiteral(" cells %1%2").arg(width).arg(ruled ? " ruled" : ""),
                                         [=](QPainter& p) { drawHeader(p, *theme, font, letters, width, ruled); }, letters});
                    }
                }
                const QStringList columns = {QStringLiteral("Col 41"), QStringLiteral("Col 42"), QStringLiteral("Q 3"),
                                             QStringLiteral("No 7"), QStringLiteral("Id"), QStringLiteral("Tax %")};
                // These cells are 90 px wide, and each multi-word column name must be found as a
                // whole line or as whole words within one.
                cases.push_back({QStringLiteral("cells"), at, [=](QPainter& p) { drawHeader(p, *theme, font, columns, 90); }, columns});
                const QStringList captions = {QStringLiteral("Save As"), QStringLiteral("Sign in"), QStringLiteral("Log out"),
                                              QStringLiteral("Add row"), QStringLiteral("Go back")};
                for (const bool filled : {true, false}) {
                    cases.push_back({QStringLiteral("buttons"), at + (filled ? QStringLiteral(" filled") : QStringLiteral(" outlined")),
                                     [=](QPainter& p) { drawButtons(p, *theme, font, captions, filled); }, captions});
                }
                const QStringList figures = {QStringLiteral("Raised 2,000 of 15,000 by 3,250 people"),
                                             QStringLiteral("Total 1,250.00 and 2,000.50 paid")};
                cases.push_back({QStringLiteral("thousands"), at, [=](QPainter& p) { drawLines(p, *theme, font, figures); }, figures});
            }
            const QStringList titles = {QStringLiteral("Install the tools"), QStringLiteral("Open a project"),
                                        QStringLiteral("Run the tests")};
            for (const int numeral : {28, 36}) {
                // The name carries the numeral size, not the text size, which is always 14 here.
                cases.push_back({QStringLiteral("numerals"), QStringLiteral("%1 %2 %3").arg(family).arg(numeral).arg(themeName),
                                 [=](QPainter& p) { drawNumberedList(p, *theme, family, numeral, 14, titles); },
                                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}});
            }
        }
        for (const QString& family : mono) {
            for (const int size : {11, 12, 13, 14, 16}) {
                const QStringList code = {QStringLiteral("int cell22 = label10 + row3;"), QStringLiteral("cell22.setText(label10);")};
                cases.push_back({QStringLiteral("code"), QStringLiteral("%1 %2 %3").arg(family).arg(size).arg(themeName),
                                 [=](QPainter& p) { drawLines(p, *theme, fontOf(family, size), code); }, code});
            }
        }
    }
    return cases;
}

// The ordinary lines of the letter rules' own table: what no change may alter where it was read right.
const char* const kOrdinary[] = {
    "Copyright 2016 - 2026, since 1996",
    "Opens at 6am, closes 10:16pm (16:06)",
    "1600 166 1.6 GHz 16px 6mm 16GB 6 MB",
    "called12(label2) x86_64 IPv6 B6 A6-2016",
    "feedbl23 decade1 Oddball12 R2D2",
    "ptr = 0xff00; addr = 0x7ffd4a2c",
    "0a67fc1 3822daa1 f6a21ec",
    "max_len _init count_ __init__",
    "self._private = __all__ or count_; a_b = _x_",
    "Merge branch 'perfcap' into \u2018main\u2019",
    "html5 ssl3 level2 Col1 All 1.1 0.11 l10n",
    "Oslo 2024, Oak 0a, v1 all 11 pills",
    "The final cost came to 11.8 million pounds, a fifth less; all could be held",
    "\u00a312 \u00a34.50 \u00a3120 \u00a3150 \u00a3200 \u00a3990",
    "000010 6f62 Oslo 7b20 6d20 7261 6967",
    "O0a3 cafe 0a3b beef \u00a3150 dead",
    "see (below), a [1] b and Summit Outdoor Co 11 Mar 2024",
    "if (x) for (i = 0; i < n; ++i) a = b [0]; x : y",
    "don't \u2018quote\u2019 \u201cme\u201d 'x' a * b *ptr **bold** 2^8 note*",
    "12 34 56 78 90 12 34",
    "Total (1,234.56) (7,890.12)",
    "Once the cafe received each piece, the clerk checked the record",
    "Preferences draft invoice schedule server update mouse fixed",
    "Tomorrow spreadsheet yesterday network constant today language process project.",
};

// `key` names the font, pixel size, hinting, offset, scale and theme. `drawn` is the line as
// painted, and the whole reading is compared with it verbatim.
struct Reading {
    QString key;
    QString drawn;
    std::function<void(QPainter&)> draw;
};

// Each of 11 fonts is drawn three ways, at four scales, in two themes, for each of the 24 ordinary
// lines: 6336 readings.
std::vector<Reading> ordinaryReadings()
{
    std::vector<Reading> readings;
    const struct {
        const char* family;
        int pixelSize;
    } fonts[] = {{"DejaVu Sans", 13},      {"Nimbus Sans", 12},  {"Liberation Sans", 13}, {"Nimbus Roman", 12},
                 {"Liberation Serif", 14}, {"C059", 11},         {"P052", 14},            {"DejaVu Serif", 12},
                 {"DejaVu Sans Mono", 13}, {"Nimbus Mono PS", 12}, {"Liberation Mono", 13}};
    const struct {
        bool hinted;
        double offset;
    } drawings[] = {{true, 0.0}, {false, 0.3}, {false, 0.7}};
    for (const auto& font : fonts) {
        for (const auto& drawing : drawings) {
            // The scale multiplies the pixel size before `fontOf` rounds it. For example, 13 ×
            // 1.23 = 15.99 gives 16 px, and 12 × 1.5 gives 18 px.
            for (const double scale : {1.0, 1.23, 1.5, 2.0}) {
                for (const Theme* theme : {&kLight, &kDark}) {
                    for (const char* line : kOrdinary) {
                        const QString drawn = QString::fromUtf8(line);
                        // `QString::arg` on a double uses the shortest form, so offsets print as
                        // 0, 0.3 and 0.7, and scales as 1, 1.23, 1.5 and 2.
                        const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                                .arg(QString::fromLatin1(font.family))
                                                .arg(font.pixelSize)
                                                .arg(drawing.hinted ? QStringLiteral("hinted") : QStringLiteral("unhinted"))
                                                .arg(drawing.offset)
                                                .arg(scale)
                                                .arg(theme == &kLight ? QStringLiteral("light") : QStringLiteral("dark"));
                        const QFont f = fontOf(QString::fromLatin1(font.family), font.pixelSize * scale, false, drawing.hinted);
                        // The lambda captures the font, theme pointer, drawing and text by value,
                        // because it runs later on a worker thread after this loop has moved on.
                        readings.push_back({key, drawn, [=](QPainter& p) {
                                                p.fillRect(QRect(QPoint(0, 0), kScreen), theme->ground);
                                                p.setFont(f);
                                                p.setPen(theme->ink);
                                                p.drawText(QPointF(30 + drawing.offset, 80 + drawing.offset), drawn);
                                            }});
                    }
                }
            }
        }
    }
    return readings;
}

// The image is filled white before drawing, but every draw function paints its own ground over the
// whole screen.
QImage screenOf(const std::function<void(QPainter&)>& draw)
{
    QImage image(kScreen, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    draw(p);
    return image;
}

// Readings always ask for English. Each line's text is simplified (runs of whitespace become one
// space, ends are trimmed). A failed recognition yields an empty list, and its error text is
// dropped.
QStringList readLines(TesseractTextRecognizer& recognizer, const QImage& image)
{
    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    QString error;
    QStringList texts;
    for (const TextRecognizer::Line& line : recognizer.recognize(image, request, &error).value_or(std::vector<TextRecognizer::Line>{}))
        texts << line.text.simplified();
    return texts;
}

// Runs `work(i)` for i below `count` on `threads` threads, each with its own recogniser.
void forEach(size_t count, int threads, const std::function<void(TesseractTextRecognizer&, size_t)>& work)
{
    // `next` is shared by all threads. Each atomic increment hands out a distinct index, so every
    // item is worked exactly once whatever the order.
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each thread builds its own recogniser from the fast and accurate profiles, so no
            // recogniser is used by two threads.
            TesseractTextRecognizer recognizer(TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast),
                                               TesseractTextRecognizer::profileFor(TextRecognizer::Level::accurate), {}, nullptr);
            // A thread stops once the index it draws reaches `count`. Indices handed out after
            // that are simply discarded.
            for (size_t i = next++; i < count; i = next++)
                work(recognizer, i);
        });
    }
    // All results are written only after every thread has been joined.
    for (std::thread& thread : pool)
        thread.join();
}

// Keeps of `items` those whose name holds `text`.
template<typename Item, typename Name>
void keepOnly(std::vector<Item>& items, const QString& text, Name nameOf)
{
    // An empty `text`, as when `--only` is not given, is contained in every name, so every item is
    // kept.
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Item& item) { return !nameOf(item).contains(text); }), items.end());
}

// Whether `expected` stands in `lines` as a whole line or as whole words of one.
bool isRead(const QStringList& lines, const QString& expected)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        // Padding both sides with spaces makes only whole words match. "Q 3" is found in " Q 3 No
        // 7 ", but "1" is not found in " 12 " and "Id" is not found in " Idle ". Because lines are
        // simplified, single spaces are enough.
        return (QLatin1Char(' ') + line + QLatin1Char(' ')).contains(QLatin1Char(' ') + expected + QLatin1Char(' '));
    });
}
}

int main(int argc, char** argv)
{
    // An offscreen platform is used unless the caller chose one, so no display is needed to draw
    // or run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool ordinary = false;
    int threads = 1;
    QString saveFolder;
    QString only;
    // Unknown arguments are ignored. A `--threads` value that does not parse gives 0, which
    // `std::max` raises to 1.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--ordinary"))
            ordinary = true;
        else if (arg == QLatin1String("--threads") && i + 1 < argc)
            threads = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (arg == QLatin1String("--only") && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--save") && i + 1 < argc)
            saveFolder = QString::fromLocal8Bit(argv[++i]);
    }
    if (ordinary) {
        std::vector<Reading> readings = ordinaryReadings();
        // Matching against key, tab and line lets `--only` choose a font, a scale or a piece of
        // one line.
        keepOnly(readings, only, [](const Reading& r) { return r.key + QLatin1Char('\t') + r.drawn; });
        // Each worker writes only the slot of its own index, so the vector needs no lock.
        std::vector<QString> read(readings.size());
        forEach(readings.size(), threads, [&](TesseractTextRecognizer& recognizer, size_t i) {
            // Joining with " | " means a line split in two never equals the drawn text.
            read[i] = readLines(recognizer, screenOf(readings[i].draw)).join(QLatin1String(" | "));
        });
        size_t same = 0;
        for (size_t i = 0; i < readings.size(); ++i) {
            // Every reading goes to stdout for comparing between builds. Only the exact-match
            // count goes to stderr, which keeps it out of a redirected file.
            same += read[i] == readings[i].drawn;
            std::printf("%s\t%s\t%s\n", qPrintable(readings[i].key), qPrintable(readings[i].drawn), qPrintable(read[i]));
        }
        std::fprintf(stderr, "%zu of %zu readings as drawn\n", same, readings.size());
        return 0;
    }
    std::vector<Case> cases = cellCases();
    keepOnly(cases, only, [](const Case& c) { return c.kind + QLatin1Char(' ') + c.name; });
    std::vector<QStringList> read(cases.size());
    forEach(cases.size(), threads, [&](TesseractTextRecognizer& recognizer, size_t i) {
        const QImage screen = screenOf(cases[i].draw);
        if (!saveFolder.isEmpty())
            screen.save(saveFolder + QLatin1Char('/') + QString(cases[i].kind + QLatin1Char(' ') + cases[i].name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".png"));
        read[i] = readLines(recognizer, screen);
    });
    // The map keeps kinds sorted, so the summary lists them alphabetically.
    std::map<QString, std::pair<int, int>> perKind;   // words read, words drawn
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (const QString& expected : c.expected) {
            const bool ok = isRead(read[i], expected);
            perKind[c.kind].first += ok;
            perKind[c.kind].second += 1;
            if (!ok)
                std::printf("%s %s\t%s\t%s\n", qPrintable(c.kind), qPrintable(c.name), qPrintable(expected),
                            qPrintable(read[i].join(QLatin1String(" | "))));
        }
    }
    for (const auto& [kind, counts] : perKind)
        std::printf("%-10s %4d of %4d read\n", qPrintable(kind), counts.first, counts.second);
    return 0;
}
