/*
 * Tests DataFolderMover's free functions: runPreflightChecks, which judges a destination and
 * returns a Preflight; moveDataFolder, which copies the data folder under an incomplete name,
 * verifies and flushes the copies, renames them to the final name, saves the setting and then
 * removes the originals; sysfsVolumeFacts; and byteCountText. An Environment supplies writability,
 * free space and volume facts, and Hooks let a test watch and steer a move: closing the stores,
 * the total and per-file progress, each step reached, a replacement copy routine and an
 * interruption flag. The fixture builds a data folder under a temporary "old" with five files and
 * a notes store whose row is still in its log. The tests check that a move which fails, stops or
 * is killed at any step leaves one whole folder where the setting points.
 */
#include "app/DataFolderMover.h"
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/StoreConnection.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "support/LogCapture.h"

#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace DataFolderMover;

namespace {

// Expected messages are compared verbatim, so any change to their wording must be made here too.
const QString kInside = QStringLiteral("The selected folder is inside the current data directory. Please choose a different location.");
const QString kExists = QStringLiteral("The selected folder already contains a \"QuillotData\" directory. Please choose an empty folder or remove the existing QuillotData folder first.");

// Creates missing parent folders first; a failed ASSERT here ends only this helper, not the
// calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every regular file below a folder (hidden ones included) with its content.
std::map<QString, QByteArray> contentsOf(const QString& folder)
{
    std::map<QString, QByteArray> files;
    const QDir root(folder);
    // Held in a std::function so the lambda can call itself on each subfolder.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            // A link to a folder is read as an entry rather than followed, so a link cannot walk
            // part of the tree twice or loop.
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
            else {
                QFile file(info.filePath());
                file.open(QIODevice::ReadOnly);
                // Keys are relative to the walked folder, so trees in different places compare
                // equal when their contents match.
                files[root.relativeFilePath(info.filePath())] = file.readAll();
            }
        }
    };
    walk(folder);
    return files;
}

// An environment in which every check passes: writable, 1 TiB free, and volume facts present with
// nothing set, which counts as not removable.
Environment roomy()
{
    Environment environment;
    environment.isWritable = [](const QString&) { return true; };
    environment.availableBytes = [](const QString&, QString*) { return std::optional<quint64>(1ull << 40); };
    environment.volumeFacts = [](const QString&, QString*) { return std::optional<VolumeFacts>(VolumeFacts{}); };
    return environment;
}

class DataFolderMoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_place.isValid());
        // rootPath() is the setting plus the data folder's name, so m_source becomes
        // "old/QuillotData".
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), m_place.filePath(QStringLiteral("old")));
        m_source = rootPath();
        // Files of 70000, 90000 and 1 bytes, a hidden file and an empty one; the hidden file is
        // the one a move leaves behind, and the empty one covers zero-length copies.
        writeFile(m_source + QStringLiteral("/screenshots/2026/12/14/09/1765702800.jpeg"), QByteArray(70000, 'a'));
        writeFile(m_source + QStringLiteral("/screenshots/2026/12/14/10/1765706400.jpeg"), QByteArray(90000, 'b'));
        writeFile(m_source + QStringLiteral("/screenshots/2026/12/13/17/1765645200.jpeg"), "c");
        writeFile(m_source + QStringLiteral("/screenshots/2026/12/13/17/.hidden-note"), "keep me");
        writeFile(m_source + QStringLiteral("/screenshots/2026/12/13/empty.txt"), "");
        // A store with rows still in its log, as a running application leaves it.
        m_store = StoreConnection::open(m_source + QLatin1Char('/') + QLatin1String(DataFolder::kNotesDatabase));
        ASSERT_TRUE(m_store);
        m_store->exec(NotesManager::kCreateTableSql);
        {
            // The statement lives in its own scope so it is finished before the fixture goes on;
            // the connection in m_store stays open.
            SQLite::Statement note(*m_store, NotesManager::kInsertSql);
            note.bind(1, static_cast<int64_t>(1765702700));
            note.bind(2, "kept through the move");
            note.exec();
        }
        m_destination = m_place.filePath(QStringLiteral("new"));
        QDir().mkpath(m_destination);
        // The close hook drops the fixture's connection and counts the closes, so a test can tell
        // the stores were closed before the first copy.
        m_hooks.closeStores = [this] { m_store.reset(); ++m_closed; };
    }

    QString settingValue() const
    {
        // Reloads first, so a value the mover saved, or a helper process wrote, is read rather
        // than one held in memory.
        Settings::shared().reload();
        return Settings::shared().stringValue(QString::fromLatin1(kRootPathKey)).value_or(QString());
    }

    QTemporaryDir m_place;
    QString m_source, m_destination;
    std::unique_ptr<StoreConnection> m_store;
    Hooks m_hooks;
    int m_closed = 0;
};
}

