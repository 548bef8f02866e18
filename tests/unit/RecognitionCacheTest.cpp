// The recognition cache: answers from memory must be what a full recognition reads, and the
// cache stays within its bounds.

#include "platform/linux/RecognitionCache.h"
#include "platform/linux/TesseractTextRecognizer.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {
struct Pane {
    QRect frame;
    bool dark = false;
    QStringList lines;
    int firstLine = 0;
    bool mono = false;
};

// A small desktop with the panes drawn in order (later ones on top).
QImage screen(const std::vector<Pane>& panes)
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(58, 83, 119));
    QPainter p(&image);
    for (const Pane& pane : panes) {
        p.fillRect(pane.frame, pane.dark ? QColor(12, 12, 12) : QColor(190, 190, 190));
        const QRect inner = pane.frame.adjusted(1, 1, -1, -1);
        p.fillRect(inner, pane.dark ? QColor(36, 36, 36) : QColor(255, 255, 255));
        QFont font(pane.mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(pane.dark ? QColor(230, 230, 230) : QColor(30, 30, 30));
        int baseline = inner.top() + 22;
        for (int i = pane.firstLine; i < int(pane.lines.size()) && baseline < inner.bottom() - 6; ++i, baseline += 21)
            p.drawText(QPoint(inner.left() + 12, baseline), pane.lines[i]);
    }
    return image;
}

const QStringList kTerminal = {"user@host:~/project$ git status", "On branch main", "Changes not staged for commit",
                               "modified: src/report.cpp", "user@host:~/project$ make", "Building the report tool",
                               "Linking the report tool", "user@host:~/project$ ls"};
const QStringList kMail = {"Inbox 12", "Invoice from Alice", "Meeting moved to Thursday", "Backup finished"};

Pane terminal(int firstLine = 0) { return Pane{QRect(20, 20, 360, 150), true, kTerminal, firstLine, true}; }
Pane mail(QPoint at = QPoint(330, 180), bool dark = false) { return Pane{QRect(at, QSize(280, 130)), dark, kMail}; }

struct Sequence {
    const char* name;
    std::vector<QImage> frames;
    // Pieces each frame after the first may read anew at most (-1: no limit).
    int maxNewPieces;
    // Pieces the last frame reads anew at most, when it shows what an earlier one did.
    int maxNewPiecesLast;
};

std::vector<Sequence> sequences()
{
    return {
        {"nothing changed", {screen({terminal(), mail()}), screen({terminal(), mail()}), screen({terminal(), mail()})}, 0, 0},
        {"scrolled terminal", {screen({terminal(0), mail()}), screen({terminal(1), mail()}), screen({terminal(3), mail()})}, 3, 3},
        {"moved window",
         {screen({terminal(), mail(QPoint(330, 180))}), screen({terminal(), mail(QPoint(317, 171))}),
          screen({terminal(), mail(QPoint(40, 200))})},
         1, 1},
        {"theme switch", {screen({terminal(), mail(QPoint(330, 180), false)}), screen({terminal(), mail(QPoint(330, 180), true)})}, -1, -1},
        {"region changes back",
         {screen({terminal(), mail()}), screen({terminal(), Pane{QRect(330, 180, 280, 130), false, {"Settings", "Display"}}}),
          screen({terminal(), mail()})},
         -1, 0},
    };
}

TEST(RecognitionCacheTest, CachedRecognitionReadsWhatAFullOneReads)
{
    TextRecognizer::Request request;
    request.language = QStringLiteral("eng");
    const auto fast = TesseractTextRecognizer::profileFor(TextRecognizer::Level::fast);
    TesseractTextRecognizer full(fast, fast, {}, nullptr);
    for (const Sequence& sequence : sequences()) {
        auto cache = TesseractTextRecognizer::defaultCache();
        TesseractTextRecognizer cached(fast, fast, {}, cache);
        for (size_t i = 0; i < sequence.frames.size(); ++i) {
            const size_t missesBefore = cache->missCount();
            const auto fromCache = cached.recognize(sequence.frames[i], request, nullptr);
            const size_t newPieces = cache->missCount() - missesBefore;
            const auto whole = full.recognize(sequence.frames[i], request, nullptr);
            ASSERT_TRUE(fromCache && whole) << sequence.name;
            EXPECT_GE(whole->size(), 8u) << sequence.name << " frame " << i;
            ASSERT_EQ(fromCache->size(), whole->size()) << sequence.name << " frame " << i;
            for (size_t l = 0; l < whole->size(); ++l) {
                EXPECT_EQ((*fromCache)[l].text, (*whole)[l].text) << sequence.name << " frame " << i;
                EXPECT_EQ((*fromCache)[l].boundingBox, (*whole)[l].boundingBox) << sequence.name << " frame " << i;
            }
            if (i == 0) {
                EXPECT_GT(newPieces, 0u) << sequence.name;
                continue;
            }
            const int limit = i + 1 == sequence.frames.size() ? sequence.maxNewPiecesLast : sequence.maxNewPieces;
            if (limit >= 0) {
                EXPECT_LE(int(newPieces), limit) << sequence.name << " frame " << i;
            }
        }
    }
}

RecognitionCache::Lines linesOf(const QString& text, size_t count = 1)
{
    return RecognitionCache::Lines(count, TextRecognizer::Line{text, QRectF(1, 2, 3, 4)});
}

