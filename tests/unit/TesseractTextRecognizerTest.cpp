// Recognition with the real Tesseract engine on screenshots drawn here with known text.

#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/ScreenRegion.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TurboJpegEncoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <thread>
#include <tuple>

namespace {
struct DrawnLine {
    QString text;
    QRect inkRect;   // where the glyphs landed, top-left origin
};

// A window of the given theme with a title bar and lines of UI text, drawn into `image`.
std::vector<DrawnLine> drawWindow(QImage& image, const QRect& frame, bool dark, const QString& title, const QStringList& lines,
                                  int firstPixelSize)
{
    std::vector<DrawnLine> drawn;
    QPainter p(&image);
    p.fillRect(frame, dark ? QColor(12, 12, 12) : QColor(190, 190, 190));
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    p.fillRect(inner, dark ? QColor(36, 36, 36) : QColor(255, 255, 255));
    p.fillRect(QRect(inner.x(), inner.y(), inner.width(), 36), dark ? QColor(48, 48, 48) : QColor(235, 235, 235));
    p.setPen(dark ? QColor(230, 230, 230) : QColor(30, 30, 30));
    auto draw = [&](const QString& text, int pixelSize, bool bold, int x, int baseline) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        p.setFont(font);
        p.drawText(QPoint(x, baseline), text);
        drawn.push_back({text, QFontMetrics(font).tightBoundingRect(text).translated(x, baseline)});
    };
    draw(title, 14, true, inner.x() + 16, inner.y() + 24);
    int baseline = inner.y() + 36 + 28;
    for (int i = 0; i < int(lines.size()); ++i) {
        const int size = firstPixelSize + i % 5;
        draw(lines[i], size, false, inner.x() + 16, baseline);
        baseline += size * 2;
    }
    return drawn;
}

QImage desktop()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(58, 83, 119));
    return image;
}

// The lines `level` reads from `image` in `language`, as read; none when it failed.
QStringList linesRead(TextRecognizer& recognizer, const QImage& image, TextRecognizer::Level level,
                      const QString& language = QStringLiteral("eng"))
{
    TextRecognizer::Request request;
    request.language = language;
    request.level = level;
    QString error;
    const TextRecognizer::Result lines = recognizer.recognize(image, request, &error);
    EXPECT_TRUE(lines) << error.toStdString();
    QStringList texts;
    for (const TextRecognizer::Line& line : lines.value_or(std::vector<TextRecognizer::Line>{}))
        texts << line.text;
    return texts;
}

// The lines the fast level reads from `image` in `language`, spaces made single; none when it failed.
QStringList fastLines(TextRecognizer& recognizer, const QImage& image, const QString& language = QStringLiteral("eng"))
{
    QStringList texts = linesRead(recognizer, image, TextRecognizer::Level::fast, language);
    for (QString& text : texts)
        text = text.simplified();
    return texts;
}

// A desktop with an editor window, light or `dark`, showing `code` in a monospaced font, grey
// line numbers from `firstNumber` beside it, `lineGap` pixels between the lines.
struct EditorCode {
    const char* family;
    int pixelSize;
    bool dark;
};
// Code in an editor window; with its line numbers in a grey gutter from `firstNumber`, none at 0.
QImage codeBesideLineNumbers(const EditorCode& font, const QStringList& code, int firstNumber, int lineGap)
{
    QImage image = desktop();
    drawWindow(image, QRect(40, 40, 900, 400), font.dark, QStringLiteral("source"), {}, 14);
    QPainter p(&image);
    QFont mono(QString::fromLatin1(font.family));
    mono.setPixelSize(font.pixelSize);
    p.setFont(mono);
    for (int i = 0; i < int(code.size()); ++i) {
        const int baseline = 110 + (font.pixelSize + lineGap) * i;
        p.setPen(QColor(128, 128, 128));
        if (firstNumber > 0)
            p.drawText(QPoint(60, baseline), QString::number(firstNumber + i));
        p.setPen(font.dark ? QColor(220, 220, 220) : QColor(30, 30, 30));
        p.drawText(QPoint(110, baseline), code[i]);
    }
    return image;
}

void writeJpeg(const QImage& image, const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TurboJpegEncoder().encodeJpeg(image, 1.0f).value());
}

class TesseractTextRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(rootPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hourFolder()));
        Settings::shared().remove(SettingsKey::textSearchAccuracy);
        Settings::shared().remove(SettingsKey::textSearchLanguageChosen);
    }
    static QString hourFolder() { return DataFolder::screenshotsPath() + QStringLiteral("/2024/01/15/12"); }

    TesseractTextRecognizer recognizer;
    FakeTaskQueue queue;
};

TEST_F(TesseractTextRecognizerTest, CaptureCopyIsReadIntoItsRow)
{
    const QStringList lightLines = {"Quarterly report draft", "Inbox has 12 new messages", "Meeting moved to Thursday",
                                    "Invoice approved by finance", "Backup finished at 12:34"};
    const QStringList darkLines = {"user@host:~/project$ git status", "Your branch is up to date", "nothing to commit"};
    QImage image = desktop();
    const auto light = drawWindow(image, QRect(40, 20, 700, 330), false, QStringLiteral("Mail"), lightLines, 12);
    const auto dark = drawWindow(image, QRect(40, 370, 700, 300), true, QStringLiteral("Terminal"), darkLines, 13);

    QStringList expected;
    for (const auto* window : {&light, &dark}) {
        for (const DrawnLine& line : *window)
            expected << line.text;
    }

    for (const char* accuracy : {"fast", "accurate"}) {
        Settings::shared().setValue(SettingsKey::textSearchAccuracy, QString::fromLatin1(accuracy));
        const QString epoch = accuracy == QLatin1String("fast") ? QStringLiteral("1705320000") : QStringLiteral("1705320060");
        const QString copy = hourFolder() + QLatin1Char('/') + epoch + QStringLiteral("-tempuncompressed.jpeg");
        writeJpeg(image, copy);
        writeJpeg(image, hourFolder() + QLatin1Char('/') + epoch + QStringLiteral(".jpeg"));

        auto sm = std::make_shared<SearchManager>(recognizer, queue);
        sm->performOCR(QUrl::fromLocalFile(copy));
        queue.runAll();

        EXPECT_FALSE(QFileInfo::exists(copy)) << accuracy;
        const auto row = sm->getDataOnTimestamp(epoch);
        ASSERT_TRUE(row) << accuracy;
        const QString header = SearchManager::header(*searchTextAccuracyFromText(QString::fromLatin1(accuracy)), QStringLiteral("auto"));
        EXPECT_EQ(row->imagetext.toStdString(), (header + expected.join(QLatin1Char('\n'))).toStdString()) << accuracy;
        EXPECT_EQ(row->imagepath, "2024/01/15/12/" + epoch + ".jpeg");
    }
}

