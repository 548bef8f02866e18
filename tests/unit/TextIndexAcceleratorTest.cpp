#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "capture/TextIndexAccelerator.h"
#include "capture/TextIndexBuilder.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/WriteLockRefusals.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>

#include <random>

namespace {
std::unique_ptr<SQLite::Database> rawConnection()
{
    return std::make_unique<SQLite::Database>(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString(),
                                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

// Texts that trip up a prefilter: case beyond ASCII, wildcards and quotes in the text, runs
// shorter than three characters, characters outside the basic plane.
QStringList specialTexts()
{
    return {QStringLiteral("Herr Müller schreibt"), QStringLiteral("HERR MÜLLER"), QStringLiteral("müller"),
            QStringLiteral("Mueller"), QStringLiteral("it's \"quoted\" here"), QStringLiteral("100% sure"),
            QStringLiteral("a_b and a-b"), QStringLiteral("ab"), QStringLiteral("x"), QStringLiteral("Ǆemal ǅemal"),
            QStringLiteral("emoji 😀😀😀 row"), QStringLiteral("INBOX\nSent"), QStringLiteral("Inbux"), QString()};
}

QString randomText(std::mt19937& random)
{
    static const char* const words[] = {"the", "and", "inbox", "report", "zephyr", "budget", "terminal", "release",
                                        "Straße", "café", "naïve", "draft", "meeting"};
    QString text;
    for (int n = int(random() % 40); n > 0; --n)
        text += QString::fromUtf8(words[random() % std::size(words)]) + (random() % 7 ? QLatin1Char(' ') : QLatin1Char('\n'));
    return text;
}

// The patterns of a search box, each compared against the plain scan with and without a limit.
QStringList patterns()
{
    return {QStringLiteral("zephyr"), QStringLiteral("ZEPHYR"), QStringLiteral("the"), QStringLiteral("report and"),
            QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("in%x"), QStringLiteral("Inb_x"), QStringLiteral("a_b"),
            QStringLiteral("100%"), QStringLiteral("it's"), QStringLiteral("\"quoted\""), QStringLiteral("'"),
            QStringLiteral("Müller"), QStringLiteral("MÜLLER"), QStringLiteral("müller"), QStringLiteral("ÜLL"),
            QStringLiteral("ǅem"), QStringLiteral("😀😀"), QStringLiteral("😀 r"), QStringLiteral("x"), QStringLiteral("ab"),
            QStringLiteral("straße"), QStringLiteral("CAFÉ"), QStringLiteral("[fast]"), QStringLiteral("-----\n[fast]"),
            QString(), QStringLiteral("t"), QStringLiteral("zephyr_budget%the"),
            QStringLiteral("a text longer than any row a text longer than any row a text longer than any row "
                           "a text longer than any row a text longer than any row a text longer than any row "
                           "a text longer than any row a text longer than any row a text longer than any row")};
}

// The query as the index had it before the prefilter: rows and order to compare with.
QStringList plainScan(const QString& text, std::optional<qint64> limit)
{
    auto db = rawConnection();
    SQLite::Statement query(*db, std::string("SELECT imagetimestamp, typeof(imagetext) = 'text' FROM ocrresults "
                                             "WHERE imagetext LIKE ? ORDER BY imagetimestamp DESC")
                                     + (limit ? " LIMIT ?" : ""));
    query.bind(1, (QLatin1Char('%') + text + QLatin1Char('%')).toStdString());
    if (limit)
        query.bind(2, static_cast<int64_t>(*limit));
    QStringList out;
    // Rows that do not fit a result are skipped after the limit, as the index does.
    while (query.executeStep()) {
        if (query.getColumn(0).isText() && query.getColumn(1).getInt())
            out << QString::fromStdString(query.getColumn(0).getString());
    }
    return out;
}

QStringList timestamps(const std::optional<QList<SearchResult>>& results)
{
    QStringList out;
    for (const SearchResult& r : results.value_or(QList<SearchResult>{}))
        out << r.imagetimestamp;
    return out;
}

void checkIndexIsInStep()
{
    EXPECT_NO_THROW(rawConnection()->exec("INSERT INTO ocrresults_trigram (ocrresults_trigram) VALUES ('integrity-check')"));
}

bool waitUntilAccelerated(SearchManager& sm)
{
    QDeadlineTimer deadline(60000);
    while (!sm.isSearchAccelerated() && !deadline.hasExpired())
        QThread::msleep(20);
    return sm.isSearchAccelerated();
}

// The build logs its end after its last batch, which searches see at once.
bool waitUntilLogged(const LogCapture& logs, const QString& line)
{
    QDeadlineTimer deadline(60000);
    while (!logs.contains(line) && !deadline.hasExpired())
        QThread::msleep(20);
    return logs.contains(line);
}

class TextIndexAcceleratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(rootPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        Settings::shared().remove(SettingsKey::textSearchAccuracy);
        Settings::shared().remove(SettingsKey::textSearchLanguageChosen);
    }

    std::unique_ptr<SearchManager> open() { return std::make_unique<SearchManager>(recognizer, queue); }

    static QUrl shotUrl(qint64 epoch)
    {
        return QUrl::fromLocalFile(DataFolder::screenshotsPath() + QStringLiteral("/2024/01/15/12/") + QString::number(epoch)
                                   + QStringLiteral(".jpeg"));
    }

    // Epochs of differing length, so that text order and number order disagree.
    void addRows(SearchManager& sm, qint64 firstEpoch, int count)
    {
        const QStringList special = specialTexts();
        for (int i = 0; i < count; ++i) {
            const QString text = i < special.size() ? special[i] : randomText(random);
            sm.addRecord(shotUrl(firstEpoch + i * 7), text);
        }
    }

    void expectSameAsPlainScan(SearchManager& sm, const QStringList& patterns = ::patterns())
    {
        for (const QString& pattern : patterns) {
            for (const std::optional<qint64> limit : {std::optional<qint64>{}, std::optional<qint64>{3}}) {
                const QStringList expected = plainScan(pattern, limit);
                EXPECT_EQ(timestamps(sm.search(pattern, limit)), expected) << pattern.toStdString() << " limit " << limit.value_or(-1);
                EXPECT_EQ(streamedTimestamps(sm, pattern, limit), expected)
                    << "streamed " << pattern.toStdString() << " limit " << limit.value_or(-1);
            }
        }
    }

    // The panel's search: path and time only.
    static QStringList streamedTimestamps(SearchManager& sm, const QString& pattern, std::optional<qint64> limit)
    {
        QStringList out;
        sm.searchEach(pattern, limit, false, [&](SearchResult&& hit) {
            EXPECT_TRUE(hit.imagetext.isEmpty());
            EXPECT_FALSE(hit.imagepath.isEmpty());
            out << hit.imagetimestamp;
            return true;
        });
        return out;
    }

    // An index written before the accelerator existed.
    void writeIndexWithoutAccelerator(int rows)
    {
        auto db = rawConnection();
        db->exec(SearchManager::kCreateTableSql);
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(*db, SearchManager::kInsertSql);
        for (int i = 0; i < rows; ++i) {
            const std::string epoch = std::to_string(1700000000 + i);
            insert.bind(1, epoch);
            insert.bind(2, "2023/11/14/22/" + epoch + ".jpeg");
            insert.bind(3, "2023/11/14/22");
            insert.bind(4, (SearchManager::header(SearchTextAccuracy::fast, QStringLiteral("auto")) + randomText(random)
                            + (i % 1000 == 0 ? QStringLiteral(" HERR MÜLLER") : QString()))
                               .toStdString());
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }

    static qint64 indexedRows()
    {
        return rawConnection()->execAndGet("SELECT count(*) FROM ocrresults_trigram_docsize").getInt64();
    }

    static bool waitUntilBuilt(TextIndexBuilder& builder, const QString& path)
    {
        QDeadlineTimer deadline(60000);
        while (builder.isBuilding(path) && !deadline.hasExpired())
            QThread::msleep(10);
        return !builder.isBuilding(path);
    }

    // Builds a copy of the index file, as it is now, with a builder of its own that nothing
    // holds. Once that is done, a build of the file itself that ran although it should have
    // waited would have shown in the file.
    void buildACopyMeanwhile()
    {
        const QString copy = QDir(rootPath()).filePath(QStringLiteral("copy-%1.sqlite").arg(++m_copies));
        ASSERT_TRUE(QFile::copy(DataFolder::databasePath(DataFolder::kTextDatabase), copy));
        TextIndexBuilder unheld;
        ASSERT_TRUE(unheld.build(copy));
        ASSERT_TRUE(waitUntilBuilt(unheld, copy));
        SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
        ASSERT_TRUE(TextIndexAccelerator::isComplete(db));
    }

    FakeTextRecognizer recognizer;
    FakeTaskQueue queue;
    std::mt19937 random{5};
    int m_copies = 0;
};

TEST_F(TextIndexAcceleratorTest, MatchQueryHoldsEveryRunOfEachLiteralPart)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("ab"), std::nullopt},
        {QStringLiteral("ab%cd_ef"), std::nullopt},
        {QStringLiteral("%_%"), std::nullopt},
        {QStringLiteral("abc"), QStringLiteral("\"abc\"")},
        {QStringLiteral("abcd"), QStringLiteral("\"abc\" AND \"bcd\"")},
        {QStringLiteral("ab_cde%fg"), QStringLiteral("\"cde\"")},
        {QStringLiteral("a\"b"), QStringLiteral("\"a\"\"b\"")},
        {QStringLiteral("Müll"), QStringLiteral("\"Mül\" AND \"üll\"")},
        {QStringLiteral("😀😀😀"), QStringLiteral("\"😀😀😀\"")},
        {QStringLiteral("aaaaaa"), QStringLiteral("\"aaa\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextIndexAccelerator::matchQuery(c.text), c.expected) << c.text.toStdString();
}

TEST_F(TextIndexAcceleratorTest, AcceleratedSearchEqualsThePlainScanAlsoAfterAPruneAndReAdd)
{
    auto sm = open();
    EXPECT_TRUE(sm->isSearchAccelerated()) << "a new index is covered from its first row";
    addRows(*sm, 1000, 300);
    addRows(*sm, 99000, 40);
    // Rows the index reads but never returns: no name, text stored as bytes.
    rawConnection()->exec("INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) "
                          "VALUES (NULL, 'p', 'd', 'zephyr the'), ('5', 'q', 'd', x'7a6570687972')");
    expectSameAsPlainScan(*sm);
    checkIndexIsInStep();

    QStringList kept;
    for (int i = 0; i < 300; i += 3)
        kept << QString::number(1000 + i * 7);
    sm->deleteRecordsNotIn(kept);
    // Names that were pruned come back with other texts.
    random.seed(11);
    addRows(*sm, 1007, 60);
    expectSameAsPlainScan(*sm);
    checkIndexIsInStep();
}

TEST_F(TextIndexAcceleratorTest, PrefilteredSearchWithManyHitsEqualsThePlainScan)
{
    // A word in about a tenth of the rows, in any case and inside other words, so that the
    // index answers instead of the plain scan, with hits whose names sort unlike their ids.
    auto sm = open();
    const QString forms[] = {QStringLiteral("quokka"), QStringLiteral("QUOKKA"), QStringLiteral("xQuokkas"),
                             QStringLiteral("quo kka"), QStringLiteral("Quökka")};
    for (int i = 0; i < 600; ++i) {
        const qint64 epoch = (i % 3 == 0 ? 1000 : 990000) + i * 13;
        const QString text = randomText(random) + (random() % 10 == 0 ? QLatin1Char(' ') + forms[random() % 5] : QString());
        sm->addRecord(shotUrl(epoch), text);
    }
    // Rows the index reads but never returns: no name, text stored as bytes.
    rawConnection()->exec("INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) "
                          "VALUES (NULL, 'p', 'd', 'quokka'), ('999999999', 'q', 'd', x'71756f6b6b61')");
    const QStringList quokkas = {QStringLiteral("quokka"), QStringLiteral("QuOkKa"), QStringLiteral("okka"),
                                 QStringLiteral("quok_a"), QStringLiteral("quo%kka"), QStringLiteral("Quökka")};
    auto db = rawConnection();
    for (const QString& pattern : quokkas) {
        ASSERT_TRUE(TextIndexAccelerator::narrowsEnough(*db, *TextIndexAccelerator::matchQuery(pattern)))
            << pattern.toStdString() << " should be answered through the index";
    }
    ASSERT_GT(plainScan(QStringLiteral("quokka"), {}).size(), 20);
    expectSameAsPlainScan(*sm, quokkas);
    for (const qint64 limit : {0, 1, 25}) {
        EXPECT_EQ(streamedTimestamps(*sm, QStringLiteral("okka"), limit), plainScan(QStringLiteral("okka"), limit)) << limit;
        EXPECT_EQ(timestamps(sm->search(QStringLiteral("okka"), limit)), plainScan(QStringLiteral("okka"), limit)) << limit;
    }
}

TEST_F(TextIndexAcceleratorTest, ExistingIndexIsCoveredOnceInTheBackgroundWhileSearchesScan)
{
    writeIndexWithoutAccelerator(12000);

    LogCapture logs;
    auto sm = open();
    // Searches answer in full while the build runs, and writes in between land in the index.
    EXPECT_EQ(timestamps(sm->search(QStringLiteral("Müller"))), plainScan(QStringLiteral("Müller"), {}));
    addRows(*sm, 1800000000, 20);
    sm->deleteRecordsNotIn({});
    ASSERT_TRUE(waitUntilAccelerated(*sm));
    ASSERT_TRUE(waitUntilLogged(logs, QStringLiteral("[SearchManager] search index complete")));
    EXPECT_EQ(logs.count(QStringLiteral("[SearchManager] building the search index")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("[SearchManager] search index complete")), 1);
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] error")),
              QStringList{QStringLiteral("[SearchManager] error: table \"ocrresults\" already exists")});
    EXPECT_EQ(rawConnection()->execAndGet("SELECT count(*) FROM ocrresults").getInt(), 0);

    addRows(*sm, 1000, 200);
    expectSameAsPlainScan(*sm);
    checkIndexIsInStep();

    // Done once: the next opening finds it complete.
    sm.reset();
    logs.clear();
    auto again = open();
    EXPECT_TRUE(again->isSearchAccelerated());
    EXPECT_EQ(logs.count(QStringLiteral("[SearchManager] building the search index")), 0);
}

TEST_F(TextIndexAcceleratorTest, BuildGoesOnWhileConnectionsComeAndGo)
{
    // Each capture's recognition opens the index, writes its row and closes it again, more
    // often than a build of a long history has batches.
    writeIndexWithoutAccelerator(5 * TextIndexBuilder::kBatchRows);
    LogCapture logs;
    QDeadlineTimer deadline(60000);
    qint64 epoch = 1800000000;
    bool isAccelerated = false;
    while (!isAccelerated && !deadline.hasExpired()) {
        auto capture = open();
        capture->addRecord(shotUrl(epoch++), QStringLiteral("zephyr"));
        isAccelerated = capture->isSearchAccelerated();
        capture.reset();
        QThread::msleep(5);
    }
    ASSERT_TRUE(isAccelerated);
    ASSERT_TRUE(waitUntilLogged(logs, QStringLiteral("[SearchManager] search index complete")));
    EXPECT_EQ(logs.count(QStringLiteral("[SearchManager] building the search index")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("[SearchManager] search index complete")), 1);
    auto sm = open();
    expectSameAsPlainScan(*sm, {QStringLiteral("zephyr"), QStringLiteral("Müller"), QStringLiteral("the")});
    checkIndexIsInStep();
}

TEST_F(TextIndexAcceleratorTest, BuildGivesWayToSearchesAndResumesAfterAStop)
{
    writeIndexWithoutAccelerator(3 * TextIndexBuilder::kBatchRows);
    TextIndexAccelerator::install(*rawConnection());
    const QString path = DataFolder::databasePath(DataFolder::kTextDatabase);
    TextIndexBuilder builder;
    {
        const TextIndexBuilder::SearchUnderWay searching(builder);
        ASSERT_TRUE(builder.build(path));
        EXPECT_FALSE(builder.build(path)) << "one build per file";
        buildACopyMeanwhile();
        EXPECT_EQ(indexedRows(), 0) << "no batch while a search runs";
        // Stopped before a move of the data folder: nothing more is written.
        builder.stop(path);
        EXPECT_FALSE(builder.isBuilding(path));
    }
    buildACopyMeanwhile();
    EXPECT_EQ(indexedRows(), 0);

    // Asked again, it resumes; the first batch starts once the search has ended.
    std::optional<TextIndexBuilder::SearchUnderWay> searching;
    searching.emplace(builder);
    ASSERT_TRUE(builder.build(path));
    buildACopyMeanwhile();
    EXPECT_EQ(indexedRows(), 0);
    searching.reset();
    // Searches that come while a batch runs break it off; it is done again afterwards. Searches
    // a few milliseconds apart for ever would hold the build for ever, so they stop after a while.
    for (int i = 0; i < 60 && builder.isBuilding(path); ++i) {
        QThread::msleep(i % 7);
        const TextIndexBuilder::SearchUnderWay again(builder);
    }
    EXPECT_TRUE(waitUntilBuilt(builder, path));
    EXPECT_TRUE(TextIndexAccelerator::isComplete(*rawConnection()));
    EXPECT_EQ(indexedRows(), 3 * TextIndexBuilder::kBatchRows);
    checkIndexIsInStep();
}

TEST_F(TextIndexAcceleratorTest, ABuildWaitsOutItsStartDelayYetAStopEndsTheWaitAtOnce)
{
    writeIndexWithoutAccelerator(TextIndexBuilder::kBatchRows);
    TextIndexAccelerator::install(*rawConnection());
    const QString path = DataFolder::databasePath(DataFolder::kTextDatabase);
    {
        // Nothing within the delay, while a build without one covers a copy of the file.
        TextIndexBuilder builder(std::chrono::hours(1));
        ASSERT_TRUE(builder.build(path));
        buildACopyMeanwhile();
        EXPECT_EQ(indexedRows(), 0) << "a batch ran within the start delay";

        // Stopped while it waits, as before a move of the data folder: at once, not an hour later.
        auto stopped = std::async(std::launch::async, [&] { builder.stop(path); });
        const bool stoppedAtOnce = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!stoppedAtOnce)
            builder.end();
        EXPECT_TRUE(stoppedAtOnce) << "the stop waited for the start delay";
        EXPECT_FALSE(builder.isBuilding(path));
        EXPECT_EQ(indexedRows(), 0);
    }

