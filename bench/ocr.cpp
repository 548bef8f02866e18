// Text recognition benchmark: CPU time per screenshot and character accuracy of the
// recognition levels on generated desktop screenshots, beside the tesseract command-line tool
// run with its defaults on the same files.
//
//   build-*/bench/ocr [screenshots=6] [--keep] [--quick] [--misses] [--repeat N]
//   build-*/bench/ocr --real DIR [--misses] [--lines] [--fast] [--repeat N]
//
// --repeat reads every screenshot N times with each profile in turn and counts the least CPU
// time of the N: on a busy machine the other processes only ever add to it.
// --quick runs only the levels as built and as they were before pieces ("regions, single
// block" at 100% and 200%, the anchors their CPU is compared with); --misses prints the known
// lines that were not read exactly; --lines prints every line read from a real screen, in the
// order it is stored; --fast reads real screens at the "fast" level alone (to count its
// instructions with callgrind).
// --real reads, in place of generated screens, the screens that real programs drew, made with
// bench/real_screens/make_screens.py (which says what it needs installed), and scores both
// levels as built per kind of line: window titles, light text on a coloured fill, table rows,
// tab rows and segmented controls, other text.
//
// Screenshots are 1920x1080, made deterministically: a top bar and tiled windows (some
// touching, some apart) in light and dark themes, UI text from 11 to 16 px, mail lists with
// sidebars, documents, settings rows and terminals; and as many screens of short isolated
// labels (settings forms with a navigation sidebar, dialogs with rows of bordered buttons, tab
// bars). They are written as full-quality JPEG,
// as the capture's copy for recognition is. Character accuracy is 1 - edit distance / length
// per known line, the line aligned anywhere within the recognised line that reads it best, so
// merged lines that keep the text intact are not counted as errors while interleaved or
// misread text is.

#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TurboJpegEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>

namespace {
// One line the generator both drew and recorded. Its pixel size decides which score bucket its
// characters go to: 11 px or less, or larger.
struct TruthLine {
    QString text;
    int pixelSize = 0;
};

// The picture and the lines that text() recorded while painting it. Only lines that fit their box
// are drawn, so every truth line is visible in the image.
struct Shot {
    QImage image;
    std::vector<TruthLine> lines;
};

// Vocabulary split on single spaces. word() picks from it uniformly, and labels, sentences and
// terminal lines are all built from it.
const QStringList kWords = QStringLiteral(
    "the quick report meeting project update review budget design draft final version release notes customer "
    "account invoice payment schedule agenda summary proposal contract partner team weekly monthly quarterly "
    "results sales marketing product feature request issue fixed pending approved shared folder document "
    "presentation spreadsheet calendar reminder message inbox sent archive important follow up today tomorrow "
    "yesterday morning afternoon evening office remote travel booking hotel flight confirmation receipt order "
    "delivery shipping address phone number support ticket priority status open closed assigned comment reply "
    "forward attachment download upload settings preferences network display sound privacy security password "
    "update system storage battery keyboard mouse printer language region time date backup restore server "
    "database query index table column value error warning information details history search filter sort "
    "export import template library module function variable constant parameter return build test deploy "
    "branch merge commit change log config service client request response timeout cache memory process")
                                .split(QLatin1Char(' '));
// Sender names for the bold first line of each mail row.
const QStringList kNames = {"Alice Martin", "Bob Chen", "Carla Diaz", "David Okafor", "Emma Novak", "Farid Haddad",
                            "Grace Liu", "Henry Walsh", "Irene Rossi", "Jonas Berg"};

// Paints deterministic screenshots from a seed. The same seed gives the same sequence of pick()
// and chance() draws. Which lines fit, and so how many draws sentence() consumes, depends on the
// font metrics, so identical output also needs the same fonts installed.
class Generator {
public:
    // main seeds desktops with 1000 + i and label screens with 2000 + i, so screenshot i of each
    // set has its own sequence.
    explicit Generator(unsigned seed) : m_random(seed) {}

    // A 28 px top bar with two recorded lines, then windows tiled below it with up to ±80 px of
    // width jitter.
    Shot make()
    {
        return paint([this](QPainter& p) {
            // Top bar.
            p.fillRect(0, 0, 1920, 28, QColor(30, 30, 30));
            text(QRect(12, 0, 300, 28), QStringLiteral("Activities  Files"), 13, QColor(235, 235, 235), false, false);
            text(QRect(860, 0, 300, 28), QStringLiteral("Mon 15 Jan 12:34"), 13, QColor(235, 235, 235), true, false);
            // Top 28 keeps the windows clear of the bar. window() chooses each window's content
            // and theme.
            tile(28, 80, [this](const QRect& frame) { window(frame); });
        });
    }

    // Short isolated labels: settings forms with a navigation sidebar, dialogs with rows of
    // bordered buttons, tab bars; tiled like make()'s windows.
    Shot makeLabels()
    {
        // Label screens have no top bar: the windows start 0 to 10 px from the top edge, with ±60
        // px width jitter.
        return paint([this](QPainter&) { tile(0, 60, [this](const QRect& frame) { labelWindow(frame); }); });
    }

private:
    // A desktop background with `content` drawn on it, recording the lines drawn.
    Shot paint(const std::function<void(QPainter&)>& content)
    {
        // The shot is returned by value after painting, so the recorded lines travel with the
        // image.
        Shot shot;
        // The size is fixed to 1920x1080 because tile() and the drawing helpers assume those
        // dimensions.
        shot.image = QImage(1920, 1080, QImage::Format_RGB32);
        // The desktop colour shows through the 2 to 10 px gaps that tile() sometimes leaves
        // between windows.
        shot.image.fill(QColor(58, 83, 119));
        QPainter p(&shot.image);
        // m_painter and m_lines point into this call's locals. text() and every drawing helper may
        // only run inside `content`; after return the pointers dangle until the next paint().
        m_painter = &p;
        m_lines = &shot.lines;
        content(p);
        // The painter is ended before the image is copied out, so no painting is still pending on
        // it.
        p.end();
        return shot;
    }