// A capture's grey, kept until its copy is due, reads exactly as the capture itself.
TEST_F(TesseractTextRecognizerTest, KeptGreyReadsAsTheCapture)
{
    QImage image = desktop();
    drawWindow(image, QRect(40, 20, 600, 260), false, QStringLiteral("Mail"), {"Inbox has 12 new messages", "Meeting moved"}, 12);
    drawWindow(image, QRect(680, 300, 560, 220), true, QStringLiteral("Terminal"), {"user@host:~$ make test"}, 13);
    const QImage kept = recognizer.compactImage(image);
    EXPECT_EQ(kept.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(kept.size(), image.size());

    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    for (const TextRecognizer::Level level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
        request.level = level;
        const TextRecognizer::Result fromCapture = recognizer.recognize(image, request, nullptr);
        const TextRecognizer::Result fromKept = recognizer.recognize(kept, request, nullptr);
        ASSERT_TRUE(fromCapture && fromKept);
        ASSERT_EQ(fromCapture->size(), fromKept->size());
        EXPECT_GE(fromCapture->size(), 5u);
        for (size_t i = 0; i < fromCapture->size(); ++i) {
            EXPECT_EQ((*fromCapture)[i].text, (*fromKept)[i].text);
            EXPECT_EQ((*fromCapture)[i].boundingBox, (*fromKept)[i].boundingBox);
        }
    }
}

TEST_F(TesseractTextRecognizerTest, HighlightBoxesLieWhereTheTextWasDrawn)
{
    QImage image = desktop();
    const auto drawn = drawWindow(image, QRect(300, 60, 760, 420), false, QStringLiteral("Invoices"),
                                  {"Invoice 1042 from Alice", "Payment reminder", "Second invoice is overdue", "Call the bank",
                                   "INVOICE archive"},
                                  13);
    const QString path = hourFolder() + QStringLiteral("/1705320000.jpeg");
    writeJpeg(image, path);

    SearchManager sm(recognizer, queue);
    QList<QRectF> boxes;
    int calls = 0;
    sm.findTextBoxes(QUrl::fromLocalFile(path), QStringLiteral("invoice"), [&](const QList<QRectF>& found) {
        ++calls;
        boxes = found;
    });
    ASSERT_EQ(calls, 1);

    // The title, then three of the lines, in reading order.
    const std::vector<DrawnLine> matching = {drawn[0], drawn[1], drawn[3], drawn[5]};
    ASSERT_EQ(boxes.size(), qsizetype(matching.size()));
    const double width = image.width();
    const double height = image.height();
    constexpr double kTolerancePx = 4;
    for (size_t i = 0; i < matching.size(); ++i) {
        const QRect ink = matching[i].inkRect;
        const QRectF box = boxes[qsizetype(i)];
        // Back to pixels, origin at the top left.
        const double left = box.x() * width;
        const double right = (box.x() + box.width()) * width;
        const double bottom = height - box.y() * height;
        const double top = height - (box.y() + box.height()) * height;
        EXPECT_NEAR(left, ink.left(), kTolerancePx) << matching[i].text.toStdString();
        EXPECT_NEAR(right, ink.right() + 1, kTolerancePx) << matching[i].text.toStdString();
        EXPECT_NEAR(top, ink.top(), kTolerancePx) << matching[i].text.toStdString();
        EXPECT_NEAR(bottom, ink.bottom() + 1, kTolerancePx) << matching[i].text.toStdString();
    }
}

TEST_F(TesseractTextRecognizerTest, InstalledModelsAreTheLanguages)
{
    const QStringList languages = recognizer.supportedLanguages();
    for (const char* code : {"eng", "deu", "fra", "spa", "ita", "por"})
        EXPECT_TRUE(languages.contains(QString::fromLatin1(code))) << code;
    EXPECT_FALSE(languages.contains(QStringLiteral("osd")));
    EXPECT_FALSE(languages.contains(QStringLiteral("auto")));
    EXPECT_EQ(recognizer.languagesFor(QStringLiteral("fra")), "fra");

    const QStringList installed = {"deu", "eng", "fra", "por"};
    struct Case {
        const char* locale;
        const char* expected;
    };
    for (const Case& c : {Case{"de_DE", "deu+eng"}, Case{"fr_CA", "fra+eng"}, Case{"pt_BR", "por+eng"}, Case{"en_GB", "eng"},
                          Case{"ja_JP", "eng"}, Case{"C", "eng"}})
        EXPECT_EQ(TesseractTextRecognizer::autoLanguages(installed, QLocale(QString::fromLatin1(c.locale))), c.expected) << c.locale;
}

TEST_F(TesseractTextRecognizerTest, FailuresAreReportedAndTheEngineRecovers)
{
    QString error;
    EXPECT_FALSE(recognizer.recognize(hourFolder() + QStringLiteral("/missing.jpeg"), {}, &error));
    EXPECT_FALSE(error.isEmpty());

    QImage image = desktop();
    drawWindow(image, QRect(100, 100, 600, 200), false, QStringLiteral("Settings"), {"Display"}, 14);
    TextRecognizer::Request request;
    for (const char* language : {"xyz", "../../../tmp/eng", "eng+deu"}) {
        request.language = QString::fromLatin1(language);
        error.clear();
        EXPECT_FALSE(recognizer.recognize(image, request, &error)) << language;
        EXPECT_TRUE(error.contains(request.language)) << error.toStdString();
    }

    request.language = QStringLiteral("eng");
    const auto lines = recognizer.recognize(image, request, &error);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].text, "Settings");
    EXPECT_EQ((*lines)[1].text, "Display");

    const auto nothing = recognizer.recognize(desktop(), request, &error);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
}

TEST_F(TesseractTextRecognizerTest, FormControlsAddNoStrayLettersAndBadgesAreRead)
{
    for (const bool dark : {false, true}) {
        QImage image = desktop();
        drawWindow(image, QRect(100, 100, 700, 300), dark, QStringLiteral("Preferences"), {"Start at login", "Show in tray"}, 14);
        QPainter p(&image);
        const QColor ink = dark ? QColor(230, 230, 230) : QColor(30, 30, 30);
        // A check box beside each row and a bar along the foot of the window; in the light
        // theme a count on a filled badge too small to be cut on its own, white on red.
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(700, 150, 14, 14));
        p.drawRect(QRect(700, 178, 14, 14));
        p.fillRect(QRect(110, 380, 680, 6), ink);
        QStringList expected = {"Preferences", "Start at login", "Show in tray"};
        if (!dark) {
            p.fillRect(QRect(600, 250, 26, 15), QColor(200, 40, 40));
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(12);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRect(600, 250, 26, 15), Qt::AlignCenter, QStringLiteral("12"));
            expected << QStringLiteral("12");
        }
        p.end();

        for (const auto level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
            const QStringList texts = linesRead(recognizer, image, level);
            EXPECT_EQ(texts, expected)
                << (dark ? "dark " : "light ") << int(level) << ": " << texts.join(QLatin1Char('|')).toStdString();
        }
    }
}

