#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/StoreConnection.h"
#include "capture/StoreWriter.h"
#include "capture/UsageManager.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "capture/SearchManager.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What was set aside in place of the test stores' kept file.
QStringList keptFilesSetAside()
{
    return QDir(rootPath()).entryList({QStringLiteral("numbers-waiting.jsonl.damaged-*")}, QDir::AllEntries | QDir::System);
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
        auto writer = std::make_unique<StoreWriter>(DataFolder::kNotesDatabase, [](const QString& path, QString* error, bool* busy) {
            return StoreConnection::open(path, error, StoreConnection::kBusyTimeoutMs, busy);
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

std::unique_ptr<StoreWriter> keepingWriter(StoreWriter::Keeping keeping = keptNumbers())
{
    return std::make_unique<StoreWriter>(
        DataFolder::kNotesDatabase,
        [](const QString& path, QString* error, bool* busy) {
            auto db = StoreConnection::open(path, error, StoreWriter::kAttemptBusyTimeoutMs, busy);
            if (db)
                db->exec("CREATE TABLE IF NOT EXISTS numbers (n INTEGER NOT NULL)");
            return db;
        },
        std::move(keeping));
}

// The store an earlier writer left in the data folder.
void makeNumbersStore()
{
    StoreConnection::open(DataFolder::databasePath(DataFolder::kNotesDatabase))
        ->exec("CREATE TABLE IF NOT EXISTS numbers (n INTEGER NOT NULL)");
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
// of it: the rest goes in, the file as it was stays beside, and nothing hangs on a FIFO. What
// is no file of the user's own in its place (a link, wherever it leads, or another user's
// file) is set aside itself, unread, and what a link leads to is left as it is.
TEST(StoreWriterTest, RowsALockKeepsOutAtTheEndGoInFirstAtTheNextStart)
{
    struct Case {
        const char* name;
        // Leaves the kept file as the case has it; the rows it holds that can be read.
        std::function<std::vector<int>(const QString& keptPath)> leave;
        bool setAside;
    };
    QTemporaryDir place;
    // Rows of a file outside the data folder, in the kept file's form.
    const QString outside = place.filePath(QStringLiteral("outside.jsonl"));
    const QByteArray outsideRows = "{\"n\":7}\n{\"n\":8}\n";
    writeFile(outside, outsideRows);
    const auto linkTo = [](const QString& target) {
        return [target](const QString& keptPath) {
            QFile::remove(keptPath);
            EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(keptPath).constData()), 0);
            return std::vector<int> {};
        };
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
        {"a link to a file outside the data folder", linkTo(outside), true},
        {"a link to a folder", linkTo(place.path()), true},
        {"a dangling link", linkTo(place.filePath(QStringLiteral("nothing here"))), true},
        {"a file of another user",
         [](const QString& keptPath) {
             // Only a file of the user's own is read, whatever its mode says.
             EXPECT_EQ(::chmod(QFile::encodeName(keptPath).constData(), 0644), 0);
             if (::getuid() == 0)
                 EXPECT_EQ(::chown(QFile::encodeName(keptPath).constData(), 4242, 4242), 0);
             return ::getuid() == 0 ? std::vector<int> {} : std::vector<int> {2, 3};
         },
         ::getuid() == 0},
    };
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
        EXPECT_EQ(keptFilesSetAside().size(), c.setAside ? 1 : 0);
        EXPECT_EQ(contentOf(outside), outsideRows) << "what a link led to was changed";
    }
}

// Rows kept at an earlier end wait in the data folder also when it appears only after the
// writer started (a drive mounted after login): they go in before the first row written
// there, and when a lock keeps this end's rows out as well, these are kept after them in the
// one file. A link or a FIFO found in the file's place then is set aside, never written
// through or opened.
TEST(StoreWriterTest, RowsKeptAtAnEarlierEndGoInFirstAlsoInADataFolderThatCameLater)
{
    struct Case {
        const char* name;
        // What is at the kept file's place when the data folder appears.
        std::function<void(const QString& keptPath, const QString& outside)> leave;
        bool lockAtTheEnd;
        std::vector<int> expected;
        int setAside;
    };
    const auto earlierEnd = [](const QString& keptPath, const QString&) { writeFile(keptPath, "{\"n\":10}\n{\"n\":11}\n"); };
    const std::vector<Case> cases = {
        {"rows of an earlier end, a lock at this one", earlierEnd, true, {10, 11, 1, 2}, 0},
        {"rows of an earlier end, no lock", earlierEnd, false, {10, 11, 1, 2}, 0},
        {"a link to a file outside, a lock at this end",
         [](const QString& keptPath, const QString& outside) {
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(keptPath).constData()), 0);
         },
         true, {1, 2}, 1},
        {"a FIFO, a lock at this end",
         [](const QString& keptPath, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(keptPath).constData(), 0600), 0); },
         true, {1, 2}, 1},
    };
    QTemporaryDir place;
    const QString outside = place.filePath(QStringLiteral("outside.jsonl"));
    const QByteArray outsideRows = "{\"n\":7}\n";
    writeFile(outside, outsideRows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QString::fromLatin1(c.name)));
        const QString keptPath = rootPath() + QStringLiteral("/numbers-waiting.jsonl");
        {
            auto writer = keepingWriter();
            // A first write finds no data folder yet (and stores nothing): the writer has started.
            addKeptNumber(*writer, 0);
            ASSERT_TRUE(writer->waitUntilIdle(5000));
            ASSERT_TRUE(QDir().mkpath(rootPath()));
            c.leave(keptPath, outside);
            makeNumbersStore();
            std::unique_ptr<SQLite::Database> other;
            if (c.lockAtTheEnd) {
                other = std::make_unique<SQLite::Database>(DataFolder::databasePath(DataFolder::kNotesDatabase).toStdString(),
                                                           SQLite::OPEN_READWRITE);
                other->exec("BEGIN IMMEDIATE");
            }
            addKeptNumber(*writer, 1);
            addKeptNumber(*writer, 2);
            writer->finishBy(QDeadlineTimer(200));
            ASSERT_TRUE(writer->waitForEnd(StoreWriter::lastAttemptsEnd(QDeadlineTimer(200))));
        }
        auto next = keepingWriter();
        addKeptNumber(*next, 3);
        ASSERT_TRUE(next->waitUntilIdle(5000));
        std::vector<int> expected = c.expected;
        expected.push_back(3);
        EXPECT_EQ(numbersIn(rootPath()), expected);
        EXPECT_FALSE(PrivateFiles::entryExists(keptPath));
        EXPECT_EQ(keptFilesSetAside().size(), c.setAside);
        EXPECT_EQ(contentOf(outside), outsideRows) << "what a link led to was changed";
    }
}

