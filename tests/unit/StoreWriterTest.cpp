#include "capture/DataFolder.h"
#include "capture/StoreConnection.h"
#include "capture/StoreWriter.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

void writeNumber(StoreWriter& writer, int number)
{
    writer.add([number](StoreConnection& db) {
        db.exec("CREATE TABLE IF NOT EXISTS numbers (n INTEGER NOT NULL)");
        SQLite::Statement insert(db, "INSERT INTO numbers (n) VALUES (?)");
        insert.bind(1, number);
        insert.exec();
    });
}

std::vector<int> numbersIn(const QString& dataFolder)
{
    std::vector<int> numbers;
    SQLite::Database db((dataFolder + QLatin1Char('/') + QLatin1String(DataFolder::kNotesDatabase)).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(db, "SELECT n FROM numbers ORDER BY rowid");
    while (rows.executeStep())
        numbers.push_back(rows.getColumn(0).getInt());
    return numbers;
}

}

// While the data folder moves, a writer lets go of its file once its deadline has passed (or at
// once when told to stop): what it could not write by then, and what is handed in meanwhile,
// waits and goes into the store wherever the data folder is once the writer is released, or
// at its end when the process ends during the move.
TEST(StoreWriterTest, AHeldWriterKeepsItsWritesForTheFolderInUseAfterTheMove)
{
    struct Case {
        const char* name;
        bool released;   // else the writer ends while still held
        std::chrono::milliseconds drain;
        bool stop;
    };
    QTemporaryDir place;
    const std::vector<Case> cases = {
        {"released after the move", true, std::chrono::milliseconds(300), false},
        {"ended during the move, stopped while draining", false, std::chrono::milliseconds(30000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString old = place.filePath(QString::fromLatin1(c.name) + QStringLiteral("/old"));
        const QString moved = place.filePath(QString::fromLatin1(c.name) + QStringLiteral("/new"));
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), old);
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        auto writer = std::make_unique<StoreWriter>(DataFolder::kNotesDatabase, [](const QString& path, QString* error) {
            return StoreConnection::open(path, error);
        });
        writeNumber(*writer, 1);
        ASSERT_TRUE(writer->waitUntilIdle(5000));
        {
            SQLite::Database other(DataFolder::databasePath(DataFolder::kNotesDatabase).toStdString(), SQLite::OPEN_READWRITE);
            other.exec("BEGIN IMMEDIATE");
            writeNumber(*writer, 2);
            const std::atomic<bool> stop {c.stop};
            QElapsedTimer held;
            held.start();
            EXPECT_FALSE(writer->holdForMove(std::chrono::steady_clock::now() + c.drain, stop)) << "a write is left waiting";
            EXPECT_LT(held.elapsed(), 10000) << "the stop did not cut the drain short";
            other.exec("ROLLBACK");
        }
        writeNumber(*writer, 3);
        EXPECT_FALSE(writer->waitUntilIdle(300)) << "a held writer wrote";

        // The store is copied to the new place and the setting names it.
        ASSERT_TRUE(QDir().mkpath(moved + QStringLiteral("/QuillotData")));
        ASSERT_TRUE(QFile::copy(DataFolder::databasePath(DataFolder::kNotesDatabase),
                                moved + QStringLiteral("/QuillotData/") + QLatin1String(DataFolder::kNotesDatabase)));
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), moved);
        if (c.released) {
            writer->release();
            ASSERT_TRUE(writer->waitUntilIdle(5000));
        }
        writer.reset();
        EXPECT_EQ(numbersIn(rootPath()), (std::vector<int> {1, 2, 3}));
        EXPECT_EQ(numbersIn(old + QStringLiteral("/QuillotData")), (std::vector<int> {1}));
    }
}