// What programs draw beyond plain text: each case draws into a light window and names a line
// the fast level must give whole.
TEST_F(TesseractTextRecognizerTest, LinesAsProgramsDrawThemAreReadWhole)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&, const QRect&)> draw;
        QString line;
    };
    auto font = [](int pixelSize, bool bold, bool mono) {
        QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        return f;
    };
    auto drawAvatar = [&](QPainter& p, const QRect& area, const QColor& fill, const QString& initials, const QString& name) {
        const QRect circle(area.x() + 16, area.y() + 20, 28, 28);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(circle);
        p.setFont(font(11, true, false));
        p.setPen(Qt::white);
        p.drawText(circle, Qt::AlignCenter, initials);
        p.setPen(QColor(30, 30, 30));
        p.setFont(font(14, true, false));
        p.drawText(QPoint(area.x() + 58, area.y() + 39), name);
    };
    auto drawTerminal = [&](QPainter& p, const QRect& area, bool dark, int pixelSize, const QString& line) {
        if (dark)
            p.fillRect(area, QColor(30, 30, 30));
        p.setFont(font(pixelSize, false, true));
        p.setPen(dark ? QColor(220, 220, 220) : QColor(30, 30, 30));
        p.drawText(QPoint(area.x() + 4, area.y() + 44), line);
    };
    const Case cases[] = {
        {"a row of a column-aligned table",
         [&](QPainter& p, const QRect& area) {
             p.setFont(font(14, false, true));
             int x = area.x() + 16;
             for (const char* column : {"report.pdf", "Invoice", "March", "Approved", "Alice"}) {
                 p.drawText(QPoint(x, area.y() + 40), QString::fromLatin1(column));
                 x += QFontMetrics(p.font()).horizontalAdvance(QString::fromLatin1(column)) + 60;
             }
         },
         QStringLiteral("report.pdf Invoice March Approved Alice")},
        {"initials on a coloured circle before a name",
         [&](QPainter& p, const QRect& area) {
             p.setRenderHint(QPainter::Antialiasing);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(26, 115, 232));
             p.drawEllipse(QRect(area.x() + 16, area.y() + 20, 30, 30));
             p.setFont(font(12, true, false));
             p.setPen(Qt::white);
             p.drawText(QRect(area.x() + 16, area.y() + 20, 30, 30), Qt::AlignCenter, QStringLiteral("AM"));
             p.setPen(QColor(30, 30, 30));
             p.setFont(font(14, true, false));
             p.drawText(QPoint(area.x() + 58, area.y() + 40), QStringLiteral("Alice Martin"));
         },
         QStringLiteral("AM Alice Martin")},
        // Smaller initials, which at their own size read as "ks" and "im".
        {"small initials on a green circle",
         [&](QPainter& p, const QRect& area) { drawAvatar(p, area, QColor(24, 128, 56), QStringLiteral("KS"), QStringLiteral("Kim Sato")); },
         QStringLiteral("KS Kim Sato")},
        {"small initials on a yellow circle",
         [&](QPainter& p, const QRect& area) { drawAvatar(p, area, QColor(244, 180, 0), QStringLiteral("LM"), QStringLiteral("Leo Moreau")); },
         QStringLiteral("LM Leo Moreau")},
        // Initials with a letter whose small twin has the same shape, or a J that reaches below
        // the line, read as "cD" or "jD" for want of a small letter to measure them by.
        {"small initials with a C on a red circle",
         [&](QPainter& p, const QRect& area) { drawAvatar(p, area, QColor(219, 68, 55), QStringLiteral("CD"), QStringLiteral("Carla Diaz")); },
         QStringLiteral("CD Carla Diaz")},
        {"small initials with a J on a purple circle",
         [&](QPainter& p, const QRect& area) { drawAvatar(p, area, QColor(142, 36, 170), QStringLiteral("JD"), QStringLiteral("Jane Doe")); },
         QStringLiteral("JD Jane Doe")},
        // Its letters all stand as high as the capital; the i keeps its dot and its case.
        {"a caption with an i on a filled button",
         [&](QPainter& p, const QRect& area) {
             const QRect button(area.x() + 16, area.y() + 20, 64, 26);
             p.fillRect(button, QColor(26, 115, 232));
             p.setFont(font(12, true, false));
             p.setPen(Qt::white);
             p.drawText(button, Qt::AlignCenter, QStringLiteral("Edit"));
         },
         QStringLiteral("Edit")},
        // Words of small letters on buttons, in faces whose small letters stand nearly as high
        // as their capitals: the engine's boxes of a few of them reach as high, and the word
        // keeps the case it was read in.
        {"words of small letters on filled buttons",
         [&](QPainter& p, const QRect& area) {
             int x = area.x() + 16;
             for (const auto& [family, pixelSize, bold, caption] :
                  {std::tuple{"URW Gothic", 14, true, "Engrandar"}, std::tuple{"Liberation Serif", 11, false, "reblochon"},
                   std::tuple{"P052", 11, false, "conforto"}}) {
                 QFont f(QString::fromLatin1(family));
                 f.setPixelSize(pixelSize);
                 f.setBold(bold);
                 f.setHintingPreference(QFont::PreferNoHinting);
                 const QFontMetricsF metrics(f);
                 const QString text = QString::fromLatin1(caption);
                 const QRectF button(x, area.y() + 20, metrics.horizontalAdvance(text) + 20, metrics.height() + 10);
                 p.setRenderHint(QPainter::Antialiasing);
                 p.setPen(Qt::NoPen);
                 p.setBrush(QColor(53, 132, 228));
                 p.drawRoundedRect(button, 5, 5);
                 p.setFont(f);
                 p.setPen(Qt::white);
                 p.drawText(QPointF(x + 10.5, button.y() + 5.3 + metrics.ascent()), text);
                 x += int(button.width()) + 40;
             }
         },
         QStringLiteral("Engrandar reblochon conforto")},
        // The zeros of the usual terminal font have a dot inside, read as "©" or "@".
        {"a terminal line with zeros that have a dot inside",
         [&](QPainter& p, const QRect& area) {
             p.setFont(font(13, false, true));
             p.setPen(QColor(30, 30, 30));
             p.drawText(QPoint(area.x() + 16, area.y() + 44),
                        QStringLiteral("Tasks: 147 total,   2 running, 145 sleeping,   0 stopped,   0 zombie"));
         },
         QStringLiteral("Tasks: 147 total, 2 running, 145 sleeping, 0 stopped, 0 zombie")},
        // Small monospaced columns, light on a dark terminal, read at too few pixels ("2526",
        // "246", "{dev").
        {"a df row in a dark terminal",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, true, 11, QStringLiteral("/dev/vda              252G   24G   73G  25% /")); },
         QStringLiteral("/dev/vda 252G 24G 73G 25% /")},
        // Terminal text of 10 points, read at its own size: "246" for "24G", "fpesrc" for "fpcsrc".
        {"a df row in a light terminal",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, false, 13, QStringLiteral("tmpfs             24G     0   24G   0% /dev/shm")); },
         QStringLiteral("tmpfs 24G 0 24G 0% /dev/shm")},
        {"a du row in a dark terminal",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, true, 13, QStringLiteral("226M    /usr/share/fpcsrc")); },
         QStringLiteral("226M /usr/share/fpcsrc")},
        // One cell of a monospaced font between a zero and a lone capital: read at its width,
        // the two came back as one word ("OI").
        {"a top row with a lone state letter, one cell from the column before",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, false, 13, QStringLiteral("    4 root       0 -20       0      0      0 I   0.0   0.0   0:00.00 kworker/R-rcu_gp")); },
         QStringLiteral("4 root 0 -20 0 0 0 I 0.0 0.0 0:00.00 kworker/R-rcu_gp")},
        // The upright tick of a monospaced straight quote, read as a curly quote or, closing a
        // word, as an asterisk ("‘perfcap*"); curly quotes lean and stay curly.
        {"a git log line with a name in straight quotes",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, true, 13, QStringLiteral("0a67fc1 Merge branch 'perfcap' into main")); },
         QStringLiteral("0a67fc1 Merge branch 'perfcap' into main")},
        {"an error with a name in curly quotes",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, false, 13, QStringLiteral("ls: cannot access ‘notes’: No such file or directory")); },
         QStringLiteral("ls: cannot access ‘notes’: No such file or directory")},
        // The thin stroke of an underscore, below the line, was read as a space ("process api").
        {"a top row whose command has underscores",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, false, 13, QStringLiteral("    3 root      20   0       0      0      0 S   0.0   0.0   0:00.00 pool_workqueue_release")); },
         QStringLiteral("3 root 20 0 0 0 0 S 0.0 0.0 0:00.00 pool_workqueue_release")},
        {"a top row whose command has an underscore, dark terminal",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, true, 13, QStringLiteral("    1 root      10 -10   72340  14040   9400 S   0.0   0.1   4:18.33 process_api")); },
         QStringLiteral("1 root 10 -10 72340 14040 9400 S 0.0 0.1 4:18.33 process_api")},
        // The "1" of a name between letters was read as an "l" ("cclplus").
        {"a top row whose command has a one between letters",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, false, 13, QStringLiteral(" 5763 root      20   0   51404  22180  16232 R  66.7   0.1   0:00.18 cc1plus")); },
         QStringLiteral("5763 root 20 0 51404 22180 16232 R 66.7 0.1 0:00.18 cc1plus")},
        {"a top row whose command has a one between letters, dark terminal",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, true, 13, QStringLiteral(" 6041 root R 240668 cc1plus")); },
         QStringLiteral("6041 root R 240668 cc1plus")},
        {"a du line of a folder whose name mixes letters and digits",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, true, 13, QStringLiteral("17M     /usr/share/i18n/locales")); },
         QStringLiteral("17M /usr/share/i18n/locales")},
        {"a title bar of an inactive window: white on a light gradient",
         [&](QPainter& p, const QRect& area) {
             const QRect bar(area.x(), area.y() + 10, area.width(), 18);
             QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
             gradient.setColorAt(0, QColor(206, 206, 206));
             gradient.setColorAt(1, QColor(176, 176, 176));
             p.fillRect(bar, gradient);
             p.setFont(font(12, true, false));
             p.setPen(Qt::white);
             p.drawText(bar, Qt::AlignCenter, QStringLiteral("Inbox - Harbor Mail"));
         },
         QStringLiteral("Inbox - Harbor Mail")},
        // A window manager's title: small bold white text on a blue gradient, its words close.
        {"a small bold title on a dark gradient",
         [&](QPainter& p, const QRect& area) {
             const QRect bar(area.x(), area.y() + 10, area.width(), 16);
             QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
             gradient.setColorAt(0, QColor(70, 110, 170));
             gradient.setColorAt(1, QColor(56, 90, 146));
             p.fillRect(bar, gradient);
             p.setFont(font(11, true, false));
             p.setPen(Qt::white);
             p.drawText(bar, Qt::AlignCenter, QStringLiteral("Terminal - du -sh"));
         },
         QStringLiteral("Terminal - du -sh")},
        // The focused window's title: white letters with a dark shadow, on a gradient whose
        // light upper rows are the bar's commonest grey. Measured against that grey the letters
        // were not lighter than their ground, and left light they were read as "eesti NEI!".
        {"a small bold title with a shadow on a gradient lit at the top",
         [&](QPainter& p, const QRect& area) {
             const QRect bar(area.x(), area.y() + 10, area.width(), 16);
             p.fillRect(bar, QColor(150, 185, 226));
             QLinearGradient gradient(bar.topLeft() + QPoint(0, 6), bar.bottomLeft());
             gradient.setColorAt(0, QColor(148, 182, 224));
             gradient.setColorAt(1, QColor(125, 163, 211));
             p.fillRect(bar.adjusted(0, 6, 0, 0), gradient);
             p.setFont(font(11, true, false));
             p.setPen(QColor(40, 60, 90));
             p.drawText(bar.translated(1, 1), Qt::AlignCenter, QStringLiteral("Terminal - ColumnRuns.h"));
             p.setPen(Qt::white);
             p.drawText(bar, Qt::AlignCenter, QStringLiteral("Terminal - ColumnRuns.h"));
         },
         QStringLiteral("Terminal - ColumnRuns.h")},
        {"a segmented control with its selected segment filled",
         [&](QPainter& p, const QRect& area) {
             p.setFont(font(13, false, false));
             p.setPen(QColor(30, 30, 30));
             p.drawText(QPoint(area.x() + 16, area.y() + 44), QStringLiteral("Theme"));
             int x = area.x() + 200;
             for (const char* segment : {"Light", "Dark", "System"}) {
                 const QString text = QString::fromLatin1(segment);
                 const QRect box(x, area.y() + 24, QFontMetrics(p.font()).horizontalAdvance(text) + 28, 28);
                 const bool selected = x == area.x() + 200;
                 p.fillRect(box, selected ? QColor(26, 115, 232) : QColor(255, 255, 255));
                 p.setPen(QColor(200, 200, 200));
                 p.drawRect(box);
                 p.setPen(selected ? Qt::white : QColor(30, 30, 30));
                 p.drawText(box, Qt::AlignCenter, text);
                 x += box.width();
             }
         },
         QStringLiteral("Theme Light Dark System")},
        // The faint sides of a field and of a segmented control, rounded at their corners, reach
        // far below captions set high in them: with them the row was read at the boxes' height,
        // too small for its text ("Qi Qs a4").
        {"captions between the faint sides of rounded boxes",
         [&](QPainter& p, const QRect& area) {
             p.setRenderHint(QPainter::Antialiasing);
             p.setPen(QColor(230, 230, 230));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(area.x() + 16.5, area.y() + 20.5, 240, 28), 4, 4);
             p.drawRoundedRect(QRectF(area.x() + 500.5, area.y() + 20.5, 220, 28), 4, 4);
             QFont captions(QStringLiteral("Nimbus Sans"));
             captions.setPixelSize(13);
             p.setFont(captions);
             p.setPen(QColor(30, 30, 30));
             p.drawText(QPoint(area.x() + 28, area.y() + 36), QStringLiteral("Find code or amount"));
             int x = area.x() + 520;
             for (const char* caption : {"Q1", "Q2", "Q3", "Q4"}) {
                 p.drawText(QPoint(x, area.y() + 36), QString::fromLatin1(caption));
                 x += 52;
             }
         },
         QStringLiteral("Find code or amount Q1 Q2 Q3 Q4")},
        // The corner of a tab's outline left a lone dark pixel beside its caption, which the
        // engine read as a comma ("Accounts, Sync").
        {"tabs with a lone dark pixel beside a caption",
         [&](QPainter& p, const QRect& area) {
             p.setFont(font(12, false, false));
             p.setPen(QColor(30, 30, 30));
             int x = area.x() + 16;
             for (const char* tab : {"General", "Accounts", "Sync", "Advanced"}) {
                 const QString text = QString::fromLatin1(tab);
                 p.drawText(QPoint(x, area.y() + 44), text);
                 const int end = x + QFontMetrics(p.font()).horizontalAdvance(text);
                 p.fillRect(QRect(end + 12, area.y() + 44, 1, 2), QColor(140, 140, 140));
                 x = end + 40;
             }
         },
         QStringLiteral("General Accounts Sync Advanced")},
        // A bar in a terminal is a bar.
        {"a pipe in a terminal command",
         [&](QPainter& p, const QRect& area) { drawTerminal(p, area, false, 13, QStringLiteral("$ cat /etc/hosts | grep local | sort")); },
         QStringLiteral("$ cat /etc/hosts | grep local | sort")},
    };
    for (const Case& c : cases) {
        QImage image = desktop();
        drawWindow(image, QRect(100, 100, 800, 200), false, QStringLiteral("Files"), {}, 14);
        {
            QPainter p(&image);
            c.draw(p, QRect(101, 137, 798, 160));
        }
        TextRecognizer::Request request;
        request.language = QStringLiteral("eng");
        QString error;
        const auto lines = recognizer.recognize(image, request, &error);
        ASSERT_TRUE(lines) << error.toStdString();
        QStringList texts;
        for (const TextRecognizer::Line& line : *lines)
            texts << line.text.simplified();
        EXPECT_TRUE(texts.contains(c.line)) << c.name << ": " << texts.join(QLatin1Char('|')).toStdString();
    }
}