namespace {
// Each usage row stored, as "<timestamp> <identifier>", in the order of its id.
QStringList usageRows()
{
    QStringList rows;
    SQLite::Database db(DataFolder::databasePath(DataFolder::kUsageDatabase).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, R"(SELECT "timestamp", "identifier" FROM "usage" ORDER BY "id")");
    while (query.executeStep())
        rows << QString::fromStdString(query.getColumn(0).getString() + " " + query.getColumn(1).getString());
    return rows;
}

// The first column of each row `select` reads from `store`.
QStringList textsIn(const char* store, const char* select)
{
    QStringList texts;
    SQLite::Database db(DataFolder::databasePath(store).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, select);
    while (query.executeStep())
        texts << QString::fromStdString(query.getColumn(0).getString());
    return texts;
}

QStringList notesStored()
{
    return textsIn(DataFolder::kNotesDatabase, R"(SELECT "note" FROM "notes" ORDER BY "id")");
}

// Another program's write lock on a store of the data folder while it exists.
class OtherProgramsLock {
public:
    explicit OtherProgramsLock(const char* store)
        : m_db(DataFolder::databasePath(store).toStdString(), SQLite::OPEN_READWRITE)
    {
        m_db.exec("BEGIN IMMEDIATE");
    }
    ~OtherProgramsLock() { m_db.exec("ROLLBACK"); }

private:
    SQLite::Database m_db;
};

// Usage rows a lock keeps out at an end, as the captures' writer keeps them; the rows the
// store then holds.
QStringList keepUsageRowsAtAnEnd()
{
    StoreWriter writer(DataFolder::kUsageDatabase, &UsageManager::openForRecords, UsageManager::keptRecords());
    UsageManager::addCaptureRecord(writer, QStringLiteral("org.example.before"), QStringLiteral("1700000000"));
    EXPECT_TRUE(writer.waitUntilIdle(5000));
    OtherProgramsLock lock(DataFolder::kUsageDatabase);
    for (int i = 1; i <= 3; ++i)
        UsageManager::addCaptureRecord(writer, QStringLiteral("org.example.kept"), QString::number(1700000000 + 60 * i));
    writer.finishBy(QDeadlineTimer(200));
    EXPECT_TRUE(writer.waitForEnd(StoreWriter::lastAttemptsEnd(QDeadlineTimer(200))));
    return {QStringLiteral("1700000000 org.example.before"), QStringLiteral("1700000060 org.example.kept"),
            QStringLiteral("1700000120 org.example.kept"), QStringLiteral("1700000180 org.example.kept")};
}

// A note and the delete of another that a lock keeps out at an end, as the window's notes are
// kept; the notes the store then holds.
QStringList keepNotesAtAnEnd()
{
    NotesManager notes;
    notes.addNote(QStringLiteral("written before"), 1700000000);
    notes.addNote(QStringLiteral("removed by the person"), 1700000060);
    const QList<NotesManager::NoteResult> listed = notes.notesInRange({1700000000});
    EXPECT_EQ(listed.size(), 2);
    OtherProgramsLock lock(DataFolder::kNotesDatabase);
    int ended = 0;
    notes.addNoteInBackground(QStringLiteral("typed behind the lock"), 1700000120, [&](bool) { ++ended; });
    notes.deleteNoteInBackground(listed.value(0).id, [&](bool) { ++ended; });
    notes.endWriter(QDeadlineTimer(200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 5000));
    return {QStringLiteral("written before"), QStringLiteral("typed behind the lock")};
}
}