    // Asked again: the whole build once the delay has passed.
    using Clock = std::chrono::steady_clock;
    TextIndexBuilder builder(std::chrono::milliseconds(1500));
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(builder.build(path));
    EXPECT_TRUE(waitUntilBuilt(builder, path));
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(1500));
    EXPECT_TRUE(TextIndexAccelerator::isComplete(*rawConnection()));
    EXPECT_EQ(indexedRows(), TextIndexBuilder::kBatchRows);
}

// A batch waiting for another program's lock waits as a writer would (a minute), yet neither
// a stop before a move nor the end of the process waits for it: both break it off, and
// nothing is built.
TEST_F(TextIndexAcceleratorTest, AStopOrTheEndBreaksOffABatchThatWaitsForAnotherProgramsLock)
{
    writeIndexWithoutAccelerator(TextIndexBuilder::kBatchRows);
    TextIndexAccelerator::install(*rawConnection());
    // As the application's stores are: a reader never waits for the lock.
    rawConnection()->exec("PRAGMA journal_mode=WAL");
    const QString path = DataFolder::databasePath(DataFolder::kTextDatabase);
    using Clock = std::chrono::steady_clock;
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "the end of the process" : "a stop before a move");
        auto other = rawConnection();
        other->exec("BEGIN IMMEDIATE");
        WriteLockRefusals refusals;
        const int refusedBefore = WriteLockRefusals::count();
        auto builder = std::make_unique<TextIndexBuilder>();
        ASSERT_TRUE(builder->build(path));
        // The batch has met the lock and waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return WriteLockRefusals::count() > refusedBefore; }, 60000));
        const Clock::time_point ending = Clock::now();
        if (atTheEnd)
            builder.reset();
        else
            builder->stop(path);
        EXPECT_LT(Clock::now() - ending, std::chrono::seconds(10));
        other->exec("ROLLBACK");
        builder.reset();
        EXPECT_EQ(indexedRows(), 0);
    }
}