// An "l" among digits that the engine reads as a "1" ("110n" for "l10n") is no "1" to tell the
// other "l"s of its line by: "Parliamone" beside it came back "Par1iamone". The screen is one the
// letter rules' benchmark drew (Liberation Mono 10 px, read in Italian).
TEST_F(TesseractTextRecognizerTest, AnEllReadAsAOneAmongDigitsTurnsNoOtherEllIntoAOne)
{
    const QImage image(QStringLiteral(QUILLOT_TEST_FIXTURES "/ell-among-digits-read-as-one.png"));
    ASSERT_FALSE(image.isNull());
    const QStringList words = fastLines(recognizer, image, QStringLiteral("ita")).join(QLatin1Char(' ')).split(QLatin1Char(' '));
    EXPECT_TRUE(words.contains(QStringLiteral("Parliamone"))) << words.join(QLatin1Char(' ')).toStdString();
}

// A caption alone on its pill (a day, a reply, a title) is read through the whole recogniser
// as drawn: a word read in its own case keeps it, and no letter ever becomes another ("MT" for
// "Mr"). Each caption on its own line, on a coloured fill with white text or a grey one with
// dark text, in the faces and sizes of interfaces.
TEST_F(TesseractTextRecognizerTest, CaptionsAloneOnPillsKeepTheirLettersAndCase)
{
    const QStringList captions = {"Mo", "So", "Do", "Go", "No", "On", "Hi", "ok", "Mr"};
    const struct {
        const char* family;
        int pixelSize;
        bool bold;
        const char* misreadByTheEngine = ""; // on the coloured fill, with every rule off as well
    } faces[] = {{"DejaVu Sans", 9, false},   {"DejaVu Sans", 11, true},      {"Liberation Sans", 12, false},
                 {"Liberation Sans", 13, true}, {"Nimbus Sans", 11, false},   {"URW Gothic", 12, false, "Hi"},
                 {"Liberation Serif", 13, false}, {"P052", 13, false}};
    for (const auto& face : faces) {
        for (const bool coloured : {true, false}) {
            QFont font(QString::fromLatin1(face.family));
            font.setPixelSize(face.pixelSize);
            font.setBold(face.bold);
            // A family two foundries ship is told apart by its foundry ("Nimbus Sans [urw]").
            ASSERT_EQ(QFontInfo(font).family().section(QStringLiteral(" ["), 0, 0).toStdString(), face.family);
            const QFontMetricsF metrics(font);
            const double lineHeight = std::ceil(metrics.height() * 2.4);
            QImage image(240, int(lineHeight * double(captions.size())) + 40, QImage::Format_RGB32);
            image.fill(QColor(248, 248, 248));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setFont(font);
            for (qsizetype i = 0; i < captions.size(); ++i) {
                const double top = 20 + double(i) * lineHeight;
                const QRectF pill(30, top, metrics.horizontalAdvance(captions[i]) + 20, metrics.height() + 10);
                p.setPen(Qt::NoPen);
                p.setBrush(coloured ? QColor(53, 132, 228) : QColor(216, 216, 216));
                p.drawRoundedRect(pill, 5, 5);
                p.setPen(coloured ? QColor(Qt::white) : QColor(30, 30, 30));
                p.drawText(QPointF(pill.left() + 10, pill.top() + 5 + metrics.ascent()), captions[i]);
            }
            p.end();
            for (const auto level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
                QStringList read = linesRead(recognizer, image, level), expected = captions;
                // Not compared where the engine misreads it on its own.
                const qsizetype misread = coloured ? captions.indexOf(QLatin1String(face.misreadByTheEngine)) : -1;
                if (misread >= 0 && misread < read.size())
                    read[misread] = expected[misread] = QStringLiteral("?");
                EXPECT_EQ(read.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString())
                    << face.family << " " << face.pixelSize << (face.bold ? " bold" : "") << (coloured ? " coloured" : " grey")
                    << (level == TextRecognizer::Level::fast ? " fast" : " accurate");
            }
        }
    }
}