    // Tiled windows below `top`: 2-3 columns, each with 1-2 windows; gaps of 0 (touching) to 10 px.
    void tile(int top, int widthJitter, const std::function<void(const QRect&)>& draw)
    {
        // Each column gets 1 or 2 windows stacked vertically.
        const int columns = pick(2, 3);
        int x = pick(0, 8);
        for (int c = 0; c < columns; ++c) {
            const int remaining = 1920 - x;
            // The last column takes whatever width remains, less a 0 to 8 px margin. Any other
            // column takes an even share of the remaining width plus jitter. Example with 3
            // columns starting at x = 4: remaining is 1916, so the first width is 1916 / 3 = 638 ±
            // widthJitter.
            const int width
                = c == columns - 1 ? remaining - pick(0, 8) : remaining / (columns - c) + pick(-widthJitter, widthJitter);
            const int rows = pick(1, 2);
            int y = top + pick(0, 10);
            for (int r = 0; r < rows; ++r) {
                // The last row runs to the bottom, less 0 to 10 px. The first of two rows takes
                // half the remaining height ± 60. Example with top 28 and y = 33: (1080 - 33) / 2
                // = 523 ± 60.
                const int height = r == rows - 1 ? 1080 - y - pick(0, 10) : (1080 - y) / 2 + pick(-60, 60);
                draw(QRect(x, y, width, height));
                // Half the time the next window touches this one with no gap; otherwise there is a
                // 2 to 10 px gap. The column step below works the same way.
                y += height + (chance(0.5) ? 0 : pick(2, 10));
            }
            x += width + (chance(0.5) ? 0 : pick(2, 10));
        }
    }

    // Colours for label windows only. window() chooses its own colours inline.
    struct Theme {
        bool dark = false;
        QColor background, panel, ink, border, accent;
    };
    Theme theme()
    {
        // Light and dark themes are equally likely.
        const bool dark = chance(0.5);
        return dark ? Theme{true, QColor(36, 36, 36), QColor(46, 46, 46), QColor(230, 230, 230), QColor(90, 90, 90),
                            QColor(53, 132, 228)}
                    : Theme{false, QColor(250, 250, 250), QColor(236, 236, 236), QColor(30, 30, 30), QColor(180, 180, 180),
                            QColor(53, 132, 228)};
    }
    // Joins `words` random words with spaces and capitalises the first letter. Example: label(2)
    // could give "Budget review".
    QString label(int words)
    {
        QString text = word();
        for (int i = 1; i < words; ++i)
            text += QLatin1Char(' ') + word();
        text[0] = text[0].toUpper();
        return text;
    }

    // A 1 px border, a 36 px title bar holding a bold centred one-word title, then one of three
    // layouts chosen with equal odds.
    void labelWindow(const QRect& frame)
    {
        const Theme t = theme();
        // One pixel size, from 11 to 16, serves all body text of the window. At 11 px its
        // characters count in the small-text bucket.
        const int size = pick(11, 16);
        QPainter& p = *m_painter;
        p.fillRect(frame, t.dark ? QColor(12, 12, 12) : QColor(190, 190, 190));
        const QRect inner = frame.adjusted(1, 1, -1, -1);
        p.fillRect(inner, t.background);
        const QRect title(inner.x(), inner.y(), inner.width(), 36);
        p.fillRect(title, t.panel);
        text(title, label(1), 14, t.ink, true, true);
        const QRect content = inner.adjusted(0, 36, 0, 0);
        switch (pick(0, 2)) {
        case 0:
            settingsForm(content, size, t);
            break;
        case 1:
            dialogs(content, size, t);
            break;
        default:
            tabs(content, size, t);
            break;
        }
    }

    // A button: a bordered (sometimes filled) box with its label centred.
    void button(const QRect& box, const QString& caption, int size, const Theme& t, bool isDefault)
    {
        QPainter& p = *m_painter;
        // Antialiasing is on only for the rounded rectangle and is switched off again, so the
        // fills drawn later with the same painter stay hard-edged.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(isDefault ? t.accent : t.border);
        p.setBrush(isDefault ? t.accent : t.panel);
        // The half-pixel inset puts the 1 px pen on pixel centres inside `box`.
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The caption is centred. Like every line, it is recorded only when its width fits the
        // box.
        text(box, caption, size, isDefault ? QColor(255, 255, 255) : t.ink, true, false);
    }

    // A navigation sidebar up to 220 px wide (a third of the area at most), form rows to its
    // right, and a button row at the bottom.
    void settingsForm(const QRect& area, int size, const Theme& t)
    {
        QPainter& p = *m_painter;
        const int sidebarWidth = std::min(220, area.width() / 3);
        const QRect sidebar(area.x(), area.y(), sidebarWidth, area.height());
        p.fillRect(sidebar, t.panel);
        p.fillRect(QRect(sidebar.right(), sidebar.y(), 1, sidebar.height()), t.border);
        const QStringList items = {"General", "Appearance", "Privacy", "Network", "Sound", "Display", "Keyboard",
                                   "Mouse", "Printers", "Users", "Updates", "About"};
        // The sidebar pitch is 2.4 × size: 26 px at 11 px and 38 px at 16 px.
        const int step = qRound(size * 2.4);
        // The highlighted item is one of the first six. A sidebar too short to show it has no
        // highlight.
        const int selected = pick(0, 5);
        int y = sidebar.y() + 10;
        // Stops at the end of the list or when the next row would pass the sidebar's bottom,
        // whichever comes first.
        for (int i = 0; i < int(items.size()) && y + step < sidebar.bottom(); ++i, y += step) {
            const QRect row(sidebar.x() + 8, y, sidebarWidth - 16, step - 4);
            if (i == selected) {
                p.fillRect(row, t.accent);
                text(row.adjusted(10, 0, 0, 0), items[i], size, QColor(255, 255, 255), false, false);
            } else {
                text(row.adjusted(10, 0, 0, 0), items[i], size, t.ink, false, false);
            }
        }
        // Form rows: a label, and a switch, a drop-down or a field.
        const int left = sidebar.right() + 24;
        const int right = area.right() - 24;
        // The form row pitch is 3 × size: 33 to 48 px.
        const int rowHeight = qRound(size * 3.0);
        // The bound leaves 60 px above the bottom, free for the button row placed 52 px above it.
        for (int top = area.y() + 16; top + rowHeight < area.bottom() - 60; top += rowHeight) {
            text(QRect(left, top, (right - left) / 2, rowHeight), label(pick(1, 2)), size, t.ink, false, false);
            const QString value = label(1);
            // The control is the value's advance plus 36 px of padding, right-aligned at `right`.
            const int valueWidth = QFontMetrics(font(size, false, false)).horizontalAdvance(value) + 36;
            const QRect control(right - valueWidth, top + rowHeight / 2 - size, valueWidth, 2 * size);
            // 30% of rows get a bare 14 px checkbox, which has no text and records nothing. The
            // rest get a button holding one word.
            if (chance(0.3)) {
                p.setPen(t.border);
                p.setBrush(t.background);
                p.drawRect(QRect(right - 16, top + rowHeight / 2 - 7, 14, 14));
            } else {
                button(control, value, size, t, false);
            }
        }
        // The bottom strip is 40 px high and spans the form column.
        buttonRow(QRect(left, area.bottom() - 52, right - left, 40), size, t);
    }