// The rows kept at an earlier end go in once, wherever the start that writes them is killed:
// in its transaction, between the commit and the removal of the file, or after it. A note is
// not stored twice, and the delete of a note kept with it is done once (a second time it could
// take a note that got its id since).
TEST(StoreWriterTest, KeptRowsGoInOnceWhereverTheStartWritingThemIsKilled)
{
    QTemporaryDir place;
    for (const char* store : {"usage", "notes"}) {
        for (const char* step : {"written", "committed", "removed"}) {
            SCOPED_TRACE(std::string(store) + ", killed once " + step);
            const bool usage = QLatin1String(store) == QLatin1String("usage");
            Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QString::fromLatin1(store) + QLatin1Char('-') + QLatin1String(step)));
            ASSERT_TRUE(QDir().mkpath(rootPath()));
            QStringList expected = usage ? keepUsageRowsAtAnEnd() : keepNotesAtAnEnd();
            const QString keptPath = DataFolder::databasePath(usage ? DataFolder::kUsageRowsWaiting : DataFolder::kNotesRowsWaiting);
            ASSERT_TRUE(QFileInfo::exists(keptPath));

            QProcess start;
            start.start(QStringLiteral(QUILLOT_KEPT_ROWS_UNTIL_KILLED), {QString::fromLatin1(store), QString::fromLatin1(step)});
            ASSERT_TRUE(start.waitForFinished(60000));
            ASSERT_EQ(start.exitStatus(), QProcess::CrashExit) << start.readAllStandardError().toStdString();
            ASSERT_EQ(start.exitCode(), SIGKILL);

            // The start after.
            if (usage) {
                StoreWriter writer(DataFolder::kUsageDatabase, &UsageManager::openForRecords, UsageManager::keptRecords());
                UsageManager::addCaptureRecord(writer, QStringLiteral("org.example.after"), QStringLiteral("1700000240"));
                ASSERT_TRUE(writer.waitUntilIdle(5000));
                expected << QStringLiteral("1700000240 org.example.after");
                EXPECT_EQ(usageRows().join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
            } else {
                NotesManager notes;
                bool stored = false;
                notes.addNoteInBackground(QStringLiteral("after the start"), 1700000240, [&](bool written) { stored = written; });
                ASSERT_TRUE(QTest::qWaitFor([&] { return stored; }, 5000));
                expected << QStringLiteral("after the start");
                EXPECT_EQ(notesStored().join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
            }
            EXPECT_FALSE(PrivateFiles::entryExists(keptPath));
        }
    }
}

