#include "capture/CopySources.h"
#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct SavedShot {
    QString path;
    qint64 epochSeconds;
    std::optional<QString> identifier;
};

class RecordingDelegate : public ScreenshotManagerDelegate {
public:
    void didSaveScreenshot(const QString& path, qint64 epochSeconds, const std::optional<QString>& identifier) override
    {
        shots.push_back({path, epochSeconds, identifier});
    }
    std::vector<SavedShot> shots;
};

const QString kTag = QStringLiteral("[ScreenshotManager] ");

class ScreenshotManagerTest : public ::testing::Test {
protected:
    ScreenshotManagerTest()
        : platform(Platform::createFake())
        , fake(*platform)
    {
        fake.clock.current = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7), Qt::LocalTime);
        fake.frontmostApplication.identifier = QStringLiteral("org.gnome.TextEditor");
    }

    std::unique_ptr<ScreenshotManager> makeEngine()
    {
        auto engine = std::make_unique<ScreenshotManager>(*platform, nullptr);
        engine->setDelegate(delegate);
        return engine;
    }

    qint64 epoch() const { return fake.clock.current.toSecsSinceEpoch(); }
    QString hourFolder() const { return QDir::homePath() + "/QuillotData/screenshots/2025/02/03/09"; }
    QString keptPath() const { return hourFolder() + "/" + QString::number(epoch()) + ".jpeg"; }
    QString copyPath() const { return copyPathOf(epoch()); }
    QString copyPathOf(qint64 epochSeconds) const { return hourFolder() + "/" + QString::number(epochSeconds) + "-tempuncompressed.jpeg"; }
    // Copies handed to recognition, each waiting out its delay.
    int recognitionHandOffs() const
    {
        return int(std::count_if(fake.backgroundQueue.tasks.begin(), fake.backgroundQueue.tasks.end(),
                                 [](const FakeTaskQueue::Task& task) { return task.delayMs == ScreenshotManager::kRecognitionDelayMs; }));
    }
    QStringList engineLines() const
    {
        QStringList out;
        for (const QString& m : logs.withPrefix(kTag))
            out << m.mid(kTag.size());
        return out;
    }

    std::unique_ptr<Platform> platform;
    FakePlatformView fake;
    LogCapture logs;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ScreenshotManagerTest, StartsAtConstructionAndFirstCaptureComesOneIntervalLater)
{
    auto engine = makeEngine();
    EXPECT_TRUE(engine->hasPermissions());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_TRUE(engine->directoryExists());
    ASSERT_EQ(fake.timers.activeCount(), 1);
    EXPECT_DOUBLE_EQ(fake.timers.timers[0]->periodSeconds, 60.0);
    EXPECT_EQ(engineLines(), (QStringList{"= init =", "hasPermissions: true", "has permissions - starting capture", "Start Recording",
                                          "Start recording with interval: 60", "Adding observers"}));
    EXPECT_FALSE(QFileInfo::exists(keptPath())) << "nothing is captured before the first tick";

    fake.timers.fireAll();
    EXPECT_TRUE(QFileInfo::exists(keptPath()));
    ASSERT_EQ(delegate->shots.size(), 1u);
    EXPECT_EQ(delegate->shots[0].path, keptPath());
    EXPECT_EQ(delegate->shots[0].epochSeconds, epoch());
    EXPECT_EQ(delegate->shots[0].identifier, QStringLiteral("org.gnome.TextEditor"));
}

