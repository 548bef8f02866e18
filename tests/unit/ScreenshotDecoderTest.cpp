/*
 * Tests for ScaledImageReader, which fits and reads images at a reduced size, and for
 * ScreenshotDecoder, which decodes a selection off the calling thread and keeps its neighbours
 * cached. picture and writeJpeg make JPEGs with a coloured left half. The fixture writes eight
 * 1600x900 files with different hues. GatedReader replaces the decoder's Reader so tests control
 * when each read finishes: gated reads block on a semaphore until open(). The last test reads each
 * decode thread's nice value to compare priorities.
 */
#include "platform/linux/TurboJpegEncoder.h"
#include "ui/ScaledImageReader.h"
#include "ui/ScreenshotDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// A capture-like picture: a coloured half and a grey half, so a wrong crop or colour shows.
QImage picture(const QSize& size, const QColor& left)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    QPainter painter(&image);
    // Left half in the given colour, right half grey 200, so a wrong crop or a colour shift
    // changes known pixels.
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), left);
    return image;
}

QString writeJpeg(const QString& folder, const QString& name, const QSize& size, const QColor& left)
{
    const QString path = folder + "/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Encodes at quality 0.9.
    file.write(*TurboJpegEncoder().encodeJpeg(picture(size, left), 0.9f));
    return path;
}

void settle(ScreenshotDecoder& decoder)
{
    // Two rounds: a delivery in the first round can start neighbour decodes, which the second
    // round waits for and delivers.
    decoder.waitForIdle();
    QCoreApplication::processEvents();
    decoder.waitForIdle();
    QCoreApplication::processEvents();
}

class ScreenshotDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hues go from 0 to 280 in steps of 40, and the names 1000 to 1007 keep the files in list
        // order.
        for (int i = 0; i < 8; ++i)
            paths << writeJpeg(dir.path(), QString::number(1000 + i) + ".jpeg", {1600, 900}, QColor::fromHsv(i * 40, 200, 200));
    }
    QTemporaryDir dir;
    QStringList paths;
};
}

TEST(ScaledImageReaderTest, FitsInsideTheBoundsWithoutEnlarging)
{
    const struct {
        QSize image, bounds, shown;
    } cases[] = {
        {{1920, 1080}, {960, 960}, {960, 540}},
        {{3840, 2160}, {1600, 1000}, {1600, 900}},
        {{800, 600}, {1600, 1000}, {800, 600}},
        {{1920, 1080}, {}, {1920, 1080}},
        {{1080, 1920}, {1000, 1000}, {562, 1000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaledImageReader::fittedSize(c.image, c.bounds), c.shown);
}

TEST(ScaledImageReaderTest, ReadsJpegAndPngAtTheShownSizeAndRefusesOtherFiles)
{
    QTemporaryDir dir;
    const QString jpeg = writeJpeg(dir.path(), "1.jpeg", {3840, 2160}, Qt::red);
    const QString png = dir.path() + "/2.png";
    picture({1600, 900}, Qt::blue).save(png);
    const QString broken = dir.path() + "/3.jpeg";
    QFile f(broken);
    f.open(QIODevice::WriteOnly);
    f.write("not an image");
    f.close();

    const QImage a = ScaledImageReader::read(jpeg, {1000, 1000});
    // 3840x2160 in 1000x1000 gives 1000x562. x=100 falls in the red half and x=900 in the grey
    // half.
    EXPECT_EQ(a.size(), QSize(1000, 562));
    EXPECT_GT(QColor(a.pixel(100, 280)).red(), 200);
    EXPECT_LT(QColor(a.pixel(100, 280)).green(), 60);
    EXPECT_GT(QColor(a.pixel(900, 280)).green(), 170) << "the grey half";
    EXPECT_EQ(ScaledImageReader::read(jpeg, {}).size(), QSize(3840, 2160));
    EXPECT_EQ(ScaledImageReader::read(png, {800, 800}).size(), QSize(800, 450));
    // A file that is not an image and a missing file both give a null image.
    EXPECT_TRUE(ScaledImageReader::read(broken, {800, 800}).isNull());
    EXPECT_TRUE(ScaledImageReader::read(dir.path() + "/missing.jpeg", {800, 800}).isNull());
}

TEST_F(ScreenshotDecoderTest, AnnouncesTheSelectionAtTheShownSizeAndKeepsItsNeighboursDecoded)
{
    ScreenshotDecoder decoder;
    QSignalSpy ready(&decoder, &ScreenshotDecoder::imageReady);
    decoder.setTargetSize({800, 800});
    // Selecting index 4 caches indices 2 to 6, two on each side, for five entries.
    decoder.select(paths, 4);
    EXPECT_EQ(ready.size(), 0) << "nothing is decoded on the calling thread";
    settle(decoder);
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0][0].toString(), paths[4]);
    EXPECT_EQ(ready[0][1].value<QImage>().size(), QSize(800, 450));
    for (int i = 2; i <= 6; ++i)
        EXPECT_TRUE(decoder.cachedImage(paths[i])) << i;
    EXPECT_EQ(decoder.cachedCount(), 5);

    // A step to a neighbour is announced at once, from what is kept.
    decoder.select(paths, 5);
    ASSERT_EQ(ready.size(), 2);
    EXPECT_EQ(ready[1][0].toString(), paths[5]);
    EXPECT_FALSE(decoder.cachedImage(paths[2])) << "left the neighbourhood";
    settle(decoder);
    EXPECT_TRUE(decoder.cachedImage(paths[7]));
}

