/*
 * Tests the SQLite notes store at rootPath()/notes.sqlite. It covers the exact table it creates,
 * the table-exists error printed to standard output on later opens, and range queries that reach
 * 84000 s past the last given moment. It also covers the exact log lines, skipped rows, reused
 * ids, a store opened before its folder exists, bound text, and background writes that wait out a
 * lock until the next start. StdoutCapture points file descriptor 1 at a temporary file, and
 * LogCapture collects log messages.
 */
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kTag = QStringLiteral("[NotesManager] ");

// Collects what is written to standard output while it exists.
class StdoutCapture {
public:
    // Flushing first keeps text already buffered out of the file. dup keeps the real standard
    // output, and dup2 points descriptor 1 at the temporary file.
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    // Restoring first flushes the stream, so the file holds everything written before it is read.
    // Nothing written after this call is captured.
    QString text()
    {
        restore();
        QFile in(m_file.fileName());
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll());
    }

private:
    // m_saved is -1 once restored, so a second call, for example from the destructor after text(),
    // does nothing.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

QList<qint64> ids(const QList<NotesManager::NoteResult>& notes)
{
    QList<qint64> out;
    for (const auto& n : notes)
        out << n.id;
    return out;
}

// A failed ASSERT here ends only this helper, and the calling test goes on.
void makeDataFolder()
{
    ASSERT_TRUE(QDir().mkpath(rootPath()));
}

}

TEST(NotesManagerTest, OpeningLogsThePathAndCreatesTheTableExactly)
{
    makeDataFolder();
    LogCapture logs;
    StdoutCapture out;
    NotesManager notes;
    EXPECT_TRUE(notes.hasConnection());
    // On success, the only log line is the database path.
    EXPECT_EQ(logs.messages(), QStringList{rootPath() + "/notes.sqlite"});
    EXPECT_FALSE(out.text().contains("already exists"));
    SQLite::Database db((rootPath() + "/notes.sqlite").toStdString());
    // The statement kept in sqlite_master is compared word for word, quoting included.
    EXPECT_EQ(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'notes'").getString(),
              R"(CREATE TABLE "notes" ("id" INTEGER PRIMARY KEY NOT NULL, "timestamp" INTEGER NOT NULL, "note" TEXT NOT NULL))");
}

TEST(NotesManagerTest, SecondLaunchPrintsTheTableErrorToStandardOutputAndKeepsNotes)
{
    makeDataFolder();
    // A temporary manager creates the table and stores one note, and it is destroyed before the
    // second open.
    NotesManager().addNote("first", 1700000000);
    LogCapture logs;
    StdoutCapture out;
    NotesManager notes;
    const QString printed = out.text();
    EXPECT_TRUE(printed.contains("table \"notes\" already exists")) << printed.toStdString();
    for (const QString& m : logs.messages())
        EXPECT_FALSE(m.contains("already exists")) << "printed, not logged";
    // A single moment t gives the range t to t + 84000, which holds the note stored earlier.
    EXPECT_EQ(notes.notesInRange({1700000000}).size(), 1);
}

