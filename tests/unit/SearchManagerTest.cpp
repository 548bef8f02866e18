/*
 * Exercises SearchManager against a real SQLite text index in a freshly emptied data folder, with
 * a fake recognizer and task queue. Tests write through addRecord and read back with
 * getDataOnTimestamp and search. They also open the database file directly to plant rows the
 * manager would never write, count rows or drop tables. The cases cover how a screenshot URL
 * becomes timestamp, path and date, the settings header before each text, LIKE-style matching with
 * order and limits, pruning by name and a missing data folder, and end with OverlayRect equality
 * and hashing.
 */
#include "capture/DataFolder.h"
#include "capture/OverlayRect.h"
#include "capture/SearchManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>

namespace {
// Header the manager is expected to write before each text while both search settings are unset,
// as SetUp leaves them.
const QString kHeader = QStringLiteral("-----\n[fast][auto]\n-----\n");

class SearchManagerTest : public ::testing::Test {
protected:
    // Each test starts from an empty data folder and default search settings, so no row or header
    // value carries over from an earlier test.
    void SetUp() override
    {
        QDir(rootPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        Settings::shared().remove(SettingsKey::textSearchAccuracy);
        Settings::shared().remove(SettingsKey::textSearchLanguageChosen);
    }

    // Each call makes an independent manager over the same fakes, which lets a test open the index
    // a second time over rows left by the first.
    std::unique_ptr<SearchManager> open() { return std::make_unique<SearchManager>(recognizer, queue); }

    // Builds <screenshots>/<hour>/<epoch>.jpeg, or <epoch>-tempuncompressed.jpeg when copy is set;
    // for example shotUrl(100) ends in 2024/01/15/12/100.jpeg.
    static QUrl shotUrl(qint64 epoch, const QString& hour = QStringLiteral("2024/01/15/12"), bool copy = false)
    {
        return QUrl::fromLocalFile(DataFolder::screenshotsPath() + QLatin1Char('/') + hour + QLatin1Char('/')
                                   + QString::number(epoch) + (copy ? QStringLiteral("-tempuncompressed") : QString())
                                   + QStringLiteral(".jpeg"));
    }

    // A connection beside the manager's own, opened fresh on each call, for checks and for rows
    // written behind its back.
    static std::unique_ptr<SQLite::Database> rawConnection()
    {
        return std::make_unique<SQLite::Database>(DataFolder::databasePath(DataFolder::kTextDatabase).toStdString(),
                                                  SQLite::OPEN_READWRITE);
    }

    // Counts every row, including those search leaves out, so it shows what is really stored.
    static int rowCount()
    {
        return rawConnection()->execAndGet("SELECT count(*) FROM ocrresults").getInt();
    }

    // A nullopt result and an empty list both give an empty list here, so tests that must tell
    // them apart assert the optional first.
    static QStringList timestamps(const std::optional<QList<SearchResult>>& results)
    {
        QStringList out;
        if (results) {
            for (const SearchResult& r : *results)
                out << r.imagetimestamp;
        }
        return out;
    }

    // Passed to every manager open() makes; locals of a test body, managers included, are
    // destroyed before these fixture members.
    FakeTextRecognizer recognizer;
    FakeTaskQueue queue;
};

TEST_F(SearchManagerTest, RecordOfACopyIsWrittenForTheKeptScreenshot)
{
    LogCapture logs;
    auto sm = open();
    // The copy's "-tempuncompressed" suffix is dropped, so the row is keyed 1705320000 with path
    // 2024/01/15/12/1705320000.jpeg and date 2024/01/15/12, the first four pieces of that path.
    sm->addRecord(shotUrl(1705320000, QStringLiteral("2024/01/15/12"), true), QStringLiteral("Inbox\nSent"));

    const std::optional<SearchResult> row = sm->getDataOnTimestamp(QStringLiteral("1705320000"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->imagetimestamp, "1705320000");
    EXPECT_EQ(row->imagepath, "2024/01/15/12/1705320000.jpeg");
    EXPECT_EQ(row->imagedate, "2024/01/15/12");
    EXPECT_EQ(row->imagetext, kHeader + "Inbox\nSent");
    EXPECT_EQ(sm->processedInSession(), 1);
    // The log names the kept screenshot's URL in fully encoded form, not the copy's.
    EXPECT_TRUE(logs.contains(QStringLiteral("[SearchManager] 0/0 Add record for: ")
                              + shotUrl(1705320000).toString(QUrl::FullyEncoded)));
    EXPECT_TRUE(logs.messages().startsWith(QStringLiteral("[SearchManager] initializing")));
}

TEST_F(SearchManagerTest, HeaderNamesTheSettingsAtWritingTime)
{
    auto sm = open();
    // The settings change after the manager is opened, so the header must be read when each record
    // is written.
    Settings::shared().setValue(SettingsKey::textSearchAccuracy, QStringLiteral("accurate"));
    Settings::shared().setValue(SettingsKey::textSearchLanguageChosen, QStringLiteral("deu"));
    sm->addRecord(shotUrl(100), QString());
    EXPECT_EQ(sm->getDataOnTimestamp(QStringLiteral("100"))->imagetext, "-----\n[accurate][deu]\n-----\n");
}

TEST_F(SearchManagerTest, ShortPathsUseAllTheirPieces)
{
    auto sm = open();
    // A URL outside the screenshots folder: the timestamp still comes from the file name, 7.
    sm->addRecord(QUrl::fromLocalFile(QStringLiteral("/a/7.jpeg")), QStringLiteral("x"));
    const auto row = sm->getDataOnTimestamp(QStringLiteral("7"));
    ASSERT_TRUE(row);
    // With so few pieces, path and date both keep the URL's whole string form, scheme included.
    EXPECT_EQ(row->imagepath, "file:/a/7.jpeg");
    EXPECT_EQ(row->imagedate, "file:/a/7.jpeg") << "the first four of fewer than five pieces are all of them";
}

TEST_F(SearchManagerTest, DuplicateRecordIsRejectedAndTheFirstStays)
{
    auto sm = open();
    sm->addRecord(shotUrl(200), QStringLiteral("first"));
    LogCapture logs;
    // Same timestamp as the first record, given through its copy's name: one error is logged and
    // the session count stays at 1.
    sm->addRecord(shotUrl(200, QStringLiteral("2024/01/15/12"), true), QStringLiteral("second"));
    EXPECT_EQ(sm->processedInSession(), 1);
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] error: ")).size(), 1);
    EXPECT_EQ(sm->getDataOnTimestamp(QStringLiteral("200"))->imagetext, kHeader + "first");
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(SearchManagerTest, EmptyTextGivesTheHeaderAlone)
{
    auto sm = open();
    sm->addRecord(shotUrl(300), QString());
    EXPECT_EQ(sm->getDataOnTimestamp(QStringLiteral("300"))->imagetext, kHeader);
}

TEST_F(SearchManagerTest, SearchFollowsLikeSemantics)
{
    auto sm = open();
    sm->addRecord(shotUrl(1000), QStringLiteral("INBOX\nSent"));
    sm->addRecord(shotUrl(1001), QStringLiteral("Inbox 12"));
    sm->addRecord(shotUrl(1002), QStringLiteral("it's done\n100% sure"));
    sm->addRecord(shotUrl(1003), QStringLiteral("Inbux"));
    sm->addRecord(shotUrl(999), QStringLiteral("Draft"));

    struct Case {
        QString text;
        std::optional<qint64> limit;
        QStringList expected;   // descending name, compared as text
    };
    // Traced through the order rule, "999" comes before "1003" because '9' sorts above '1'. The
    // header is part of every stored text, so "fast", "[auto]" and "-----" match all rows, like
    // the empty term. Quotes and the SQL fragment are matched as plain text. Limit 1 keeps the
    // first row of that order and limit 0 none; a lone NUL matches nothing, unlike the empty term.
    const Case cases[] = {
        {"inbox", {}, {"1001", "1000"}},
        {"INBOX", {}, {"1001", "1000"}},
        {"Inb_x", {}, {"1003", "1001", "1000"}},
        {"In%12", {}, {"1001"}},
        {"100%", {}, {"1002"}},
        {"it's", {}, {"1002"}},
        {"'", {}, {"1002"}},
        {"' OR 1=1 --", {}, {}},
        {"fast", {}, {"999", "1003", "1002", "1001", "1000"}},
        {"[auto]", {}, {"999", "1003", "1002", "1001", "1000"}},
        {"-----", {}, {"999", "1003", "1002", "1001", "1000"}},
        {"", {}, {"999", "1003", "1002", "1001", "1000"}},
        {"inbox", 1, {"1001"}},
        {"inbox", 0, {}},
        {"nothing like this", {}, {}},
        // A NUL pasted into the field is no part of any recognised text.
        {QStringLiteral("in") + QChar(0) + "box", {}, {"1001", "1000"}},
        {QStringLiteral("inbox") + QChar(0), {}, {"1001", "1000"}},
        {QString(QChar(0)), {}, {}},
    };
    for (const Case& c : cases) {
        const auto results = sm->search(c.text, c.limit);
        // Every term, matching or not, must give a list rather than nullopt; the term is printed
        // on failure.
        ASSERT_TRUE(results) << c.text.toStdString();
        EXPECT_EQ(timestamps(results), c.expected) << c.text.toStdString();
    }
}

TEST_F(SearchManagerTest, SearchLogsTermLimitAndCount)
{
    auto sm = open();
    sm->addRecord(shotUrl(1), QStringLiteral("Inbox"));
    LogCapture logs;
    sm->search(QStringLiteral("inbox"));
    sm->search(QStringLiteral("inbox"), 20);
    // Each search logs four lines in this order; a missing limit is logged as nil and a given one
    // as Optional(20).
    EXPECT_EQ(logs.messages(),
              QStringList({"[SearchManager] search", "[SearchManager] term: inbox", "[SearchManager] limit: nil",
                           "[SearchManager] results: 1", "[SearchManager] search", "[SearchManager] term: inbox",
                           "[SearchManager] limit: Optional(20)", "[SearchManager] results: 1"}));
}

TEST_F(SearchManagerTest, LookUpOfAMissingScreenshotLogsNil)
{
    auto sm = open();
    sm->addRecord(shotUrl(5), QStringLiteral("x"));
    LogCapture logs;
    EXPECT_FALSE(sm->getDataOnTimestamp(QStringLiteral("6")));
    // A quoted condition in the timestamp is compared as data and finds nothing; only the first
    // lookup's three lines are checked.
    EXPECT_FALSE(sm->getDataOnTimestamp(QStringLiteral("5' OR '1'='1")));
    EXPECT_EQ(logs.messages().mid(0, 3), QStringList({"[SearchManager] getDataOnTimestamp", "[SearchManager] timestamp: 6",
                                                      "[SearchManager] nil"}));
}

TEST_F(SearchManagerTest, RowsThatDoNotFitAreSkipped)
{
    auto sm = open();
    sm->addRecord(shotUrl(10), QStringLiteral("match"));
    // Two rows the manager would not write, one with a NULL timestamp and one whose text is stored
    // as a blob; rowCount sees all three, but search returns only the manager's own row.
    rawConnection()->exec("INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) "
                          "VALUES (NULL, 'p', 'd', 'match'), ('11', 'q', 'd', x'6d61746368')");
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(timestamps(sm->search(QStringLiteral("match"))), QStringList({"10"}));
}

TEST_F(SearchManagerTest, SecondOpeningLogsTheCreationErrorAndKeepsRows)
{
    open()->addRecord(shotUrl(20), QStringLiteral("kept"));
    LogCapture logs;
    // The table already exists, so creating it logs exactly one error, yet the manager keeps its
    // connection, finds the old row and adds new ones.
    auto again = open();
    const QStringList errors = logs.withPrefix(QStringLiteral("[SearchManager] error: "));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("already exists"))) << errors.first().toStdString();
    EXPECT_TRUE(again->hasConnection());
    EXPECT_EQ(timestamps(again->search(QStringLiteral("kept"))), QStringList({"20"}));
    again->addRecord(shotUrl(21), QStringLiteral("new"));
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(SearchManagerTest, WithoutADataFolderEverythingIsEmpty)
{
    // Removes the folder SetUp made, so the manager opens with no database to reach.
    QDir(rootPath()).removeRecursively();
    LogCapture logs;
    auto sm = open();
    EXPECT_FALSE(sm->hasConnection());
    EXPECT_EQ(logs.withPrefix(QStringLiteral("[SearchManager] error: ")).size(), 1);

    logs.clear();
    // With no connection the record is still counted as processed, though nothing is stored.
    sm->addRecord(shotUrl(31), QStringLiteral("x"));
    EXPECT_EQ(sm->processedInSession(), 1);
    const auto results = sm->search(QStringLiteral("x"));
    // Search still returns an empty list, not nullopt, and logs a count of 0; the lookup logs nil
    // and pruning changes nothing on disk.
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->isEmpty());
    EXPECT_FALSE(sm->getDataOnTimestamp(QStringLiteral("31")));
    sm->deleteRecordsNotIn({});
    EXPECT_TRUE(logs.contains(QStringLiteral("[SearchManager] results: 0")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[SearchManager] nil")));
    EXPECT_FALSE(QFileInfo::exists(rootPath()));
}

TEST_F(SearchManagerTest, PruneKeepsNamedRowsAndRowsWithoutAName)
{
    auto sm = open();
    for (qint64 epoch : {40, 41, 42})
        sm->addRecord(shotUrl(epoch), QStringLiteral("x"));
    rawConnection()->exec("INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) "
                          "VALUES (NULL, 'nameless', 'd', 'x')");

    LogCapture logs;
    // Keeps only rows whose timestamp is listed; the repeated 41 and the quoted name with no row
    // change nothing and log no error.
    sm->deleteRecordsNotIn({QStringLiteral("41"), QStringLiteral("o'brien"), QStringLiteral("41")});
    EXPECT_EQ(timestamps(sm->search(QStringLiteral("x"))), QStringList({"41"}));
    EXPECT_EQ(rowCount(), 2) << "the nameless row stays";

    // An empty list removes every named row, while the row with a NULL timestamp is kept.
    sm->deleteRecordsNotIn({});
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(rawConnection()->execAndGet("SELECT imagepath FROM ocrresults").getString(), "nameless");
    EXPECT_TRUE(logs.withPrefix(QStringLiteral("[SearchManager] error")).isEmpty());

    // Pruning twice on one connection leaves nothing behind that gets in the way.
    sm->addRecord(shotUrl(43), QStringLiteral("x"));
    // Only 43 is named, so the surviving 41 goes and the new row stays.
    sm->deleteRecordsNotIn({QStringLiteral("43")});
    EXPECT_EQ(timestamps(sm->search(QStringLiteral("x"))), QStringList({"43"}));
}

TEST_F(SearchManagerTest, PruneHandlesAHistoryOfAHundredThousandScreenshots)
{
    auto sm = open();
    {
        auto db = rawConnection();
        // All inserts share one transaction instead of a commit per row; the statement is reset
        // after each exec so it can be bound again.
        SQLite::Transaction transaction(*db);
        SQLite::Statement insert(*db, "INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) VALUES (?, ?, 'd', 't')");
        for (int i = 0; i < 100000; ++i) {
            insert.bind(1, std::to_string(1700000000 + i));
            insert.bind(2, std::to_string(i));
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    QStringList names;
    // Names every even row, 50000 of the 100000, then 50000 names with no row, so prune is given
    // 100000 names.
    for (int i = 0; i < 100000; i += 2)
        names << QString::number(1700000000 + i);
    for (int i = 0; i < 50000; ++i)
        names << QString::number(1800000000 + i);   // screenshots without a row

    LogCapture logs;
    sm->deleteRecordsNotIn(names);
    EXPECT_TRUE(logs.withPrefix(QStringLiteral("[SearchManager] error")).isEmpty()) << logs.messages().join('\n').toStdString();
    // Traced: rows i = 0, 2, ..., 99998 stay, 50000 in all, and no odd timestamp survives.
    EXPECT_EQ(rowCount(), 50000);
    EXPECT_EQ(rawConnection()->execAndGet("SELECT count(*) FROM ocrresults WHERE CAST(imagetimestamp AS INTEGER) % 2 = 1").getInt(), 0);
}

TEST(OverlayRectTest, EqualityAndHashCoverAllFourFields)
{
    // from() must give the same value as the four numbers braced in that order; each rectangle in
    // the loop changes exactly one of them, so equality has to look at all four.
    const OverlayRect a = OverlayRect::from(QRectF(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(a, (OverlayRect{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(qHash(a), qHash(OverlayRect{0.1, 0.2, 0.3, 0.4}));
    for (const OverlayRect& other : {OverlayRect{0.5, 0.2, 0.3, 0.4}, OverlayRect{0.1, 0.5, 0.3, 0.4},
                                     OverlayRect{0.1, 0.2, 0.5, 0.4}, OverlayRect{0.1, 0.2, 0.3, 0.5}})
        EXPECT_NE(a, other);
}
}

TEST_F(SearchManagerTest, IndexMadeBeforeTheDataFolderExistedOpensOnceItDoes)
{
    QDir(rootPath()).removeRecursively();
    auto sm = open();
    EXPECT_FALSE(sm->hasConnection());
    EXPECT_EQ(timestamps(sm->search(QStringLiteral("Inbox"))), QStringList());
    EXPECT_FALSE(QFileInfo::exists(rootPath())) << "the index never makes the data folder";

    // The first capture makes the folder; the long-lived index then keeps what it is given.
    ASSERT_TRUE(QDir().mkpath(rootPath()));
    // The first record after the folder exists opens the connection, so a manager made too early
    // still indexes later captures.
    sm->addRecord(shotUrl(1705320000), QStringLiteral("Inbox"));
    EXPECT_TRUE(sm->hasConnection());
    EXPECT_EQ(timestamps(sm->search(QStringLiteral("Inbox"))), QStringList{"1705320000"});
    EXPECT_EQ(rowCount(), 1);
}