    // Lays out 2 to 4 buttons from the right edge leftwards; the rightmost one is the default. A
    // button that would start left of the strip ends the row, together with any after it. Captions
    // may repeat.
    void buttonRow(const QRect& strip, int size, const Theme& t)
    {
        const QStringList captions = {"Cancel", "OK", "Apply", "Save", "Close", "Help", "Reset", "Open", "Delete", "Next",
                                      "Back", "Done"};
        const int count = pick(2, 4);
        const QFontMetrics metrics(font(size, false, false));
        int x = strip.right();
        for (int i = 0; i < count; ++i) {
            const QString caption = captions[pick(0, int(captions.size()) - 1)];
            // At least 80 px wide; a wider caption gets its advance plus 32 px.
            const int width = std::max(80, metrics.horizontalAdvance(caption) + 32);
            x -= width;
            if (x < strip.left())
                return;
            // 28 px high for sizes 11 to 14, then 2 × size: 30 px at 15 and 32 px at 16.
            const int height = std::max(28, 2 * size);
            button(QRect(x, strip.y() + (strip.height() - height) / 2, width, height), caption, size, t, i == 0);
            // A 6 to 12 px gap before the next button to the left.
            x -= pick(6, 12);
        }
    }

    // Stacked dialog blocks of 1 or 2 lines of prose, a row of buttons and a 1 px rule. The loop
    // bound keeps room for a whole block above the bottom.
    void dialogs(const QRect& area, int size, const Theme& t)
    {
        QPainter& p = *m_painter;
        const QFont f = font(size, false, false);
        int y = area.y() + 16;
        while (y + 4 * size + 70 < area.bottom()) {
            const int lines = pick(1, 2);
            // The line pitch is 1.6 × size, so 11 px text is 18 px apart.
            for (int i = 0; i < lines; ++i, y += qRound(size * 1.6))
                text(QRect(area.x() + 24, y, area.width() - 48, qRound(size * 1.6)), sentence(f, area.width() - 48), size,
                     t.ink, false, false);
            // The strip starts 8 px below the text, and the block then moves down 70 px to the
            // rule.
            buttonRow(QRect(area.x() + 24, y + 8, area.width() - 48, 44), size, t);
            y += 70;
            p.fillRect(QRect(area.x() + 12, y, area.width() - 24, 1), t.border);
            y += 16;
        }
    }

    // Repeated blocks of a tab bar followed by label/value rows, until less than 3 × size + 60 px
    // remains.
    void tabs(const QRect& area, int size, const Theme& t)
    {
        QPainter& p = *m_painter;
        const QStringList names = {"Overview", "Details", "History", "Files", "Settings", "Activity", "Members",
                                   "Billing", "Logs", "Output", "Problems", "Terminal"};
        const QFontMetrics metrics(font(size, false, false));
        int y = area.y();
        while (y + 3 * size + 60 < area.bottom()) {
            // The bar is 2.6 × size high: 29 px at 11 px and 42 px at 16 px.
            const int barHeight = qRound(size * 2.6);
            p.fillRect(QRect(area.x(), y, area.width(), barHeight), t.panel);
            p.fillRect(QRect(area.x(), y + barHeight - 1, area.width(), 1), t.border);
            int x = area.x() + 8;
            // The selected tab is one of the first four. It only appears if that many tabs fit.
            const int selected = pick(0, 3);
            // At most six tabs per bar, with names drawn at random, so a name can appear twice.
            for (int i = 0; i < 6; ++i) {
                const QString name = names[pick(0, int(names.size()) - 1)];
                const int width = metrics.horizontalAdvance(name) + 28;
                // Stops the bar at the first tab that would run past 8 px before the right edge.
                if (x + width > area.right() - 8)
                    break;
                // The selected tab gets the window background and a 2 px accent underline, and is
                // drawn bold.
                if (i == selected) {
                    p.fillRect(QRect(x, y, width, barHeight - 1), t.background);
                    p.fillRect(QRect(x, y + barHeight - 3, width, 2), t.accent);
                }
                text(QRect(x, y, width, barHeight), name, size, t.ink, true, i == selected);
                x += width;
                // A 1 px separator half the bar's height follows each tab; the x += 1 below steps
                // over it.
                p.fillRect(QRect(x, y + barHeight / 4, 1, barHeight / 2), t.border);
                x += 1;
            }
            y += barHeight + 12;
            // Rows are 2.2 × size apart. The left label sits in the first third of the width and
            // the one-word value starts at the middle.
            for (int i = 0; i < pick(2, 5) && y + 2 * size < area.bottom(); ++i, y += qRound(size * 2.2)) {
                text(QRect(area.x() + 24, y, area.width() / 3, qRound(size * 2.2)), label(pick(1, 2)), size, t.ink, false, false);
                text(QRect(area.x() + 24 + area.width() / 2, y, area.width() / 3, qRound(size * 2.2)), label(1), size, t.ink,
                     false, false);
            }
            y += 24;
        }
    }

    // Both bounds are inclusive: pick(0, 2) gives 0, 1 or 2. A fresh distribution is made each
    // call, but all of them draw from the one m_random, so call order fixes the output.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // True with probability p, drawn from the same engine.
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    QString word() { return kWords[pick(0, int(kWords.size()) - 1)]; }

    // If the DejaVu families are missing, Qt substitutes another font. That changes the metrics,
    // which lines fit, and the rest of the random sequence.
    QFont font(int pixelSize, bool bold, bool mono)
    {
        QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        return f;
    }