TEST_F(ScreenshotManagerTest, WithoutPermissionNothingStarts)
{
    fake.screenCapture.granted = false;
    auto engine = makeEngine();
    EXPECT_FALSE(engine->hasPermissions());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(fake.timers.activeCount(), 0);
    EXPECT_TRUE(logs.contains(kTag + "has no permissions - either show onboarding or wait for manual permissions"));

    // A later grant lets a start through, but the published flag stays as it was at creation.
    fake.screenCapture.granted = true;
    engine->startRecording();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_FALSE(engine->hasPermissions());

    fake.screenCapture.granted = false;
    engine->stopRecording();
    logs.clear();
    engine->startRecording();
    EXPECT_EQ(engineLines(), (QStringList{"Start Recording", "Preflight return"}));
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(ScreenshotManagerTest, SecondStartKeepsOneTimer)
{
    auto engine = makeEngine();
    logs.clear();
    engine->startRecording();
    EXPECT_EQ(engineLines(), (QStringList{"Start Recording", "!isRunning return"}));
    EXPECT_EQ(fake.timers.activeCount(), 1);

    engine->stopRecording();
    engine->stopRecording();
    EXPECT_EQ(logs.count(kTag + "Stopped recording"), 2) << "stopping has no guard";
    EXPECT_EQ(fake.timers.activeCount(), 0);
}

TEST_F(ScreenshotManagerTest, FlagClearedFromOutsideStopsAtNextTickAfterOneCapture)
{
    auto engine = makeEngine();
    engine->setIsRunning(false);
    EXPECT_EQ(fake.timers.activeCount(), 1) << "the timer lives until its next tick";
    logs.clear();
    fake.timers.fireAll();
    const QStringList lines = engineLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"timer fired", "Stopped recording", "takeScreenshot initiated"}));
    EXPECT_EQ(delegate->shots.size(), 1u);
    EXPECT_EQ(fake.timers.activeCount(), 0);
    fake.timers.fireAll();
    EXPECT_EQ(delegate->shots.size(), 1u) << "no further ticks";
}

TEST_F(ScreenshotManagerTest, IntervalIsReadAtStartOnlyAndKeptInRange)
{
    auto engine = makeEngine();
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 15);
    EXPECT_DOUBLE_EQ(fake.timers.timers.back()->periodSeconds, 60.0) << "a running timer keeps its period";

    struct Case {
        qint64 stored;
        double period;
        bool clamped;
    } cases[] = {{15, 15, false}, {1, 1, false}, {0, 1, true}, {-30, 1, true}, {86400, 86400, false}, {10'000'000, 86400, true}};
    for (const auto& c : cases) {
        Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, double(c.stored));
        engine->stopRecording();
        logs.clear();
        engine->startRecording();
        EXPECT_DOUBLE_EQ(fake.timers.timers.back()->periodSeconds, c.period) << c.stored;
        EXPECT_TRUE(logs.contains(kTag + "Start recording with interval: " + QString::number(c.stored)));
        EXPECT_EQ(!logs.withPrefix(kTag + "Interval out of range").isEmpty(), c.clamped) << c.stored;
    }
}

TEST_F(ScreenshotManagerTest, BlockedIdentifiersSkipTheCapture)
{
    auto engine = makeEngine();
    for (const char* id : {"com.apple.loginwindow", "com.apple.ScreenSaver.Engine"}) {
        fake.frontmostApplication.identifier = QString::fromLatin1(id);
        logs.clear();
        engine->takeScreenshot();
        EXPECT_EQ(engineLines(), (QStringList{"takeScreenshot initiated", QStringLiteral("Ignore screenshot due to blocked identifier: ") + id}));
    }
    EXPECT_TRUE(delegate->shots.empty());
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/QuillotData"));

    fake.frontmostApplication.identifier = QStringLiteral("com.apple.LoginWindow");   // compared exactly
    engine->takeScreenshot();
    EXPECT_EQ(delegate->shots.size(), 1u);

    fake.frontmostApplication.identifier.reset();
    fake.clock.current = fake.clock.current.addSecs(1);
    engine->takeScreenshot();
    ASSERT_EQ(delegate->shots.size(), 2u);
    EXPECT_FALSE(delegate->shots[1].identifier.has_value());
}