// The caption of the selected segment of a segmented control, small serif text on its fill,
// read alone as one line, lost its digit ("O" for "Q2"), in the dark theme as in the light.
TEST_F(TesseractTextRecognizerTest, CaptionOnASelectedSegmentKeepsItsDigit)
{
    for (const bool dark : {true, false}) {
        QImage image = desktop();
        drawWindow(image, QRect(100, 100, 800, 200), dark, QStringLiteral("Files"), {}, 14);
        {
            QPainter p(&image);
            QFont serif(QStringLiteral("P052"));
            serif.setPixelSize(13);
            p.setFont(serif);
            int x = 400;
            for (const char* segment : {"Q1", "Q2", "Q3", "Q4"}) {
                const QRect box(x, 224, 48, 28);
                const bool selected = x == 448;
                if (selected)
                    p.fillRect(box, QColor(59, 130, 246));
                p.setPen(selected ? QColor(Qt::white) : dark ? QColor(220, 220, 220) : QColor(30, 30, 30));
                p.drawText(box, Qt::AlignCenter, QString::fromLatin1(segment));
                x += box.width();
            }
        }
        const QStringList lines = fastLines(recognizer, image);
        EXPECT_TRUE(lines.join(QLatin1Char(' ')).split(QLatin1Char(' ')).contains(QStringLiteral("Q2")))
            << (dark ? "dark: " : "light: ") << lines.join(QLatin1Char('|')).toStdString();
    }
}