    // Draws one line into `box` (vertically centred) and records it when it fits.
    void text(const QRect& box, const QString& line, int pixelSize, const QColor& color, bool centred, bool bold,
              bool mono = false)
    {
        // The same font is used for the fit check and the drawing, so a recorded line always fits
        // its box's width. The box height is not checked.
        const QFont f = font(pixelSize, bold, mono);
        const QFontMetrics metrics(f);
        // A line wider than its box is neither drawn nor recorded, so the truth never contains
        // text that is cut off.
        if (metrics.horizontalAdvance(line) > box.width())
            return;
        m_painter->setFont(f);
        m_painter->setPen(color);
        m_painter->drawText(box, Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft), line);
        // Recorded after drawing, in drawing order, with the pixel size that score() buckets on.
        m_lines->push_back({line, pixelSize});
    }

    // Adds words while the line still fits `width` and returns the last line that fitted. If even
    // the first word is too wide, it returns an empty line. text() records that as an empty truth
    // line, which adds no length and no errors.
    QString sentence(const QFont& f, int width)
    {
        const QFontMetrics metrics(f);
        QString line;
        for (;;) {
            QString next = line.isEmpty() ? word() : line + QLatin1Char(' ') + word();
            if (line.isEmpty())
                next[0] = next[0].toUpper();
            if (metrics.horizontalAdvance(next) > width)
                return line;
            line = next;
            // At each added word there is an 8% chance to stop early with "." or a number from 2
            // to 99 appended. The suffix is not measured, so the line can overflow, and text()
            // then drops it.
            if (chance(0.08))
                return line + (chance(0.5) ? QStringLiteral(".") : QString::number(pick(2, 99)));
        }
    }

    void window(const QRect& frame)
    {
        // 40% of desktop windows are dark.
        const bool dark = chance(0.4);
        const QColor background = dark ? QColor(36, 36, 36) : QColor(255, 255, 255);
        const QColor header = dark ? QColor(48, 48, 48) : QColor(235, 235, 235);
        const QColor ink = dark ? QColor(230, 230, 230) : QColor(30, 30, 30);
        const QColor border = dark ? QColor(12, 12, 12) : QColor(190, 190, 190);
        const int size = pick(11, 16);
        QPainter& p = *m_painter;
        p.fillRect(frame, border);
        const QRect inner = frame.adjusted(1, 1, -1, -1);
        p.fillRect(inner, background);
        // Kinds 0 to 2 are document, mail and settings under a title bar. Kind 3 is a terminal
        // that fills the whole inner area.
        const int kind = pick(0, 3);
        if (kind == 3) {
            terminal(inner, size);
            return;
        }
        const QRect title(inner.x(), inner.y(), inner.width(), 36);
        p.fillRect(title, header);
        const QString titles[] = {QStringLiteral("Quarterly report draft - Text Editor"), QStringLiteral("Inbox - Mail"),
                                  QStringLiteral("Settings")};
        // The title index equals the kind, which is below 3 here.
        text(title, titles[kind], 14, ink, true, true);
        const QRect content = inner.adjusted(0, 36, 0, 0);
        if (kind == 0)
            document(content, size, ink);
        else if (kind == 1)
            mail(content, size, ink, dark);
        else
            settings(content, size, ink, dark);
    }

    void document(const QRect& area, int size, const QColor& ink)
    {
        const QFont f = font(size, false, false);
        // The line pitch is 1.5 × size, with 12 px top and 8 px bottom margins.
        const int step = qRound(size * 1.5);
        for (int y = area.y() + 12; y + step < area.bottom() - 8; y += step) {
            // A skipped row still advances y, leaving a blank line.
            if (chance(0.12))
                continue;   // paragraph break
            text(QRect(area.x() + 16, y, area.width() - 32, step), sentence(f, area.width() - 32), size, ink, false, false);
        }
    }

    void mail(const QRect& area, int size, const QColor& ink, bool dark)
    {
        QPainter& p = *m_painter;
        // The folder sidebar is at most 200 px, or a quarter of the width. Its six labels are not
        // checked against the area's height.
        const int sidebarWidth = std::min(200, area.width() / 4);
        const QRect sidebar(area.x(), area.y(), sidebarWidth, area.height());
        p.fillRect(sidebar, dark ? QColor(44, 44, 44) : QColor(242, 242, 242));
        const QStringList folders = {"Inbox 12", "Sent", "Drafts 2", "Archive", "Spam", "Trash"};
        const int folderStep = qRound(size * 2.2);
        for (int i = 0; i < int(folders.size()); ++i)
            text(QRect(sidebar.x() + 14, sidebar.y() + 10 + i * folderStep, sidebarWidth - 20, folderStep), folders[i], size,
                 ink, false, false);
        const QColor rule = dark ? QColor(70, 70, 70) : QColor(215, 215, 215);
        // Each message row is 3.6 × size high. The sender and time take the upper half, and a
        // preview line the lower half.
        const int rowHeight = qRound(size * 3.6);
        const int listX = sidebar.right() + 1;
        const int listWidth = area.right() - listX;
        const QFont f = font(size, false, false);
        for (int y = area.y(); y + rowHeight < area.bottom(); y += rowHeight) {
            const QString sender = kNames[pick(0, int(kNames.size()) - 1)];
            text(QRect(listX + 14, y + 4, listWidth / 2, rowHeight / 2 - 2), sender, size, ink, false, true);
            // The hour is not padded and the minutes are: 9:05 or 17:30.
            const QString time = QStringLiteral("%1:%2").arg(pick(8, 18)).arg(pick(0, 59), 2, 10, QLatin1Char('0'));
            // The time sits in a 60 px box 70 px from the list's right edge.
            text(QRect(listX + listWidth - 70, y + 4, 60, rowHeight / 2 - 2), time, size, ink, false, false);
            text(QRect(listX + 14, y + rowHeight / 2, listWidth - 28, rowHeight / 2 - 4), sentence(f, listWidth - 28), size,
                 ink, false, false);
            p.fillRect(QRect(listX, y + rowHeight - 1, listWidth, 1), rule);
        }
    }

