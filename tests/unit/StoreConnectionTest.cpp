/*
 * Tests how StoreConnection opens the SQLite files of the usage, notes and text stores in a
 * scratch data folder that SetUp and TearDown wipe. Damaged files, built from a real database,
 * from noise, or as a folder, must be renamed aside whole, with any log beside them, and replaced
 * by a sound store, with one log line; only corruption result codes count as damage. Other cases
 * cover the write-ahead log and its fallback on a file system without shared memory, readers that
 * must not hold up inserts, checkpoints that empty the log, stores closed for a folder move, and
 * long-lived stores whose file was replaced.
 */
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace {

// Prefix of the lines StoreConnection logs, both the damage report and the old-journal notice;
// tests count lines by it.
const QString kDamageLine = QStringLiteral("[StoreConnection] ");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, which then fails any size or content
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray noise(int size)
{
    // Fixed seed: each call with the same size returns the same bytes, so a damage can write noise
    // and rebuild the expected copy later by calling noise again.
    QRandomGenerator random(42);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// A real file with the three stores' tables full of rows, in the old journal, as a crash or a
// bad copy could leave it.
QByteArray wholeDatabase()
{
    // Built in the data folder and removed once read, so only the bytes remain.
    const QString path = QDir(rootPath()).filePath(QStringLiteral("model.sqlite"));
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(R"(CREATE TABLE "usage" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" TEXT NOT NULL, "identifier" TEXT NOT NULL, "name" TEXT NOT NULL))");
        db.exec(R"(CREATE TABLE "notes" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" INTEGER NOT NULL, "note" TEXT NOT NULL))");
        db.exec(R"(CREATE TABLE "ocrresults" ("id" INTEGER PRIMARY KEY NOT NULL, "imagetimestamp" TEXT UNIQUE, "imagepath" TEXT NOT NULL UNIQUE, "imagedate" TEXT NOT NULL, "imagetext" TEXT NOT NULL))");
        // One transaction for all 1500 inserts keeps this fast; 500 rows of 200 bytes per table
        // spread the data over many pages, so halving or scrambling after the first page hits
        // rows.
        SQLite::Transaction transaction(db);
        for (int i = 0; i < 500; ++i) {
            const std::string text(200, char('a' + i % 26));
            const std::string epoch = std::to_string(1600000000 + i);
            db.exec("INSERT INTO usage (timestamp, identifier, name) VALUES ('" + epoch + "', '" + text + "', 'name')");
            db.exec("INSERT INTO notes (timestamp, note) VALUES (" + epoch + ", '" + text + "')");
            db.exec("INSERT INTO ocrresults (imagetimestamp, imagepath, imagedate, imagetext) VALUES ('" + epoch + "', '" + epoch
                    + ".jpeg', 'd', '" + text + "')");
        }
        transaction.commit();
    }
    const QByteArray bytes = readAll(path);
    QFile::remove(path);
    return bytes;
}

struct Damage {
    const char* name;
    // Puts the damage at the path; the bytes that must survive in the set-aside copy.
    std::function<QByteArray(const QString& path)> make;
};

const std::vector<Damage>& damages()
{
    // Each entry puts one kind of damage at a store's path and returns the bytes its set-aside
    // copy must still hold.
    static const std::vector<Damage> list{
        {"random bytes with a log beside",
         [](const QString& path) {
             writeAll(path, noise(8192));
             writeAll(path + "-wal", noise(100));
             // Same seed, so this equals the 8192 bytes just written.
             return noise(8192);
         }},
        {"cut off halfway",
         [](const QString& path) {
             const QByteArray whole = wholeDatabase();
             writeAll(path, whole.left(whole.size() / 2));
             return whole.left(whole.size() / 2);
         }},
        // The first page (the schema) reads well; the damage shows only at the first write.
        {"pages after the first scrambled",
         [](const QString& path) {
             QByteArray whole = wholeDatabase();
             // The SQLite header keeps the page size as a big-endian 16-bit number at offset 16;
             // everything from the second page on is replaced by noise of the same length, so the
             // file size stays the same.
             const int pageSize = (uchar(whole[16]) << 8) | uchar(whole[17]);
             whole.replace(pageSize, whole.size() - pageSize, noise(int(whole.size()) - pageSize));
             writeAll(path, whole);
             return whole;
         }},
        {"a folder",
         [](const QString& path) {
             // A directory at the database path; its file must move aside along with it.
             EXPECT_TRUE(QDir().mkpath(path));
             writeAll(path + "/inside.txt", "kept");
             return QByteArray("kept");
         }},
    };
    return list;
}