// Rows that a lock held back until the end began, too many to be written in the time the end
// leaves (on a slow drive), are written as far as that time goes and the rest are kept, in
// their order: the writer ends in time and the next start writes them, each row once.
TEST(StoreWriterTest, RowsTheEndHasNoTimeForAreKeptForTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(rootPath()));
    constexpr int kRows = 3000;
    std::vector<int> all;
    makeNumbersStore();
    {
        auto writer = keepingWriter();
        ASSERT_TRUE(writer->waitUntilIdle(5000));
        auto other = std::make_unique<OtherProgramsLock>(DataFolder::kNotesDatabase);
        for (int n = 1; n <= kRows; ++n) {
            all.push_back(n);
            writer->add(
                [n](StoreConnection& db) {
                    // What one write takes on a slow drive.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    SQLite::Statement insert(db, "INSERT INTO numbers (n) VALUES (?)");
                    insert.bind(1, n);
                    insert.exec();
                },
                {}, {}, QJsonObject {{QStringLiteral("n"), n}});
        }
        const QDeadlineTimer deadline(100);
        writer->finishBy(deadline);
        other.reset();
        EXPECT_TRUE(writer->waitForEnd(StoreWriter::lastAttemptsEnd(deadline))) << "the writer was still writing";
    }
    EXPECT_LT(numbersIn(rootPath()).size(), size_t(kRows));
    auto next = keepingWriter();
    ASSERT_TRUE(next->waitUntilIdle(10000));
    EXPECT_EQ(numbersIn(rootPath()), all);
}

// Kept rows that a failure other than a lock keeps out at a start (a full disk) stay in their
// file, which can be read, for the next start: nothing is set aside as if it were damaged.
TEST(StoreWriterTest, KeptRowsAFullDiskKeepsOutStayForTheNextStart)
{
    ASSERT_TRUE(QDir().mkpath(rootPath()));
    const QString keptPath = rootPath() + QStringLiteral("/numbers-waiting.jsonl");
    writeFile(keptPath, "{\"n\":5}\n{\"n\":6}\n");
    auto diskFull = std::make_shared<std::atomic<bool>>(true);
    StoreWriter::Keeping keeping = keptNumbers();
    keeping.writeRow = [diskFull, writeRow = keeping.writeRow](StoreConnection& db, const QJsonObject& row) {
        if (*diskFull)
            throw SQLite::Exception("database or disk is full", SQLITE_FULL);
        writeRow(db, row);
    };
    keepingWriter(keeping)->waitUntilIdle(5000);
    EXPECT_TRUE(QFileInfo::exists(keptPath));
    EXPECT_TRUE(keptFilesSetAside().isEmpty()) << "a file that can be read was set aside";

    *diskFull = false;
    keepingWriter(keeping)->waitUntilIdle(5000);
    EXPECT_EQ(numbersIn(rootPath()), (std::vector<int> {5, 6}));
    EXPECT_FALSE(QFileInfo::exists(keptPath));
}

// Rows kept at an earlier end that a lock still holds back when the data folder moves go,
// with the rows handed in meanwhile, into the store of the folder in use after the move, from
// the file the move took along; the copy there is removed once they are in.
TEST(StoreWriterTest, RowsKeptAtAnEarlierEndThatWaitThroughAMoveGoIntoTheMovedStore)
{
    QTemporaryDir place;
    Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QStringLiteral("old")));
    const QString old = rootPath();
    ASSERT_TRUE(QDir().mkpath(old));
    makeNumbersStore();
    const QString kept = QStringLiteral("/numbers-waiting.jsonl");
    writeFile(old + kept, "{\"n\":10}\n{\"n\":11}\n");
    auto writer = keepingWriter();
    {
        OtherProgramsLock lock(DataFolder::kNotesDatabase);
        addKeptNumber(*writer, 1);
        const std::atomic<bool> stop {false};
        EXPECT_FALSE(writer->holdForMove(std::chrono::steady_clock::now() + std::chrono::milliseconds(300), stop));
    }
    // The move: everything copied, the setting saved, the originals removed.
    Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QStringLiteral("new")));
    ASSERT_TRUE(QDir().mkpath(rootPath()));
    for (const QString& name : QDir(old).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(old + QLatin1Char('/') + name, rootPath() + QLatin1Char('/') + name));
        ASSERT_TRUE(QFile::remove(old + QLatin1Char('/') + name));
    }
    writer->release();
    ASSERT_TRUE(writer->waitUntilIdle(5000));
    EXPECT_EQ(numbersIn(rootPath()), (std::vector<int> {10, 11, 1}));
    EXPECT_FALSE(PrivateFiles::entryExists(rootPath() + kept));
}