TEST_F(ScreenshotDecoderTest, DropsResultsForASelectionThatMovedOn)
{
    ScreenshotDecoder decoder;
    QSignalSpy ready(&decoder, &ScreenshotDecoder::imageReady);
    decoder.setTargetSize({400, 400});
    decoder.select(paths, 0);
    // The second select comes before any event is processed: only paths[7] is announced, and the
    // neighbours of index 0 are never kept.
    decoder.select(paths, 7);
    settle(decoder);
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0][0].toString(), paths[7]);
    EXPECT_FALSE(decoder.cachedImage(paths[0]));
    EXPECT_FALSE(decoder.cachedImage(paths[1]));

    // Another shown size decodes again; old-size results do not come through.
    decoder.setTargetSize({200, 200});
    settle(decoder);
    ASSERT_EQ(ready.size(), 2);
    // The decoder's nearest scale covers the shown 200x112 and stays close to it; the painter
    // smooths the rest.
    const QSize resized = ready[1][1].value<QImage>().size();
    // 1600x900 fitted into 200x200 is 200x112. The result must cover that and be at most 5/4 of it
    // in each dimension.
    EXPECT_TRUE(resized.width() >= 200 && resized.height() >= 112) << resized.width() << "x" << resized.height();
    EXPECT_TRUE(resized.width() * 4 <= 200 * 5 && resized.height() * 4 <= 112 * 5) << resized.width() << "x" << resized.height();

    // clear empties the cache and the selection.
    decoder.clear();
    settle(decoder);
    EXPECT_EQ(decoder.cachedCount(), 0);
    EXPECT_TRUE(decoder.selectedPath().isEmpty());
}

TEST_F(ScreenshotDecoderTest, ReportsAnUnreadableSelection)
{
    ScreenshotDecoder decoder;
    QSignalSpy failed(&decoder, &ScreenshotDecoder::imageFailed);
    QSignalSpy ready(&decoder, &ScreenshotDecoder::imageReady);
    decoder.setTargetSize({400, 400});
    QStringList list = paths;
    // A missing file at index 3 gives one imageFailed and no imageReady.
    list[3] = dir.path() + "/gone.jpeg";
    decoder.select(list, 3);
    settle(decoder);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), list[3]);
    EXPECT_EQ(ready.size(), 0);
    // Out-of-range selections (-1 and 9 of 8) emit no further failure.
    decoder.select(list, -1);
    decoder.select(list, 9);
    settle(decoder);
    EXPECT_EQ(failed.size(), 1);
}

namespace {
// Stands in for the file reader: each file is a plain image of the shown size, and files not
// in `free` wait until the gate opens (with `onlyFirstRead`, only their first read waits), as
// slow decodes of a busy machine would.
class GatedReader {
public:
    explicit GatedReader(QSet<QString> free, bool onlyFirstRead = false) : m_free(std::move(free)), m_onlyFirstRead(onlyFirstRead) {}

    ScreenshotDecoder::Reader reader()
    {
        // The third argument is ignored, so gated reads run to the end even when their result is
        // no longer wanted.
        return [this](const QString& path, const QSize& bounds, const std::function<bool()>&) {
            bool firstRead = false;
            {
                // The reader runs on decoder threads, so the started list is guarded by the mutex.
                QMutexLocker lock(&m_mutex);
                firstRead = !m_started.contains(path);
                m_started << path;
            }
            // A gated read waits at most 10 s and then goes on anyway, so a test cannot hang
            // forever.
            if (!m_free.contains(path) && (firstRead || !m_onlyFirstRead))
                m_gate.tryAcquire(1, 10000);
            QImage image(bounds, QImage::Format_RGB32);
            image.fill(Qt::gray);
            return image;
        };
    }
    // 1000 permits is enough for every waiting read to take one.
    void open() { m_gate.release(1000); }
    QStringList started() const
    {
        QMutexLocker lock(&m_mutex);
        return m_started;
    }

private:
    const QSet<QString> m_free;
    const bool m_onlyFirstRead;
    QSemaphore m_gate;
    mutable QMutex m_mutex;
    QStringList m_started;
};
}

