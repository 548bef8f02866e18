/*
 * Exercises the clean-up of old capture folders and the helpers it relies on: byte formatting,
 * reading a JPEG's pixel size from its headers, walking folders, removing folders without
 * following links, and the per-day storage summary. Fixture helpers build a screenshots tree laid
 * out as day folders (yyyy/MM/dd) holding two-digit hour folders of captures named by epoch
 * second, and can add text-index rows for chosen captures. Clean-up tests pass a short resume
 * delay so capture is stopped and resumed quickly. They then check which days survive, what was
 * logged, which index rows remain and that capture is running again.
 */
#include "capture/CleanupHelper.h"
#include "capture/DataFolder.h"
#include "capture/FolderRemoval.h"
#include "capture/FolderWalk.h"
#include "capture/JpegHeader.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "support/EarlierTimers.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prefix expected on every log line the clean-up helper writes; lines from other components carry
// their own tags or none.
const QString kTag = QStringLiteral("[CleanupHelper] ");

QByteArray jpegOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    // Dereferences the encoder's result unchecked; the fill colour and quality only matter in that
    // every call with the same size yields the same bytes, which the summary tests rely on when
    // comparing byte totals.
    return *TurboJpegEncoder().encodeJpeg(image, 0.5f);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT in a void helper only returns from the helper: the failure is recorded but the
    // calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString screenshots()
{
    return DataFolder::screenshotsPath();
}

QString dayText(int daysAgo)
{
    // Slash-separated so the result is a relative path of three folder levels, e.g. "2025/03/01",
    // matching the tree the clean-up looks for.
    return QDate::currentDate().addDays(-daysAgo).toString("yyyy/MM/dd");
}

// An epoch second inside the given day and hour, local time.
qint64 epochAt(int daysAgo, int hour, int minute = 0)
{
    // The same epoch second becomes the capture's file name, so a capture added at hour 9 sorts
    // and lands under the folder for hour 9 of that local day.
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute)).toSecsSinceEpoch();
}

// Writes the capture (and, when asked, its full-quality copy) into its hour folder; returns its name.
QString addCapture(int daysAgo, int hour, int minute = 0, bool withCopy = false)
{
    const qint64 epoch = epochAt(daysAgo, hour, minute);
    // The hour is zero-padded to two digits, so hour 9 becomes folder "09" and hour 14 becomes
    // "14".
    const QString folder = screenshots() + "/" + dayText(daysAgo) + QStringLiteral("/%1").arg(hour, 2, 10, QChar('0'));
    writeFile(folder + "/" + QString::number(epoch) + ".jpeg", jpegOf(16, 12));
    // The copy shares the capture's epoch name with a "-tempuncompressed" suffix, so the clean-up
    // tests can check it counts as part of the capture's hour folder.
    if (withCopy)
        writeFile(folder + "/" + QString::number(epoch) + "-tempuncompressed.jpeg", jpegOf(16, 12));
    return QString::number(epoch);
}

bool dayExists(int daysAgo)
{
    return QDir(screenshots() + "/" + dayText(daysAgo)).exists();
}

class CleanupTest : public ::testing::Test {
protected:
    CleanupTest()
        : platform(Platform::createFake())
        , fake(*platform)
    {
        // The shared platform is a second fake, separate from the one handed to the engine and
        // inspected through fake.
        Platform::setShared(Platform::createFake());
        // fake was built from *platform in the initialiser list, which works only because platform
        // is declared before fake; reordering those members would dereference an empty pointer.
        engine = std::make_unique<ScreenshotManager>(*platform, nullptr);
    }

    CleanupHelper::Options fastOptions() const
    {
        CleanupHelper::Options o;
        // 20 ms instead of the real resume delay; tests that run several clean-ups wait 40 ms
        // between them so the previous resume fires first.
        o.resumeDelayMs = 20;
        return o;
    }

    std::unique_ptr<Platform> platform;
    FakePlatformView fake;
    std::unique_ptr<ScreenshotManager> engine;
};