namespace {
// Ways another program holds a store so that it cannot even be opened (its schema not read).
enum class OpeningLock {
    exclusiveLockingMode,       // its first write keeps the file for as long as it is connected
    rollbackJournalExclusive,   // the store switched to the old journal, in an exclusive transaction
};

class OtherProgramsOpeningLock {
public:
    OtherProgramsOpeningLock(const char* store, OpeningLock kind)
        : m_db(DataFolder::databasePath(store).toStdString(), SQLite::OPEN_READWRITE)
    {
        if (kind == OpeningLock::exclusiveLockingMode) {
            m_db.exec("PRAGMA locking_mode=EXCLUSIVE");
            m_db.exec("BEGIN IMMEDIATE");
            m_db.exec("COMMIT");
        } else {
            m_db.exec("PRAGMA journal_mode=DELETE");
            m_db.exec("BEGIN EXCLUSIVE");
        }
    }

private:
    SQLite::Database m_db;
};

QStringList textsStored()
{
    return textsIn(DataFolder::kTextDatabase, R"(SELECT "imagetext" FROM "ocrresults" ORDER BY "id")");
}

void addKeptNote(StoreWriter& writer, const QJsonObject& row)
{
    writer.add([row](StoreConnection& db) { NotesManager::keptNotes().writeRow(db, row); }, {}, {}, row);
}

QJsonObject noteRow(int n)
{
    return {{QStringLiteral("timestamp"), 1700000000 + n}, {QStringLiteral("note"), QStringLiteral("note %1").arg(n)}};
}

void addTextRow(StoreWriter& writer, int n)
{
    writer.add([n](StoreConnection& db) {
        SQLite::Statement insert(db, SearchManager::kInsertSql);
        insert.bind(1, std::to_string(1700000000 + n));
        insert.bind(2, "2023-11-14/" + std::to_string(n) + ".jpeg");
        insert.bind(3, "2023-11-14 22");
        insert.bind(4, "text " + std::to_string(n));
        insert.exec();
    });
}
}