struct Store {
    const char* fileName;
    // Adds one record through a new store; true when it can be read back.
    std::function<bool(LogCapture& logs)> addAndReadBack;
};

const std::vector<Store>& stores()
{
    // The usage and notes entries check the manager's own log line as well as a read back; id 1 in
    // the expected line shows the record went into a new, empty table. The text entry checks its
    // session count of 1 instead.
    static const std::vector<Store> list{
        {DataFolder::kUsageDatabase,
         [](LogCapture& logs) {
             UsageManager usage;
             usage.addRecord("org.gnome.Nautilus", "1700000000");
             return logs.contains("[UsageManager] Added \"identifier\" id: Optional(1)") && usage.searchTimestamp("1700000000").size() == 1;
         }},
        {DataFolder::kNotesDatabase,
         [](LogCapture& logs) {
             NotesManager notes;
             notes.addNote("kept", 1700000000);
             return logs.contains("[NotesManager] Added kept id: Optional(1)") && notes.notesInRange({1700000000}).size() == 1;
         }},
        {DataFolder::kTextDatabase,
         [](LogCapture&) {
             FakeTextRecognizer recognizer;
             FakeTaskQueue queue;
             SearchManager text(recognizer, queue);
             text.addRecord(QUrl::fromLocalFile(DataFolder::screenshotsPath() + "/2024/01/15/12/1700000000.jpeg"), "Inbox");
             return text.processedInSession() == 1 && text.getDataOnTimestamp("1700000000").has_value();
         }},
    };
    return list;
}

// The set-aside copies of a store, without their side files.
QStringList setAside(const QString& fileName)
{
    QStringList names;
    // The pattern also matches side files of a copy, such as its -wal, which are dropped so only
    // copies count; AllEntries keeps a folder that was set aside, and System lets special entries
    // show as well.
    for (const QString& name : QDir(rootPath()).entryList({fileName + ".damaged-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (!name.endsWith("-wal") && !name.endsWith("-shm") && !name.endsWith("-journal"))
            names << name;
    }
    return names;
}

// A file system that cannot share the log's index between connections, as over a network:
// the default files without their shared-memory methods, made the default while it exists.
class NoSharedMemoryFileSystem {
public:
    NoSharedMemoryFileSystem()
    {
        // The current default VFS is copied whole, so every method except xOpen behaves as before;
        // registering the copy with makeDflt 1 routes every later open that names no VFS through
        // it.
        s_base = sqlite3_vfs_find(nullptr);
        m_vfs = *s_base;
        m_vfs.zName = "quillot-test-no-shm";
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Registered and unregistered with the object, so the narrowing lasts only as long as the
    // test's local instance.
    ~NoSharedMemoryFileSystem() { sqlite3_vfs_unregister(&m_vfs); }

private:
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        // Opens through the real VFS, then swaps the file's method table for a copy with iVersion
        // 1; SQLite calls shared-memory methods only on tables of version 2 or above, so these
        // files cannot use the write-ahead log.
        const int rc = s_base->xOpen(s_base, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods) {
            // One reduced copy per original table, kept for the process's life; std::map nodes do
            // not move, so pointers handed to earlier files stay valid after later inserts.
            static std::map<const sqlite3_io_methods*, sqlite3_io_methods> reduced;
            auto [it, added] = reduced.try_emplace(file->pMethods, *file->pMethods);
            if (added)
                it->second.iVersion = 1;
            file->pMethods = &it->second;
        }
        return rc;
    }

    // Static because open is a plain function pointer with no way to reach the object; the
    // constructor sets it.
    static inline sqlite3_vfs* s_base = nullptr;
    sqlite3_vfs m_vfs{};
};

}

class StoreConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wiping first also clears what a run left behind if it stopped before TearDown; the
        // damage test calls SetUp itself between cases for the same reason.
        QDir(rootPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(rootPath()));
    }
    void TearDown() override { QDir(rootPath()).removeRecursively(); }
};