TEST(NotesManagerTest, RangeReachesFrom84000SecondsPastTheLastMoment)
{
    makeDataFolder();
    NotesManager notes;
    const qint64 t = 1700000000;
    const std::vector<std::pair<QString, qint64>> stored{
        {"before", t - 1}, {"at first", t}, {"between", t + 500}, {"at last", t + 1000}, {"last + 84000", t + 1000 + 84000},
        {"last + 84001", t + 1000 + 84001}, {"again at first", t},
    };
    // Ids follow insertion order: before = 1, at first = 2, between = 3, at last = 4, last + 84000
    // = 5, last + 84001 = 6, again at first = 7.
    for (const auto& [text, moment] : stored)
        notes.addNote(text, moment);

    struct Case {
        const char* what;
        QList<qint64> list;
        QList<qint64> expectedIds;
    };
    // Worked: {t, t + 1000} covers t to t + 85000, so ids 2, 3, 4, 5 and 7, listed newest first.
    // {t + 1000} covers t + 1000 to t + 85000, so 4 and 5. {t + 1000, t} keeps t + 1000 as the
    // lower bound with upper t + 84000, so only 4.
    const std::vector<Case> cases{
        {"first to last + 84000", {t, t + 1000}, {7, 5, 4, 3, 2}},
        {"one element", {t + 1000}, {5, 4}},
        {"first larger than last keeps the first as lower bound", {t + 1000, t}, {4}},
        {"empty list", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(notes.notesInRange(c.list)), c.expectedIds) << c.what;

    // {t, t} covers t to t + 84000, so ids 7, 4, 3 and 2. Id 7 comes first because rows are listed
    // by id, descending.
    const auto both = notes.notesInRange({t, t});
    ASSERT_GE(both.size(), 2);
    EXPECT_EQ(both[0].note, "again at first") << "the note added later comes first";
    EXPECT_EQ(both[0].timestamp, t);
}

TEST(NotesManagerTest, ListingLogsConditionQueryAndEachRow)
{
    makeDataFolder();
    NotesManager notes;
    notes.addNote("say \"hi\"", 1700000000);
    LogCapture logs;
    notes.notesInRange({1700000000, 1700000100});
    // The upper bound is 1700000100 + 84000 = 1700084100. The lines are compared verbatim,
    // including the escaped quotes in the row.
    EXPECT_EQ(logs.messages(),
              (QStringList{kTag + "Searching for usage for timestamps: [1700000000, 1700000100]",
                           "timestamp >= 1700000000 AND timestamp <= 1700084100",
                           "SELECT * FROM notes WHERE timestamp >= 1700000000 AND timestamp <= 1700084100 ORDER BY id DESC",
                           kTag + "Searching rows 3", kTag + "row: [Optional(1), Optional(1700000000), Optional(\"say \\\"hi\\\"\")]"}));
    logs.clear();
    EXPECT_TRUE(notes.notesInRange({}).isEmpty());
    // An empty list logs only the search line, with no condition or query.
    EXPECT_EQ(logs.messages(), QStringList{kTag + "Searching for usage for timestamps: []"});
}

TEST(NotesManagerTest, RowsThatDoNotFitAreLoggedThenSkipped)
{
    makeDataFolder();
    NotesManager notes;
    notes.addNote("kept", 1700000000);
    {
        SQLite::Database db((rootPath() + "/notes.sqlite").toStdString(), SQLite::OPEN_READWRITE);
        // A one-byte blob is put in the text column behind the store's back. Listing logs that
        // row, then leaves it out of the result.
        db.exec("INSERT INTO notes (timestamp, note) VALUES (1700000001, x'07')");
    }
    LogCapture logs;
    EXPECT_EQ(ids(notes.notesInRange({1700000000})), QList<qint64>{1});
    EXPECT_TRUE(logs.contains(kTag + "row: [Optional(2), Optional(1700000001), Optional(x'07')]"));
}

TEST(NotesManagerTest, AddAndDeleteLogTheirLinesAndIdsAreReused)
{
    makeDataFolder();
    NotesManager notes;
    LogCapture logs;
    notes.addNote("lunch", 1700000000);
    notes.addNote("it's done", 1700000060);
    EXPECT_EQ(logs.messages(), (QStringList{kTag + "Added lunch id: Optional(1)", kTag + "Added it's done id: Optional(2)"}));

    logs.clear();
    // Deleting an id that matches no row still logs its statement, and both notes stay.
    notes.deleteNote(std::nullopt);
    EXPECT_TRUE(logs.messages().isEmpty()) << "no id: nothing happens, nothing is logged";
    notes.deleteNote(999);
    EXPECT_EQ(logs.messages(), QStringList{kTag + "delete: DELETE FROM \"notes\" WHERE (\"id\" = 999)"});
    EXPECT_EQ(notes.notesInRange({1700000000}).size(), 2);

    // The table's id is a plain INTEGER PRIMARY KEY without AUTOINCREMENT, so SQLite hands out the
    // largest id + 1. After id 2 is deleted the next note gets 2 again.
    notes.deleteNote(2);
    notes.addNote("again", 1700000120);
    const auto listed = notes.notesInRange({1700000000});
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].id, 2) << "the newest id is given again after its note was deleted";
    EXPECT_EQ(listed[0].note, "again");
    EXPECT_EQ(listed[1].note, "lunch");
}

