// Recognition of captures and highlight boxes, with a recogniser that answers what it is told.

#include "capture/DataFolder.h"
#include "capture/RecognitionQueue.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"
#include "capture/StoreWriter.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/ThreadPoolTaskQueue.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <future>
#include <thread>

namespace {
const QString kHeader = QStringLiteral("-----\n[fast][auto]\n-----\n");

class TextRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(rootPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hourFolder()));
        Settings::shared().remove(SettingsKey::textSearchAccuracy);
        Settings::shared().remove(SettingsKey::textSearchLanguageChosen);
        Settings::shared().remove(SettingsKey::textSearchEnabled);
    }

    static QString hourFolder() { return DataFolder::screenshotsPath() + QStringLiteral("/2024/01/15/12"); }

    // A small real JPEG, as the capture writes it.
    static QUrl writeImage(const QString& name)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = hourFolder() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, "JPEG"));
        // A copy waits beside its capture, as the capture writes them.
        const QString capture = QString(path).remove(QStringLiteral("-tempuncompressed"));
        if (capture != path)
            EXPECT_TRUE(image.save(capture, "JPEG"));
        return QUrl::fromLocalFile(path);
    }

    static std::vector<TextRecognizer::Line> lines(const std::vector<std::pair<QString, std::optional<QRectF>>>& rows)
    {
        std::vector<TextRecognizer::Line> out;
        for (const auto& [text, box] : rows)
            out.push_back({text, box});
        return out;
    }

    std::shared_ptr<SearchManager> make() { return std::make_shared<SearchManager>(recognizer, queue); }

    FakeTextRecognizer recognizer;
    FakeTaskQueue queue;
};

TEST_F(TextRecognitionTest, CopyIsRecognisedRecordedAndRemoved)
{
    recognizer.setLines(lines({{"Inbox", QRectF()}, {"Sent", std::nullopt}}));
    const QUrl copy = writeImage(QStringLiteral("1705320000-tempuncompressed.jpeg"));
    LogCapture logs;
    make()->performOCR(copy);
    EXPECT_TRUE(QFileInfo::exists(copy.toLocalFile())) << "recognition runs later, on the background queue";
    queue.runAll();

    EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
    const auto row = make()->getDataOnTimestamp(QStringLiteral("1705320000"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->imagetext, kHeader + "Inbox\nSent");
    const QString copyText = copy.toString(QUrl::FullyEncoded);
    const QStringList expected = {
        "[SearchManager] initializing",
        "[SearchManager] performOCR: " + copyText,
        "[SearchManager] 0/0 Add record for: " + QString(copyText).remove(QStringLiteral("-tempuncompressed")),
        "[SearchManager] Recognized text results: 10",
        "[SearchManager] Deleting after done: " + copy.toString(QUrl::FullyEncoded),
    };
    EXPECT_EQ(logs.messages().mid(0, expected.size()), expected);

    ASSERT_EQ(recognizer.requests().size(), 1u);
    EXPECT_TRUE(recognizer.requests()[0].prefersBackgroundProcessing);
}

TEST_F(TextRecognitionTest, RequestFollowsTheSettings)
{
    struct Case {
        QJsonValue accuracy;
        QJsonValue language;
        TextRecognizer::Level level;
        QString expectedLanguage;
    };
    const Case cases[] = {
        {QJsonValue(), QJsonValue(), TextRecognizer::Level::fast, "auto"},
        {"accurate", "deu", TextRecognizer::Level::accurate, "deu"},
        {"Accurate", "fra", TextRecognizer::Level::fast, "fra"},
        {"fast", "auto", TextRecognizer::Level::fast, "auto"},
    };
    int epoch = 1;
    for (const Case& c : cases) {
        if (c.accuracy.isUndefined())
            Settings::shared().remove(SettingsKey::textSearchAccuracy);
        else
            Settings::shared().setValue(SettingsKey::textSearchAccuracy, c.accuracy);
        if (c.language.isUndefined())
            Settings::shared().remove(SettingsKey::textSearchLanguageChosen);
        else
            Settings::shared().setValue(SettingsKey::textSearchLanguageChosen, c.language);
        make()->performOCR(writeImage(QString::number(epoch++) + QStringLiteral("-tempuncompressed.jpeg")));
        queue.runAll();
        const TextRecognizer::Request request = recognizer.requests().back();
        EXPECT_EQ(request.level, c.level) << c.expectedLanguage.toStdString();
        EXPECT_EQ(request.language, c.expectedLanguage);
    }
}

TEST_F(TextRecognitionTest, FailuresRemoveTheCopyAndWriteNoRow)
{
    // A copy that vanished before its recognition, whether or not the image it was made from
    // is still at hand.
    for (const QImage& source : {QImage(), QImage(16, 16, QImage::Format_Grayscale8)}) {
        const QUrl copy = writeImage(QStringLiteral("50-tempuncompressed.jpeg"));
        QFile::remove(copy.toLocalFile());
        LogCapture logs;
        make()->performOCR(copy, source);
        queue.runAll();
        EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] Error initializing image request handler: ")).size(), 1);
        EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] error: No such file")).size(), 1) << "the failed removal";
        EXPECT_TRUE(recognizer.requests().empty());
    }
    // A damaged copy of a damaged capture.
    {
        const QString path = hourFolder() + QStringLiteral("/51-tempuncompressed.jpeg");
        for (const QString& damaged : {path, hourFolder() + QStringLiteral("/51.jpeg")}) {
            QFile file(damaged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a jpeg");
        }
        LogCapture logs;
        make()->performOCR(QUrl::fromLocalFile(path));
        queue.runAll();
        EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] Error initializing image request handler: ")).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // The recogniser itself fails.
    {
        recognizer.setFailure(QStringLiteral("no models"));
        const QUrl copy = writeImage(QStringLiteral("52-tempuncompressed.jpeg"));
        LogCapture logs;
        make()->performOCR(copy);
        queue.runAll();
        EXPECT_TRUE(logs.contains(QStringLiteral("[SearchManager] Error during text recognition: no models forimage: ")
                                  + copy.toString(QUrl::FullyEncoded)));
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
    }
    EXPECT_FALSE(make()->getDataOnTimestamp(QStringLiteral("52")));
    EXPECT_FALSE(make()->getDataOnTimestamp(QStringLiteral("50")));
    EXPECT_FALSE(make()->getDataOnTimestamp(QStringLiteral("51")));
}