TEST_F(DataFolderMoverTest, PreflightMessagesInOrder)
{
    const QString outside = m_place.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // link-into-data points into the data folder; link-to-parent points at the whole temporary
    // place, so "link-to-parent/old" is the folder that holds the data folder.
    QFile::link(m_source + QStringLiteral("/screenshots"), m_place.filePath(QStringLiteral("link-into-data")));
    QFile::link(m_place.path(), m_place.filePath(QStringLiteral("link-to-parent")));
    Environment unwritable = roomy();
    unwritable.isWritable = [](const QString&) { return false; };
    Environment full = roomy();
    full.availableBytes = [](const QString&, QString*) { return std::optional<quint64>(1000); };

    struct Case {
        const char* name;
        QString destination;
        Environment environment;
        QString message;
    };
    // Every destination here fails, each with the message of the check that catches it.
    const std::vector<Case> cases = {
        {"the data folder itself", m_source, roomy(), kInside},
        {"a folder inside it", m_source + QStringLiteral("/screenshots/2026"), roomy(), kInside},
        {"through a link into it", m_place.filePath(QStringLiteral("link-into-data/2026")), roomy(), kInside},
        {"through ..", outside + QStringLiteral("/../old/QuillotData/screenshots"), roomy(), kInside},
        {"not yet existing inside it", m_source + QStringLiteral("/new/deeper"), roomy(), kInside},
        {"the folder holding it", m_place.filePath(QStringLiteral("old")), roomy(), kExists},
        {"the folder holding it through a link", m_place.filePath(QStringLiteral("link-to-parent/old")), roomy(), kExists},
        {"not writable", outside, unwritable,
         QStringLiteral("Quillot doesn't have permission to write to \"outside\". Please choose a different location or check the folder's permissions.")},
        {"not enough space", outside, full,
         QStringLiteral("Not enough space. Moving your data requires %1 but only 1 KB is available at the destination.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Preflight result = runPreflightChecks(m_source, c.destination, c.environment);
        // The data size counts every entry, folders and the store included.
        const QString message = c.message.contains(QLatin1String("%1")) ? c.message.arg(byteCountText(result.dataSizeBytes)) : c.message;
        // The space message embeds the data size the checks measured, so the expected text is
        // completed from the result; 1000 bytes free reads as "1 KB".
        EXPECT_EQ(result.error.value_or(QString()).toStdString(), message.toStdString());
    }
    // The resolved place is the one kept.
    const Preflight passed = runPreflightChecks(m_source, outside + QStringLiteral("/../outside"), roomy());
    EXPECT_FALSE(passed.error);
    // "outside/../outside" passes and comes back as the canonical path of "outside".
    EXPECT_EQ(passed.destination, QFileInfo(outside).canonicalFilePath());
    // The checks only look: the data folder is still there.
    EXPECT_EQ(QFileInfo(m_source).exists(), true);
}

TEST_F(DataFolderMoverTest, SpaceAndRemovableDrive)
{
    m_store.reset();
    struct Case {
        const char* name;
        std::optional<quint64> available;
        QString capacityError;
        std::optional<VolumeFacts> facts;
        bool hasError, isRemovable;
        QString logLine;
    };
    // A drive counts as removable when its first fact is true, when it is ejectable, or when it is
    // reported as not internal; an unknown internal flag with the other two false is not
    // removable. Missing or unreadable capacity does not fail the checks and is only logged, and
    // 10 bytes free fails while being logged as "1 KB".
    const std::vector<Case> cases = {
        {"no capacity reported", std::nullopt, {}, VolumeFacts{}, false, false, QStringLiteral("isRemovable: false")},
        {"capacity unreadable", std::nullopt, QStringLiteral("boom"), VolumeFacts{}, false, false,
         QStringLiteral("Could not read volume capacity: boom")},
        {"removable", 1ull << 40, {}, VolumeFacts{true, std::nullopt, std::nullopt}, false, true, QStringLiteral("isRemovable: true")},
        {"ejectable", 1ull << 40, {}, VolumeFacts{false, true, true}, false, true, QStringLiteral("isRemovable: true")},
        {"not internal", 1ull << 40, {}, VolumeFacts{false, false, false}, false, true, QStringLiteral("isRemovable: true")},
        {"no internal flag", 1ull << 40, {}, VolumeFacts{false, false, std::nullopt}, false, false, QStringLiteral("isRemovable: false")},
        {"facts unreadable", 1ull << 40, {}, std::nullopt, false, false, QStringLiteral("Could not read volume info: ")},
        {"full", 10, {}, VolumeFacts{}, true, false, QStringLiteral("Available space: 1 KB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment = roomy();
        // The error out-parameter is always written, with an empty text for the cases that have
        // none.
        environment.availableBytes = [&](const QString&, QString* error) {
            *error = c.capacityError;
            return c.available;
        };
        environment.volumeFacts = [&](const QString&, QString*) { return c.facts; };
        LogCapture log;
        const Preflight result = runPreflightChecks(m_source, m_destination, environment);
        EXPECT_EQ(result.error.has_value(), c.hasError);
        EXPECT_EQ(result.isRemovable, c.isRemovable);
        // Each case must leave its own line in the log, under the view's prefix.
        EXPECT_FALSE(log.withPrefix(QStringLiteral("[StorageSettingsView] ") + c.logLine).isEmpty());
    }
    // An empty data folder fits anywhere.
    QDir(m_source).removeRecursively();
    QDir().mkpath(m_source);
    // With the folder emptied its size is zero, which fits even into zero free bytes.
    Environment zero = roomy();
    zero.availableBytes = [](const QString&, QString*) { return std::optional<quint64>(0); };
    EXPECT_FALSE(runPreflightChecks(m_source, m_destination, zero).error);
}

TEST_F(DataFolderMoverTest, MovesEverythingThenWritesTheSettingThenRemovesTheOriginals)
{
    const auto before = contentsOf(m_source);
    std::vector<qint64> indexes;
    qint64 total = -1;
    // setTotal receives the file count once; progress is called once per file, with its index.
    m_hooks.setTotal = [&](qint64 count) { total = count; };
    m_hooks.progress = [&](const QString&, qint64 index, qint64) {
        indexes.push_back(index);
        // The close hook must have run exactly once before the first file is reported.
        EXPECT_EQ(m_closed, 1) << "the stores were closed before the first file";
    };
    // "sub/.." resolves to the destination itself, so the target lands directly under "new".
    const Result result = moveDataFolder(m_source, m_destination + QStringLiteral("/sub/.."), m_hooks);
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    // The setting stores the parent, and rootPath() appends the data folder's name to it.
    EXPECT_EQ(result.target, m_destination + QStringLiteral("/QuillotData"));
    EXPECT_EQ(settingValue(), m_destination);
    EXPECT_EQ(rootPath(), result.target);

    auto moved = before;
    // The hidden file is not carried.
    moved.erase(QStringLiteral("screenshots/2026/12/13/17/.hidden-note"));
    auto after = contentsOf(result.target);
    // The store's log was folded in; its side files may or may not be left.
    for (auto* map : {&moved, &after})
        for (const char* side : {"notes.sqlite-wal", "notes.sqlite-shm", "notes.sqlite"})
            map->erase(QString::fromLatin1(side));
    // Compares bytes of every carried file at its new place.
    EXPECT_EQ(after, moved);
    // Four carried captures plus the notes store, counted once without its side files, make a
    // total of 5.
    EXPECT_EQ(total, qint64(moved.size()) + 1);
    EXPECT_EQ(indexes.size(), size_t(total));

    // The hidden file stays, reported, with the folders that hold it; nothing else stays.
    EXPECT_EQ(contentsOf(m_source).size(), 1u);
    // Only the hidden file is left in the old folder, with the folders leading to it; emptied
    // folders such as ".../14" are removed.
    EXPECT_TRUE(QFile::exists(m_source + QStringLiteral("/screenshots/2026/12/13/17/.hidden-note")));
    EXPECT_FALSE(QFile::exists(m_source + QStringLiteral("/screenshots/2026/12/14")));
    EXPECT_TRUE(result.leftBehind.contains(QStringLiteral("screenshots/2026/12/13/17/.hidden-note")));

    // The note written while the fixture held the store open is readable from the moved store.
    auto notes = StoreConnection::open(result.target + QStringLiteral("/notes.sqlite"));
    ASSERT_TRUE(notes);
    SQLite::Statement query(*notes, "SELECT note FROM notes");
    ASSERT_TRUE(query.executeStep());
    EXPECT_EQ(query.getColumn(0).getString(), "kept through the move");
}

TEST_F(DataFolderMoverTest, AFailureAnywhereLeavesTheOldFolderWholeAndTheSettingUnchanged)
{
    m_store.reset();
    const QString oldSetting = settingValue();
    const auto before = contentsOf(m_source);
    const QString target = m_destination + QStringLiteral("/QuillotData");

    // Something in the way at one target path.
    QDir().mkpath(target + QStringLiteral("/screenshots/2026/12/14/09/1765702800.jpeg"));
    // A folder where a capture's copy must go makes that copy fail.
    Result result = moveDataFolder(m_source, m_destination, m_hooks);
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(contentsOf(m_source), before);
    EXPECT_EQ(settingValue(), oldSetting);

    // A copy that comes out different.
    QDir(target).removeRecursively();
    // Copies the file fully, then reports a difference for one capture; the move must fail on the
    // returned message alone, though the bytes match, and pass that message through unchanged.
    m_hooks.copyFile = [](const QString& from, const QString& to) -> std::optional<QString> {
        QFile::copy(from, to);
        if (from.endsWith(QLatin1String("1765706400.jpeg")))
            return QStringLiteral("The copy differs from the original.");
        return std::nullopt;
    };
    result = moveDataFolder(m_source, m_destination, m_hooks);
    EXPECT_EQ(result.error, QStringLiteral("The copy differs from the original."));
    EXPECT_EQ(contentsOf(m_source), before);
    EXPECT_EQ(settingValue(), oldSetting);

    // A destination that is the data folder itself, reached through a link (a retry runs no
    // checks): refused before anything is written.
    m_hooks.copyFile = nullptr;
    // "back" leads to the temporary place, so "back/old/QuillotData" is the data folder itself
    // under another spelling.
    QFile::link(m_place.path(), m_place.filePath(QStringLiteral("back")));
    result = moveDataFolder(m_source, m_place.filePath(QStringLiteral("back/old/QuillotData")), m_hooks);
    EXPECT_EQ(result.error, kInside);
    EXPECT_EQ(contentsOf(m_source), before);

    // A missing data folder.
    result = moveDataFolder(m_place.filePath(QStringLiteral("nothing")), m_destination, m_hooks);
    // A source that cannot be listed is flagged apart from other failures.
    EXPECT_TRUE(result.enumerationFailed);
    EXPECT_EQ(result.error, QStringLiteral("Could not enumerate source directory."));
}

TEST_F(DataFolderMoverTest, AnInterruptedMoveLosesNothingAndARetryFinishesIt)
{
    m_store.reset();
    const QString oldSetting = settingValue();
    const auto before = contentsOf(m_source);
    std::atomic<bool> stop{false};
    // Raising the flag from the progress call at index 2 stops the move part way.
    m_hooks.interrupted = &stop;
    m_hooks.progress = [&](const QString&, qint64 index, qint64) {
        if (index == 2)
            stop = true;
    };
    Result result = moveDataFolder(m_source, m_destination, m_hooks);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(contentsOf(m_source), before);
    EXPECT_EQ(settingValue(), oldSetting);

    // Nothing under the data folder's name; the copies so far wait under another.
    const QString incomplete = m_destination + QLatin1Char('/') + QLatin1String(kIncompleteFolderName);
    // The final name is never given to a partial copy.
    EXPECT_FALSE(QFileInfo::exists(result.target));
    const QString deleted = QStringLiteral("screenshots/2026/12/13/17/1765645200.jpeg");
    // The capture deleted later from the source was among those copied before the stop.
    ASSERT_TRUE(QFile::exists(incomplete + QLatin1Char('/') + deleted));

    // Something a move never makes in there: the retry leaves it, and the copies, alone.
    stop = false;
    // The retries run without the stopping hook.
    m_hooks.progress = nullptr;
    // A file a move never makes inside the leftover makes the move refuse to replace it, with an
    // error naming that folder.
    writeFile(incomplete + QStringLiteral("/screenshots/.foreign"), "not ours");
    result = moveDataFolder(m_source, m_destination, m_hooks);
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.error.contains(QLatin1String(kIncompleteFolderName)));
    EXPECT_TRUE(QFile::exists(incomplete + QStringLiteral("/screenshots/.foreign")));
    EXPECT_EQ(contentsOf(m_source), before);
    QFile::remove(incomplete + QStringLiteral("/screenshots/.foreign"));

    // A capture deleted since (a clean-up at the next start) does not come back from the
    // earlier attempt's copy: the retry starts afresh.
    QFile::remove(m_source + QLatin1Char('/') + deleted);
    // The retry discards the earlier copies instead of reusing them, so the capture deleted since
    // does not reappear.
    result = moveDataFolder(m_source, m_destination, m_hooks);
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    // A successful move leaves no folder under the incomplete name.
    EXPECT_FALSE(QFileInfo::exists(incomplete));
    auto expected = before;
    expected.erase(QStringLiteral("screenshots/2026/12/13/17/.hidden-note"));
    expected.erase(deleted);
    auto after = contentsOf(result.target);
    // The notes store and its side files are left out of the byte comparison, since folding its
    // log changes them.
    for (const char* side : {"notes.sqlite-wal", "notes.sqlite-shm"}) {
        expected.erase(QString::fromLatin1(side));
        after.erase(QString::fromLatin1(side));
    }
    expected.erase(QStringLiteral("notes.sqlite"));
    after.erase(QStringLiteral("notes.sqlite"));
    EXPECT_EQ(after, expected);
}

// A quit that comes at any step stops the move there, and leaves what the README describes:
// before the setting is saved the old folder is whole and in use and the copy waits under its
// incomplete name; after it the new folder is in use and the originals not yet removed stay.
TEST_F(DataFolderMoverTest, AQuitAtAnyStepStopsTheMoveThere)
{
    m_store.reset();
    const QString oldSetting = settingValue();
    const auto before = contentsOf(m_source);
    const QString incomplete = m_destination + QLatin1Char('/') + QLatin1String(kIncompleteFolderName);
    const QString target = m_destination + QStringLiteral("/QuillotData");
    // Each case names the step and index at which the reached hook raises the quit flag.
    const struct {
        const char* name;
        std::optional<Step> step;   // none: as the last copy is checked, before the flush
        qint64 index;
        bool settingSaved;
        int originalsLeft;          // of the five files a move carries
    } cases[] = {
        {"copying", Step::copying, 1, false, 5},
        {"comparing", Step::verifying, 1, false, 5},
        {"before the flush", std::nullopt, 0, false, 5},
        {"flushed", Step::synced, 5, false, 5},
        {"renamed", Step::renamed, 5, false, 5},
        {"setting saved", Step::settingSaved, 5, true, 5},
        {"removing", Step::removing, 2, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the old setting with neither the target nor the incomplete folder
        // present.
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), oldSetting);
        QDir(target).removeRecursively();
        QDir(incomplete).removeRecursively();
        std::atomic<bool> quit{false};
        std::vector<Step> reachedAfterQuit;
        Hooks hooks;
        hooks.interrupted = &quit;
        // Records any step reached after the quit; a removing step is let through because it is
        // reported before its file is deleted.
        hooks.reached = [&](Step step, qint64 index) {
            // A removal is reached before its file goes, so the step after a quit may show it.
            if (quit && step != Step::removing)
                reachedAfterQuit.push_back(step);
            else if (c.step && step == *c.step && index == c.index)
                quit = true;
        };
        // In the case without a step, the quit is raised from inside the copy routine, after the
        // bytes of 1765706400.jpeg are written.
        if (!c.step) {
            // The last copy made, and the quit comes before the move flushes the drive.
            hooks.copyFile = [&](const QString& from, const QString& to) -> std::optional<QString> {
                if (!QFile::copy(from, to))
                    return QStringLiteral("copy failed");
                if (from.endsWith(QLatin1String("1765706400.jpeg")))
                    quit = true;
                return std::nullopt;
            };
        }
        const Result result = moveDataFolder(m_source, m_destination, hooks);
        EXPECT_TRUE(quit);
        // The text after << is only built when the expectation fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(reachedAfterQuit.empty()) << "went on to step " << int(reachedAfterQuit.front());
        auto left = contentsOf(m_source);
        // Once the setting is saved the new folder is in use; with a quit at removal index 2, the
        // originals at indexes 0 and 1 are gone and the third stays, leaving 3 of 5.
        if (c.settingSaved) {
            EXPECT_EQ(settingValue(), m_destination);
            EXPECT_TRUE(QFileInfo(target).isDir());
            EXPECT_FALSE(QFileInfo::exists(incomplete));
            left.erase(QStringLiteral("screenshots/2026/12/13/17/.hidden-note"));
            EXPECT_EQ(int(left.size()), c.originalsLeft);
            // Restored for the next case.
            QDir(m_source).removeRecursively();
            for (const auto& [relative, bytes] : before)
                writeFile(m_source + QLatin1Char('/') + relative, bytes);
        } else {
            // Before the setting is saved the old folder is untouched and still named, and the
            // copy exists only under the incomplete name.
            EXPECT_FALSE(result.succeeded);
            EXPECT_EQ(settingValue(), oldSetting);
            EXPECT_EQ(left, before);
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_TRUE(QFileInfo(incomplete).isDir());
        }
    }
}

// A move that fails part way (a full disk, a copy that differs) takes back what it copied; a
// leftover with anything in it that a move never makes stays, and the move is refused.
TEST_F(DataFolderMoverTest, AFailedMoveRemovesWhatItCopied)
{
    m_store.reset();
    const auto before = contentsOf(m_source);
    const QString incomplete = m_destination + QLatin1Char('/') + QLatin1String(kIncompleteFolderName);
    struct Case {
        const char* name;
        QString failingFile;
        QString error;
    };
    const std::vector<Case> cases = {
        {"the disk fills up", QStringLiteral("1765706400.jpeg"), QStringLiteral("No space left on device")},
        {"a copy differs", QStringLiteral("empty.txt"), QStringLiteral("The copy differs from the original.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int copied = 0;
        m_hooks.copyFile = [&](const QString& from, const QString& to) -> std::optional<QString> {
            if (from.endsWith(c.failingFile))
                return c.error;
            ++copied;
            return QFile::copy(from, to) ? std::nullopt : std::optional<QString>(QStringLiteral("copy"));
        };
        const Result result = moveDataFolder(m_source, m_destination, m_hooks);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.error, c.error);
        EXPECT_GT(copied, 0);
        EXPECT_FALSE(QFileInfo::exists(incomplete));
        EXPECT_FALSE(QFileInfo::exists(result.target));
        EXPECT_EQ(contentsOf(m_source), before);
    }

    // A leftover holding something of another's: neither it nor the move touches it.
    writeFile(incomplete + QStringLiteral("/.someone-elses"), "not ours");
    m_hooks.copyFile = nullptr;
    const Result refused = moveDataFolder(m_source, m_destination, m_hooks);
    EXPECT_FALSE(refused.succeeded);
    EXPECT_TRUE(QFile::exists(incomplete + QStringLiteral("/.someone-elses")));
    EXPECT_EQ(contentsOf(m_source), before);
}

TEST_F(DataFolderMoverTest, TheChecksNameAPartialCopyTheMoveWillReplace)
{
    m_store.reset();
    EXPECT_FALSE(runPreflightChecks(m_source, m_destination, roomy()).replacesIncompleteCopy);
    writeFile(m_destination + QLatin1Char('/') + QLatin1String(kIncompleteFolderName) + QStringLiteral("/screenshots/x.jpeg"), "x");
    const Preflight checks = runPreflightChecks(m_source, m_destination, roomy());
    EXPECT_FALSE(checks.error);
    EXPECT_TRUE(checks.replacesIncompleteCopy);
}

// A sysfs tree as the kernel lays it out for a USB disk, an internal disk and a card reader,
// with dm-crypt, LVM on dm-crypt and btrfs volumes on them.
TEST(DataFolderMoverSysfs, TheRemovableWarningFollowsDeviceMapperAndBtrfsDownToTheDisk)
{
    // Builds the tree under a temporary folder and passes its root, so the lookup never reads the
    // machine's own sysfs.
    QTemporaryDir sysfs;
    const QString root = sysfs.path();
    const QString usbDisk = root + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb");
    const QString ataDisk = root + QStringLiteral("/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    const QString cardDisk = root + QStringLiteral("/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdc");
    // Disks carry a removable flag of their own, while partitions hold only a partition file; the
    // cases expect a partition to report its disk's values.
    writeFile(usbDisk + QStringLiteral("/removable"), "0\n");
    writeFile(usbDisk + QStringLiteral("/sdb1/partition"), "1\n");
    writeFile(ataDisk + QStringLiteral("/removable"), "0\n");
    writeFile(ataDisk + QStringLiteral("/sda2/partition"), "2\n");
    writeFile(cardDisk + QStringLiteral("/removable"), "1\n");
    const auto link = [&](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(root + at).path());
        ASSERT_TRUE(QFile::link(target, root + at)) << at.toStdString();
    };
    // Each device-mapper device gets a flag of 0 and a slaves link to what lies beneath it; dm-1
    // sits on dm-0, so that lookup must go two levels down to the disk.
    const QString virtualBlock = root + QStringLiteral("/devices/virtual/block/");
    for (const char* dm : {"dm-0", "dm-1", "dm-2", "dm-3"})
        writeFile(virtualBlock + QLatin1String(dm) + QStringLiteral("/removable"), "0\n");
    link(usbDisk + QStringLiteral("/sdb1"), QStringLiteral("/devices/virtual/block/dm-0/slaves/sdb1"));
    link(virtualBlock + QStringLiteral("dm-0"), QStringLiteral("/devices/virtual/block/dm-1/slaves/dm-0"));
    link(ataDisk + QStringLiteral("/sda2"), QStringLiteral("/devices/virtual/block/dm-2/slaves/sda2"));
    link(cardDisk, QStringLiteral("/devices/virtual/block/dm-3/slaves/sdc"));
    // Volumes are named in the cases by these major:minor links.
    link(usbDisk + QStringLiteral("/sdb1"), QStringLiteral("/dev/block/8:17"));
    link(ataDisk + QStringLiteral("/sda2"), QStringLiteral("/dev/block/8:2"));
    for (int i = 0; i < 4; ++i)
        link(virtualBlock + QStringLiteral("dm-%1").arg(i), QStringLiteral("/dev/block/253:%1").arg(i));
    link(usbDisk + QStringLiteral("/sdb1"), QStringLiteral("/fs/btrfs/0b5e-usb/devices/sdb1"));
    link(ataDisk + QStringLiteral("/sda2"), QStringLiteral("/fs/btrfs/7c1d-internal/devices/sda2"));
    // 93aa-both spans the internal partition and dm-1, which ends on the USB disk.
    link(ataDisk + QStringLiteral("/sda2"), QStringLiteral("/fs/btrfs/93aa-both/devices/sda2"));
    link(virtualBlock + QStringLiteral("dm-1"), QStringLiteral("/fs/btrfs/93aa-both/devices/dm-1"));

    struct Case {
        const char* name;
        QString volume;
        std::optional<bool> removable, internal;
    };
    // Only volumes that end on the disk under the usb2 path, alone or alongside another, report
    // not internal; the internal disk leaves internal unknown; dm-3 takes the card reader's
    // removable flag of 1; "0:45" has no link and reports nothing.
    const std::vector<Case> cases = {
        {"a partition on a USB disk", QStringLiteral("dev/block/8:17"), false, false},
        {"a partition on an internal disk", QStringLiteral("dev/block/8:2"), false, std::nullopt},
        {"dm-crypt on the USB disk", QStringLiteral("dev/block/253:0"), false, false},
        {"LVM on dm-crypt on the USB disk", QStringLiteral("dev/block/253:1"), false, false},
        {"dm-crypt on the internal disk", QStringLiteral("dev/block/253:2"), false, std::nullopt},
        {"dm-crypt on a card reader's removable medium", QStringLiteral("dev/block/253:3"), true, std::nullopt},
        {"btrfs on the USB disk", QStringLiteral("fs/btrfs/0b5e-usb"), false, false},
        {"btrfs on the internal disk", QStringLiteral("fs/btrfs/7c1d-internal"), false, std::nullopt},
        {"btrfs across both disks", QStringLiteral("fs/btrfs/93aa-both"), false, false},
        {"no block device (tmpfs)", QStringLiteral("dev/block/0:45"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VolumeFacts facts = sysfsVolumeFacts(root, c.volume);
        EXPECT_EQ(facts.isRemovable, c.removable);
        EXPECT_EQ(facts.isInternal, c.internal);
        // No case derives ejectability from sysfs.
        EXPECT_EQ(facts.isEjectable, std::nullopt);
    }
}

namespace {
// Every row's text of one table, in insertion order; empty when the file or table is missing.
QStringList rowsOf(const QString& database, const char* table, const char* column = "text")
{
    QStringList rows;
    if (!QFile::exists(database))
        return rows;
    auto connection = StoreConnection::open(database);
    if (!connection || !connection->tableExists(table))
        return rows;
    // Ordering by rowid returns rows in the order they were inserted.
    SQLite::Statement query(*connection, std::string("SELECT ") + column + " FROM " + table + " ORDER BY rowid");
    while (query.executeStep())
        rows << QString::fromStdString(query.getColumn(0).getString());
    return rows;
}

// The captures of a data folder (its databases and their side files left out).
std::map<QString, QByteArray> capturesOf(const QString& folder)
{
    // Drops any entry whose path contains ".sqlite", which covers each store and its -wal and -shm
    // files.
    auto files = contentsOf(folder);
    std::erase_if(files, [](const auto& entry) { return entry.first.contains(QLatin1String(".sqlite")); });
    return files;
}
}

// The process doing the move dies (SIGKILL) at each step in turn. Whatever the step, the
// setting names one folder and that folder holds every capture and every row; no folder under
// the data folder's name is anything but whole; and the move can then be finished.
TEST_F(DataFolderMoverTest, AKilledMoveLeavesOneWholeFolderWhereTheSettingPoints)
{
    m_store.reset();
    // Six more captures of 50000 to 55000 bytes give the later indexes in the cases, up to 9,
    // files to stop at.
    for (int i = 0; i < 6; ++i)
        writeFile(m_source + QStringLiteral("/screenshots/2026/12/12/%1/%2.jpeg").arg(10 + i).arg(1765530000 + i * 3600),
                  QByteArray(50000 + i * 1000, char('d' + i)));
    // The text and usage stores each get 200 rows, read back later to show that no row was lost.
    for (const char* name : {DataFolder::kTextDatabase, DataFolder::kUsageDatabase}) {
        auto store = StoreConnection::open(m_source + QLatin1Char('/') + QLatin1String(name));
        store->exec("CREATE TABLE rows (text TEXT)");
        for (int i = 0; i < 200; ++i)
            store->exec("INSERT INTO rows (text) VALUES ('row " + std::to_string(i) + "')");
    }
    QStringList textRows;
    for (int i = 0; i < 200; ++i)
        textRows << QStringLiteral("row %1").arg(i);
    // The second note is the one the helper writes; it must survive every kill.
    const QStringList noteRows{QStringLiteral("kept through the move"), QStringLiteral("written just before the move")};
    const QString oldParent = settingValue();
    const QString target = m_destination + QStringLiteral("/QuillotData");
    const QString incomplete = m_destination + QLatin1Char('/') + QLatin1String(kIncompleteFolderName);
    const QString hidden = QStringLiteral("screenshots/2026/12/13/17/.hidden-note");
    // captures includes the hidden file, which stays with the old folder; carried leaves it out
    // for the moved copy.
    const auto captures = capturesOf(m_source);
    auto carried = captures;
    carried.erase(hidden);
    // A snapshot of every byte, stores included, used to rebuild the old folder before each case.
    const std::map<QString, QByteArray> fixture = contentsOf(m_source);

    // A folder counts as whole when its captures match and all three stores return every expected
    // row in order.
    auto expectWhole = [&](const QString& folder, const std::map<QString, QByteArray>& expected) {
        EXPECT_EQ(capturesOf(folder), expected);
        EXPECT_EQ(rowsOf(folder + QStringLiteral("/text.sqlite"), "rows"), textRows);
        EXPECT_EQ(rowsOf(folder + QStringLiteral("/usage.sqlite"), "rows"), textRows);
        EXPECT_EQ(rowsOf(folder + QStringLiteral("/notes.sqlite"), "notes", "note"), noteRows);
    };

    struct Case {
        const char* step;
        int index;
        bool settingMoved;
    };
    // The step name and file index at which the helper is to die; -1 marks steps that are not tied
    // to a file.
    const Case cases[] = {
        {"copying", 0, false},  {"copying", 4, false},   {"verifying", 3, false}, {"verifying", 9, false},
        {"synced", -1, false},  {"renamed", -1, false},  {"settingSaved", -1, true},
        {"removing", 0, true},  {"removing", 5, true},   {"removing", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.index));
        // Each case starts from the same data folder with its note store as the application
        // leaves it; the helper adds its note while it holds the store open.
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), oldParent);
        QDir(m_source).removeRecursively();
        for (const auto& [relative, bytes] : fixture)
            writeFile(m_source + QLatin1Char('/') + relative, bytes);
        {
            auto notes = StoreConnection::open(m_source + QStringLiteral("/notes.sqlite"));
            // Removes the helper's note, so each case starts with only the fixture's note and the
            // helper adds its own anew.
            notes->exec("DELETE FROM notes WHERE note = 'written just before the move'");
        }
        // Leftovers of the previous case are cleared under both the final and the incomplete name.
        for (const QString& leftover : {target, incomplete})
            QDir(leftover).removeRecursively();

        QProcess helper;
        // The helper's path comes from a build-time macro; it receives the source, the
        // destination, the step name and the index.
        helper.start(QStringLiteral(QUILLOT_MOVE_UNTIL_KILLED),
                     {m_source, m_destination, QString::fromLatin1(c.step), QString::number(c.index)});
        ASSERT_TRUE(helper.waitForFinished(60000));
        // On Unix a process ended by a signal finishes as a crash, with the signal's number as its
        // exit code.
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardError().toStdString();
        ASSERT_EQ(helper.exitCode(), SIGKILL);

        // The helper saved the setting in another process, so the value is read again from
        // storage.
        Settings::shared().reload();
        if (!c.settingMoved) {
            EXPECT_EQ(settingValue(), oldParent);
            EXPECT_EQ(rootPath(), m_source);
            expectWhole(m_source, captures);
            // The copies under their final name are only ever whole.
            if (QString::fromLatin1(c.step) == QLatin1String("renamed")) {
                expectWhole(target, carried);
                // The data folder's name is taken by a whole copy the setting does not name:
                // the checks refuse the place until the user removes it, and nothing is lost.
                EXPECT_TRUE(runPreflightChecks(m_source, m_destination, roomy()).error);
                QDir(target).removeRecursively();
            } else {
                EXPECT_FALSE(QFileInfo::exists(target));
            }
            // A second try, as after the next start, passes the checks and finishes the move
            // over whatever the first one left.
            const Preflight checks = runPreflightChecks(m_source, m_destination, roomy());
            ASSERT_FALSE(checks.error) << checks.error->toStdString();
            // The retry runs with empty Hooks, as a fresh start with nothing watching it would.
            const Result retry = moveDataFolder(m_source, m_destination, Hooks{});
            ASSERT_TRUE(retry.succeeded) << retry.error.toStdString();
        } else {
            EXPECT_EQ(settingValue(), m_destination);
        }
        // Either way the data folder now resolves to the target, which must be whole and leave no
        // incomplete folder behind.
        EXPECT_EQ(rootPath(), target);
        expectWhole(target, carried);
        EXPECT_FALSE(QFileInfo::exists(incomplete));
        // What is left of the old folder are originals of copies (and the hidden entry the move
        // does not carry); nothing there is missing from the new folder.
        for (const auto& [relative, bytes] : capturesOf(m_source)) {
            if (relative == hidden)
                continue;
            EXPECT_EQ(carried.count(relative), 1u) << relative.toStdString();
        }
    }
}

// The move's texts and the storage tab's space-used text come from here.
TEST(DataFolderMoverText, ByteCounts)
{
    // Units step by 1000. Below 1 MB the count rounds to whole KB, with zero spelled out and a
    // single byte already reading 1 KB. MB keeps one decimal and GB two, with trailing zeros
    // dropped. An amount that rounds up to 1000 of a unit moves to the next one, so 999600 bytes
    // gives 1 MB. GB is the largest unit, so 4'000'000'000'000 bytes reads "4000 GB".
    const std::vector<std::pair<quint64, QString>> cases = {
        {0, QStringLiteral("Zero KB")}, {1, QStringLiteral("1 KB")}, {1000, QStringLiteral("1 KB")},
        {1500, QStringLiteral("2 KB")}, {161001, QStringLiteral("161 KB")}, {999'000, QStringLiteral("999 KB")},
        {999'600, QStringLiteral("1 MB")}, {1'000'000, QStringLiteral("1 MB")}, {1'500'000, QStringLiteral("1.5 MB")},
        {2'000'000, QStringLiteral("2 MB")}, {12'345'678, QStringLiteral("12.3 MB")}, {999'960'000, QStringLiteral("1 GB")},
        {1'230'000'000, QStringLiteral("1.23 GB")}, {1'500'000'000, QStringLiteral("1.5 GB")},
        {1'234'560'000'000ull, QStringLiteral("1234.56 GB")}, {4'000'000'000'000ull, QStringLiteral("4000 GB")},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes), text) << bytes;
}