TEST(NotesManagerTest, NotesAddedBeforeTheDataFolderExistedAreKeptOnceItDoes)
{
    LogCapture logs;
    StdoutCapture out;
    // Opening fails, but the path is still logged.
    NotesManager notes;   // fresh installation: no data folder yet
    EXPECT_FALSE(notes.hasConnection());
    EXPECT_FALSE(out.text().isEmpty()) << "the opening error goes to standard output";
    EXPECT_EQ(logs.messages(), QStringList{rootPath() + "/notes.sqlite"});

    notes.addNote("too early", 1700000000);
    EXPECT_TRUE(logs.contains(kTag + "Not added, no database: too early"));
    EXPECT_TRUE(logs.withPrefix(kTag + "Added").isEmpty()) << "nothing was stored";
    EXPECT_TRUE(notes.notesInRange({1700000000}).isEmpty());
    // With no connection, the delete statement is still logged.
    notes.deleteNote(1);
    EXPECT_TRUE(logs.contains(kTag + "delete: DELETE FROM \"notes\" WHERE (\"id\" = 1)"));
    EXPECT_FALSE(QDir(rootPath()).exists()) << "the store never makes the data folder";

    makeDataFolder();   // what the first capture does
    logs.clear();
    // The first write after the folder appears opens the database, logging the path again, and
    // stores the note as id 1.
    notes.addNote("after the first capture", 1700000060);
    EXPECT_TRUE(notes.hasConnection());
    EXPECT_EQ(logs.messages(),
              (QStringList{rootPath() + "/notes.sqlite", kTag + "Added after the first capture id: Optional(1)"}));
    const auto listed = notes.notesInRange({1700000000});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].note, "after the first capture");

    // And a later launch finds it.
    EXPECT_EQ(NotesManager().notesInRange({1700000000}).size(), 1);
}

TEST(NotesManagerTest, TextIsBoundNotSpliced)
{
    makeDataFolder();
    NotesManager notes;
    // If this text were spliced into the SQL, its quote would end the literal. Bound as a
    // parameter, it is stored and read back unchanged.
    const QString tricky = QStringLiteral("'); DROP TABLE notes; --");
    notes.addNote(tricky, 1700000000);
    const auto listed = notes.notesInRange({1700000000});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].note, tricky);
}

TEST(NotesManagerTest, WhatTheWindowWroteBehindALockThatOutlastsTheEndIsDoneAtTheNextStart)
{
    makeDataFolder();
    qint64 removedId = 0;
    {
        NotesManager notes;
        notes.addNote(QStringLiteral("kept"), 1700000000);
        notes.addNote(QStringLiteral("removed by the person"), 1700000060);
        for (const auto& note : notes.notesInRange({1700000000}))
            if (note.note == QStringLiteral("removed by the person"))
                removedId = note.id;
        ASSERT_NE(removedId, 0);

        // A second connection takes the write lock with BEGIN IMMEDIATE and holds it until
        // ROLLBACK, past the first manager's end.
        SQLite::Database other(DataFolder::databasePath(DataFolder::kNotesDatabase).toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        int ended = 0;
        bool anyWritten = false;
        const auto done = [&](bool written) {
            ++ended;
            anyWritten = anyWritten || written;
        };
        // Both background writes report through done. endWriter gives them 200 ms, and with the
        // lock held throughout, each must end with written false.
        notes.addNoteInBackground(QStringLiteral("typed behind the lock"), 1700000120, done);
        notes.deleteNoteInBackground(removedId, done);
        notes.endWriter(QDeadlineTimer(200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 5000));
        EXPECT_FALSE(anyWritten) << "the lock was held throughout";
        other.exec("ROLLBACK");
    }

    // A new manager on the same folder must apply both pending changes. The typed note appears and
    // the deleted one is gone, as the expected list shows, and the waiting-rows file no longer
    // exists.
    NotesManager next;
    bool written = false;
    // Waiting for a stored write makes the listing below come after it.
    next.addNoteInBackground(QStringLiteral("after the start"), 1700000180, [&](bool stored) { written = stored; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 5000));
    QStringList texts;
    for (const auto& note : next.notesInRange({1700000000}))
        texts << note.note;
    texts.sort();
    EXPECT_EQ(texts, (QStringList {QStringLiteral("after the start"), QStringLiteral("kept"), QStringLiteral("typed behind the lock")}));
    EXPECT_FALSE(QFileInfo::exists(DataFolder::databasePath(DataFolder::kNotesRowsWaiting)));
}