// A copy that is there but cannot be read whole (cut short by a crash, emptied by a full disk)
// is read from the capture it was made from before it goes. A decoder makes a whole image of
// the first lines of a copy cut short in its image data, and its few words would be stored as
// the capture's text.
TEST_F(TextRecognitionTest, UnreadableCopyIsReadFromItsCapture)
{
    recognizer.setLines(lines({{"Quarterly report", std::nullopt}}));
    // A real copy, of a screen whose image data runs well past its first 3,000 bytes.
    QImage screen(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray whole;
    {
        QBuffer buffer(&whole);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(screen.save(&buffer, "JPEG", 100));
    }
    ASSERT_GT(whole.size(), 3000);
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {{"empty", QByteArray()},
                 {"cut short in its headers", QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10)},
                 {"cut short in its image data", whole.left(3000)},
                 {"other bytes", "not a jpeg"}};
    qint64 epoch = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl copy = writeImage(QString::number(epoch) + QStringLiteral("-tempuncompressed.jpeg"));
        QFile file(copy.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        LogCapture logs;
        make()->performOCR(copy);
        queue.runAll();
        EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] Copy unreadable (")).size(), 1);
        // The capture's image (16 pixels wide), not what the decoder made of the copy.
        ASSERT_FALSE(recognizer.images().empty());
        EXPECT_EQ(recognizer.images().back().size(), QSize(16, 16));
        const auto row = make()->getDataOnTimestamp(QString::number(epoch));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->imagetext, kHeader + "Quarterly report");
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
        EXPECT_TRUE(QFileInfo::exists(hourFolder() + QLatin1Char('/') + QString::number(epoch) + QStringLiteral(".jpeg")));
        ++epoch;
    }
}