TEST_F(ScreenshotDecoderTest, AFarJumpIsDecodedWhileTheOldNeighboursAreStillDecoding)
{
    // These paths are never created, because the gated reader does not open files.
    QStringList list;
    for (int i = 0; i < 20; ++i)
        list << dir.path() + "/" + QString::number(2000 + i) + ".jpeg";
    // Only the two selections read at once; the neighbours 2, 3, 5 and 6 block.
    GatedReader files({list[4], list[15]});
    {
        ScreenshotDecoder decoder(files.reader());
        QSignalSpy ready(&decoder, &ScreenshotDecoder::imageReady);
        decoder.setTargetSize({400, 400});
        decoder.select(list, 4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 1; }, 5000));
        // Every neighbour's decode is now held up; the jump must not wait for any of them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return files.started().size() >= 3; }, 5000));
        decoder.select(list, 15);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ready.size() == 2; }, 3000)) << "the jump waited for the old neighbours";
        // Opened only after the checks, so the blocked reads can finish before the decoder is
        // destroyed at the end of the scope.
        files.open();
        ASSERT_EQ(ready.size(), 2);
        EXPECT_EQ(ready[1][0].toString(), list[15]);
        settle(decoder);
    }
}

TEST_F(ScreenshotDecoderTest, ANeighbourStillDecodingWhenSelectedIsDecodedAgainAndAnnouncedOnce)
{
    // paths[4] never blocks. The others block only on their first read, so paths[5] blocks as a
    // neighbour but not when it is read again as the selection.
    GatedReader files({paths[4]}, /*onlyFirstRead=*/true);
    {
        ScreenshotDecoder decoder(files.reader());
        QSignalSpy ready(&decoder, &ScreenshotDecoder::imageReady);
        decoder.setTargetSize({400, 400});
        decoder.select(paths, 4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 1 && files.started().contains(paths[5]); }, 5000));
        // The next one is still being read as a neighbour, slowly; a step onto it does not wait.
        decoder.select(paths, 5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ready.size() == 2; }, 3000)) << "the step waited for the neighbour's decode";
        files.open();
        settle(decoder);
        ASSERT_EQ(ready.size(), 2) << "the neighbour's late result is not announced again";
        EXPECT_EQ(ready[1][0].toString(), paths[5]);
        // Equal cache keys show that the cached image is the one announced, so the neighbour's
        // late result did not replace it.
        EXPECT_EQ(decoder.cachedImage(paths[5])->cacheKey(), ready[1][1].value<QImage>().cacheKey());
    }
}

TEST_F(ScreenshotDecoderTest, NeighboursWaitUntilTheSelectionIsDecoded)
{
    // Every path except paths[4] reads at once, so a neighbour started early would show up in
    // started().
    GatedReader files(QSet<QString>(paths.begin(), paths.end()) - QSet<QString>{paths[4]});
    ScreenshotDecoder decoder(files.reader());
    QSignalSpy ready(&decoder, &ScreenshotDecoder::imageReady);
    decoder.setTargetSize({400, 400});
    decoder.select(paths, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.started().isEmpty(); }, 5000));
    // The 200 ms pause gives any early neighbour read time to start.
    QTest::qWait(200);
    EXPECT_EQ(files.started(), QStringList{paths[4]}) << "neighbours took processor time from the selection";
    files.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 1; }, 5000));
    settle(decoder);
    for (int i = 2; i <= 6; ++i)
        EXPECT_TRUE(decoder.cachedImage(paths[i])) << i;
}

TEST_F(ScreenshotDecoderTest, NeighboursAreDecodedAtALowerPriorityThanTheSelection)
{
    QMutex mutex;
    QHash<QString, int> niceness;
    ScreenshotDecoder decoder([&](const QString& path, const QSize& bounds, const std::function<bool()>&) {
        // errno is reset because getpriority can return -1 as a valid value.
        errno = 0;
        // On Linux, getpriority with a thread id from gettid reads that thread's own nice value.
        const int value = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        {
            QMutexLocker lock(&mutex);
            niceness.insert(path, value);
        }
        QImage image(bounds, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    });
    decoder.setTargetSize({400, 400});
    decoder.select(paths, 4);
    settle(decoder);
    const int own = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    // Five reads: the selection and its four neighbours.
    ASSERT_EQ(niceness.size(), 5);
    EXPECT_EQ(niceness.value(paths[4]), own);
    for (const int i : {2, 3, 5, 6})
        EXPECT_EQ(niceness.value(paths[i]), std::min(own + 10, 19)) << i;
}