// A table whose rows end in a badge higher than their text, and a row of tabs beside a button:
// the badge or button makes the band of each row higher than its text, so that gaps wide for
// the text were narrow for the band, the columns were one piece and their gaps read as dashes
// ("02 Mar 2024 _— 16 Mar 2024", "Customers _—_—Reports").
TEST_F(TesseractTextRecognizerTest, ColumnsBesideAHigherBadgeAreReadAsWords)
{
    QImage image = desktop();
    drawWindow(image, QRect(40, 40, 1000, 460), false, QStringLiteral("Invoices"), {}, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont text(QStringLiteral("DejaVu Sans"));
    text.setPixelSize(13);
    QFont badgeFont = text;
    badgeFont.setPixelSize(12);
    badgeFont.setBold(true);
    QStringList expected;
    int x = 60;
    p.setFont(text);
    p.setPen(QColor(30, 30, 30));
    for (const char* tab : {"Overview", "Orders", "Customers", "Reports"}) {
        const QString label = QString::fromLatin1(tab);
        p.drawText(QPoint(x, 110), label);
        x += QFontMetrics(text).horizontalAdvance(label) + 28;
    }
    p.setBrush(QColor(26, 115, 232));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(x + 200, 92, 110, 26), 4, 4);
    p.setPen(Qt::white);
    p.drawText(QRect(x + 200, 92, 110, 26), Qt::AlignCenter, QStringLiteral("New invoice"));
    expected << QStringLiteral("Overview Orders Customers Reports");

    const char* names[] = {"Blue Harbor Ltd", "Kestrel Analytics", "Maple & Finch", "Orbit Logistics AG", "Quarry Stone Works",
                           "Riverside Clinic", "Summit Outdoor Co", "Tidewater Foods"};
    const char* states[] = {"Paid", "Pending", "Overdue"};
    const QColor fills[] = {QColor(46, 125, 50), QColor(239, 108, 0), QColor(198, 40, 40)};
    for (int row = 0; row < 8; ++row) {
        const int baseline = 160 + 33 * row;
        const QStringList cells = {QStringLiteral("INV-%1").arg(2041 + row), QString::fromLatin1(names[row]),
                                   QStringLiteral("%1 Mar 2024").arg(2 + row, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("%1 Mar 2024").arg(16 + row), QStringLiteral("%1.50").arg(1250 + 311 * row)};
        const int columns[] = {70, 170, 360, 470, 620};
        p.setFont(text);
        p.setPen(QColor(30, 30, 30));
        for (int c = 0; c < 5; ++c)
            p.drawText(QPoint(columns[c], baseline), cells[c]);
        const QString state = QString::fromLatin1(states[row % 3]);
        const QRect badge(740, baseline - 16, QFontMetrics(badgeFont).horizontalAdvance(state) + 20, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(fills[row % 3]);
        p.drawRoundedRect(badge, 11, 11);
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, state);
        expected << cells[2] + QLatin1Char(' ') + cells[3];
    }
    p.end();

    const QStringList texts = fastLines(recognizer, image);
    const QString all = texts.join(QLatin1Char('|'));
    for (const QString& words : expected)
        EXPECT_TRUE(all.contains(words)) << words.toStdString() << " in " << all.toStdString();
}

// A ledger's rows, the amounts apart at the right: the columns of a row are read as one line.
// Read alone, a short column came back with a mark before it ("‘SBB CFF FFS"), without its
// minus sign or with a small letter for a capital ("swisscom").
TEST_F(TesseractTextRecognizerTest, ShortColumnsAreReadWithTheirRow)
{
    QImage image = desktop();
    drawWindow(image, QRect(40, 40, 760, 330), false, QStringLiteral("Ledger"), {}, 14);
    QPainter p(&image);
    QFont text(QStringLiteral("DejaVu Sans"));
    text.setPixelSize(13);
    p.setFont(text);
    p.setPen(QColor(30, 30, 30));
    const QFontMetrics metrics(text);
    const char* rows[][4] = {{"2024-03-01", "Migros Zurich", "Groceries", "-84.35"},
                             {"2024-03-02", "SBB CFF FFS", "Travel", "-52.00"},
                             {"2024-03-05", "Swisscom", "Phone", "-49.90"},
                             {"2024-03-07", "Orell Fuessli", "Books", "-36.80"},
                             {"2024-03-09", "Coop Pronto", "Groceries", "-17.45"},
                             {"2024-03-11", "Salary", "Income", "5,200.00"}};
    QStringList expected;
    int baseline = 110;
    for (const auto& row : rows) {
        p.drawText(QPoint(60, baseline), QString::fromLatin1(row[0]));
        p.drawText(QPoint(200, baseline), QString::fromLatin1(row[1]));
        p.drawText(QPoint(380, baseline), QString::fromLatin1(row[2]));
        const QString amount = QString::fromLatin1(row[3]);
        p.drawText(QPoint(720 - metrics.horizontalAdvance(amount), baseline), amount);
        expected << QStringList{QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2]), amount}.join(QLatin1Char(' '));
        baseline += 30;
    }
    p.end();

    const QStringList texts = fastLines(recognizer, image);
    for (const QString& line : expected)
        EXPECT_TRUE(texts.contains(line)) << line.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
}

// A spreadsheet's header of single letters, each centred in a wide cell, with and without the
// rules between the cells: the engine read the row as one word ("ABCDEFGHIJKL"), whatever the
// blank between the letters. Read with little confidence, letters parted from the engine's
// words are still no stray marks (in narrow cells the whole header was left out).
TEST_F(TesseractTextRecognizerTest, LettersOfAHeaderStandingApartAreWordsOfTheirOwn)
{
    const struct {
        const char* family;
        int pixelSize;
        bool dark;
        int cellWidth = 64;
    } fonts[] = {{"DejaVu Sans", 13, false}, {"DejaVu Sans", 14, true}, {"Nimbus Sans", 11, false}, {"Nimbus Sans", 12, false},
                 {"C059", 13, false},        {"C059", 14, true},        {"P052", 11, false},       {"P052", 13, true},
                 {"Liberation Sans", 12, true, 28}};
    const QStringList letters = QStringLiteral("A B C D E F G H I J K L").split(QLatin1Char(' '));
    for (const auto& font : fonts) {
        for (const bool ruled : {false, true}) {
            QImage image(1000, 240, QImage::Format_RGB32);
            image.fill(font.dark ? QColor(32, 33, 36) : QColor(255, 255, 255));
            QPainter p(&image);
            QFont header(QString::fromLatin1(font.family));
            header.setPixelSize(font.pixelSize);
            // The family drawn, not one put in its place ("Nimbus Sans [urw]" names its foundry).
            ASSERT_TRUE(QFontInfo(header).family().startsWith(QString::fromLatin1(font.family))) << QFontInfo(header).family().toStdString();
            p.setFont(header);
            const QColor rule = font.dark ? QColor(70, 72, 76) : QColor(218, 220, 224);
            const QRect bar(20, 40, 46 + font.cellWidth * int(letters.size()), 24);
            p.fillRect(bar, font.dark ? QColor(48, 49, 52) : QColor(241, 243, 244));
            for (int i = 0; i < int(letters.size()); ++i) {
                const QRect cell(bar.left() + 46 + font.cellWidth * i, bar.top(), font.cellWidth, bar.height());
                p.setPen(rule);
                if (ruled)
                    p.drawLine(cell.topLeft(), QPoint(cell.left(), 200));
                p.setPen(font.dark ? QColor(232, 234, 237) : QColor(32, 33, 36));
                p.drawText(cell, Qt::AlignCenter, letters[i]);
            }
            p.setPen(rule);
            for (int y = bar.bottom() + 1; y < 200; y += 24)
                p.drawLine(QPoint(bar.left(), y), QPoint(bar.right(), y));
            p.end();
            const QStringList texts = fastLines(recognizer, image);
            EXPECT_TRUE(texts.contains(letters.join(QLatin1Char(' '))))
                << font.family << " " << font.pixelSize << " in " << font.cellWidth << (ruled ? " ruled" : "") << ": " << texts.join(QLatin1Char('|')).toStdString();
        }
    }
}

// Code in an editor, light and dark, in the fonts of terminals: the lines that hold a closing
// bracket alone are read as well (read at their own size, the engine took them for stray marks).
TEST_F(TesseractTextRecognizerTest, LoneBracketsOfCodeAreRead)
{
    const QStringList code = {"static int count(const char* s)", "{", "    int n = 0;", "    while (*s++)", "        ++n;",
                              "    return n;", "}", "", "struct pair {", "    int first;", "};"};
    const EditorCode fonts[] = {{"DejaVu Sans Mono", 13, false}, {"DejaVu Sans Mono", 13, true}, {"DejaVu Sans Mono", 15, true}};
    for (const EditorCode& font : fonts) {
        const QStringList texts = fastLines(recognizer, codeBesideLineNumbers(font, code, 0, 6));
        EXPECT_EQ(texts.count(QStringLiteral("}")), 1) << font.family << ": " << texts.join(QLatin1Char('|')).toStdString();
    }
}