TEST_F(TextRecognitionTest, CopyWhoseCaptureIsGoneWritesNoRow)
{
    recognizer.setLines(lines({{"Salary review", std::nullopt}}));
    struct Case {
        const char* name;
        qint64 epoch;
        bool removedDuringRecognition;
        bool recognised;
    };
    // Its day cleaned up or the screenshot deleted, before the copy's turn or while it is read.
    for (const Case& c : {Case {"before its turn", 70, false, false}, Case {"while it is read", 71, true, true}}) {
        SCOPED_TRACE(c.name);
        const QUrl copy = writeImage(QString::number(c.epoch) + QStringLiteral("-tempuncompressed.jpeg"));
        const QString capture = hourFolder() + QLatin1Char('/') + QString::number(c.epoch) + QStringLiteral(".jpeg");
        if (c.removedDuringRecognition)
            recognizer.setHook([capture] { QFile::remove(capture); });
        else
            QFile::remove(capture);
        const size_t requestsBefore = recognizer.requests().size();
        LogCapture logs;
        make()->performOCR(copy);
        queue.runAll();
        recognizer.setHook({});
        EXPECT_EQ(recognizer.requests().size() - requestsBefore, c.recognised ? 1u : 0u);
        EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] The capture of a copy no longer exists")).size(), 1);
        EXPECT_TRUE(logs.messages().filter(QStringLiteral(" Add record for: ")).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
        EXPECT_FALSE(make()->getDataOnTimestamp(QString::number(c.epoch)));
    }
}

// A row held up on its way into the index (behind another program's lock; here behind an
// earlier write that waits) is looked at again as it goes in: when its capture was deleted and
// the index pruned meanwhile ("delete all", a clean-up), it would bring back search hits for a
// screenshot that no longer exists.
TEST_F(TextRecognitionTest, ARowHeldUpIsLeftOutWhenItsCaptureWentMeanwhile)
{
    recognizer.setLines(lines({{"Salary review", std::nullopt}}));
    struct Case {
        const char* name;
        qint64 epoch;
        bool deletedMeanwhile;
    };
    for (const Case& c : {Case {"deleted and pruned meanwhile", 80, true}, Case {"still there", 81, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(hourFolder()));
        auto writer = std::make_shared<StoreWriter>(DataFolder::kTextDatabase, &SearchManager::openForRecords);
        std::promise<void> letGo;
        writer->add([ahead = letGo.get_future().share()](StoreConnection&) { ahead.wait(); });
        const QUrl copy = writeImage(QString::number(c.epoch) + QStringLiteral("-tempuncompressed.jpeg"));
        auto search = make();
        search->setRecordWriter(writer);
        search->performOCR(copy);
        queue.runAll();
        if (c.deletedMeanwhile) {
            ASSERT_TRUE(QDir(DataFolder::screenshotsPath()).removeRecursively());
            make()->deleteRecordsNotIn({});
        }
        LogCapture logs;
        letGo.set_value();
        ASSERT_TRUE(writer->waitUntilIdle(5000));
        EXPECT_EQ(make()->getDataOnTimestamp(QString::number(c.epoch)).has_value(), !c.deletedMeanwhile);
        EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] The capture no longer exists, its row is left out")).size(),
                  c.deletedMeanwhile ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
    }
}

// A recognition the quit stopped has read nothing wrong: its copy waits for the next start,
// whether the quit came while it ran or before it began.
TEST_F(TextRecognitionTest, RecognitionStoppedByTheQuitKeepsItsCopyAndWritesNoRow)
{
    recognizer.setLines(lines({{"Inbox", std::nullopt}}));
    for (const bool cancelledWhileRunning : {true, false}) {
        SCOPED_TRACE(cancelledWhileRunning ? "while running" : "before");
        FakeTextRecognizer stopped;
        stopped.setLines(lines({{"Inbox", std::nullopt}}));
        if (cancelledWhileRunning)
            stopped.setHook([&stopped] { stopped.cancel(); });
        else
            stopped.cancel();
        const QUrl copy = writeImage(QStringLiteral("60-tempuncompressed.jpeg"));
        LogCapture logs;
        std::make_shared<SearchManager>(stopped, queue)->performOCR(copy, QImage(16, 16, QImage::Format_Grayscale8));
        queue.runAll();
        EXPECT_TRUE(QFileInfo::exists(copy.toLocalFile()));
        EXPECT_FALSE(make()->getDataOnTimestamp(QStringLiteral("60")));
        EXPECT_TRUE(logs.contains(QStringLiteral("[SearchManager] Recognition stopped, the copy stays for the next start: ")
                                  + copy.toString(QUrl::FullyEncoded)));
        EXPECT_TRUE(logs.withPrefix(QStringLiteral("[SearchManager] Error during text recognition")).isEmpty());
    }
}