    void settings(const QRect& area, int size, const QColor& ink, bool dark)
    {
        QPainter& p = *m_painter;
        const QColor rule = dark ? QColor(70, 70, 70) : QColor(215, 215, 215);
        // The row pitch is 2.8 × size, and a 1 px rule closes each row.
        const int rowHeight = qRound(size * 2.8);
        const QStringList values = {"On", "Off", "Automatic", "English", "Every 60 seconds", "7 days", "Fast"};
        for (int y = area.y() + 8; y + rowHeight < area.bottom(); y += rowHeight) {
            QString label = word();
            label[0] = label[0].toUpper();
            label += QLatin1Char(' ') + word();
            // Two random words with the first capitalised, in the left half.
            text(QRect(area.x() + 20, y, area.width() / 2 - 20, rowHeight), label, size, ink, false, false);
            const QString value = values[pick(0, int(values.size()) - 1)];
            const int valueWidth = QFontMetrics(font(size, false, false)).horizontalAdvance(value);
            // The box is the value's own width plus 2 px, placed 20 px from the right edge. This
            // right-aligns the value and always passes text()'s fit check.
            text(QRect(area.right() - 20 - valueWidth, y, valueWidth + 2, rowHeight), value, size, ink, false, false);
            p.fillRect(QRect(area.x() + 12, y + rowHeight - 1, area.width() - 24, 1), rule);
        }
    }

    void terminal(const QRect& area, int size)
    {
        // A terminal has its own fixed dark fill and light ink, whatever the window theme.
        m_painter->fillRect(area, QColor(29, 31, 33));
        const QColor ink(197, 200, 198);
        const QFont f = font(size, false, true);
        // Monospaced lines at 1.3 × size pitch, 6 px from the top.
        const int step = qRound(size * 1.3);
        int n = 0;
        for (int y = area.y() + 6; y + step < area.bottom() - 4; y += step, ++n) {
            QString line;
            // Case 0 is a git command, case 1 a directory listing row, and cases 2 and 3 are
            // prose, so half of the lines are prose.
            switch (pick(0, 3)) {
            case 0:
                line = QStringLiteral("user@host:~/project$ git %1 %2").arg(word(), word());
                break;
            case 1:
                // The three arg() calls fill %1 with a size from 100 to 99999, %2 with a minute
                // from 10 to 59, and %3 with a file name word.
                line = QStringLiteral("-rw-r--r-- 1 user user %1 Jan 15 12:%2 %3.txt")
                           .arg(pick(100, 99999))
                           .arg(pick(10, 59))
                           .arg(word());
                break;
            default:
                line = sentence(f, area.width() - 20);
                break;
            }
            // The final true selects the monospaced font, for both the fit check and the drawing.
            text(QRect(area.x() + 8, y, area.width() - 16, step), line, size, ink, false, false, true);
        }
    }

    // The only source of randomness. Its draw order, set by the painting code, makes each
    // screenshot reproducible.
    std::mt19937 m_random;
    QPainter* m_painter = nullptr;
    std::vector<TruthLine>* m_lines = nullptr;
};

QString normalised(const QString& text)
{
    // Collapses whitespace runs, including line breaks and tabs, to one space and trims the ends.
    // Spacing differences between the truth and the recogniser then cost nothing.
    return text.simplified();
}