// Code with its line numbers beside it, read as rows of pieces: a bracket or a mark right after
// a name lies less than a cell from it, and keeps no space before it ("struct.unpack (",
// "(uint16_t) ((buf", ") :"), however the row's gaps are widened for the engine. The spaces the
// code has stay.
TEST_F(TesseractTextRecognizerTest, CodeBesideLineNumbersKeepsItsSpacing)
{
    const QStringList code = {"self._seen = defaultdict(int)", "magic, size = struct.unpack(\"<HH\", raw)",
                              "int32_t endedAt(int x, int32_t minLength) const",
                              "out->src_port = (uint16_t)((buf[0] << 8) | buf[1]);",
                              "explicit ColumnRuns(int columns) : m_lengths(size_t(columns), 0)",
                              "def __init__(self, stream, max_len=MAX_LEN):", "if (x) return (a); x = (y) + call (z);"};
    const EditorCode fonts[] = {{"DejaVu Sans Mono", 13, false}, {"DejaVu Sans Mono", 14, true}, {"Liberation Mono", 14, false},
                                {"Liberation Mono", 12, true},   {"Nimbus Mono PS", 12, false},  {"Nimbus Mono PS", 13, true}};
    for (const EditorCode& font : fonts) {
        const QStringList lines = fastLines(recognizer, codeBesideLineNumbers(font, code, 12, 8));
        const QString texts = lines.join(QLatin1Char('|'));
        for (const QString& line : code.mid(0, 3))
            EXPECT_TRUE(texts.contains(line)) << font.family << " " << font.pixelSize << ": " << line.toStdString() << " in "
                                              << texts.toStdString();
        // Each line after its number with as many spaces as it has, whatever letter the engine
        // took for another.
        ASSERT_EQ(lines.size(), code.size() + 1) << font.family << " " << font.pixelSize << ": " << texts.toStdString();
        for (int i = 0; i < int(code.size()); ++i)
            EXPECT_EQ(lines[i + 1].count(QLatin1Char(' ')), code[i].count(QLatin1Char(' ')) + 1)
                << font.family << " " << font.pixelSize << ": " << code[i].toStdString() << " read " << lines[i + 1].toStdString();
    }
}

// The two bars of a "||" reach a little past the brackets of their line, as the sides of a box
// would: they stay in the line, which is read at the size of its other glyphs.
TEST_F(TesseractTextRecognizerTest, LogicalOrsOfCodeAreRead)
{
    const QStringList code = {"if (len < 20 || buf == NULL)", "return a || b;", "ok = ok || done;"};
    const EditorCode fonts[] = {{"Nimbus Mono PS", 13, true}, {"Nimbus Mono PS", 14, false}, {"Liberation Mono", 13, true},
                                {"DejaVu Sans Mono", 12, false}};
    for (const EditorCode& font : fonts) {
        const QString texts = fastLines(recognizer, codeBesideLineNumbers(font, code, 21, 6)).join(QLatin1Char('|'));
        for (const QString& line : code)
            EXPECT_TRUE(texts.contains(line)) << font.family << " " << font.pixelSize << ": " << line.toStdString() << " in "
                                              << texts.toStdString();
    }
}

// A settings window in the dark theme: the sidebar's entries and the form's labels lie in the
// same bands, their baselines apart, and are read as lines of their own.
TEST_F(TesseractTextRecognizerTest, EntriesBesideLinesOfAnotherBaselineAreReadAlone)
{
    QImage image = desktop();
    drawWindow(image, QRect(40, 40, 900, 460), true, QStringLiteral("Shared"), {}, 14);
    QPainter p(&image);
    p.fillRect(QRect(41, 77, 200, 422), QColor(44, 44, 44));
    QFont text(QStringLiteral("DejaVu Sans"));
    text.setPixelSize(14);
    p.setFont(text);
    p.setPen(QColor(220, 220, 220));
    const QStringList entries = {"General", "Appearance", "Privacy", "Network", "Sound", "Display"};
    const QStringList labels = {"Parameter", "Printer reminder", "Date team", "Search agenda", "Preferences", "Folder"};
    for (int i = 0; i < int(entries.size()); ++i) {
        p.drawText(QPoint(60, 110 + 40 * i), entries[i]);
        p.drawText(QPoint(280, 101 + 40 * i), labels[i]);
    }
    p.end();

    const QStringList texts = fastLines(recognizer, image);
    for (const QStringList* lines : {&entries, &labels}) {
        for (const QString& line : *lines)
            EXPECT_TRUE(texts.contains(line)) << line.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
    }
}

// A page with an article beside a narrow column of headlines, their lines at different
// heights, and below them a table: each column's lines are read as lines of their own and kept
// together, in order (joined to the line beside them they broke each other's phrases), while
// the table's short cells are still read row by row.
TEST_F(TesseractTextRecognizerTest, ColumnsOfTextKeepTheirLinesAndTablesTheirRows)
{
    QImage image = desktop();
    drawWindow(image, QRect(40, 20, 1200, 680), false, QStringLiteral("Riverside News"), {}, 14);
    QPainter p(&image);
    QFont text(QStringLiteral("DejaVu Sans"));
    text.setPixelSize(14);
    p.setFont(text);
    p.setPen(QColor(30, 30, 30));
    const QStringList article = {"The new footbridge across the river opened on Thursday morning when the",
                                 "mayor cut a ribbon in front of commuters, children and the engineers who",
                                 "built it. The bridge links the station quarter with the houses on the",
                                 "west bank and saves those who walk a detour of almost two kilometres.",
                                 "Work began in the spring of 2021 but was held up twice, first by a",
                                 "shortage of steel and then by an old stone wall under the landing."};
    const QStringList headlines = {"Council votes to keep the night", "buses running until next year",
                                   "The shop on Mill Lane wins the", "regional bread award again",
                                   "Flood barrier test closes the", "quay road on Sunday morning"};
    for (int i = 0; i < int(article.size()); ++i)
        p.drawText(QPoint(60, 100 + 22 * i), article[i]);
    for (int i = 0; i < int(headlines.size()); ++i)
        p.drawText(QPoint(760, 92 + 26 * i + 10 * (i / 2)), headlines[i]);
    const char* rows[][4] = {{"2024-03-01", "Footbridge", "Steel", "-84,350.00"},
                             {"2024-03-02", "Landing", "Survey", "-7,480.00"},
                             {"2024-03-05", "Lights", "Wiring", "-12,490.00"}};
    QStringList tableRows;
    for (int r = 0; r < 3; ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            cells << QString::fromLatin1(rows[r][c]);
            p.drawText(QPoint(60 + 170 * c, 330 + 22 * r), cells.back());
        }
        tableRows << cells.join(QLatin1Char(' '));
    }
    p.end();

    const QStringList texts = fastLines(recognizer, image);
    const QString all = texts.join(QLatin1Char('|'));
    for (const QStringList* column : {&article, &headlines}) {
        std::vector<qsizetype> at;
        for (const QString& line : *column) {
            at.push_back(texts.indexOf(line));
            EXPECT_GE(at.back(), 0) << line.toStdString() << " in " << all.toStdString();
        }
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << all.toStdString();
        EXPECT_EQ(at.back() - at.front(), qsizetype(at.size()) - 1) << "lines of the column apart in " << all.toStdString();
    }
    for (const QString& row : tableRows)
        EXPECT_TRUE(texts.contains(row)) << row.toStdString() << " in " << all.toStdString();
}