TEST_F(TextRecognitionTest, CopyOfAScreenshotWithARowIsRemovedAllTheSame)
{
    make()->addRecord(QUrl::fromLocalFile(hourFolder() + QStringLiteral("/60.jpeg")), QStringLiteral("first"));
    recognizer.setLines(lines({{"second", std::nullopt}}));
    const QUrl copy = writeImage(QStringLiteral("60-tempuncompressed.jpeg"));
    LogCapture logs;
    make()->performOCR(copy);
    queue.runAll();
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] error: UNIQUE constraint failed")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
    EXPECT_EQ(make()->getDataOnTimestamp(QStringLiteral("60"))->imagetext, kHeader + "first");
}

TEST_F(TextRecognitionTest, CaptureHandsItsCopyToRecognition)
{
    std::unique_ptr<Platform> platform = Platform::createFake();
    FakePlatformView fake(*platform);
    fake.clock.current = QDateTime(QDate(2024, 1, 15), QTime(12, 0, 5), Qt::LocalTime);
    fake.textRecognizer.setLines(lines({{"Inbox", std::nullopt}}));
    const qint64 epoch = fake.clock.current.toSecsSinceEpoch();
    const QString folder = DataFolder::screenshotsPath() + QStringLiteral("/2024/01/15/12/");
    const QString copy = folder + QString::number(epoch) + QStringLiteral("-tempuncompressed.jpeg");

    ScreenshotManager engine(*platform, nullptr);
    LogCapture logs;
    engine.takeScreenshot();
    ASSERT_FALSE(fake.backgroundQueue.tasks.empty());
    EXPECT_EQ(std::count_if(fake.backgroundQueue.tasks.begin(), fake.backgroundQueue.tasks.end(),
                            [](const FakeTaskQueue::Task& task) { return task.delayMs == 4000; }),
              1);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ScreenshotManager] Wrote (for OCR) ") + QUrl::fromLocalFile(copy).toString()));
    fake.backgroundQueue.runAll();
    ASSERT_TRUE(engine.waitForRecords(5000));

    EXPECT_TRUE(logs.contains(QStringLiteral("[ScreenshotManager] do ocr")));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(folder + QString::number(epoch) + QStringLiteral(".jpeg")));
    const auto row = make()->getDataOnTimestamp(QString::number(epoch));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->imagepath, "2024/01/15/12/" + QString::number(epoch) + ".jpeg");
    EXPECT_EQ(row->imagetext, kHeader + "Inbox");
    // What was read is the captured image as the recogniser keeps it, not the copy decoded again.
    ASSERT_EQ(fake.textRecognizer.images().size(), 1u);
    EXPECT_EQ(fake.textRecognizer.images()[0].format(), QImage::Format_Grayscale8);
    EXPECT_EQ(fake.textRecognizer.images()[0].size(), fake.windowServer.displayBounds.size().toSize());
}

// The application recognises on a worker of its own: the capture's grey is made there, and
// the copy is read there once due, never on the background queue that keeps its delay.
TEST_F(TextRecognitionTest, RecognitionRunsOnItsOwnWorker)
{
    std::unique_ptr<Platform> platform = Platform::createFake();
    FakePlatformView fake(*platform);
    auto* worker = new FakeTaskQueue();
    platform->recognitionWorker.reset(worker);
    fake.clock.current = QDateTime(QDate(2024, 1, 15), QTime(12, 0, 5), Qt::LocalTime);
    fake.textRecognizer.setLines(lines({{"Inbox", std::nullopt}}));
    const QString copy = DataFolder::screenshotsPath() + QStringLiteral("/2024/01/15/12/")
        + QString::number(fake.clock.current.toSecsSinceEpoch()) + QStringLiteral("-tempuncompressed.jpeg");

    ScreenshotManager engine(*platform, nullptr);
    engine.takeScreenshot();
    EXPECT_EQ(worker->tasks.size(), 1u) << "the grey of the capture";
    fake.backgroundQueue.runAll();
    EXPECT_TRUE(QFileInfo::exists(copy)) << "due, and handed to the worker";
    EXPECT_EQ(worker->tasks.size(), 2u);
    worker->runAll();
    ASSERT_TRUE(engine.waitForRecords(5000));
    EXPECT_FALSE(QFileInfo::exists(copy));
    ASSERT_EQ(fake.textRecognizer.images().size(), 1u);
    EXPECT_EQ(fake.textRecognizer.images()[0].format(), QImage::Format_Grayscale8);
    EXPECT_EQ(make()->getDataOnTimestamp(QString::number(fake.clock.current.toSecsSinceEpoch()))->imagetext, kHeader + "Inbox");
}