TEST_F(StoreConnectionTest, ADamagedFileIsSetAsideWholeAndTheStoreStartsAfresh)
{
    for (const Store& store : stores()) {
        for (const Damage& damage : damages()) {
            SCOPED_TRACE(std::string(store.fileName) + ", " + damage.name);
            SetUp();
            const QString path = DataFolder::databasePath(store.fileName);
            // The damage is in place before any manager opens the path, so the store meets it on
            // its first open or write.
            const QByteArray kept = damage.make(path);
            // Only the random-bytes damage leaves a -wal; it is noted now because the store will
            // move it.
            const bool hadLog = QFileInfo::exists(path + "-wal");
            ASSERT_TRUE(setAside(store.fileName).isEmpty());

            LogCapture logs;
            EXPECT_TRUE(store.addAndReadBack(logs)) << logs.messages().join('\n').toStdString();

            const QStringList aside = setAside(store.fileName);
            // Exactly one copy per store and damage, named as the store file plus .damaged- and
            // ten digits.
            ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
            const QString moved = QDir(rootPath()).filePath(aside.first());
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QString(store.fileName) + "\\.damaged-\\d{10}"))
                            .match(aside.first())
                            .hasMatch())
                << aside.first().toStdString();
            // Never deleted nor changed, bar the header of a file that was switched to the
            // write-ahead log before its damage showed.
            const QByteArray content = QFileInfo(moved).isDir() ? readAll(moved + "/inside.txt") : readAll(moved);
            // Bytes 16 to 99 of the 100-byte header are not compared; they include the write and
            // read version bytes at 18 and 19, which switching to the write-ahead log rewrites.
            // For a folder, the content is the "kept" text inside it.
            EXPECT_EQ(content.size(), kept.size());
            EXPECT_TRUE(content.mid(100) == kept.mid(100) && content.left(16) == kept.left(16));
            if (hadLog)
                EXPECT_EQ(readAll(moved + "-wal"), noise(100)) << "the log goes with its file";
            const QStringList lines = logs.withPrefix(kDamageLine);
            ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
            // One line: the original path, a reason in parentheses, then the copy's path.
            EXPECT_TRUE(lines[0].startsWith(kDamageLine + path + " is not a database (")) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].endsWith("moved it aside to " + moved + " and started a new one")) << lines[0].toStdString();

            // The fresh file is a sound store that keeps the record.
            SQLite::Database fresh(path.toStdString(), SQLite::OPEN_READONLY);
            // Opened read-only once the store's manager is gone, the new file must pass SQLite's
            // full integrity check.
            EXPECT_EQ(fresh.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }
    }
}

