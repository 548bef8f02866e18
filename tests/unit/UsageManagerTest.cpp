#include "capture/BackgroundStatement.h"
#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "capture/SerialQueue.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

const QString kTag = QStringLiteral("[UsageManager] ");

void makeDataFolder()
{
    ASSERT_TRUE(QDir().mkpath(rootPath()));
}

QList<qint64> ids(const QList<UsageManager::UsageResult>& rows)
{
    QList<qint64> out;
    for (const auto& r : rows)
        out << r.id;
    return out;
}

QStringList timestamps(const QList<UsageManager::UsageResult>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.timestamp;
    return out;
}

std::vector<std::vector<std::string>> storedRows()
{
    SQLite::Database db(QDir(rootPath()).filePath("usage.sqlite").toStdString());
    SQLite::Statement q(db, "SELECT timestamp, identifier, name FROM usage ORDER BY id");
    std::vector<std::vector<std::string>> rows;
    while (q.executeStep())
        rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()});
    return rows;
}

}

TEST(SerialQueueTest, RunsItemsOneAtATimeAndAllowsNestedSync)
{
    SerialQueue queue(QStringLiteral("com.quillot.dbQueue"));
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<int> order;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&, i] {
            queue.sync([&, i] {
                maxRunning = std::max(maxRunning.load(), ++running);
                EXPECT_TRUE(queue.isCurrent());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                order.push_back(i);
                --running;
            });
        });
    }
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(order.size(), 8u);
    EXPECT_FALSE(queue.isCurrent());

    // A work item that itself waits on its queue would wait for ever; it runs in place instead.
    bool nestedRan = false;
    queue.sync([&] { queue.sync([&] { nestedRan = true; }); });
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(queue.sync<int>([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(UsageManagerTest, CreatesTheTableExactlyAndLogsTheSetUp)
{
    makeDataFolder();
    LogCapture logs;
    {
        UsageManager usage;
        EXPECT_TRUE(usage.hasConnection());
        EXPECT_EQ(usage.dbQueue().label(), "com.quillot.dbQueue");
    }
    const QString path = rootPath() + "/usage.sqlite";
    EXPECT_EQ(logs.withPrefix(kTag), (QStringList{kTag + "init - started", kTag + "isMainThread: true", kTag + "init",
                                                   kTag + "DB path: " + path, kTag + "isReadable: false",
                                                   kTag + "isWritable: false"}));

    SQLite::Database db(path.toStdString());
    EXPECT_EQ(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'usage'").getString(),
              R"(CREATE TABLE "usage" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" TEXT NOT NULL, "identifier" TEXT NOT NULL, "name" TEXT NOT NULL))");
    EXPECT_EQ(db.execAndGet("SELECT sql FROM sqlite_master WHERE type = 'index'").getString(),
              R"(CREATE INDEX "usage_timestamp" ON "usage" ("timestamp"))");
}

TEST(UsageManagerTest, SecondOpeningLogsTheCreationErrorAndKeepsRows)
{
    makeDataFolder();
    UsageManager(nullptr).addRecord("org.gnome.Nautilus", "1700000000");
    LogCapture logs;
    UsageManager usage;
    EXPECT_TRUE(logs.contains(kTag + "isReadable: true"));
    EXPECT_TRUE(logs.contains(kTag + "isWritable: true"));
    EXPECT_TRUE(logs.contains(kTag + "error: table \"usage\" already exists")) << logs.messages().join('\n').toStdString();
    ASSERT_TRUE(usage.hasConnection());
    EXPECT_EQ(usage.searchTimestamp("1700000000").size(), 1);
}

TEST(UsageManagerTest, AddRecordLogsTheQuotedColumnNameAndTheNewId)
{
    makeDataFolder();
    UsageManager usage;
    LogCapture logs;
    usage.addRecord("org.gnome.Nautilus", "1700000000");
    usage.addRecord("org.mozilla.firefox", "1700000060");
    EXPECT_EQ(logs.withPrefix(kTag),
              (QStringList{kTag + "addRecord - started", kTag + "isMainThread: true", kTag + "Added \"identifier\" id: Optional(1)",
                           kTag + "addRecord - finished", kTag + "addRecord - started", kTag + "isMainThread: true",
                           kTag + "Added \"identifier\" id: Optional(2)", kTag + "addRecord - finished"}));
    EXPECT_EQ(storedRows(), (std::vector<std::vector<std::string>>{{"1700000000", "org.gnome.Nautilus", "name"},
                                                                    {"1700000060", "org.mozilla.firefox", "name"}}));
}

TEST(UsageManagerTest, WithoutDataFolderNothingIsStoredAndQueriesAreEmpty)
{
    LogCapture logs;
    UsageManager usage;
    EXPECT_FALSE(usage.hasConnection());
    EXPECT_EQ(logs.withPrefix(kTag + "error: ").size(), 1);
    usage.addRecord("org.gnome.Nautilus", "1700000000");
    EXPECT_TRUE(logs.contains(kTag + "Added \"identifier\" id: nil"));
    EXPECT_TRUE(usage.searchTimestamp("1700000000").isEmpty());
    EXPECT_EQ(usage.searchTimestamps({1, 2}), QList<UsageManager::UsageResult>{});
    EXPECT_EQ(usage.searchTimestamps({}), std::nullopt);
    EXPECT_FALSE(QDir(rootPath()).exists()) << "the store never makes the data folder";

    // Once the first capture made the folder, the long-lived store opens there.
    ASSERT_TRUE(QDir().mkpath(rootPath()));
    usage.addRecord("org.gnome.Nautilus", "1700000001");
    EXPECT_TRUE(usage.hasConnection());
    ASSERT_EQ(usage.searchTimestamp("1700000001").size(), 1);
    EXPECT_EQ(usage.searchTimestamp("1700000001").first().identifier, "org.gnome.Nautilus");
}

TEST(UsageManagerTest, RangeIncludesBothEndsAndRowsComeNewestFirst)
{
    makeDataFolder();
    UsageManager usage;
    usage.addRecord("a", "1700000000");
    usage.addRecord("b", "1700000060");
    usage.addRecord("c", "1700000120");
    usage.addRecord("d", "1700000060");   // a second row of the same moment
    usage.addRecord("e", "1700000180");

    struct Case {
        QList<qint64> list;
        QStringList expected;
    };
    // The day's first and last capture are part of it: both ends are included.
    const std::vector<Case> cases{
        {{1700000000, 1700000180}, {"1700000180", "1700000060", "1700000120", "1700000060", "1700000000"}},
        {{1700000001, 1700000179}, {"1700000060", "1700000120", "1700000060"}},   // ids 4, 3, 2
        {{1700000000, 1700000120}, {"1700000060", "1700000120", "1700000060", "1700000000"}},
        {{1700000060, 1700000120}, {"1700000060", "1700000120", "1700000060"}},
        {{1700000060}, {"1700000060", "1700000060"}},   // t <= a <= t
        {{1700000180, 1700000000}, {}},                 // first larger than last
        {{1700000000, 1700000060, 1700000100, 1700000181}, {"1700000180", "1700000060", "1700000120", "1700000060", "1700000000"}},
        {{1600000000, 1800000000}, {"1700000180", "1700000060", "1700000120", "1700000060", "1700000000"}},
    };
    for (const Case& c : cases) {
        const auto rows = usage.searchTimestamps(c.list);
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(timestamps(*rows), c.expected) << QString::number(c.list.first()).toStdString();
    }
    EXPECT_EQ(ids(*usage.searchTimestamps({1700000001, 1700000179})), (QList<qint64>{4, 3, 2}));

    const auto same = usage.searchTimestamp("1700000060");
    EXPECT_EQ(ids(same), (QList<qint64>{4, 2})) << "the later row first";
    EXPECT_EQ(same.first().identifier, "d");
    EXPECT_EQ(same.first().name, "name");
    EXPECT_TRUE(usage.searchTimestamp("1700000001").isEmpty());
}

TEST(UsageManagerTest, RangeQueryLogsItsConditionAndQueryAndAnEmptyListGivesNone)
{
    makeDataFolder();
    UsageManager usage;
    LogCapture logs;
    EXPECT_EQ(usage.searchTimestamps({}), std::nullopt);
    EXPECT_EQ(logs.messages(), (QStringList{kTag + "search timestamps - started", kTag + "isMainThread: true",
                                             kTag + "Searching for usage for timestamps: []"}));
    logs.clear();
    usage.searchTimestamps({1700000000, 1700000060, 1700000120});
    EXPECT_EQ(logs.messages(),
              (QStringList{kTag + "search timestamps - started", kTag + "isMainThread: true",
                           kTag + "Searching for usage for timestamps: [1700000000, 1700000060, 1700000120]",
                           "timestamp >= '1700000000' AND timestamp <= '1700000120'",
                           kTag + "query: SELECT * FROM usage WHERE timestamp >= '1700000000' AND timestamp <= '1700000120' ORDER BY id DESC",
                           kTag + "Searching rows 4", kTag + "search timestamps - returning"}));
    logs.clear();
    usage.searchTimestamp("1700000000");
    EXPECT_EQ(logs.messages(), (QStringList{kTag + "search timestamp - started", kTag + "isMainThread: true",
                                             kTag + "Searching for usage for timestamp: 1700000000", kTag + "Searching rows 4",
                                             kTag + "search timestamp - returning"}));
}

TEST(UsageManagerTest, DayLookUpReadsTheTimestampIndexAlsoOfAnOlderFile)
{
    makeDataFolder();
    const QString path = QDir(rootPath()).filePath("usage.sqlite");
    {
        // A file from before the index, with its rows.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(R"(CREATE TABLE "usage" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" TEXT NOT NULL, "identifier" TEXT NOT NULL, "name" TEXT NOT NULL))");
        db.exec("INSERT INTO usage (timestamp, identifier, name) VALUES ('1700000000', 'a', 'name')");
    }
    UsageManager usage;
    LogCapture logs;
    ASSERT_EQ(usage.searchTimestamps({1700000000, 1700000060})->size(), 1);

    // The query as the store runs it, with its bounds as the text they are compared as.
    const QStringList queries = logs.withPrefix(kTag + "query: ");
    ASSERT_EQ(queries.size(), 1);
    const std::string query = queries[0].mid((kTag + "query: ").size()).toStdString();
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + query);
    QStringList steps;
    while (plan.executeStep())
        steps << QString::fromStdString(plan.getColumn(3).getString());
    EXPECT_TRUE(steps.join('\n').contains("SEARCH usage USING INDEX usage_timestamp (timestamp>? AND timestamp<?)"))
        << steps.join('\n').toStdString();
}

TEST(UsageManagerTest, ALongHistoryGetsItsTimestampIndexBesideWithoutHoldingUpTheOpening)
{
    makeDataFolder();
    const QString path = QDir(rootPath()).filePath("usage.sqlite");
    const std::string nativePath = path.toStdString();
    auto hasIndex = [&] {
        SQLite::Database db(nativePath, SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'usage_timestamp'").getInt() == 1;
    };
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    const struct {
        const char* what;
        qint64 rows;
        bool lockedMeanwhile;   // another program writes (and holds the lock) during the opening
        bool closedBeforeTheLockGoes;
    } cases[] = {
        {"a short history, indexed at once", UsageManager::kIndexAtOnceRows, false, false},
        {"a long history, indexed once the other writer is done", UsageManager::kIndexAtOnceRows + 1, true, false},
        {"a long history closed while its index waits", UsageManager::kIndexAtOnceRows + 1, true, true},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        {
            // A file from before the index, with its rows, a minute apart.
            SQLite::Database db(nativePath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(UsageManager::kCreateTableSql);
            db.exec("PRAGMA journal_mode = WAL");
            SQLite::Transaction transaction(db);
            SQLite::Statement insert(db, UsageManager::kInsertSql);
            for (qint64 i = 0; i < c.rows; ++i) {
                insert.bind(1, std::to_string(1700000000 + 60 * i));
                insert.bind(2, "a");
                insert.bind(3, "name");
                insert.exec();
                insert.reset();
            }
            transaction.commit();
        }
        std::optional<SQLite::Database> writer;
        if (c.lockedMeanwhile) {
            writer.emplace(nativePath, SQLite::OPEN_READWRITE);
            writer->exec("BEGIN IMMEDIATE");
        }
        const Clock::time_point opened = Clock::now();
        auto usage = std::make_unique<UsageManager>();
        // Waiting for the other writer would last the store's busy timeout: half of it tells
        // that apart on any machine.
        EXPECT_LT(msSince(opened), StoreConnection::kBusyTimeoutMs / 2) << c.what << ": the opening waited for the other writer";
        ASSERT_TRUE(usage->hasConnection()) << c.what;
        if (!c.lockedMeanwhile) {
            EXPECT_TRUE(hasIndex()) << c.what;
            continue;
        }
        // The day's look-up answers while the index waits.
        EXPECT_EQ(usage->searchTimestamps({1700000000, 1700000060})->size(), 2) << c.what;
        if (c.closedBeforeTheLockGoes) {
            const Clock::time_point closing = Clock::now();
            usage.reset();
            EXPECT_LT(msSince(closing), StoreConnection::kBusyTimeoutMs / 2) << c.what << ": the close waited for the index";
        }
        writer->exec("COMMIT");
        writer.reset();
        if (c.closedBeforeTheLockGoes) {
            // The last connection to close takes the write-ahead log with it: a build still
            // waiting for the lock would hold one open, and would build once the lock goes.
            EXPECT_FALSE(QFileInfo::exists(path + "-wal")) << c.what << ": a closed store left its build running";
            // Such a build, had it not yet opened the file, would be done once the same build
            // of a copy, begun only now, is.
            const QString copy = QDir(rootPath()).filePath("usage-copy.sqlite");
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(path, copy));
            BackgroundStatement sameBuild(copy, R"(CREATE INDEX "usage_timestamp" ON "usage" ("timestamp"))", [](const QString&) {});
            const Clock::time_point started = Clock::now();
            while (!sameBuild.hasEnded() && msSince(started) < 60000)
                QThread::msleep(10);
            EXPECT_FALSE(hasIndex()) << c.what << ": a closed store builds nothing";
        } else {
            const Clock::time_point released = Clock::now();
            while (!hasIndex() && msSince(released) < 10000)
                QThread::msleep(10);
            EXPECT_TRUE(hasIndex()) << c.what;
        }
    }
}

// The captures' writer opens the store as it is: the index of a history from before it is
// the store's own opening's to build, beside, never the writer's, and another program's lock
// holds the writer's opening up no longer than one write would wait.
TEST(UsageManagerTest, TheCapturesWriterOpensWithoutBuildingTheIndexOrWaitingForALock)
{
    makeDataFolder();
    const QString path = QDir(rootPath()).filePath("usage.sqlite");
    const std::string nativePath = path.toStdString();
    using Clock = std::chrono::steady_clock;
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "another program holds the lock" : "no lock");
        QFile::remove(path);
        {
            SQLite::Database db(nativePath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(UsageManager::kCreateTableSql);
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("INSERT INTO usage (timestamp, identifier, name) VALUES ('1700000000', 'a', 'name')");
        }
        std::optional<SQLite::Database> other;
        if (locked) {
            other.emplace(nativePath, SQLite::OPEN_READWRITE);
            other->exec("BEGIN IMMEDIATE");
        }
        const Clock::time_point opening = Clock::now();
        QString error;
        std::unique_ptr<StoreConnection> db = UsageManager::openForRecords(path, &error, nullptr);
        const auto openingMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opening).count();
        ASSERT_TRUE(db) << error.toStdString();
        // A lock's wait is StoreConnection::kBusyTimeoutMs, a minute; one write waits 0.1 s.
        EXPECT_LT(openingMs, 10000);
        db.reset();
        other.reset();
        SQLite::Database check(nativePath, SQLite::OPEN_READONLY);
        EXPECT_EQ(check.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'usage_timestamp'").getInt(), 0);
    }
}

TEST(UsageManagerTest, ValuesAreBoundNotSpliced)
{
    makeDataFolder();
    UsageManager usage;
    usage.addRecord("com.o'reilly.\"reader\"", "1700000000");
    EXPECT_EQ(storedRows().at(0).at(1), "com.o'reilly.\"reader\"");
    EXPECT_TRUE(usage.searchTimestamp("x' OR '1'='1").isEmpty());
    EXPECT_EQ(usage.searchTimestamp("1700000000").at(0).identifier, "com.o'reilly.\"reader\"");
}

TEST(UsageManagerTest, RowsOfOtherStorageTypesAreSkipped)
{
    makeDataFolder();
    UsageManager usage;
    usage.addRecord("a", "1700000060");
    {
        SQLite::Database db(QDir(rootPath()).filePath("usage.sqlite").toStdString(), SQLite::OPEN_READWRITE);
        db.exec("INSERT INTO usage (timestamp, identifier, name) VALUES ('1700000060', x'41', 'name')");
        db.exec("INSERT INTO usage (timestamp, identifier, name) VALUES ('1700000060', 'b', x'00')");
    }
    EXPECT_EQ(ids(usage.searchTimestamp("1700000060")), (QList<qint64>{1}));
}

TEST(UsageManagerTest, CallsFromAnotherThreadRunOnTheQueueAndSayNotMain)
{
    makeDataFolder();
    UsageManager usage;
    LogCapture logs;
    std::thread worker([&] { usage.addRecord("a", "1700000000"); });
    worker.join();
    EXPECT_TRUE(logs.contains(kTag + "isMainThread: false"));
    EXPECT_EQ(usage.searchTimestamp("1700000000").size(), 1);
}

class UsageStageTest : public ::testing::Test {
protected:
    UsageStageTest()
        : platform(Platform::createFake())
        , fake(*platform)
    {
        Settings::shared().setValue(SettingsKey::textSearchEnabled, false);
        fake.clock.current = QDateTime(QDate(2025, 2, 3), QTime(9, 5, 7), Qt::LocalTime);
    }
    std::unique_ptr<Platform> platform;
    FakePlatformView fake;
};

TEST_F(UsageStageTest, EveryCaptureWithAKnownApplicationWritesOneRow)
{
    ScreenshotManager engine(*platform, nullptr);
    LogCapture logs;
    fake.frontmostApplication.identifier = QStringLiteral("org.gnome.TextEditor");
    engine.takeScreenshot();
    fake.clock.current = fake.clock.current.addSecs(60);
    fake.frontmostApplication.identifier = QStringLiteral("org.mozilla.firefox");
    engine.takeScreenshot();
    // The usage stage is the capture's last step; its row is written off the capture's thread.
    EXPECT_EQ(logs.withPrefix("[ScreenshotManager] ").last(), "[ScreenshotManager] Frontmost application: org.mozilla.firefox");
    ASSERT_TRUE(engine.waitForRecords(5000));

    const qint64 second = fake.clock.current.toSecsSinceEpoch();
    EXPECT_EQ(storedRows(), (std::vector<std::vector<std::string>>{
                                {std::to_string(second - 60), "org.gnome.TextEditor", "name"},
                                {std::to_string(second), "org.mozilla.firefox", "name"}}));
    EXPECT_EQ(logs.count("[ScreenshotManager] Frontmost application: org.mozilla.firefox"), 1);
    EXPECT_EQ(logs.count(kTag + "Added \"identifier\" id: Optional(2)"), 1);
    // The usage stage is the capture's last step.
    EXPECT_EQ(logs.messages().last(), kTag + "addRecord - finished");
}

TEST_F(UsageStageTest, EachCaptureLogsItsStoreAndItsRecordInOrderWhereTheyAreWritten)
{
    const QString path = rootPath() + "/usage.sqlite";
    const QStringList opening{kTag + "init - started", kTag + "isMainThread: false", kTag + "init", kTag + "DB path: " + path};
    const QStringList adding{kTag + "addRecord - started", kTag + "isMainThread: false"};
    const QString finished = kTag + "addRecord - finished";
    const QStringList readable{kTag + "isReadable: true", kTag + "isWritable: true"};
    const QStringList missing{kTag + "isReadable: false", kTag + "isWritable: false"};

    ScreenshotManager engine(*platform, nullptr);
    fake.frontmostApplication.identifier = QStringLiteral("org.gnome.TextEditor");
    {
        LogCapture logs;
        engine.takeScreenshot();
        fake.clock.current = fake.clock.current.addSecs(60);
        engine.takeScreenshot();
        ASSERT_TRUE(engine.waitForRecords(5000));
        const QStringList first{kTag + "Added \"identifier\" id: Optional(1)", finished};
        const QStringList second{kTag + "Added \"identifier\" id: Optional(2)", finished};
        EXPECT_EQ(logs.withPrefix(kTag), opening + missing + adding + first + opening + readable + adding + second);
    }

    // A store that cannot be opened: nothing stored, and the record says nil.
    ScreenshotManager other(*platform, nullptr);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(rootPath() + "/no-such-folder/usage.sqlite", path));
    LogCapture logs;
    fake.clock.current = fake.clock.current.addSecs(60);
    other.takeScreenshot();
    ASSERT_TRUE(other.waitForRecords(5000));
    const QStringList lines = logs.withPrefix(kTag);
    ASSERT_EQ(lines.size(), 11) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, 6), opening + missing);
    EXPECT_TRUE(lines[6].startsWith(kTag + "error: ")) << lines[6].toStdString();
    const QStringList nothingStored{kTag + "Added \"identifier\" id: nil", finished};
    EXPECT_EQ(lines.mid(7), adding + nothingStored);
}

TEST_F(UsageStageTest, NoApplicationOrABlockedOneWritesNothing)
{
    ScreenshotManager engine(*platform, nullptr);
    LogCapture logs;
    fake.frontmostApplication.identifier.reset();
    engine.takeScreenshot();
    EXPECT_TRUE(logs.withPrefix("[ScreenshotManager] Wrote (for use) ").size() == 1) << "the capture itself was taken";
    fake.frontmostApplication.identifier = QStringLiteral("com.apple.ScreenSaver.Engine");
    engine.takeScreenshot();
    EXPECT_TRUE(logs.withPrefix(kTag).isEmpty());
    EXPECT_TRUE(logs.withPrefix("[ScreenshotManager] Frontmost application: ").isEmpty());
    EXPECT_FALSE(QFile::exists(rootPath() + "/usage.sqlite"));
}