TEST_F(ScreenshotManagerTest, MissingCustomFolderStopsRecording)
{
    const QString parent = QDir::homePath() + "/external";
    Settings::shared().setValue(kRootPathKey, parent);
    auto engine = makeEngine();
    EXPECT_FALSE(engine->directoryExists()) << "checked at creation";

    QDir().mkpath(parent + "/QuillotData");
    auto second = makeEngine();
    EXPECT_TRUE(second->directoryExists());
    QDir(parent).removeRecursively();
    logs.clear();
    fake.timers.fireAll();
    EXPECT_TRUE(logs.contains(kTag + "Custom data directory missing: " + parent + "/QuillotData"));
    EXPECT_FALSE(second->directoryExists());
    EXPECT_FALSE(second->isRunning());
    EXPECT_FALSE(QFileInfo::exists(parent)) << "a custom folder is never recreated by a capture";
    EXPECT_TRUE(delegate->shots.empty());

    // The default folder, by contrast, is created by the first capture.
    Settings::shared().remove(kRootPathKey);
    second->takeScreenshot();
    EXPECT_TRUE(QFileInfo::exists(keptPath()));
}

TEST_F(ScreenshotManagerTest, FailuresBeforeTheFileEndTheCapture)
{
    struct Case {
        const char* name;
        std::function<void(FakePlatformView&)> arrange;
        QString lastLine;
    } cases[] = {
        {"no main screen", [](FakePlatformView& f) { f.windowServer.mainScreen.reset(); }, "Screen missing, return"},
        {"no image", [](FakePlatformView& f) { f.windowServer.yieldsImage = false; }, "No image gotten"},
        {"encoder fails", [](FakePlatformView& f) { f.imageEncoder.failingQualities = {0.5f}; }, "jpegDataFrom failed 1"},
    };
    for (const auto& c : cases) {
        auto p = Platform::createFake();
        FakePlatformView f(*p);
        f.clock.current = fake.clock.current;
        c.arrange(f);
        ScreenshotManager engine(*p, nullptr);
        auto d = std::make_shared<RecordingDelegate>();
        engine.setDelegate(d);
        logs.clear();
        engine.takeScreenshot();
        EXPECT_EQ(engineLines().last(), c.lastLine) << c.name;
        EXPECT_TRUE(d->shots.empty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(keptPath())) << c.name;
        EXPECT_TRUE(f.backgroundQueue.tasks.empty()) << c.name;
    }
}