TEST_F(StoreConnectionTest, OnlyCorruptionCountsAsDamage)
{
    struct Case {
        int code;
        bool damage;
    };
    // Only the three corruption codes, including the extended SQLITE_CORRUPT_INDEX, are damage;
    // busy, lock, open, full, I/O, read-only, constraint and generic errors are not.
    const std::vector<Case> cases{
        {SQLITE_NOTADB, true},     {SQLITE_CORRUPT, true},    {SQLITE_CORRUPT_INDEX, true}, {SQLITE_BUSY, false},
        {SQLITE_LOCKED, false},    {SQLITE_BUSY_SNAPSHOT, false}, {SQLITE_CANTOPEN, false},  {SQLITE_FULL, false},
        {SQLITE_IOERR, false},     {SQLITE_READONLY, false},  {SQLITE_CONSTRAINT, false},   {SQLITE_ERROR, false},
    };
    const QString path = DataFolder::databasePath(DataFolder::kUsageDatabase);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StoreConnection::isDamage(SQLite::Exception("failed", c.code)), c.damage);
        // A real connection each time, so closeIfDamaged acts on a file: on damage it resets the
        // pointer and leaves one set-aside copy, otherwise the connection stays and nothing moves.
        // SetUp then empties the folder for the next code.
        std::unique_ptr<StoreConnection> connection = StoreConnection::open(path);
        ASSERT_TRUE(connection);
        EXPECT_EQ(StoreConnection::closeIfDamaged(connection, SQLite::Exception("failed", c.code)), c.damage);
        EXPECT_EQ(connection == nullptr, c.damage);
        EXPECT_EQ(setAside(DataFolder::kUsageDatabase).size(), c.damage ? 1 : 0);
        SetUp();
    }
    // The decision rests on the SQLite result code, not the message: a plain exception with the
    // same text is not damage.
    EXPECT_FALSE(StoreConnection::isDamage(std::runtime_error("file is not a database")));

    // A missing data folder is no damage: nothing is made, moved or said.
    LogCapture logs;
    QString error;
    // Opening inside a folder that does not exist fails with error text and does not create the
    // folder.
    EXPECT_FALSE(StoreConnection::open(rootPath() + "/missing/usage.sqlite", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(rootPath() + "/missing"));
    EXPECT_TRUE(logs.withPrefix(kDamageLine).isEmpty());
}

TEST_F(StoreConnectionTest, AFileAlreadyReplacedByAnotherConnectionIsNotSetAsideAgain)
{
    const QString path = DataFolder::databasePath(DataFolder::kUsageDatabase);
    std::unique_ptr<StoreConnection> first = StoreConnection::open(path);
    ASSERT_TRUE(first);
    // Someone else found the file damaged and put a fresh one in its place.
    ASSERT_TRUE(QFile::rename(path, path + ".damaged-1700000000"));
    std::unique_ptr<StoreConnection> second = StoreConnection::open(path);
    ASSERT_TRUE(second);
    second->exec("CREATE TABLE fresh (x)");

    // The first connection still reports damage and is closed, but the path now holds the second
    // connection's file, which must stay in place: the listing keeps only the test's copy and the
    // new table survives.
    EXPECT_TRUE(StoreConnection::closeIfDamaged(first, SQLite::Exception("file is not a database", SQLITE_NOTADB)));
    EXPECT_EQ(setAside(DataFolder::kUsageDatabase), QStringList{"usage.sqlite.damaged-1700000000"});
    EXPECT_TRUE(second->tableExists("fresh"));
}

TEST_F(StoreConnectionTest, AllThreeStoresUseTheWriteAheadLog)
{
    FakeTextRecognizer recognizer;
    FakeTaskQueue queue;
    UsageManager usage;
    NotesManager notes;
    // Building the three managers creates their files; the read-only connections below check the
    // mode the files were left in.
    SearchManager text(recognizer, queue);
    for (const char* name : {DataFolder::kUsageDatabase, DataFolder::kNotesDatabase, DataFolder::kTextDatabase}) {
        SCOPED_TRACE(name);
        SQLite::Database db(DataFolder::databasePath(name).toStdString(), SQLite::OPEN_READONLY);
        // The write-ahead journal mode is stored in the file, so a fresh read-only connection
        // reports wal.
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
        const std::unique_ptr<StoreConnection> connection = StoreConnection::open(DataFolder::databasePath(name));
        ASSERT_TRUE(connection);
        EXPECT_TRUE(connection->usesWriteAheadLog());
        // NORMAL (1) or stronger.
        EXPECT_GE(connection->execAndGet("PRAGMA synchronous").getInt(), 1);
    }
}