// A store another program holds so that it cannot be opened at all loses no row: the write
// waits, in its place in line, as behind a lock met while writing, and goes in once the lock
// goes; at a quit while the lock holds, the rows the writer keeps are in the rows-waiting file
// and go in at the next start.
TEST(StoreWriterTest, ARowWaitsWhileAnotherProgramKeepsTheStoreFromOpening)
{
    struct Kind {
        const char* name;
        const char* store;
        StoreWriter::Open open;
        StoreWriter::Keeping keeping;   // none: the text index keeps no rows (its copies stay)
        std::function<void(StoreWriter&)> before;       // written before the lock
        std::function<void(StoreWriter&)> behindLock;
        std::function<QStringList()> stored;
        QStringList storedBefore;
        QStringList storedAfter;
    };
    const auto usageRow = [](int n) {
        return [n](StoreWriter& writer) {
            UsageManager::addCaptureRecord(writer, QStringLiteral("org.example.app"), QString::number(1700000000 + n));
        };
    };
    const std::vector<Kind> kinds = {
        {"a usage row", DataFolder::kUsageDatabase, &UsageManager::openForRecords, UsageManager::keptRecords(), usageRow(0),
         usageRow(1), usageRows, {QStringLiteral("1700000000 org.example.app")},
         {QStringLiteral("1700000000 org.example.app"), QStringLiteral("1700000001 org.example.app")}},
        {"a note", DataFolder::kNotesDatabase, &NotesManager::openForWriter, NotesManager::keptNotes(),
         [](StoreWriter& writer) { addKeptNote(writer, noteRow(0)); }, [](StoreWriter& writer) { addKeptNote(writer, noteRow(1)); },
         notesStored, {QStringLiteral("note 0")}, {QStringLiteral("note 0"), QStringLiteral("note 1")}},
        {"a note's deletion", DataFolder::kNotesDatabase, &NotesManager::openForWriter, NotesManager::keptNotes(),
         [](StoreWriter& writer) {
             addKeptNote(writer, noteRow(0));
             addKeptNote(writer, noteRow(1));
         },
         // The first note of a new store has the id 1.
         [](StoreWriter& writer) { addKeptNote(writer, {{QStringLiteral("deletedId"), 1}}); }, notesStored,
         {QStringLiteral("note 0"), QStringLiteral("note 1")}, {QStringLiteral("note 1")}},
        {"a text row", DataFolder::kTextDatabase, &SearchManager::openForRecords, {},
         [](StoreWriter& writer) { addTextRow(writer, 0); }, [](StoreWriter& writer) { addTextRow(writer, 1); }, textsStored,
         {QStringLiteral("text 0")}, {QStringLiteral("text 0"), QStringLiteral("text 1")}},
    };
    const std::vector<std::pair<const char*, OpeningLock>> locks = {
        {"exclusive locking mode", OpeningLock::exclusiveLockingMode},
        {"rollback journal, exclusive", OpeningLock::rollbackJournalExclusive},
    };
    const auto joined = [](const QStringList& rows) { return rows.join(QStringLiteral(" | ")).toStdString(); };
    QTemporaryDir place;
    for (const Kind& kind : kinds) {
        for (const auto& [lockName, lockKind] : locks) {
            for (const bool quitWhileLocked : {false, true}) {
                // The text index keeps no rows at a quit: its writer changes nothing there.
                if (quitWhileLocked && !kind.keeping.fileName)
                    continue;
                const std::string name = std::string(kind.name) + ", " + lockName + (quitWhileLocked ? ", quit" : ", lets go");
                SCOPED_TRACE(name);
                Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QString::fromStdString(name)));
                ASSERT_TRUE(QDir().mkpath(rootPath()));
                {
                    StoreWriter first(kind.store, kind.open, kind.keeping);
                    kind.before(first);
                    ASSERT_TRUE(first.waitUntilIdle(5000));
                }
                ASSERT_EQ(joined(kind.stored()), joined(kind.storedBefore));

                auto lock = std::make_unique<OtherProgramsOpeningLock>(kind.store, lockKind);
                LogCapture logs;
                auto writer = std::make_unique<StoreWriter>(kind.store, kind.open, kind.keeping);
                kind.behindLock(*writer);
                // Either it has met the lock and waits, or it has given the row up.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return !logs.withPrefix(QStringLiteral("[StoreWriter] ") + DataFolder::databasePath(kind.store)
                                                + QStringLiteral(" is locked by another program"))
                                    .isEmpty()
                            || writer->waitUntilIdle(0);
                    },
                    5000));
                if (quitWhileLocked) {
                    writer->finishBy(QDeadlineTimer(200));
                    ASSERT_TRUE(writer->waitForEnd(StoreWriter::lastAttemptsEnd(QDeadlineTimer(200))));
                    writer.reset();
                    EXPECT_TRUE(QFileInfo::exists(DataFolder::databasePath(kind.keeping.fileName))) << "the row was not kept";
                    lock.reset();
                    EXPECT_EQ(joined(kind.stored()), joined(kind.storedBefore));
                    writer = std::make_unique<StoreWriter>(kind.store, kind.open, kind.keeping);
                } else {
                    lock.reset();
                }
                ASSERT_TRUE(writer->waitUntilIdle(5000));
                EXPECT_EQ(joined(kind.stored()), joined(kind.storedAfter));
                if (kind.keeping.fileName)
                    EXPECT_FALSE(PrivateFiles::entryExists(DataFolder::databasePath(kind.keeping.fileName)));
            }
        }
    }
}

namespace {
// Holds a store as another program does, from a thread of its own, until told to let go, or
// on its own after kLetsGoOnItsOwnMs: an opening that waits for the lock then gets the store,
// and shows that it waited.
class LockHeldFromAnotherThread {
public:
    static constexpr int kLetsGoOnItsOwnMs = 5000;

    LockHeldFromAnotherThread(const char* store, OpeningLock kind)
        : m_thread([this, store, kind] {
            auto lock = std::make_unique<OtherProgramsOpeningLock>(store, kind);
            std::unique_lock guard(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait_for(guard, std::chrono::milliseconds(kLetsGoOnItsOwnMs), [this] { return m_letGo; });
            lock.reset();
            m_wentOnItsOwn = !m_letGo;
        })
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [this] { return m_held; });
    }
    ~LockHeldFromAnotherThread() { letGo(); }