// Lines as the engine read them from a title bar's buttons and from real text, with its confidence.
TEST(TesseractTextRecognizerStrayTest, StrayMarksAreToldFromBadlyReadText)
{
    struct Case {
        const char* text;
        float confidence;
        bool isStray;
    };
    const Case cases[] = {
        {"=) 5) x)", 3, true},        // minimise, maximise and close buttons
        {"(5) i)", 14, true},         // the same, of an inactive window
        {"_\u2014", 22, true},       // the end of a rule
        {"|", 33, true},              // the side of a field
        {"x", 94, false},             // a letter read with confidence
        {"49.90", 0, false},          // an amount read with none
        {"(51)", 13, false},          // a count
        {"ext4", 22, false},          // a word
        {"11 3.0m", 26, false},       // columns of a table
    };
    for (const Case& c : cases)
        EXPECT_EQ(TesseractTextRecognizer::isStrayLine(QString::fromUtf8(c.text), c.confidence), c.isStray) << c.text;
}

TEST_F(TesseractTextRecognizerTest, ThreadsRecogniseAtOnceWithTheirOwnEngines)
{
    QImage image = desktop();
    drawWindow(image, QRect(100, 100, 600, 260), true, QStringLiteral("Files"), {"Documents", "Downloads", "Pictures"}, 14);
    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    auto read = [&] {
        QStringList texts;
        for (const auto& line : recognizer.recognize(image, request, nullptr).value_or(std::vector<TextRecognizer::Line>{}))
            texts << line.text;
        return texts;
    };
    const QStringList alone = read();
    ASSERT_EQ(alone.size(), 4);
    EXPECT_EQ(alone.first().toStdString(), "Files");
    std::vector<QStringList> results(3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2; ++round)
                results[i] = read();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const QStringList& r : results)
        EXPECT_EQ(r, alone) << "each thread reads as one engine alone does";
}

TEST(ScreenRegionTest, TouchingWindowsAreSeparateAndDarkOnesTurnLight)
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter p(&image);
    p.fillRect(QRect(200, 0, 200, 200), QColor(30, 30, 30));
    p.setPen(Qt::black);
    p.drawText(QPoint(20, 100), QStringLiteral("left"));
    p.setPen(Qt::white);
    p.drawText(QPoint(220, 100), QStringLiteral("right"));
    p.end();

    const std::vector<ScreenRegion> regions = ScreenRegion::find(image);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_LE(regions[0].bounds.right(), 200);
    EXPECT_GE(regions[1].bounds.left(), 199);
    for (const ScreenRegion& region : regions) {
        EXPECT_EQ(region.image.format(), QImage::Format_Grayscale8);
        EXPECT_GT(qGray(region.image.pixel(region.image.width() / 2, 5)), 200) << "background reads light";
    }
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::gray);
    EXPECT_TRUE(ScreenRegion::find(blank).empty()) << "nothing to read";
}

// Text of a window below runs under a dark window's border, so that its outer edge is broken
// into runs too short to count, and the window ends close below the other one: the dark
// window must still be closed off by its border's inner side, not read as part of the desktop.
TEST(ScreenRegionTest, DarkWindowOverAnotherOnesTextIsItsOwnRegion)
{
    struct Case {
        const char* name;
        QColor border;
        QColor background;
    };
    const Case cases[] = {
        {"terminal", QColor(12, 12, 12), QColor(29, 31, 33)},
        {"dark document", QColor(12, 12, 12), QColor(36, 36, 36)},
    };
    for (const Case& c : cases) {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor(58, 83, 119));
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        const QRect below(20, 20, 400, 330);
        p.fillRect(below, QColor(190, 190, 190));
        p.fillRect(below.adjusted(1, 1, -1, -1), Qt::white);
        p.setPen(QColor(30, 30, 30));
        for (int y = below.top() + 24; y < below.bottom() - 6; y += 17)
            p.drawText(QPoint(below.left() + 12, y), QStringLiteral("Meeting notes - Ledger of a bold Hotel"));
        const QRect dark(250, 60, 360, 320);   // its left side runs 30 px below the other window
        p.fillRect(dark, c.border);
        p.fillRect(dark.adjusted(1, 1, -1, -1), c.background);
        p.setPen(QColor(197, 200, 198));
        p.drawText(QPoint(dark.left() + 12, dark.top() + 30), QStringLiteral("user@host:~$ make"));
        p.end();

        const std::vector<ScreenRegion> regions = ScreenRegion::find(image);
        const QPoint text = dark.topLeft() + QPoint(20, 25);
        EXPECT_TRUE(std::any_of(regions.begin(), regions.end(), [&](const ScreenRegion& r) {
            return r.bounds.contains(text) && dark.adjusted(-1, -1, 1, 1).contains(r.bounds);
        })) << c.name << ": no region of the window alone holds its text";
    }
}
}

// At quit a recognition under way gives up within a fraction of its reading, whether it reads
// a screenshot as one block (stopped by the engine between words) or piece by piece (stopped
// between pieces), and none starts afterwards.
TEST_F(TesseractTextRecognizerTest, CancelStopsARecognitionUnderWayAndEveryLaterOne)
{
    QImage image = desktop();
    QStringList text;
    for (int i = 0; i < 28; ++i)
        text << QStringLiteral("Line %1 of the quarterly report: revenue grew in every region this year").arg(i);
    drawWindow(image, QRect(20, 20, 1240, 680), false, QStringLiteral("Report"), text, 14);
    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");

    using Profile = TesseractTextRecognizer::Profile;
    const Profile whole{false, false, tesseract::PSM_AUTO, 100, false};
    const Profile pieces = TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast);
    for (const auto& [name, profile] : {std::pair {"whole", whole}, std::pair {"pieces", pieces}}) {
        SCOPED_TRACE(name);
        // No cache: each reading reads.
        TesseractTextRecognizer full(profile, profile, {}, nullptr);
        TesseractTextRecognizer stopped(profile, profile, {}, nullptr);
        std::atomic<bool> warm{false};
        qint64 fullMs = 0, stoppedMs = 0;
        TextRecognizer::Result stoppedResult;
        QString stoppedError;
        std::thread reader([&] {
            QElapsedTimer clock;
            clock.start();
            const auto lines = full.recognize(image, request, nullptr);
            fullMs = clock.elapsed();
            EXPECT_GE(lines.value_or(std::vector<TextRecognizer::Line>{}).size(), 20u);
            warm = true;
            clock.restart();
            stoppedResult = stopped.recognize(image, request, &stoppedError);
            stoppedMs = clock.elapsed();
        });
        while (!warm)
            QThread::msleep(5);
        QThread::msleep(std::max<qint64>(20, fullMs / 10));
        stopped.cancel();
        reader.join();
        EXPECT_FALSE(stoppedResult);
        EXPECT_EQ(stoppedError, TextRecognizer::kCancelledError);
        EXPECT_LT(stoppedMs, fullMs / 2) << "full reading " << fullMs << " ms";

        QString error;
        QElapsedTimer later;
        later.start();
        EXPECT_FALSE(stopped.recognize(image, request, &error));
        EXPECT_EQ(error, TextRecognizer::kCancelledError);
        EXPECT_LT(later.elapsed(), 100);
    }
}