TEST_F(TextRecognitionTest, CopyWithoutItsSourceIsReadFromDisk)
{
    std::unique_ptr<Platform> platform = Platform::createFake();
    FakePlatformView fake(*platform);
    fake.clock.current = QDateTime(QDate(2024, 1, 15), QTime(12, 0, 5), Qt::LocalTime);
    fake.textRecognizer.setLines(lines({{"Inbox", std::nullopt}}));
    const QString folder = DataFolder::screenshotsPath() + QStringLiteral("/2024/01/15/12/");
    const QString copy = folder + QString::number(fake.clock.current.toSecsSinceEpoch()) + QStringLiteral("-tempuncompressed.jpeg");
    {
        // The process ends before the copy is due: its source goes with it.
        ScreenshotManager engine(*platform, nullptr);
        engine.takeScreenshot();
        fake.backgroundQueue.tasks.clear();
    }
    ASSERT_TRUE(QFileInfo::exists(copy));

    ScreenshotManager next(*platform, nullptr);
    next.recognitionQueue().queueLeftoverCopies(rootPath());
    fake.backgroundQueue.runAll();
    ASSERT_TRUE(next.waitForRecords(5000));
    EXPECT_FALSE(QFileInfo::exists(copy));
    ASSERT_EQ(fake.textRecognizer.images().size(), 1u);
    EXPECT_EQ(fake.textRecognizer.images()[0].format(), QImage::Format_RGB32) << "the copy, decoded";
    EXPECT_EQ(make()->getDataOnTimestamp(QString::number(fake.clock.current.toSecsSinceEpoch()))->imagetext, kHeader + "Inbox");
}

TEST_F(TextRecognitionTest, HighlightBoxesOfMatchingLines)
{
    const QRectF a(0.1, 0.8, 0.3, 0.02), b(0.1, 0.5, 0.4, 0.02), c(0.6, 0.1, 0.2, 0.03);
    struct Case {
        const char* name;
        std::vector<std::pair<QString, std::optional<QRectF>>> lines;
        QString text;
        QList<QRectF> expected;
    };
    const Case cases[] = {
        {"three matching lines, in result order", {{"Inbox", a}, {"Sent", QRectF(0.5, 0.5, 0.1, 0.1)}, {"inbox zero", b}, {"My INBOX", c}},
         "inbox", {a, b, c}},
        {"a line matching twice gives one box", {{"Inbox and inbox", a}}, "inbox", {a}},
        {"search text in capitals", {{"Inbox", a}}, "INBOX", {a}},
        {"no match", {{"Inbox", a}, {"Sent", b}}, "drafts", {}},
        {"a line without a box gives the zero box", {{"Inbox", std::nullopt}}, "box", {QRectF(0, 0, 0, 0)}},
    };
    const QUrl image = writeImage(QStringLiteral("70.jpeg"));
    auto sm = make();
    for (const Case& c : cases) {
        recognizer.setLines(lines(c.lines));
        int calls = 0;
        QList<QRectF> boxes;
        sm->findTextBoxes(image, c.text, [&](const QList<QRectF>& found) {
            ++calls;
            boxes = found;
        });
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(boxes, c.expected) << c.name;
    }
    EXPECT_FALSE(recognizer.requests().back().prefersBackgroundProcessing);
    EXPECT_TRUE(QFileInfo::exists(image.toLocalFile())) << "the screenshot itself is never removed";
}