    // True when the lock was still held: nobody had to wait for it to go.
    bool letGo()
    {
        {
            std::lock_guard guard(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_wentOnItsOwn;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
    bool m_wentOnItsOwn = false;
    std::thread m_thread;
};
}

// The application's start makes each store's object on the thread that draws the window: a
// store another program holds is not waited for there. It opens at its first use once the
// lock has gone, where what was stored before is found and what is added goes in.
TEST(StoreWriterTest, AStoreAnotherProgramHoldsAtTheStartIsNotWaitedFor)
{
    FakeTextRecognizer recognizer;
    FakeTaskQueue queue;
    struct Kind {
        const char* name;
        const char* store;
        std::function<void(StoreWriter&)> before;
        StoreWriter::Open open;
        // Makes the store's object as the start does; what it returns adds a row through that
        // object and gives back what the object then reads.
        std::function<std::function<QStringList()>()> start;
        QStringList found;
    };
    const std::vector<Kind> kinds = {
        {"notes", DataFolder::kNotesDatabase, [](StoreWriter& writer) { addKeptNote(writer, noteRow(0)); },
         &NotesManager::openForWriter,
         [] {
             auto notes = std::make_shared<NotesManager>();
             return [notes] {
                 notes->addNote(QStringLiteral("note 1"), 1700000001);
                 QStringList texts;
                 for (const NotesManager::NoteResult& note : notes->notesInRange({1700000000, 1700000001}))
                     texts << note.note;
                 return texts;
             };
         },
         {QStringLiteral("note 1"), QStringLiteral("note 0")}},
        {"usage", DataFolder::kUsageDatabase,
         [](StoreWriter& writer) {
             UsageManager::addCaptureRecord(writer, QStringLiteral("org.example.before"), QStringLiteral("1700000000"));
         },
         &UsageManager::openForRecords,
         [] {
             auto usage = std::make_shared<UsageManager>();
             return [usage] {
                 usage->addRecord(QStringLiteral("org.example.after"), QStringLiteral("1700000001"));
                 QStringList identifiers;
                 for (const UsageManager::UsageResult& row : usage->searchTimestamps({1700000000, 1700000001}).value_or(QList<UsageManager::UsageResult>()))
                     identifiers << row.identifier;
                 return identifiers;
             };
         },
         {QStringLiteral("org.example.after"), QStringLiteral("org.example.before")}},
        {"text", DataFolder::kTextDatabase, [](StoreWriter& writer) { addTextRow(writer, 0); }, &SearchManager::openForRecords,
         [&recognizer, &queue] {
             auto search = std::make_shared<SearchManager>(recognizer, queue);
             return [search] {
                 QStringList paths;
                 for (const SearchResult& result : search->search(QStringLiteral("text 0"), std::nullopt).value_or(QList<SearchResult>()))
                     paths << result.imagepath;
                 return paths;
             };
         },
         {QStringLiteral("2023-11-14/0.jpeg")}},
    };
    const std::vector<std::pair<const char*, OpeningLock>> locks = {
        {"exclusive locking mode", OpeningLock::exclusiveLockingMode},
        {"rollback journal, exclusive", OpeningLock::rollbackJournalExclusive},
    };
    QTemporaryDir place;
    for (const Kind& kind : kinds) {
        for (const auto& [lockName, lockKind] : locks) {
            const std::string name = std::string(kind.name) + ", " + lockName;
            SCOPED_TRACE(name);
            Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QString::fromStdString(name)));
            ASSERT_TRUE(QDir().mkpath(rootPath()));
            {
                StoreWriter earlier(kind.store, kind.open, {});
                kind.before(earlier);
                ASSERT_TRUE(earlier.waitUntilIdle(5000));
            }
            auto lock = std::make_unique<LockHeldFromAnotherThread>(kind.store, lockKind);
            std::function<QStringList()> addAndRead = kind.start();
            EXPECT_TRUE(lock->letGo()) << "the start waited for the other program's lock";
            lock.reset();
            EXPECT_EQ(addAndRead().join(QStringLiteral(" | ")).toStdString(), kind.found.join(QStringLiteral(" | ")).toStdString());
        }
    }
}