namespace {
StoreWriter::Keeping keptNumbers()
{
    return {"numbers-waiting.jsonl", [](StoreConnection& db, const QJsonObject& row) {
                SQLite::Statement insert(db, "INSERT INTO numbers (n) VALUES (?)");
                insert.bind(1, row.value(QStringLiteral("n")).toInt());
                insert.exec();
            }};
}

std::unique_ptr<StoreWriter> keepingWriter()
{
    return std::make_unique<StoreWriter>(
        DataFolder::kNotesDatabase,
        [](const QString& path, QString* error) {
            auto db = StoreConnection::open(path, error, StoreWriter::kAttemptBusyTimeoutMs);
            if (db)
                db->exec("CREATE TABLE IF NOT EXISTS numbers (n INTEGER NOT NULL)");
            return db;
        },
        keptNumbers());
}

void addKeptNumber(StoreWriter& writer, int number)
{
    writer.add(
        [number](StoreConnection& db) {
            SQLite::Statement insert(db, "INSERT INTO numbers (n) VALUES (?)");
            insert.bind(1, number);
            insert.exec();
        },
        {}, {}, QJsonObject {{QStringLiteral("n"), number}});
}
}

// Rows another program's lock still keeps out when a writer ends (each tried once more past
// its deadline) are kept in an owner-only file, and the next writer of the store writes them
// before anything handed to it. A kept file damaged in between costs only what cannot be read
// of it: the rest goes in, the file as it was stays beside, and nothing hangs on a FIFO.
TEST(StoreWriterTest, RowsALockKeepsOutAtTheEndGoInFirstAtTheNextStart)
{
    struct Case {
        const char* name;
        // Leaves the kept file as the case has it; the rows it holds that can be read.
        std::function<std::vector<int>(const QString& keptPath)> leave;
        bool setAside;
    };
    const std::vector<Case> cases = {
        {"kept whole", [](const QString&) { return std::vector<int> {2, 3}; }, false},
        {"its last line cut short",
         [](const QString& keptPath) {
             QFile file(keptPath);
             file.open(QIODevice::ReadOnly);
             const QByteArray whole = file.readAll();
             file.close();
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write(whole.left(whole.size() - 4));
             return std::vector<int> {2};
         },
         true},
        {"a FIFO in its place",
         [](const QString& keptPath) {
             QFile::remove(keptPath);
             ::mkfifo(QFile::encodeName(keptPath).constData(), 0600);
             return std::vector<int> {};
         },
         true},
    };
    QTemporaryDir place;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        const QString keptPath = rootPath() + QStringLiteral("/numbers-waiting.jsonl");
        {
            auto writer = keepingWriter();
            addKeptNumber(*writer, 1);
            ASSERT_TRUE(writer->waitUntilIdle(5000));
            SQLite::Database other(DataFolder::databasePath(DataFolder::kNotesDatabase).toStdString(), SQLite::OPEN_READWRITE);
            other.exec("BEGIN IMMEDIATE");
            addKeptNumber(*writer, 2);
            addKeptNumber(*writer, 3);
            writer->finishBy(QDeadlineTimer(200));
            ASSERT_TRUE(writer->waitForEnd(StoreWriter::lastAttemptsEnd(QDeadlineTimer(200))));
            other.exec("ROLLBACK");
        }
        EXPECT_EQ(numbersIn(rootPath()), std::vector<int> {1});
        ASSERT_TRUE(QFileInfo::exists(keptPath));
        EXPECT_EQ(QFileInfo(keptPath).permissions(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        std::vector<int> expected {1};
        for (const int kept : c.leave(keptPath))
            expected.push_back(kept);
        expected.push_back(4);

        auto next = keepingWriter();
        addKeptNumber(*next, 4);
        ASSERT_TRUE(next->waitUntilIdle(5000));
        EXPECT_EQ(numbersIn(rootPath()), expected);
        EXPECT_FALSE(QFileInfo::exists(keptPath) || QFileInfo(keptPath).isSymLink());
        const QStringList aside = QDir(rootPath()).entryList({QStringLiteral("numbers-waiting.jsonl.damaged-*")}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), c.setAside ? 1 : 0);
    }
}