TEST_F(TextRecognitionTest, HighlightBoxFailuresCallNothing)
{
    auto sm = make();
    int calls = 0;
    auto completion = [&](const QList<QRectF>&) { ++calls; };
    LogCapture logs;
    sm->findTextBoxes(QUrl::fromLocalFile(hourFolder() + QStringLiteral("/missing.jpeg")), QStringLiteral("x"), completion);
    ASSERT_EQ(logs.withPrefix(QStringLiteral("Error initializing image request handler: ")).size(), 1);

    recognizer.setFailure(QStringLiteral("engine down"));
    const QUrl image = writeImage(QStringLiteral("71.jpeg"));
    sm->findTextBoxes(image, QStringLiteral("x"), completion);
    EXPECT_TRUE(logs.contains(QStringLiteral("Error during text recognition: engine down forimage: ") + image.toString()));
    EXPECT_EQ(calls, 0);
}

// Several captures' recognitions insert at once, each through its own connection, while the
// search panel queries and a clean-up prunes: every insert must wait for the others' locks
// rather than fail and lose its screenshot.
TEST_F(TextRecognitionTest, ConcurrentRecognitionsLoseNoRow)
{
    constexpr int kRecognitions = 120;
    recognizer.setLines(lines({{"Quarterly report", std::nullopt}, {"Inbox", std::nullopt}}));
    QStringList names;
    std::vector<QUrl> copies;
    for (int i = 0; i < kRecognitions; ++i) {
        const QString name = QString::number(1705320000 + i);
        names << name;
        copies.push_back(writeImage(name + QStringLiteral("-tempuncompressed.jpeg")));
    }
    // Rows of screenshots that are gone, for the prune to remove meanwhile.
    {
        auto sm = make();
        for (int i = 0; i < 50; ++i)
            sm->addRecord(QUrl::fromLocalFile(hourFolder() + QStringLiteral("/%1.jpeg").arg(1600000000 + i)), QStringLiteral("old"));
    }

    QThreadPool pool;
    pool.setMaxThreadCount(8);
    ThreadPoolTaskQueue workers(&pool, QThread::NormalPriority);
    LogCapture logs;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        auto panel = std::make_shared<SearchManager>(recognizer, workers);
        while (!done) {
            EXPECT_TRUE(panel->search(QStringLiteral("report")));
            panel->deleteRecordsNotIn(names);
        }
    });
    for (const QUrl& copy : copies)
        std::make_shared<SearchManager>(recognizer, workers)->performOCR(copy);
    pool.waitForDone();
    done = true;
    reader.join();
    auto sm = make();
    sm->deleteRecordsNotIn(names);

    QStringList errors = logs.withPrefix(QStringLiteral("[SearchManager] error"));
    errors.removeIf([](const QString& line) { return line.endsWith(QStringLiteral("already exists")); });
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(sm->search(QStringLiteral("Quarterly"))->size(), kRecognitions);
    EXPECT_EQ(sm->search(QStringLiteral("old"))->size(), 0);
    for (const QUrl& copy : copies)
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
}

// A search of a long history reads for seconds (about 6 s over a million screenshots), and
// a recognition finishing meanwhile must wait for it to end rather than lose its row.
TEST_F(TextRecognitionTest, RecognitionDuringALongSearchWaitsForIt)
{
    constexpr int kSearchMs = 6500;
    recognizer.setLines(lines({{"Inbox", std::nullopt}}));
    auto panel = make();
    for (int i = 0; i < 3; ++i)
        panel->addRecord(QUrl::fromLocalFile(hourFolder() + QStringLiteral("/%1.jpeg").arg(1600000000 + i)), QStringLiteral("old"));
    const QUrl copy = writeImage(QStringLiteral("1705320000-tempuncompressed.jpeg"));

    // The search holds its read lock while it steps through the rows.
    std::atomic<bool> reading{false};
    std::thread search([&] {
        SQLite::Database db(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement rows(db, "SELECT * FROM ocrresults");
        EXPECT_TRUE(rows.executeStep());
        reading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kSearchMs));
    });
    while (!reading)
        std::this_thread::yield();
    LogCapture logs;
    make()->performOCR(copy);
    queue.runAll();
    search.join();

    EXPECT_FALSE(logs.contains(QStringLiteral("[SearchManager] error: database is locked")));
    ASSERT_TRUE(make()->getDataOnTimestamp(QStringLiteral("1705320000")));
    EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
}
}