// Edit distance of `needle` to the closest substring of `hay`.
int substringDistance(const QString& needle, const QString& hay)
{
    const int m = int(needle.size());
    const int n = int(hay.size());
    // Keeping only two rows costs O(n) memory; the time is O(m × n).
    std::vector<int> previous(size_t(n) + 1, 0), current(size_t(n) + 1, 0);
    for (int i = 1; i <= m; ++i) {
        // Column 0 is the cost of deleting the first i needle characters before any hay character.
        current[0] = i;
        for (int j = 1; j <= n; ++j) {
            const int substitution = previous[size_t(j) - 1] + (needle[i - 1] == hay[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({substitution, previous[size_t(j)] + 1, current[size_t(j) - 1] + 1});
        }
        // After the swap, `previous` holds row i. After the loop it holds the last row.
        std::swap(previous, current);
    }
    return *std::min_element(previous.begin(), previous.end());
}

// Errors and lengths are counted in characters, split into text of 11 px or less and larger text.
struct Score {
    double errors11 = 0, length11 = 0, errorsLarge = 0, lengthLarge = 0;
    void add(const Score& o)
    {
        errors11 += o.errors11;
        length11 += o.length11;
        errorsLarge += o.errorsLarge;
        lengthLarge += o.lengthLarge;
    }
    // The max with 1 avoids dividing by zero: a bucket with no lines reads as accuracy 1.
    double accuracy11() const { return 1.0 - errors11 / std::max(1.0, length11); }
    double accuracyLarge() const { return 1.0 - errorsLarge / std::max(1.0, lengthLarge); }
    // A pooled figure weighted by characters, not the mean of the two bucket accuracies.
    double accuracyAll() const { return 1.0 - (errors11 + errorsLarge) / std::max(1.0, length11 + lengthLarge); }
};

// Set by --misses: known lines not read exactly are printed, each with the read line nearest it.
bool g_printMisses = false;
// Set by --lines; only the real-screen run prints every read line.
bool g_printLines = false;
// Set by --fast; the real-screen run then builds only the fast recogniser.
bool g_fastOnly = false;

// Each known line is aligned against every recognised line and keeps its smallest distance. One
// recognised line may serve several known lines. Example: "Inbox 12" read as "Inbox 1Z" costs 1
// error of 8 characters.
Score score(const std::vector<TruthLine>& truth, const QStringList& recognised)
{
    QStringList lines;
    for (const QString& r : recognised)
        lines << normalised(r);
    Score s;
    for (const TruthLine& t : truth) {
        const QString needle = normalised(t.text);
        // Starting at the needle's length counts a line found nowhere as wholly wrong, so no line
        // costs more than its own length.
        int best = int(needle.size());
        const QString* nearest = nullptr;
        for (const QString& line : lines) {
            // An exact match cannot be beaten, so the search stops there.
            if (best == 0)
                break;
            if (const int distance = substringDistance(needle, line); distance < best) {
                best = distance;
                nearest = &line;
            }
        }
        if (g_printMisses && best > 0)
            std::printf("  miss %d px (%d): %s\n      nearest: %s\n", t.pixelSize, best, qPrintable(needle), nearest ? qPrintable(*nearest) : "");
        (t.pixelSize <= 11 ? s.errors11 : s.errorsLarge) += best;
        (t.pixelSize <= 11 ? s.length11 : s.lengthLarge) += needle.size();
    }
    return s;
}

// User plus system time. RUSAGE_SELF covers every thread of this process, including the
// recogniser's. RUSAGE_CHILDREN covers only children that have ended and been waited for.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Desktops and label screens are totalled separately for one tool or profile.
struct Outcome {
    QString name;
    double cpuSeconds = 0;
    Score score;
    double labelCpuSeconds = 0;
    Score labelScore;
};

// Divides the CPU totals by `count` to give seconds per screenshot. The columns follow the header
// printed in main.
void print(const Outcome& o, int count)
{
    std::printf("%-34s %8.2f s %10.4f %10.4f %10.4f %8.2f s %10.4f\n", qPrintable(o.name), o.cpuSeconds / count,
                o.score.accuracyLarge(), o.score.accuracy11(), o.score.accuracyAll(), o.labelCpuSeconds / count,
                o.labelScore.accuracyAll());
}

// Writes the screenshots as the capture writes its copy for recognition.
QStringList writeShots(const std::vector<Shot>& shots, const QTemporaryDir& folder, const QString& prefix)
{
    // File i is named prefix-i.jpeg, so files[i] pairs with shots[i].
    QStringList files;
    for (size_t i = 0; i < shots.size(); ++i) {
        const QString path = folder.filePath(QStringLiteral("%1-%2.jpeg").arg(prefix).arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Quality 1.0, as the existing comments say the capture's copy for recognition is written.
        file.write(TurboJpegEncoder().encodeJpeg(shots[i].image, 1.0f).value());
        files << path;
    }
    return files;
}

// Screens drawn by real programs (bench/real_screens/make_screens.py): NAME.png beside NAME.txt,
// whose lines are "kind<TAB>text". Per kind of line, word recall (the known words found among
// the recognised words, each recognised word used once) and line similarity (the mean over
// known lines of 1 - edit distance / length, each aligned within the recognised line that reads
// it best, as above: a line cut in two reads badly, a line merged with its neighbour does not).
struct RealScreen {
    QString name;
    QString jpegPath;
    // Pairs of (kind, text) taken from the .txt file, in file order.
    std::vector<std::pair<QString, QString>> lines;   // kind, text
};

struct RealScore {
    // Sums over lines and words; the two averages are taken only at printing.
    double wordsFound = 0, words = 0, similarity = 0, lines = 0;
    void add(const RealScore& o)
    {
        wordsFound += o.wordsFound;
        words += o.words;
        similarity += o.similarity;
        lines += o.lines;
    }
    // As in Score, a max with 1 keeps an empty count from dividing by zero.
    double recall() const { return wordsFound / std::max(1.0, words); }
    double lineSimilarity() const { return similarity / std::max(1.0, lines); }
};

// Recall is a bag match. Every recognised word goes into `available`, and each known word found
// there uses up one occurrence. Example: truth "Save Save" with one "Save" read scores 1 of 2
// words.
std::map<QString, RealScore> scoreReal(const RealScreen& screen, const char* level, const QStringList& recognised)
{
    QStringList lines;
    std::map<QString, int> available;
    for (const QString& r : recognised) {
        lines << normalised(r);
        for (const QString& word : lines.back().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            ++available[word];
    }
    std::map<QString, RealScore> scores;
    for (const auto& [kind, text] : screen.lines) {
        // Results are grouped by the line's kind. operator[] creates a kind's entry on its first
        // line.
        RealScore& s = scores[kind];
        const QString needle = normalised(text);
        for (const QString& word : needle.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            s.words += 1;
            // available[word] inserts a zero count for a word that was not read, so the test fails
            // without any separate lookup.
            if (available[word] > 0) {
                --available[word];
                s.wordsFound += 1;
            }
        }
        // Same alignment as score(), except that the best recognised line is kept so that --misses
        // can show it.
        int best = int(needle.size());
        QString bestLine;
        for (const QString& line : lines) {
            const int distance = substringDistance(needle, line);
            if (distance < best) {
                best = distance;
                bestLine = line;
            }
            if (best == 0)
                break;
        }
        // Each line's similarity is 1 - distance / length, from 0 to 1. An empty known line counts
        // as 1.
        s.similarity += 1.0 - double(best) / std::max<qsizetype>(1, needle.size());
        s.lines += 1;
        if (g_printMisses && best > 0)
            std::printf("  %s %s %s (%d): %s\n      read: %s\n", qPrintable(screen.name), level, qPrintable(kind), best,
                        qPrintable(needle), qPrintable(bestLine));
    }
    return scores;
}

// Takes each NAME.png in name order together with its NAME.txt, and re-encodes it at JPEG quality
// 1.0 into `jpegFolder`.
std::vector<RealScreen> loadRealScreens(const QString& folder, const QTemporaryDir& jpegFolder)
{
    std::vector<RealScreen> screens;
    const QDir dir(folder);
    for (const QString& png : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        RealScreen screen;
        screen.name = QFileInfo(png).completeBaseName();
        QFile truth(dir.filePath(screen.name + QStringLiteral(".txt")));
        // A picture without a readable .txt beside it is skipped.
        if (!truth.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& line : QString::fromUtf8(truth.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // A line with no tab, or one that starts with a tab, has no kind and is dropped.
            if (tab > 0)
                screen.lines.emplace_back(line.left(tab), line.mid(tab + 1));
        }
        // Read as the capture's full-quality copy is.
        const QImage image(dir.filePath(png));
        screen.jpegPath = jpegFolder.filePath(screen.name + QStringLiteral(".jpeg"));
        QFile file(screen.jpegPath);
        file.open(QIODevice::WriteOnly);
        file.write(TurboJpegEncoder().encodeJpeg(image, 1.0f).value());
        screens.push_back(std::move(screen));
    }
    return screens;
}

int runRealScreens(const QString& folder, int repeat)
{
    // The JPEG copies are removed when this function returns.
    QTemporaryDir jpegFolder(QDir::tempPath() + QStringLiteral("/quillot-bench-ocr-XXXXXX"));
    const std::vector<RealScreen> screens = loadRealScreens(folder, jpegFolder);
    if (screens.empty()) {
        std::fprintf(stderr, "no NAME.png with NAME.txt in %s\n", qPrintable(folder));
        return 1;
    }
    using Level = TextRecognizer::Level;
    const std::pair<const char*, Level> levels[] = {{"fast", Level::fast}, {"accurate", Level::accurate}};
    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    std::vector<std::unique_ptr<TesseractTextRecognizer>> recognizers;
    // One recogniser per level, the fast one first. With --fast, only the fast one is built.
    for (size_t l = 0; l < (g_fastOnly ? 1 : std::size(levels)); ++l) {
        const auto profile = TesseractTextRecognizer::profileFor(levels[l].second);
        recognizers.push_back(std::make_unique<TesseractTextRecognizer>(profile, profile, QString(), nullptr));
    }
    {
        QImage warmUp(200, 40, QImage::Format_RGB32);
        warmUp.fill(Qt::white);
        // Only the first recogniser is warmed up, which is the fast one.
        recognizers[0]->recognize(warmUp, request, nullptr);
    }
    std::printf("%zu real screens from %s; CPU time of the process, least of %d readings\n", screens.size(),
                qPrintable(folder), repeat);
    std::printf("%-20s %6s %6s", "screen or kind", "lines", "words");
    for (size_t l = 0; l < recognizers.size(); ++l)
        std::printf(" %9s %8s %8s", levels[l].first, "recall", "lines");
    std::printf("\n");
    // Indexed by level, in the same order as `levels` and `recognizers`.
    std::map<QString, RealScore> byKind[2];
    RealScore all[2];
    double totalCpu[2] = {0, 0};
    for (const RealScreen& screen : screens) {
        RealScore whole[2];
        // Starts far above any reading, so the first round always sets the minimum.
        double cpu[2] = {1e9, 1e9};
        for (int round = 0; round < repeat; ++round) {
            for (size_t l = 0; l < recognizers.size(); ++l) {
                const double before = cpuSeconds(RUSAGE_SELF);
                QString error;
                const TextRecognizer::Result result = recognizers[l]->recognize(screen.jpegPath, request, &error);
                cpu[l] = std::min(cpu[l], cpuSeconds(RUSAGE_SELF) - before);
                // Later rounds only time the reading; the lines are scored and printed once.
                if (round > 0)
                    continue;
                QStringList lines;
                if (result) {
                    for (const TextRecognizer::Line& line : *result)
                        lines << line.text;
                } else {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(screen.name), qPrintable(error));
                }
                if (g_printLines) {
                    for (const QString& line : lines)
                        std::printf("  %s %s| %s\n", qPrintable(screen.name), levels[l].first, qPrintable(line));
                }
                for (const auto& [kind, s] : scoreReal(screen, levels[l].first, lines)) {
                    byKind[l][kind].add(s);
                    whole[l].add(s);
                    all[l].add(s);
                }
            }
        }
        // Line and word counts come from the known text, so level 0's counts hold for both levels.
        std::printf("%-20s %6.0f %6.0f", qPrintable(screen.name), whole[0].lines, whole[0].words);
        for (size_t l = 0; l < recognizers.size(); ++l) {
            std::printf(" %7.2f s %8.4f %8.4f", cpu[l], whole[l].recall(), whole[l].lineSimilarity());
            totalCpu[l] += cpu[l];
        }
        std::printf("\n");
    }
    // std::map iterates kinds in sorted order. Every kind seen at level 0 is also filled at level
    // 1, because both score the same known lines.
    for (const auto& [kind, s] : byKind[0]) {
        std::printf("%-20s %6.0f %6.0f", qPrintable(QStringLiteral("kind ") + kind), s.lines, s.words);
        for (size_t l = 0; l < recognizers.size(); ++l)
            std::printf(" %9s %8.4f %8.4f", "", byKind[l][kind].recall(), byKind[l][kind].lineSimilarity());
        std::printf("\n");
    }
    std::printf("%-20s %6.0f %6.0f", "all", all[0].lines, all[0].words);
    for (size_t l = 0; l < recognizers.size(); ++l)
        std::printf(" %7.2f s %8.4f %8.4f", totalCpu[l] / double(screens.size()), all[l].recall(), all[l].lineSimilarity());
    std::printf("\n");
    return 0;
}
}

int main(int argc, char** argv)
{
    // The offscreen platform lets QPainter and the fonts work without a display. A value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 6;
    bool keep = false;
    bool quick = false;
    int repeat = 1;
    QString realFolder;
    // Any argument that is not a flag sets the screenshot count, with a minimum of 1: "abc" gives
    // 1. A trailing --repeat or --real with no value falls through to that branch as well.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--keep"))
            keep = true;
        else if (arg == QLatin1String("--quick"))
            quick = true;
        else if (arg == QLatin1String("--repeat") && i + 1 < argc)
            repeat = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (arg == QLatin1String("--real") && i + 1 < argc)
            realFolder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--misses"))
            g_printMisses = true;
        else if (arg == QLatin1String("--lines"))
            g_printLines = true;
        else if (arg == QLatin1String("--fast"))
            g_fastOnly = true;
        else
            count = std::max(1, arg.toInt());
    }
    // The real-screen run ignores the count, --keep and --quick.
    if (!realFolder.isEmpty())
        return runRealScreens(realFolder, repeat);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillot-bench-ocr-XXXXXX"));
    // With --keep, the JPEGs stay after exit and their folder is printed.
    folder.setAutoRemove(!keep);
    std::vector<Shot> shots;
    std::vector<Shot> labelShots;
    for (int i = 0; i < count; ++i) {
        // Both sets are made before anything is timed. Their seeds are fixed, so every run scores
        // the same screens.
        shots.push_back(Generator(1000u + unsigned(i)).make());
        labelShots.push_back(Generator(2000u + unsigned(i)).makeLabels());
    }
    const QStringList files = writeShots(shots, folder, QStringLiteral("shot"));
    const QStringList labelFiles = writeShots(labelShots, folder, QStringLiteral("labels"));
    int truthLines = 0;
    int labelLines = 0;
    for (int i = 0; i < count; ++i) {
        truthLines += int(shots[size_t(i)].lines.size());
        labelLines += int(labelShots[size_t(i)].lines.size());
    }
    std::printf("%d desktops and %d label screens 1920x1080, %d and %d known lines%s\n", count, count, truthLines,
                labelLines, keep ? qPrintable(QStringLiteral(", kept in ") + folder.path()) : "");
    std::printf("CPU time of the process (getrusage), not wall time%s\n",
                repeat > 1 ? qPrintable(QStringLiteral(", least of %1 readings").arg(repeat)) : "");
    std::printf("%-34s %10s %10s %10s %10s %10s %10s\n", "", "CPU/shot", "acc>=12px", "acc 11px", "acc all", "labels CPU",
                "labels acc");

    std::vector<Outcome> outcomes;
    // The command-line tool with its defaults (OpenMP threads as the environment allows), and
    // held to one thread.
    for (const bool oneThread : {false, true}) {
        // --quick leaves out the command-line tool.
        if (quick)
            break;
        Outcome o{oneThread ? QStringLiteral("tesseract CLI, OMP_THREAD_LIMIT=1") : QStringLiteral("tesseract CLI defaults")};
        // Reads each screenshot with a separate tesseract process and adds that child's CPU time
        // and score to the given totals.
        auto run = [&](const QStringList& paths, const std::vector<Shot>& truth, double& cpu, Score& total) {
            for (int i = 0; i < count; ++i) {
                QProcess process;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                if (oneThread)
                    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
                process.setProcessEnvironment(env);
                // waitForFinished reaps the child, so the counter's change is exactly this child's
                // CPU time.
                const double before = cpuSeconds(RUSAGE_CHILDREN);
                // The output base "stdout" makes the tool write its text to standard output, which
                // is read below.
                process.start(QStringLiteral("tesseract"), {paths[i], QStringLiteral("stdout")});
                process.waitForFinished(-1);
                cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
                // Each output line is one recognised line. Blank lines only lengthen the list
                // being searched.
                total.add(score(truth[size_t(i)].lines, QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))));
            }
        };
        run(files, shots, o.cpuSeconds, o.score);
        run(labelFiles, labelShots, o.labelCpuSeconds, o.labelScore);
        print(o, count);
        outcomes.push_back(o);
    }

    using Profile = TesseractTextRecognizer::Profile;
    // isQuick marks the profiles that --quick keeps.
    struct Candidate {
        const char* name;
        Profile profile;
        bool isQuick;
    };
    // profileFor gives the two levels exactly as the application builds them. The other entries
    // are fixed profiles to compare them with.
    const Candidate candidates[] = {
        {"whole screen, auto layout", Profile{false, false, tesseract::PSM_AUTO, 100}, false},
        {"regions, auto layout", Profile{true, false, tesseract::PSM_AUTO, 100}, false},
        {"regions, single block", Profile{true, false, tesseract::PSM_SINGLE_BLOCK, 100}, true},
        {"pieces, single block", Profile{true, true, tesseract::PSM_SINGLE_BLOCK, 100}, false},
        {"fast as built", TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast), true},
        {"regions, auto layout, 200%", Profile{true, false, tesseract::PSM_AUTO, 200}, false},
        {"regions, single block, 200%", Profile{true, false, tesseract::PSM_SINGLE_BLOCK, 200}, true},
        {"pieces, single block, 200%", Profile{true, true, tesseract::PSM_SINGLE_BLOCK, 200}, false},
        {"accurate as built", TesseractTextRecognizer::profileFor(TextRecognizer::Level::accurate), true},
    };
    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    // Starts this thread's engine outside the measurements.
    {
        QImage warmUp(200, 40, QImage::Format_RGB32);
        warmUp.fill(Qt::white);
        TesseractTextRecognizer().recognize(warmUp, request, nullptr);
    }
    // Screenshot by screenshot, each read by every profile in turn, so that all of them meet the
    // same load on a shared machine.
    std::vector<const Candidate*> chosen;
    std::vector<std::unique_ptr<TesseractTextRecognizer>> recognizers;
    std::vector<Outcome> measured;
    for (const Candidate& c : candidates) {
        if (quick && !c.isQuick)
            continue;
        chosen.push_back(&c);
        // Without a cache: every screenshot is read whole.
        recognizers.push_back(std::make_unique<TesseractTextRecognizer>(c.profile, c.profile, QString(), nullptr));
        // Only the name is set; the CPU and score totals start at zero.
        measured.push_back(Outcome{QString::fromLatin1(c.name)});
    }
    // The CPU time of one reading; its lines are scored once.
    auto read = [&](size_t candidate, const QString& path, const std::vector<TruthLine>& truth, Score* total) {
        const double before = cpuSeconds(RUSAGE_SELF);
        QString error;
        const TextRecognizer::Result result = recognizers[candidate]->recognize(path, request, &error);
        const double cpu = cpuSeconds(RUSAGE_SELF) - before;
        if (!total)
            return cpu;
        QStringList lines;
        if (result) {
            for (const TextRecognizer::Line& line : *result)
                lines << line.text;
        } else {
            std::fprintf(stderr, "%s: %s\n", chosen[candidate]->name, qPrintable(error));
        }
        if (g_printMisses)
            std::printf(" %s, %s:\n", chosen[candidate]->name, qPrintable(QFileInfo(path).fileName()));
        total->add(score(truth, lines));
        return cpu;
    };
    for (int i = 0; i < count; ++i) {
        // The least CPU time over the rounds is taken per screenshot and per profile, and only
        // then added to the totals.
        std::vector<double> cpu(chosen.size(), 1e9), labelCpu(chosen.size(), 1e9);
        for (int round = 0; round < repeat; ++round) {
            for (size_t c = 0; c < chosen.size(); ++c) {
                Outcome& o = measured[c];
                // In each round every profile reads the desktop and then the label screen, before
                // the next profile does.
                cpu[c] = std::min(cpu[c], read(c, files[i], shots[size_t(i)].lines, round == 0 ? &o.score : nullptr));
                labelCpu[c] = std::min(labelCpu[c],
                                       read(c, labelFiles[i], labelShots[size_t(i)].lines, round == 0 ? &o.labelScore : nullptr));
            }
        }
        for (size_t c = 0; c < chosen.size(); ++c) {
            measured[c].cpuSeconds += cpu[c];
            measured[c].labelCpuSeconds += labelCpu[c];
        }
    }
    for (const Outcome& o : measured) {
        print(o, count);
        outcomes.push_back(o);
    }

    // Describes the two levels as built, so each printed row can be matched to its settings.
    for (const auto level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
        const Profile p = TesseractTextRecognizer::profileFor(level);
        std::printf("%s as built: %s, page segmentation mode %d, %d%%%s\n",
                    level == TextRecognizer::Level::fast ? "fast" : "accurate",
                    p.perRegion ? (p.perPiece ? "pieces" : "regions") : "whole screen", int(p.pageSegMode), p.scalePercent,
                    p.retriesInverted ? "" : ", no inverted retry");
    }
    return 0;
}