TEST_F(StoreConnectionTest, AFileThatCannotUseTheLogKeepsItsOldJournalAndSaysSoOnce)
{
    // Lives for the whole test, so both openings and the final count go through the VFS without
    // shared memory.
    NoSharedMemoryFileSystem networkLike;
    const QString path = rootPath() + "/shared-drive.sqlite";
    LogCapture logs;
    // Two openings of the same file: each must fall back to the delete journal with FULL sync, the
    // notice is expected once across both, and each adds one row, so the count at the end is 2.
    for (int opening = 0; opening < 2; ++opening) {
        const std::unique_ptr<StoreConnection> connection = StoreConnection::open(path);
        ASSERT_TRUE(connection);
        EXPECT_FALSE(connection->usesWriteAheadLog());
        EXPECT_EQ(connection->execAndGet("PRAGMA journal_mode").getString(), "delete");
        EXPECT_EQ(connection->execAndGet("PRAGMA synchronous").getInt(), 2) << "FULL, as it was";
        connection->exec("CREATE TABLE IF NOT EXISTS t (x)");
        connection->exec("INSERT INTO t VALUES (1)");
    }
    const QStringList lines = logs.withPrefix(kDamageLine);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(kDamageLine + path + " keeps its old journal")) << lines[0].toStdString();
    EXPECT_EQ(SQLite::Database(path.toStdString()).execAndGet("SELECT count(*) FROM t").getInt(), 2);
}

TEST_F(StoreConnectionTest, AReaderHoldingItsTransactionDoesNotHoldUpAUsageInsert)
{
    // Writes a first row and drops its manager, so file and table exist before the read-only
    // reader opens them.
    UsageManager(nullptr).addRecord("org.gnome.Nautilus", "1700000000");

    // A backup tool or a terminal reading for a while.
    SQLite::Database reader(DataFolder::databasePath(DataFolder::kUsageDatabase).toStdString(), SQLite::OPEN_READONLY);
    // A deferred BEGIN takes no lock; the SELECT inside it starts the read transaction that stays
    // open until COMMIT.
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM usage").getInt(), 1);
    // The reader lets go only once the insert is through: an insert that waited for it would
    // wait out the store's busy timeout.
    std::atomic<bool> inserted{false};
    std::thread release([&] {
        // Polls every 10 ms until the insert is flagged or the busy timeout plus 5 s has passed,
        // so the reader is released even if the insert is stuck and join always returns.
        for (int waitedMs = 0; waitedMs < StoreConnection::kBusyTimeoutMs + 5000 && !inserted; waitedMs += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reader.exec("COMMIT");
    });

    QElapsedTimer timer;
    timer.start();
    UsageManager capture;   // what each capture does
    capture.addRecord("org.mozilla.firefox", "1700000060");
    const qint64 elapsedMs = timer.elapsed();
    inserted = true;
    release.join();

    // An insert blocked by the reader would run close to the full busy timeout; half of it
    // separates that from an insert that ran beside the reader.
    EXPECT_LT(elapsedMs, StoreConnection::kBusyTimeoutMs / 2) << "the insert waited for the reader";
    EXPECT_EQ(capture.searchTimestamp("1700000060").size(), 1);
}

TEST_F(StoreConnectionTest, CheckpointLeavesTheWholeStoreInItsOneFile)
{
    const QString path = DataFolder::databasePath(DataFolder::kUsageDatabase);
    UsageManager usage;   // held open, as the application's own store is
    for (int i = 0; i < 50; ++i)
        usage.addRecord("org.gnome.Nautilus", QString::number(1700000000 + i));
    // A non-empty log shows the rows still lie outside the main file before the checkpoint.
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0);

    // With no deadline the checkpoint runs to the end, and the log is then empty, not just copied
    // back.
    StoreConnection::checkpointDataFolder(QDeadlineTimer(QDeadlineTimer::Forever));
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    EXPECT_FALSE(QFileInfo::exists(DataFolder::databasePath(DataFolder::kNotesDatabase))) << "no store is made by the checkpoint";

    // A copy of the file alone, as a backup tool takes it, holds every row.
    const QString copy = rootPath() + "/copy.sqlite";
    ASSERT_TRUE(QFile::copy(path, copy));
    SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM usage").getInt(), 50);
}