// A stop before a move, or the end of the process, that comes as a batch is about to begin
// (after the builder looked whether it may go on, before the batch is under way) is not
// forgotten: the batch does not begin, and nothing waits for another program's lock.
TEST_F(TextIndexAcceleratorTest, AStopThatComesAsABatchBeginsIsNotLost)
{
    writeIndexWithoutAccelerator(TextIndexBuilder::kBatchRows);
    TextIndexAccelerator::install(*rawConnection());
    rawConnection()->exec("PRAGMA journal_mode=WAL");
    const QString path = DataFolder::databasePath(DataFolder::kTextDatabase);
    struct Case {
        const char* name;
        // Returns once no batch runs; true when that came before the stop's own deadline.
        std::function<bool(TextIndexBuilder& builder)> stop;
    };
    const Case cases[] = {
        {"a stop before a move", [&](TextIndexBuilder& builder) { builder.stop(path); return true; }},
        {"the end of the process", [](TextIndexBuilder& builder) { return builder.stopAll(QDeadlineTimer(30000)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = rawConnection();
        other->exec("BEGIN IMMEDIATE");
        std::future<bool> stopped;
        std::unique_ptr<TextIndexBuilder> builder;
        bool asked = false;
        std::atomic<bool> stopAsked {false};
        builder = std::make_unique<TextIndexBuilder>(std::chrono::milliseconds(0), [&] {
            if (std::exchange(asked, true))
                return;
            stopped = std::async(std::launch::async, [&] { return c.stop(*builder); });
            // The stop has forgotten the build once it is no longer listed.
            while (builder->isBuilding(path))
                std::this_thread::yield();
            stopAsked = true;
        });
        ASSERT_TRUE(builder->build(path));
        while (!stopAsked)
            std::this_thread::yield();
        // Far less than a batch's wait for the lock.
        const bool stoppedAtOnce = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        other->exec("ROLLBACK");
        EXPECT_TRUE(stoppedAtOnce) << "the batch began and waited for the lock";
        EXPECT_TRUE(stopped.get());
        builder.reset();
        EXPECT_EQ(indexedRows(), 0);
    }
}

TEST_F(TextIndexAcceleratorTest, BuildBatchesLeaveTheLogAsTheyCommit)
{
    // An existing file's build writes the whole index; each committed batch must be copied
    // back into the file, or the log grows by all of it until the build ends.
    const QString path = DataFolder::databasePath(DataFolder::kTextDatabase);
    auto db = StoreConnection::open(path);
    ASSERT_TRUE(db && db->usesWriteAheadLog());
    db->exec(SearchManager::kCreateTableSql);
    {
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(*db, SearchManager::kInsertSql);
        for (int i = 0; i < 3000; ++i) {
            insert.bind(1, std::to_string(i));
            insert.bind(2, "2024/01/15/12/" + std::to_string(i) + ".jpeg");
            insert.bind(3, "2024/01/15/12");
            insert.bind(4, randomText(random).toStdString());
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Checkpoints after every few pages, so that a small index shows it.
    db->exec("PRAGMA wal_autocheckpoint = 20");
    TextIndexAccelerator::install(*db);
    const qint64 before = QFileInfo(path).size();
    for (int step = 0; step < 4; ++step)
        ASSERT_FALSE(TextIndexAccelerator::buildStep(*db, 500));
    EXPECT_GT(QFileInfo(path).size(), before) << "nothing of the index was copied back into the file";
    while (!TextIndexAccelerator::buildStep(*db, 500)) {
    }
    db.reset();
    checkIndexIsInStep();
}

TEST_F(TextIndexAcceleratorTest, StreamedSearchStopsWhenAskedAndLeavesTextsOut)
{
    auto sm = open();
    addRows(*sm, 1000, 50);
    QStringList seen;
    EXPECT_TRUE(sm->searchEach(QString(), std::nullopt, false, [&](SearchResult&& hit) {
        EXPECT_TRUE(hit.imagetext.isEmpty());
        EXPECT_FALSE(hit.imagepath.isEmpty());
        seen << hit.imagetimestamp;
        return seen.size() < 5;
    }));
    EXPECT_EQ(seen, plainScan(QString(), 5));
}
}