QStringList indexNames()
{
    SQLite::Database db((rootPath() + "/text.sqlite").toStdString());
    // Names are epoch seconds of equal length here, so ordering by the column gives oldest capture
    // first, matching the order the tests list expected names in.
    SQLite::Statement q(db, "SELECT imagetimestamp FROM ocrresults ORDER BY imagetimestamp");
    QStringList names;
    while (q.executeStep())
        names << QString::fromStdString(q.getColumn(0).getString());
    return names;
}

void indexCapture(int daysAgo, int hour, const QString& name)
{
    // Builds the same path addCapture wrote, so the row's image timestamp is the capture's name.
    const QString path = screenshots() + "/" + dayText(daysAgo) + QStringLiteral("/%1/").arg(hour, 2, 10, QChar('0')) + name + ".jpeg";
    SearchManager().addRecord(QUrl::fromLocalFile(path), "text");
}

}

TEST(FormatBytesTest, UnitsStepAboveOneThousandTwentyFour)
{
    // Units step up only above 1024, so exactly 1024 stays in the smaller unit: 1024 bytes is
    // "1024.00 B" but 1025 is "1.00 KB". GB is the largest unit, so 1024^5 bytes shows as
    // 1048576.00 GB.
    const std::vector<std::pair<qint64, const char*>> cases{
        {0, "0.00 B"},
        {1, "1.00 B"},
        {1024, "1024.00 B"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1024LL * 1024, "1024.00 KB"},
        {1024LL * 1024 + 1, "1.00 MB"},
        {1024LL * 1024 * 1024 + 1, "1.00 GB"},
        {1024LL * 1024 * 1024 * 1024 + 1, "1024.00 GB"},
        {1024LL * 1024 * 1024 * 1024 * 1024, "1048576.00 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(CleanupHelper::formatBytes(bytes), QString::fromLatin1(text)) << bytes;
}

QByteArray withSegmentsBefore(const QByteArray& jpeg, int count, int payloadBytes)
{
    // Application segments right after the start marker, as cameras write EXIF data.
    QByteArray segments;
    for (int i = 0; i < count; ++i) {
        // Each segment's two-byte big-endian length counts its own two length bytes plus the
        // payload: payload 9000 gives 9002, written as high byte 35 (9002 >> 8) and low byte 42.
        segments.append("\xFF\xE1", 2).append(char((payloadBytes + 2) >> 8)).append(char((payloadBytes + 2) & 0xFF));
        segments.append(QByteArray(payloadBytes, 'x'));
    }
    QByteArray out = jpeg;
    // Inserted after the first two bytes, so the segments come before every existing header,
    // including the frame header carrying the size.
    out.insert(2, segments);
    return out;
}

// Qt's writer supplies the greyscale and progressive encodings; EXPECT rather than ASSERT is used
// because ASSERT cannot return from a function returning a value.
QByteArray qtJpegOf(const QImage& image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

TEST(JpegHeaderTest, ReadsThePixelSizeFromTheHeadersOnly)
{
    const QByteArray baseline = jpegOf(37, 23);
    QImage photo(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 7, y * 13, (x ^ y) & 0xFF));
    }
    // A varied 1920x1080 image at high quality, so the header describes a large frame whose data
    // can be cut in half and still leave the headers whole.
    const QByteArray fullQuality = *TurboJpegEncoder().encodeJpeg(photo, 0.95f);
    QImage grey(13, 9, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(5, 5, QImage::Format_RGB32).save(&buffer, "PNG");
    }

    const std::vector<std::tuple<const char*, QByteArray, std::optional<QSize>>> cases{
        {"baseline", baseline, QSize(37, 23)},
        {"one pixel", jpegOf(1, 1), QSize(1, 1)},
        {"wider than a signed 16-bit number", jpegOf(65500, 2), QSize(65500, 2)},
        {"full chroma at full quality", fullQuality, QSize(1920, 1080)},
        {"greyscale", qtJpegOf(grey, false), QSize(13, 9)},
        {"progressive", qtJpegOf(QImage(41, 7, QImage::Format_RGB32), true), QSize(41, 7)},
        {"segment before the frame", withSegmentsBefore(baseline, 1, 9000), QSize(37, 23)},
        {"segments beyond the first reads", withSegmentsBefore(baseline, 4, 60000), QSize(37, 23)},
        {"cut in the image data", fullQuality.left(fullQuality.size() / 2), QSize(1920, 1080)},
        {"cut before the frame header", baseline.left(20), std::nullopt},
        {"png", png, std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"zero-length segment", QByteArray("\xFF\xD8\xFF\xE0\x00\x00", 6), std::nullopt},
    };
    const QString path = QDir::homePath() + "/header.jpeg";
    // Each case is checked on the bytes in memory and again on a file at the same path,
    // overwritten per case, so both overloads must agree.
    for (const auto& [what, bytes, expected] : cases) {
        EXPECT_EQ(JpegHeader::pixelSize(bytes), expected) << what;
        writeFile(path, bytes);
        EXPECT_EQ(JpegHeader::pixelSize(path), expected) << what << " (file)";
    }

    // A file is read from its start up to a bound, never to its end.
    const QByteArray pastTheBound = withSegmentsBefore(baseline, 20, 65000);
    EXPECT_EQ(JpegHeader::pixelSize(pastTheBound), QSize(37, 23));
    writeFile(path, pastTheBound);
    EXPECT_EQ(JpegHeader::pixelSize(path), std::nullopt);

    // Only regular files, and without waiting for a writer.
    const QString fifo = QDir::homePath() + "/pipe.jpeg";
    // A named pipe at a .jpeg name; opening it normally would block until a writer appears, so a
    // nullopt result without hanging shows it is skipped.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(JpegHeader::pixelSize(fifo), std::nullopt);
    EXPECT_EQ(JpegHeader::pixelSize(QDir::homePath() + "/missing.jpeg"), std::nullopt);
}

TEST_F(CleanupTest, DaysAtLeastTheGivenAgeAreDeleted)
{
    struct Case {
        int days;
        std::set<int> deleted;   // days ago
    };
    // Each case lists the days-ago ages expected gone; age -1 stands for a folder dated tomorrow,
    // which no case deletes.
    const std::vector<Case> cases{
        {7, {7, 30}},
        {6, {6, 7, 30}},
        // Deleting all history takes today's folder too, never one dated tomorrow (the clock
        // having been set back), whatever the age asked for.
        {0, {0, 6, 7, 30}},
        {-3, {0, 6, 7, 30}},
        {31, {}},
    };
    const std::vector<int> ages{-1, 0, 6, 7, 30};
    for (const Case& c : cases) {
        // The whole data root is rebuilt each case so a day deleted by one case does not affect
        // the next.
        QDir(rootPath()).removeRecursively();
        for (int age : ages) {
            addCapture(age, 9, 0, true);
            addCapture(age, 14);
        }
        CleanupHelper helper(fastOptions());
        helper.cleanUp(*engine, c.days, {});
        for (int age : ages)
            EXPECT_EQ(dayExists(age), !c.deleted.count(age)) << "days " << c.days << ", age " << age;
        // Lets the 20 ms resume from this clean-up fire before the next case stops capture again.
        QTest::qWait(40);
    }
}

TEST_F(CleanupTest, AgeCountsCalendarDaysAtAnyHour)
{
    for (int age : {6, 7})
        addCapture(age, 12);
    const QDate today = QDate::currentDate();
    // Times just after midnight and just before the next one: age is counted in calendar days, so
    // at either time day 7 is old enough for 7 and day 6 is not.
    for (const QTime& time : {QTime(0, 0, 1), QTime(23, 59, 59)}) {
        CleanupHelper::Options options = fastOptions();
        options.now = [&] { return QDateTime(today, time); };
        CleanupHelper helper(options);
        EXPECT_EQ(helper.findOldDayFolders(7, screenshots()), QStringList{screenshots() + "/" + dayText(7)});
        EXPECT_EQ(helper.parseDayFolderDate(dayText(0)), 0);
        EXPECT_EQ(helper.parseDayFolderDate(dayText(7)), 7);
        // A dash-separated date is not a day folder name, so it yields no age at all.
        EXPECT_EQ(helper.parseDayFolderDate(today.toString("yyyy-MM-dd")), std::nullopt);
    }
}

TEST_F(CleanupTest, AnHourFolderWithAnyOtherFileIsNoLeaf)
{
    // Day 10: its only hour holds a hidden file, so the day is never found.
    addCapture(10, 9);
    writeFile(screenshots() + "/" + dayText(10) + "/09/.hidden", "x");
    // Day 11: one hour with a stray file, one clean hour: the clean one is enough for the day.
    addCapture(11, 9);
    writeFile(screenshots() + "/" + dayText(11) + "/09/notes.txt", "x");
    addCapture(11, 10);
    // Day 12: an empty hour folder makes its day a candidate; an empty day folder of day 13 is no day.
    QDir().mkpath(screenshots() + "/" + dayText(12) + "/08");
    // Day 13 has a day folder but no hour folder in it, so nothing marks it as a capture day and
    // it is kept.
    QDir().mkpath(screenshots() + "/" + dayText(13));

    CleanupHelper helper(fastOptions());
    EXPECT_EQ(helper.findOldDayFolders(7, screenshots()),
              (QStringList{screenshots() + "/" + dayText(12), screenshots() + "/" + dayText(11)}));
    helper.cleanUp(*engine, 7, {});
    EXPECT_TRUE(dayExists(10));
    EXPECT_FALSE(dayExists(11)) << "the whole day goes, the hour with the stray file too";
    EXPECT_FALSE(dayExists(12));
    EXPECT_TRUE(dayExists(13));
}

// A crash between an atomic write's temporary and its rename leaves ".<name>.XXXXXX" beside the
// captures: it belongs to the capture, so its day is still cleaned.
TEST_F(CleanupTest, TheTemporaryOfAnInterruptedWriteBelongsToItsHourFolder)
{
    const QString kept = addCapture(10, 9);
    writeFile(screenshots() + "/" + dayText(10) + "/09/." + kept + ".jpeg.Ab12Cd", "partial");
    const QString copied = addCapture(11, 14, 0, true);
    writeFile(screenshots() + "/" + dayText(11) + "/14/." + copied + "-tempuncompressed.jpeg.zZ09aA", "partial");
    // Hidden, but no temporary of a capture's write.
    addCapture(12, 9);
    // Hidden and shaped like a temporary, but ".notes" is not a capture's name, so the hour folder
    // holding it stops being a leaf and day 12 stays.
    writeFile(screenshots() + "/" + dayText(12) + "/09/.notes.jpeg.Ab12Cd", "x");

    CleanupHelper helper(fastOptions());
    EXPECT_EQ(helper.findOldDayFolders(7, screenshots()),
              (QStringList{screenshots() + "/" + dayText(11), screenshots() + "/" + dayText(10)}));
    helper.cleanUp(*engine, 7, {});
    EXPECT_FALSE(dayExists(10));
    EXPECT_FALSE(dayExists(11));
    EXPECT_TRUE(dayExists(12));
}

TEST_F(CleanupTest, NothingOldLogsExactlyThreeLinesAndTouchesNothing)
{
    addCapture(0, 9);
    // Capture must be running beforehand, so seeing it still running afterwards shows it was never
    // stopped.
    ASSERT_TRUE(engine->isRunning());
    CleanupHelper helper(fastOptions());
    QSignalSpy cleaning(&helper, &CleanupHelper::isCleaningChanged);
    LogCapture logs;
    int completions = 0;
    helper.cleanUp(*engine, 7, [&] { ++completions; });
    EXPECT_EQ(logs.messages(), (QStringList{kTag + "Old paths more than 7 days ago:", kTag + "[]", kTag + "Nothing to clean"}));
    // A resume, had one been scheduled, would have come by now.
    ASSERT_TRUE(waitForEarlierTimers(fastOptions().resumeDelayMs));
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(cleaning.count(), 0);
    EXPECT_TRUE(engine->isRunning());
    // One active timer, the same count the full stop-and-resume test expects at its end, so this
    // call left no extra timer behind.
    EXPECT_EQ(fake.timers.activeCount(), 1);

    // A missing screenshots folder is the same: nothing to clean.
    QDir(rootPath()).removeRecursively();
    logs.clear();
    // Zero days would take everything, yet with no screenshots folder there is still nothing to
    // clean.
    helper.cleanUp(*engine, 0, [&] { ++completions; });
    EXPECT_EQ(logs.messages().last(), kTag + "Nothing to clean");
}

TEST_F(CleanupTest, StopsRecordingAndResumesFiveSecondsLaterThenCompletes)
{
    addCapture(8, 9);
    addCapture(9, 9);
    // The engine was already stopped by the user; the expectations below show capture running
    // again after the clean-up anyway.
    engine->stopRecording();   // a pause of the user's: capture resumes all the same
    // Default options, so the resume waits the real kResumeDelayMs and the elapsed time can be
    // checked against it.
    CleanupHelper helper;      // the real delay
    QSignalSpy cleaning(&helper, &CleanupHelper::isCleaningChanged);
    LogCapture logs;
    QElapsedTimer elapsed;
    qint64 completedAfterMs = -1;
    elapsed.start();
    helper.cleanUp(*engine, 7, [&] {
        completedAfterMs = elapsed.elapsed();
        EXPECT_FALSE(helper.isCleaning());
        EXPECT_TRUE(engine->isRunning()) << "the completion comes after the resume";
    });

    // Straight after the call: cleaning has started, capture is stopped, and the files and
    // database steps below are already logged while the completion still waits for the resume.
    EXPECT_TRUE(helper.isCleaning());
    EXPECT_FALSE(engine->isRunning());
    const QString day8 = screenshots() + "/" + dayText(8);
    const QString day9 = screenshots() + "/" + dayText(9);
    // Deleted day paths are logged as bare lines between "Cleaning - files" and "Cleaning -
    // database".
    EXPECT_EQ(logs.messages(), (QStringList{kTag + "Old paths more than 7 days ago:",
                                             kTag + "[\"" + day9 + "\", \"" + day8 + "\"]",
                                             "[ScreenshotManager] Stopped recording", kTag + "Cleaning - files", day9, day8,
                                             kTag + "Cleaning - database", "[SearchManager] initializing"}));

    ASSERT_TRUE(waitForEarlierTimers(CleanupHelper::kResumeDelayMs));
    ASSERT_GE(completedAfterMs, 0) << "no resume after the pause";
    // Timed from before the call, so the completion cannot come earlier than the full resume
    // delay.
    EXPECT_GE(completedAfterMs, CleanupHelper::kResumeDelayMs) << "a resume before the pause was over";
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(fake.timers.activeCount(), 1);
    // Exactly one change to true when cleaning starts and one back to false once it is over.
    ASSERT_EQ(cleaning.count(), 2);
    EXPECT_TRUE(cleaning.at(0).at(0).toBool());
    EXPECT_FALSE(cleaning.at(1).at(0).toBool());
}

TEST_F(CleanupTest, CaptureResumesAlsoWhenTheHelperIsGone)
{
    addCapture(8, 9);
    bool completed = false;
    {
        CleanupHelper helper(fastOptions());
        // The helper is destroyed as the block ends while the resume is still pending.
        helper.cleanUp(*engine, 7, [&] { completed = true; });
    }
    EXPECT_FALSE(engine->isRunning());
    // The completion still arrives after the helper is gone, and capture is running again by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return completed; }, 2000));
    EXPECT_TRUE(engine->isRunning());
}

TEST_F(CleanupTest, OnlyTheRowsOfDeletedImagesLeaveTheTextIndex)
{
    const QString old1 = addCapture(8, 9, 0, true);
    const QString old2 = addCapture(8, 10);
    const QString kept1 = addCapture(1, 9, 0, true);
    const QString kept2 = addCapture(0, 11);
    indexCapture(8, 9, old1);
    indexCapture(8, 10, old2);
    indexCapture(1, 9, kept1);
    indexCapture(0, 11, kept2);
    ASSERT_EQ(indexNames().size(), 4);

    CleanupHelper helper(fastOptions());
    helper.cleanUp(*engine, 7, {});
    // Rows for both day-8 captures are gone, including the one that had a full-quality copy; rows
    // for days 1 and 0 stay, in name order.
    EXPECT_EQ(indexNames(), (QStringList{kept1, kept2}));

    // With 0 days (delete all) every image goes, and so does every row.
    QTest::qWait(40);
    helper.cleanUp(*engine, 0, {});
    EXPECT_TRUE(indexNames().isEmpty());
}

TEST_F(CleanupTest, AFailedListingLeavesTheTextIndexAlone)
{
    class UnlistableHelper : public CleanupHelper {
    public:
        using CleanupHelper::CleanupHelper;
        // Overriding the listing, a virtual member, simulates a walk that could not finish, while
        // the day folders are still removed.
        std::optional<QStringList> listScreenshotFiles() const override { return std::nullopt; }
    };
    const QString old = addCapture(8, 9);
    const QString kept = addCapture(0, 9);
    indexCapture(8, 9, old);
    indexCapture(0, 9, kept);
    LogCapture logs;
    UnlistableHelper helper(fastOptions());
    helper.cleanUp(*engine, 7, {});
    EXPECT_FALSE(dayExists(8));
    EXPECT_EQ(indexNames(), (QStringList{old, kept})) << "an empty list would have wiped every row";
    EXPECT_TRUE(logs.contains(kTag + "Screenshots could not all be listed: text index left unchanged"));
    // The database step never starts: with no listing, every indexed image would look deleted.
    EXPECT_FALSE(logs.contains("[SearchManager] initializing"));
}

TEST(FolderWalkTest, ReportsAFolderThatCannotBeOpened)
{
    // Root reads every folder whatever its mode, so the failure is made by running out of
    // descriptors: the walk holds one per level.
    const QString base = QDir::temp().filePath(QStringLiteral("walk-%1").arg(getpid()));
    // Six nested levels give the walk more depth than the descriptors left free can cover.
    QDir().mkpath(base + "/a/b/c/d/e/f");
    // Every descriptor but three is taken, so the walk can open the folder and two levels.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowering the soft limit, never raising it, keeps the loop that takes every free descriptor
    // short.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // Opens /dev/null until open fails, so every descriptor below the limit is taken.
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
        fillers.push_back(fd);
    ASSERT_GE(fillers.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    FolderWalk walk;
    QStringList seen;
    walk.onEntry = [&](const FolderWalk::Entry& e) {
        seen << e.relativePath;
        return true;
    };
    QString error;
    const bool complete = walk.run(base, &error);
    // Descriptors and the limit are restored before any expectation and before removing the tree,
    // which itself needs descriptors.
    for (int fd : fillers)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    QDir(base).removeRecursively();
    EXPECT_FALSE(complete);
    EXPECT_TRUE(error.startsWith("Could not list ")) << error.toStdString();
    // The walk reports failure but still visits the levels it could open before running out.
    EXPECT_FALSE(seen.isEmpty()) << "what could be listed was visited";
}

TEST_F(CleanupTest, SymbolicLinksAreNeverFollowedOutOfTheDataFolder)
{
    const QString outside = QDir::temp().filePath(QStringLiteral("outside-%1").arg(getpid()));
    QDir(outside).removeRecursively();
    // A tree outside the data folder shaped like an old day, and a file there.
    const QString outsideShot = outside + "/" + dayText(20) + "/09/1.jpeg";
    writeFile(outsideShot, jpegOf(8, 8));
    const QString outsideFile = outside + "/precious.jpeg";
    writeFile(outsideFile, jpegOf(8, 8));

    addCapture(0, 9);
    addCapture(9, 9);
    // The first level of day 20's path that no real capture uses becomes a link to the outside
    // tree's matching folder.
    QString linked;
    // Tries "yyyy", then "yyyy/MM", then the whole day path, and keeps the first that does not
    // already exist because of a real capture; the full day path never exists in the real tree, so
    // the loop always ends with a free name.
    for (int length : {4, 7, 10}) {
        linked = dayText(20).left(length);
        if (!QDir(screenshots() + "/" + linked).exists())
            break;
    }
    QDir().mkpath(QFileInfo(screenshots() + "/" + linked).path());
    // The link's target mirrors the same relative path inside the outside tree, so
    // <screenshots>/<day 20> resolves to the outside day folder.
    ASSERT_TRUE(QFile::link(outside + "/" + linked, screenshots() + "/" + linked));
    // A real hour folder elsewhere in the tree names the same old day, so the clean-up tries
    // <screenshots>/<day 20>, which leads through the link.
    writeFile(screenshots() + "/imported/" + dayText(20) + "/09/2.jpeg", jpegOf(8, 8));
    // A link named like a capture inside an old hour folder.
    ASSERT_TRUE(QFile::link(outsideFile, screenshots() + "/" + dayText(9) + "/09/3.jpeg"));
    // A link to the outside tree as a whole.
    ASSERT_TRUE(QFile::link(outside, screenshots() + "/elsewhere"));

    // Built directly rather than through fastOptions, with the same 20 ms delay as its first
    // value.
    CleanupHelper helper(CleanupHelper::Options{20, {}});
    LogCapture logs;
    const QStringList old = helper.findOldDayFolders(7, screenshots());
    // Day 20 is named by the imported hour folder; deleting it must go through the link, which
    // fails and is logged once below.
    EXPECT_EQ(old, (QStringList{screenshots() + "/" + dayText(9), screenshots() + "/" + dayText(20)}));
    helper.cleanUp(*engine, 7, {});

    EXPECT_TRUE(QFile::exists(outsideShot)) << "nothing outside is deleted";
    EXPECT_TRUE(QFile::exists(outsideFile));
    EXPECT_FALSE(dayExists(9)) << "the link inside it went with the day, not its target";
    EXPECT_EQ(logs.withPrefix(kTag + "Could not remove " + screenshots() + "/" + dayText(20)).size(), 1);

    // Day 20 holds only the imported image: the linked one outside is not counted.
    const QStringList summary = helper.storageSummaryLines();
    const qsizetype day20 = summary.indexOf(dayText(20) + ":");
    ASSERT_GE(day20, 0) << summary.join('\n').toStdString();
    // The line two after the header is the day's total, meaning exactly one resolution line: the
    // imported image alone. value() returns an empty string if the index is out of range, so a
    // short summary fails the comparison rather than crashing.
    EXPECT_EQ(summary.value(day20 + 2), "  Total: 1 images - " + CleanupHelper::formatBytes(jpegOf(8, 8).size()));
    QDir(outside).removeRecursively();
}

TEST(StorageSummaryTest, CountsPerDayAndResolutionInOrder)
{
    struct File {
        QString relative;
        QByteArray bytes;
    };
    const QByteArray big = jpegOf(20, 10);
    const QByteArray small = jpegOf(8, 6);
    const QByteArray wide = jpegOf(100, 50);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(3, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(&buffer, "PNG");
    }
    // Only these captures exist under the data root, so the summary below lists every day shown
    // here and no other.
    const std::vector<File> files{
        {"2025/03/01/09/1740816000.jpeg", big},
        {"2025/03/01/09/1740816060.jpeg", big},
        {"2025/03/01/10/1740819600.JPG", small},   // upper-case extension counts
        {"2025/03/01/10/1740819660.jpeg", wide},
        {"2025/03/01/10/.1740819720.jpeg", wide},  // hidden: left out
        {"2025/03/01/.trash/11/1.jpeg", wide},     // inside a hidden folder: left out
        {"2025/03/01/10/notes.txt", "text"},       // not an image
        {"2025/03/01/10/broken.jpeg", "not a jpeg"},
        {"2025/03/01/10/picture.jpg", png},        // another format under a JPEG name still has a size
        {"2025/02/28/23/1740783600.jpeg", small},
        {"2025/03/02/loose.jpeg", small},          // outside an hour folder: booked under its ancestors
    };
    for (const File& f : files)
        writeFile(screenshots() + "/" + f.relative, f.bytes);
    // A named pipe under a capture's name: left out, and never waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(screenshots() + "/2025/03/01/10/1740819780.jpeg").constData(), 0600), 0);

    const QString bigAvg = CleanupHelper::formatBytes(big.size());
    auto fmt = [](qint64 bytes) { return CleanupHelper::formatBytes(bytes); };
    // The loose file under 2025/03/02 has no hour folder, so it is booked under its month, keyed
    // by its path below the data root.
    const QString looseKey = "screenshots/2025/03";

    const QStringList expected{
        looseKey + ":",
        "  8x6 - 1 images - total: " + fmt(small.size()) + " - avg: " + fmt(small.size()),
        "  Total: 1 images - " + fmt(small.size()),
        "2025/03/01:",
        "  100x50 - 1 images - total: " + fmt(wide.size()) + " - avg: " + fmt(wide.size()),
        "  20x10 - 2 images - total: " + fmt(2 * big.size()) + " - avg: " + bigAvg,
        "  3x4 - 1 images - total: " + fmt(png.size()) + " - avg: " + fmt(png.size()),
        "  8x6 - 1 images - total: " + fmt(small.size()) + " - avg: " + fmt(small.size()),
        "  Total: 5 images - " + fmt(2 * big.size() + small.size() + wide.size() + png.size()),
        "2025/02/28:",
        "  8x6 - 1 images - total: " + fmt(small.size()) + " - avg: " + fmt(small.size()),
        "  Total: 1 images - " + fmt(small.size()),
    };
    CleanupHelper helper;
    const QStringList lines = helper.storageSummaryLines();
    EXPECT_EQ(lines, expected) << lines.join('\n').toStdString();

    QDir(rootPath()).removeRecursively();
    // With the data root gone there are no days to report, so the summary is empty rather than an
    // error.
    EXPECT_TRUE(helper.storageSummaryLines().isEmpty());
}

TEST(FolderRemovalTest, RemovesRealFoldersOnlyAndNeverFollowsLinks)
{
    const QString base = QDir::temp().filePath(QStringLiteral("removal-%1").arg(getpid()));
    const QString outside = base + "-outside";
    QDir(base).removeRecursively();
    QDir(outside).removeRecursively();
    writeFile(outside + "/keep/1.jpeg", "x");
    writeFile(base + "/day/09/1.jpeg", "x");
    writeFile(base + "/day/09/.hidden", "x");
    QDir().mkpath(base + "/day/10/empty");
    // A link to a real folder outside, placed inside the tree that will be removed; removing the
    // day must delete the link alone.
    ASSERT_TRUE(QFile::link(outside + "/keep", base + "/day/10/link"));
    ASSERT_TRUE(QFile::link(outside, base + "/linked"));
    writeFile(base + "/file", "x");

    struct Case {
        const char* relative;
        bool removed;
    };
    // The only case expected to succeed comes last, so every earlier case runs against the intact
    // tree.
    const Case cases[] = {
        {"linked/keep", false},   // leads through a link
        {"linked", false},        // is a link
        {"file", false},          // not a folder
        {"../removal", false},    // leaves the base
        {"", false},
        {"missing", false},
        {"day", true},            // with a link inside: the link goes, its target stays
    };
    for (const Case& c : cases) {
        const std::optional<QString> error = FolderRemoval::removeBelow(base, QString::fromLatin1(c.relative));
        // No error value means the folder was removed; the error text is printed when an
        // expectation fails.
        EXPECT_EQ(!error.has_value(), c.removed) << c.relative << ": " << error.value_or(QString()).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(base + "/day"));
    EXPECT_TRUE(QFile::exists(outside + "/keep/1.jpeg"));
    EXPECT_TRUE(QFileInfo(base + "/linked").isSymLink());
    QDir(base).removeRecursively();
    QDir(outside).removeRecursively();
}