namespace {
// Every entry of a folder with its bytes.
std::map<QString, QByteArray> folderContents(const QString& folder)
{
    std::map<QString, QByteArray> contents;
    // Files only, hidden and system ones included; subfolders are skipped.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        contents[entry.fileName()] = readAll(entry.filePath());
    return contents;
}
}

// Closed for a move of the data folder, the usage and notes stores still answer the window's
// reads, from the files as they lie, and leave the folder being copied byte for byte as it was:
// no log or shared-memory file appears beside a store, wherever the folder is named.
TEST_F(StoreConnectionTest, StoresClosedForAMoveAreStillReadAndTheirFolderStaysAsItWas)
{
    // Folder names with a space, '#', '?', a percent escape and a non-ASCII letter, each of which
    // needs care when a path is written as a URI.
    const QStringList parents = {QStringLiteral("plain"), QStringLiteral("with space"), QStringLiteral("hash#and?mark"),
                                 QStringLiteral("per%20cent"), QStringLiteral("café")};
    for (const QString& name : parents) {
        SCOPED_TRACE(name.toStdString());
        // Points the data folder setting at a folder under home with this name; rootPath() below
        // follows it.
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), QDir::homePath() + QLatin1Char('/') + name);
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        UsageManager usage;
        NotesManager notes;
        usage.addRecord(QStringLiteral("org.gnome.Nautilus"), QStringLiteral("1765702800"));
        usage.addRecord(QStringLiteral("org.gnome.Terminal"), QStringLiteral("1765702860"));
        ASSERT_TRUE(notes.addNote(QStringLiteral("standup"), 1765702830));
        // After both closes, no usage -wal may remain in the snapshot taken next.
        notes.closeForMove();
        usage.closeForMove();
        const std::map<QString, QByteArray> before = folderContents(rootPath());
        ASSERT_EQ(before.count(QStringLiteral("usage.sqlite-wal")), 0u) << "the stores have let go of their files";

        // Reads after closing still answer from the files as they lie without reopening:
        // hasConnection stays false and the folder's bytes are unchanged.
        const std::optional<QList<UsageManager::UsageResult>> rows = usage.searchTimestamps({1765702800, 1765702860});
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->size(), 2);
        EXPECT_EQ(usage.searchTimestamp(QStringLiteral("1765702860")).size(), 1);
        const QList<NotesManager::NoteResult> noted = notes.notesBetween(1765702800, 1765702860);
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.first().note, QStringLiteral("standup"));
        EXPECT_FALSE(usage.hasConnection());
        EXPECT_FALSE(notes.hasConnection());
        EXPECT_TRUE(folderContents(rootPath()) == before) << "the reads changed the folder being copied";

        // A file that reads as no database while it is copied is read as empty and left where
        // it is: setting it aside would take it out of the copy.
        writeAll(DataFolder::databasePath(DataFolder::kUsageDatabase), noise(8192));
        writeAll(DataFolder::databasePath(DataFolder::kNotesDatabase), noise(8192));
        const std::map<QString, QByteArray> damaged = folderContents(rootPath());
        const std::optional<QList<UsageManager::UsageResult>> none = usage.searchTimestamps({1765702800, 1765702860});
        EXPECT_TRUE(none.has_value() && none->isEmpty());
        EXPECT_TRUE(notes.notesBetween(1765702800, 1765702860).isEmpty());
        EXPECT_TRUE(folderContents(rootPath()) == damaged) << "a file being copied was set aside or changed";
    }
}