RecognitionCache::Key keyOf(int n)
{
    QImage image(4, 2, QImage::Format_Grayscale8);
    image.fill(uint(n));
    return RecognitionCache::keyFor(image, "settings");
}

TEST(RecognitionCacheTest, KeysTellPixelsSizesAndSettingsApart)
{
    QImage a(10, 4, QImage::Format_Grayscale8);
    a.fill(200u);
    QImage b = a.copy();
    EXPECT_EQ(RecognitionCache::keyFor(a, "eng"), RecognitionCache::keyFor(b, "eng"));
    b.scanLine(3)[9] = 199;
    EXPECT_FALSE(RecognitionCache::keyFor(a, "eng") == RecognitionCache::keyFor(b, "eng")) << "one pixel";
    EXPECT_FALSE(RecognitionCache::keyFor(a, "eng") == RecognitionCache::keyFor(a, "deu")) << "settings";
    QImage c(20, 2, QImage::Format_Grayscale8);
    c.fill(200u);
    EXPECT_FALSE(RecognitionCache::keyFor(a, "eng") == RecognitionCache::keyFor(c, "eng")) << "same pixels, other shape";
    // Padding at the end of the rows is not part of the image.
    QImage padded(10, 4, QImage::Format_Grayscale8);
    ASSERT_GT(padded.bytesPerLine(), 10);
    std::memset(padded.bits(), 7, size_t(padded.sizeInBytes()));
    for (int y = 0; y < 4; ++y)
        std::memset(padded.scanLine(y), 200, 10);
    EXPECT_EQ(RecognitionCache::keyFor(a, "eng"), RecognitionCache::keyFor(padded, "eng"));
}

TEST(RecognitionCacheTest, OnlyTheSameScreenReadTheSameWayIsAnsweredWhole)
{
    QImage screen(64, 16, QImage::Format_Grayscale8);
    screen.fill(200u);
    RecognitionCache cache(10, 1 << 20);
    EXPECT_FALSE(cache.findScreen(screen, "eng")) << "nothing kept yet";
    cache.keepScreen(screen, "eng", linesOf(QStringLiteral("kept")));
    QImage same = screen.copy();
    ASSERT_TRUE(cache.findScreen(same, "eng"));
    EXPECT_EQ(cache.findScreen(same, "eng")->front().text, "kept");
    EXPECT_FALSE(cache.findScreen(screen, "deu")) << "settings";
    QImage changed = screen.copy();
    changed.scanLine(15)[63] = 201;
    EXPECT_FALSE(cache.findScreen(changed, "eng")) << "one pixel";
    EXPECT_FALSE(cache.findScreen(screen.copy(0, 0, 32, 16), "eng")) << "size";
    cache.keepScreen(changed, "eng", linesOf(QStringLiteral("newer")));
    EXPECT_FALSE(cache.findScreen(screen, "eng")) << "only the last screen is kept";

    RecognitionCache off(0, 0);
    off.keepScreen(screen, "eng", linesOf(QStringLiteral("kept")));
    EXPECT_FALSE(off.findScreen(screen, "eng"));
}

TEST(RecognitionCacheTest, LeastRecentlyUsedLeaveFirstWithinBothBounds)
{
    RecognitionCache byEntries(3, 1 << 20);
    for (int i = 0; i < 3; ++i)
        byEntries.insert(keyOf(i), linesOf(QString::number(i)));
    ASSERT_TRUE(byEntries.find(keyOf(0)));   // 0 is now the most recent
    byEntries.insert(keyOf(3), linesOf(QStringLiteral("3")));
    EXPECT_EQ(byEntries.entryCount(), 3u);
    EXPECT_FALSE(byEntries.find(keyOf(1))) << "the least recently used left";
    EXPECT_EQ(byEntries.find(keyOf(0))->front().text, "0");
    EXPECT_TRUE(byEntries.find(keyOf(2)));
    EXPECT_TRUE(byEntries.find(keyOf(3)));

    RecognitionCache byBytes(1000, 4096);
    for (int i = 0; i < 100; ++i)
        byBytes.insert(keyOf(i), linesOf(QStringLiteral("a line of some length"), 4));
    EXPECT_LE(byBytes.byteCount(), 4096u);
    EXPECT_GT(byBytes.entryCount(), 0u);
    EXPECT_TRUE(byBytes.find(keyOf(99))) << "the newest stays";
    byBytes.insert(keyOf(500), linesOf(QString(5000, QLatin1Char('x'))));
    EXPECT_FALSE(byBytes.find(keyOf(500))) << "an entry larger than the whole cache is not kept";
    EXPECT_TRUE(byBytes.find(keyOf(99)));

    RecognitionCache off(0, 0);
    off.insert(keyOf(1), linesOf(QStringLiteral("x")));
    EXPECT_EQ(off.entryCount(), 0u);
}

TEST(RecognitionCacheTest, ThreadsShareOneCache)
{
    RecognitionCache cache(64, 1 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const int n = (i * 7 + t) % 100;
                if (const auto found = cache.find(keyOf(n))) {
                    EXPECT_EQ(found->front().text, QString::number(n));
                } else {
                    cache.insert(keyOf(n), linesOf(QString::number(n)));
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(cache.entryCount(), 64u);
    EXPECT_EQ(cache.hitCount() + cache.missCount(), 8000u);
}
}