TEST_F(ScreenshotManagerTest, KeptFileAndRecognitionCopy)
{
    auto engine = makeEngine();
    logs.clear();
    engine->takeScreenshot();

    ASSERT_TRUE(QFileInfo::exists(keptPath()));
    EXPECT_FALSE(QImage(keptPath()).isNull()) << "a real JPEG";
    ASSERT_TRUE(QFileInfo::exists(copyPath()));
    EXPECT_EQ(fake.imageEncoder.requestedQualities, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(recognitionHandOffs(), 1);
    EXPECT_TRUE(logs.contains(kTag + "Wrote (for use) " + keptPath()));
    EXPECT_TRUE(logs.contains(kTag + "Wrote (for OCR) file://" + copyPath()));
    EXPECT_TRUE(logs.contains(kTag + "Converting image to JPEG data with compression: 0.5"));
    EXPECT_TRUE(logs.contains(kTag + "Converting image to JPEG data with compression: 1.0"));

    // Owner-only, whatever the umask.
    EXPECT_EQ(QFileInfo(keptPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    for (QString dir = hourFolder(); dir != QDir::homePath(); dir = QFileInfo(dir).path())
        EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0) << qPrintable(dir);

    // Recognition switched off: only the kept file.
    Settings::shared().setValue(SettingsKey::textSearchEnabled, false);
    fake.clock.current = fake.clock.current.addSecs(1);
    fake.backgroundQueue.tasks.clear();
    engine->takeScreenshot();
    EXPECT_TRUE(logs.contains(kTag + "OCR prevented (textSearchEnabled: false)"));
    EXPECT_TRUE(QFileInfo::exists(keptPath()));
    EXPECT_FALSE(QFileInfo::exists(copyPath()));
    EXPECT_EQ(recognitionHandOffs(), 0);
}

TEST_F(ScreenshotManagerTest, FullQualityEncodeFailureEndsTheCaptureAfterTheKeptFile)
{
    fake.imageEncoder.failingQualities = {1.0f};
    auto engine = makeEngine();
    engine->takeScreenshot();
    EXPECT_TRUE(logs.contains(kTag + "jpegDataFrom compressed failed 2"));
    EXPECT_EQ(delegate->shots.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(copyPath()));
    EXPECT_EQ(recognitionHandOffs(), 0);
}

TEST_F(ScreenshotManagerTest, FailedWriteSkipsTheDelegateButNotTheLaterStages)
{
    auto engine = makeEngine();
    // A file where the hour folder should be makes both folder creation and writes fail.
    QDir().mkpath(QFileInfo(hourFolder()).path());
    QFile blocker(hourFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    logs.clear();
    engine->takeScreenshot();
    EXPECT_FALSE(logs.withPrefix(kTag + "Error creating output folder: ").isEmpty());
    EXPECT_TRUE(logs.contains(kTag + "Output folder prepared: " + hourFolder()));
    EXPECT_FALSE(logs.withPrefix(kTag + "Error saving compressed screenshot: ").isEmpty());
    EXPECT_FALSE(logs.withPrefix(kTag + "Error saving BestQuality screenshot: ").isEmpty()) << "the recognition stage still ran";
    EXPECT_TRUE(delegate->shots.empty());
}

TEST_F(ScreenshotManagerTest, CaptureAreaAndResolutionFollowTheSettings)
{
    fake.windowServer.windows = {{7, {}, false}, {3, {}, false}, {9, {}, true}};
    fake.windowServer.mainScreen = QRectF(100, 200, 800, 600);
    fake.windowServer.displayBounds = QRectF(0, 0, 1920, 1080);
    auto engine = makeEngine();

    engine->takeScreenshot();
    EXPECT_TRUE(isInfiniteRect(fake.windowServer.lastArea));
    EXPECT_EQ(fake.windowServer.lastResolution, CaptureResolution::Best);
    EXPECT_EQ(fake.windowServer.lastWindowNumbers, (std::vector<uint32_t>{7, 3, 9})) << "front to back, unsorted";

    Settings::shared().setValue(SettingsKey::captureAllScreens, false);
    Settings::shared().setValue(SettingsKey::captureAllScreensHighQuality, false);
    fake.clock.current = fake.clock.current.addSecs(1);
    logs.clear();
    engine->takeScreenshot();
    EXPECT_EQ(fake.windowServer.lastArea, QRectF(100, 280, 800, 600)) << "flipped against the main display's height";
    EXPECT_EQ(fake.windowServer.lastResolution, CaptureResolution::Nominal);
    EXPECT_TRUE(logs.contains(kTag + "Returning image for main screen with rect: (100.0, 280.0, 800.0, 600.0)"));
}

TEST_F(ScreenshotManagerTest, ManualCaptureWhileStoppedStartsNothing)
{
    fake.screenCapture.granted = false;
    auto engine = makeEngine();
    engine->takeScreenshot();
    EXPECT_EQ(delegate->shots.size(), 1u);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(fake.timers.activeCount(), 0);
}

TEST_F(ScreenshotManagerTest, TickInTheSecondOfThePreviousCaptureIsSkipped)
{
    // Ticks of a 1 s timer drift across second boundaries: some land in the second the
    // previous capture already named.
    struct Tick {
        int offsetMs;
        bool captures;
    };
    const Tick ticks[] = {{0, true}, {400, false}, {999, false}, {1000, true}, {1990, false}, {2001, true}, {4500, true}};
    const QDateTime start = fake.clock.current;
    auto engine = makeEngine();
    logs.clear();

    std::vector<qint64> expected;
    for (const Tick& tick : ticks) {
        fake.clock.current = start.addMSecs(tick.offsetMs);
        fake.timers.fireAll();
        if (tick.captures)
            expected.push_back(fake.clock.current.toSecsSinceEpoch());
    }

    std::vector<qint64> saved;
    for (const SavedShot& shot : delegate->shots)
        saved.push_back(shot.epochSeconds);
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(logs.withPrefix(kTag + "Skipped, same second as the previous capture: ").size(), 3);
    EXPECT_EQ(QDir(hourFolder()).entryList({"*-tempuncompressed.jpeg"}, QDir::Files).size(), qsizetype(expected.size()));

    ASSERT_TRUE(engine->waitForRecords(5000));
    UsageManager usage;
    for (const qint64 epochSeconds : expected)
        EXPECT_EQ(usage.searchTimestamp(QString::number(epochSeconds)).size(), 1) << epochSeconds;
}

TEST_F(ScreenshotManagerTest, CapturesWaitingBehindARecognitionHoldBoundedMemoryAndAreAllRecognised)
{
    // Recognition has fallen behind: nothing on its queue runs while thirty captures come.
    fake.windowServer.mainScreen = fake.windowServer.displayBounds = QRectF(0, 0, 1920, 1080);
    const qint64 imageBytes = 1920 * 1080 * 4;
    constexpr int kCaptures = 30;
    auto engine = makeEngine();
    std::vector<qint64> epochs;
    for (int i = 0; i < kCaptures; ++i) {
        fake.clock.current = fake.clock.current.addSecs(1);
        epochs.push_back(epoch());
        engine->takeScreenshot();
    }
    EXPECT_GE(engine->copySources().byteCount(), imageBytes) << "what waits is counted";
    EXPECT_LE(engine->copySources().byteCount(), CopySources::Limits::standard().maxBytes);
    // The window server's own pixels (its shared memory, which a capture would otherwise have
    // to make anew while the server is grabbed) are let go with the capture.
    EXPECT_EQ(fake.windowServer.liveImages(), 0);

    fake.backgroundQueue.runAll();
    // The rows go in on the text store's own writer, and a copy goes once its row is in.
    ASSERT_TRUE(engine->waitForRecords(5000));
    SearchManager index(fake.textRecognizer, fake.backgroundQueue);
    for (const qint64 e : epochs)
        EXPECT_TRUE(index.getDataOnTimestamp(QString::number(e))) << e << " recognised";
    EXPECT_TRUE(QDir(hourFolder()).entryList({"*-tempuncompressed.jpeg"}, QDir::Files).isEmpty());
    EXPECT_EQ(fake.windowServer.liveImages(), 0);
}

TEST_F(ScreenshotManagerTest, SleepAndLockStopWakeAndUnlockStart)
{
    auto engine = makeEngine();
    struct Case {
        void (SystemEvents::*stop)();
        void (SystemEvents::*start)();
    } cases[] = {{&SystemEvents::systemWillSleep, &SystemEvents::systemDidWake},
                 {&SystemEvents::displaysDidSleep, &SystemEvents::displaysDidWake},
                 {&SystemEvents::sessionLocked, &SystemEvents::sessionUnlocked}};
    for (const auto& c : cases) {
        logs.clear();
        emit(fake.systemEvents.*c.stop)();
        EXPECT_FALSE(engine->isRunning());
        EXPECT_EQ(fake.timers.activeCount(), 0);
        EXPECT_EQ(engineLines(), (QStringList{"Screen locked", "Stopped recording"}));
        logs.clear();
        emit(fake.systemEvents.*c.start)();
        EXPECT_TRUE(engine->isRunning());
        EXPECT_EQ(fake.timers.activeCount(), 1);
        EXPECT_EQ(engineLines().first(), "Screen unlocked");
    }

    // A pause chosen by the user is not remembered over a wake.
    engine->stopRecording();
    emit fake.systemEvents.systemDidWake();
    EXPECT_TRUE(engine->isRunning());
}

// The full-quality copy is written before its capture, so a process ended right after the
// capture leaves its copy for the next start. When the capture itself then cannot be written
// there is no screenshot to find by its text: the copy goes, and nothing is read.
TEST_F(ScreenshotManagerTest, ACopyWhoseCaptureCannotBeWrittenIsNotLeftBehind)
{
    auto engine = makeEngine();
    // A folder in the capture's place: the copy beside it can be written, the capture not.
    ASSERT_TRUE(QDir().mkpath(keptPath()));
    logs.clear();
    engine->takeScreenshot();
    EXPECT_TRUE(logs.contains(kTag + "Wrote (for OCR) file://" + copyPath()));
    EXPECT_FALSE(logs.withPrefix(kTag + "Error saving compressed screenshot: ").isEmpty());
    EXPECT_TRUE(delegate->shots.empty());
    EXPECT_FALSE(QFileInfo::exists(copyPath()));
    EXPECT_EQ(recognitionHandOffs(), 0);
}

// Another program (a backup tool, a terminal) holds a store's write lock for a while: captures
// go on at once, and every row goes in, in order, once the lock is gone; a copy stays until
// its row is in.
TEST_F(ScreenshotManagerTest, AStoreLockedByAnotherProgramHoldsUpNoCaptureAndLosesNoRow)
{
    for (const char* fileName : {DataFolder::kUsageDatabase, DataFolder::kTextDatabase}) {
        SCOPED_TRACE(fileName);
        QDir(rootPath()).removeRecursively();
        fake.clock.current = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7), Qt::LocalTime);
        auto engine = makeEngine();
        std::vector<qint64> epochs;
        auto captureAndRecognise = [&] {
            fake.clock.current = fake.clock.current.addSecs(1);
            epochs.push_back(epoch());
            QElapsedTimer took;
            took.start();
            engine->takeScreenshot();
            fake.backgroundQueue.runAll();
            return took.elapsed();
        };
        captureAndRecognise();
        ASSERT_TRUE(engine->waitForRecords(5000));

        {
            SQLite::Database other(DataFolder::databasePath(fileName).toStdString(), SQLite::OPEN_READWRITE);
            other.exec("BEGIN IMMEDIATE");
            // This thread holds the lock until the captures are done: a capture that waited for
            // it would wait out the store's busy timeout. How long one stalls meanwhile is
            // measured by bench/store_lock.
            qint64 longestMs = 0;
            for (int i = 0; i < 3; ++i)
                longestMs = std::max(longestMs, captureAndRecognise());
            EXPECT_LT(longestMs, StoreConnection::kBusyTimeoutMs / 2) << "a capture waited for the lock";
            EXPECT_FALSE(engine->waitForRecords(300)) << "the rows wait for the lock";
            for (size_t i = 1; i < epochs.size() && QLatin1String(fileName) == QLatin1String(DataFolder::kTextDatabase); ++i)
                EXPECT_TRUE(QFileInfo::exists(copyPathOf(epochs[i]))) << "a copy went before its row was in: " << epochs[i];
            other.exec("ROLLBACK");
        }

        ASSERT_TRUE(engine->waitForRecords(5000));
        std::vector<qint64> usageOrder;
        {
            SQLite::Database usage(DataFolder::databasePath(DataFolder::kUsageDatabase).toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement rows(usage, "SELECT timestamp FROM usage ORDER BY id");
            while (rows.executeStep())
                usageOrder.push_back(std::stoll(rows.getColumn(0).getString()));
        }
        EXPECT_EQ(usageOrder, epochs);
        SearchManager index(fake.textRecognizer, fake.backgroundQueue);
        for (const qint64 epochSeconds : epochs) {
            EXPECT_TRUE(index.getDataOnTimestamp(QString::number(epochSeconds)).has_value()) << epochSeconds;
            EXPECT_FALSE(QFileInfo::exists(copyPathOf(epochSeconds))) << epochSeconds;
        }
    }
}

TEST(ShortestDecimalTest, ShortestDigitsAlwaysWithAFraction)
{
    EXPECT_EQ(shortestDecimal(0.5f), "0.5");
    EXPECT_EQ(shortestDecimal(1.0f), "1.0");
    EXPECT_EQ(shortestDecimal(0.1f), "0.1");
    EXPECT_EQ(shortestDecimal(float(0.7)), "0.7");
    EXPECT_EQ(shortestDecimal(1920.0), "1920.0");
    EXPECT_EQ(shortestDecimal(-0.5), "-0.5");
}

}