namespace {
// One long-lived instance of a store: its write, and a read through a fresh instance.
struct LongLivedStore {
    const char* name;
    std::function<std::function<void(qint64 epochSeconds)>()> open;
    std::function<bool(qint64 epochSeconds)> isStored;
};

std::vector<LongLivedStore> longLivedStores()
{
    // Text records are keyed by the epoch in the screenshot's file name, which the read below
    // looks up.
    auto textUrl = [](qint64 t) { return QUrl::fromLocalFile(DataFolder::screenshotsPath() + "/2024/01/15/12/" + QString::number(t) + ".jpeg"); };
    return {
        {"usage",
         [] {
             // The returned writer holds the manager, so one instance writes both before and after
             // the change.
             auto usage = std::make_shared<UsageManager>();
             return std::function<void(qint64)>([usage](qint64 t) { usage->addRecord("org.gnome.Nautilus", QString::number(t)); });
         },
         [](qint64 t) { return UsageManager().searchTimestamp(QString::number(t)).size() == 1; }},
        {"notes",
         [] {
             auto notes = std::make_shared<NotesManager>();
             return std::function<void(qint64)>([notes](qint64 t) { notes->addNote("note", t); });
         },
         [](qint64 t) { return NotesManager().notesBetween(t, t).size() == 1; }},
        {"text",
         [textUrl] {
             auto recognizer = std::make_shared<FakeTextRecognizer>();
             auto queue = std::make_shared<FakeTaskQueue>();
             auto text = std::make_shared<SearchManager>(*recognizer, *queue);
             // The recognizer and queue are captured too, so they live as long as the
             // SearchManager built from them.
             return std::function<void(qint64)>([recognizer, queue, text, textUrl](qint64 t) { text->addRecord(textUrl(t), "Inbox"); });
         },
         [](qint64 t) {
             FakeTextRecognizer recognizer;
             FakeTaskQueue queue;
             return SearchManager(recognizer, queue).getDataOnTimestamp(QString::number(t)).has_value();
         }},
    };
}
}

TEST_F(StoreConnectionTest, AStoreWhoseFileWentAwayWritesToTheFileAtTheDataFolderNow)
{
    struct Change {
        const char* name;
        std::function<void(const QString& file)> make;
    };
    // Two ways the path comes to name another file than the one a long-lived store opened: the
    // folder removed and made again, or the file swapped for a copy.
    const Change changes[] = {
        {"data folder deleted, then made again by a capture",
         [](const QString&) {
             ASSERT_TRUE(QDir(rootPath()).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(rootPath()));
         }},
        {"file replaced by a copy of itself",
         [](const QString& file) {
             ASSERT_TRUE(QFile::copy(file, file + ".copy"));
             // POSIX rename replaces the existing file in one step; QFile::rename refuses an
             // existing target.
             ASSERT_EQ(::rename(QFile::encodeName(file + ".copy").constData(), QFile::encodeName(file).constData()), 0);
         }},
    };
    const std::map<std::string, const char*> files{
        {"usage", DataFolder::kUsageDatabase}, {"notes", DataFolder::kNotesDatabase}, {"text", DataFolder::kTextDatabase}};
    for (const Change& change : changes) {
        for (const LongLivedStore& store : longLivedStores()) {
            SCOPED_TRACE(std::string(store.name) + ", " + change.name);
            QDir(rootPath()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(rootPath()));
            // Opened and written once before the change, so the store's connection is bound to the
            // old file.
            const auto write = store.open();
            write(1700000000);
            ASSERT_TRUE(store.isStored(1700000000));
            change.make(DataFolder::databasePath(files.at(store.name)));
            write(1700000060);
            // The second write must reach the file now at the path, where a fresh instance reads
            // it.
            EXPECT_TRUE(store.isStored(1700000060)) << "the row went into a file nobody reads";
        }
    }
}
