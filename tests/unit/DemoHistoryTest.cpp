/*
 * Checks the demo history generator end to end: the screenshot files it writes, its three SQLite
 * databases, and how the timeline and search read them back. Each test calls generated() to fill a
 * data folder from DemoHistoryOptions. It then reads the result through screenshotFiles(),
 * column() and modeOf(), or through ViewModel and SearchManager. The fixture pins TZ to
 * Europe/Berlin so the local times in the options map to fixed epochs. TearDown deletes the root
 * data folder, because the generator refuses any day that already has a folder.
 */
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/SearchManager.h"
#include "capture/UsageManager.h"
#include "core/Settings.h"
#include "support/DemoHistory.h"
#include "support/TestAppColors.h"
#include "timeline/ViewModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

// The newest generated day; with two days, the history covers 6 and 7 March 2024.
const QDate kLastDay(2024, 3, 7);
// Every written JPEG must have this size.
const QSize kScreen(480, 270);

// Two short days: 09:00 to 11:00 every minute without 10:00-10:15, 105 captures each.
DemoHistoryOptions smallOptions()
{
    DemoHistoryOptions options;
    options.days = 2;
    options.lastDay = kLastDay;
    options.dayStart = QTime(9, 0);
    options.dayEnd = QTime(11, 0);
    options.lunchStart = QTime(10, 0);
    options.lunchMinutes = 15;
    options.screenSize = kScreen;
    return options;
}
// 09:00 to 11:00 is 120 one-minute slots; dropping the 15 lunch minutes leaves 105.
constexpr int kCapturesPerDay = 105;

unsigned modeOf(const QString& path)
{
    // st is zero-filled and stat's result is ignored, so a path that cannot be read reports mode
    // 0. Only the permission bits are kept.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Relative path below "screenshots" to the file's full path.
std::map<QString, QString> screenshotFiles(const QString& dataFolder)
{
    // A std::map sorts entries by relative path. Folders are zero-padded by date and hour, and
    // file names are 10-digit epochs, so iterating the map walks the captures in time order. Later
    // tests rely on this to line rows up with files.
    std::map<QString, QString> files;
    const QString root = dataFolder + "/screenshots/";
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(root.size())] = path;
    }
    return files;
}

// Returns the first column of every result row as text, in the order the query gives.
QStringList column(const QString& database, const char* sql)
{
    SQLite::Database db(QFile::encodeName(database).toStdString());
    SQLite::Statement query(db, sql);
    QStringList values;
    while (query.executeStep())
        values << QString::fromStdString(query.getColumn(0).getString());
    return values;
}

class DemoHistoryTest : public ::testing::Test {
protected:
    // Runs once before any test in this suite.
    static void SetUpTestSuite() { qputenv("QUILLOT_PLATFORM", "fake"); }

    void SetUp() override
    {
        // TZ is not restored afterwards; every test in the suite expects Berlin time.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }

    void TearDown() override
    {
        // Clears the setting that one test turns on, and removes the generated tree so the next
        // generation does not meet existing day folders and get refused.
        Settings::shared().remove(SettingsKey::notesOnTimelineEnabled);
        QDir(rootPath()).removeRecursively();
    }

    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
    // returning void. Returning the folder lets callers chain the call.
    static QString generated(const QString& folder, const DemoHistoryOptions& options = smallOptions())
    {
        QString error;
        EXPECT_TRUE(generateDemoHistory(folder, options, &error)) << error.toStdString();
        return folder;
    }
};

TEST_F(DemoHistoryTest, WritesCapturesInTheDatedLayoutOwnerOnly)
{
    const QString data = generated(rootPath());
    const auto files = screenshotFiles(data);
    ASSERT_EQ(files.size(), size_t(2 * kCapturesPerDay));

    // The first group is the hour folder; the second is the capture's epoch seconds.
    const QRegularExpression name(QStringLiteral("^(\\d{4}/\\d{2}/\\d{2}/\\d{2})/(\\d{10})\\.jpeg$"));
    std::map<QDate, int> perDay;
    for (const auto& [relative, path] : files) {
        const QRegularExpressionMatch match = name.match(relative);
        ASSERT_TRUE(match.hasMatch()) << relative.toStdString();
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(match.captured(2).toLongLong());
        // The folder must be the hour of the file's own timestamp in the current zone.
        EXPECT_EQ(match.captured(1), DataFolder::hourFolderName(moment)) << relative.toStdString();
        const QTime time = moment.toLocalTime().time();
        EXPECT_TRUE(time >= QTime(9, 0) && time < QTime(11, 0)) << relative.toStdString();
        EXPECT_FALSE(time >= QTime(10, 0) && time < QTime(10, 15)) << "lunch: " << relative.toStdString();
        ++perDay[moment.toLocalTime().date()];
        EXPECT_EQ(modeOf(path), 0600u) << relative.toStdString();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), kScreen);
    }
    // Both days must have the full count and no other day may appear.
    EXPECT_EQ(perDay, (std::map<QDate, int>{{kLastDay.addDays(-1), kCapturesPerDay}, {kLastDay, kCapturesPerDay}}));

    // The data folder, the screenshots folder, a day folder and an hour folder must all be
    // owner-only.
    for (const QString& folder : {data, data + "/screenshots", data + "/screenshots/2024/03/07", data + "/screenshots/2024/03/07/09"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    for (const char* database : {DataFolder::kTextDatabase, DataFolder::kUsageDatabase, DataFolder::kNotesDatabase})
        EXPECT_EQ(modeOf(data + "/" + database), 0600u) << database;
}

TEST_F(DemoHistoryTest, RowsAgreeWithTheFiles)
{
    const QString data = generated(rootPath());
    const auto files = screenshotFiles(data);
    QStringList relativePaths, names, hourFolders;
    for (const auto& [relative, path] : files) {
        relativePaths << relative;
        names << QFileInfo(relative).completeBaseName();
        // For example, "2024/03/07/09/1709798400.jpeg".left(13) gives "2024/03/07/09", the hour
        // folder stored in imagedate.
        hourFolders << relative.left(13);
    }

    const QString text = data + "/text.sqlite";
    EXPECT_EQ(column(text, "SELECT imagepath FROM ocrresults ORDER BY imagepath"), relativePaths);
    EXPECT_EQ(column(text, "SELECT imagetimestamp FROM ocrresults ORDER BY imagepath"), names);
    EXPECT_EQ(column(text, "SELECT imagedate FROM ocrresults ORDER BY imagepath"), hourFolders);
    // Every stored text must begin with this header for fast accuracy.
    const QString header = SearchManager::header(SearchTextAccuracy::fast, "auto");
    for (const QString& stored : column(text, "SELECT imagetext FROM ocrresults")) {
        ASSERT_TRUE(stored.startsWith(header));
        // The top bar, a window title and some of the window's lines at the least.
        EXPECT_GT(stored.count('\n'), 8) << "too little text: " << stored.toStdString();
    }

    // One usage row per capture, in front the applications the desktop shows.
    const QString usage = data + "/usage.sqlite";
    EXPECT_EQ(column(usage, "SELECT timestamp FROM usage ORDER BY timestamp"), names);
    // Every row stores the same literal name value, whichever application it is.
    EXPECT_EQ(column(usage, "SELECT DISTINCT name FROM usage"), QStringList{"name"});
    const QStringList identifiers = column(usage, "SELECT DISTINCT identifier FROM usage");
    const QSet<QString> known{"firefox", "org.gnome.Fractal", "org.gnome.Terminal", "org.gnome.TextEditor"};
    // Subtracting the known set leaves nothing only when every stored identifier is one of the
    // four.
    EXPECT_TRUE(QSet<QString>(identifiers.begin(), identifiers.end()).subtract(known).isEmpty()) << identifiers.join(' ').toStdString();
    EXPECT_GE(identifiers.size(), 3) << identifiers.join(' ').toStdString();

    // A few notes a day, each at a capture of its day.
    const QStringList noteMoments = column(data + "/notes.sqlite", "SELECT timestamp FROM notes");
    std::map<QDate, int> notesPerDay;
    for (const QString& moment : noteMoments) {
        EXPECT_TRUE(names.contains(moment)) << moment.toStdString();
        ++notesPerDay[QDateTime::fromSecsSinceEpoch(moment.toLongLong()).toLocalTime().date()];
    }
    // Both days must have notes, each with two to four.
    ASSERT_EQ(notesPerDay.size(), 2u);
    for (const auto& [day, count] : notesPerDay)
        EXPECT_TRUE(count >= 2 && count <= 4) << day.toString().toStdString() << ": " << count;
}

TEST_F(DemoHistoryTest, SameOptionsGiveTheSameHistoryAndAnotherSeedAnother)
{
    // Kept outside rootPath so the three generations do not refuse one another; the folder is
    // removed by hand at the end.
    const QString base = QDir::tempPath() + "/demo-history-" + QString::number(QCoreApplication::applicationPid());
    DemoHistoryOptions options = smallOptions();
    options.days = 1;
    const QString first = generated(base + "/a", options);
    const QString second = generated(base + "/b", options);
    // Only the seed changes, so any difference must come from it.
    options.seed = 2;
    const QString reseeded = generated(base + "/c", options);

    auto contents = [](const QString& data) {
        std::map<QString, QByteArray> bytes;
        for (const auto& [relative, path] : screenshotFiles(data)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            bytes[relative] = file.readAll();
        }
        return bytes;
    };
    auto rows = [](const QString& data) {
        return column(data + "/text.sqlite", "SELECT imagetext FROM ocrresults ORDER BY imagepath")
            + column(data + "/usage.sqlite", "SELECT identifier FROM usage ORDER BY timestamp")
            + column(data + "/notes.sqlite", "SELECT timestamp || note FROM notes ORDER BY id");
    };
    EXPECT_TRUE(contents(first) == contents(second));
    EXPECT_EQ(rows(first), rows(second));
    EXPECT_FALSE(contents(first) == contents(reseeded));
    EXPECT_NE(rows(first), rows(reseeded));

    // Consecutive captures differ, as a working day's do.
    const auto bytes = contents(first);
    int repeats = 0;
    // Neighbouring entries in path order are consecutive captures, so no two neighbours may have
    // identical bytes.
    for (auto it = bytes.begin(), next = std::next(it); next != bytes.end(); ++it, ++next)
        repeats += it->second == next->second;
    EXPECT_EQ(repeats, 0);
    QDir(base).removeRecursively();
}

TEST_F(DemoHistoryTest, PaintingOnlySomeCapturesLinksTheOthersWithTheirText)
{
    DemoHistoryOptions options = smallOptions();
    options.days = 1;
    // Only every fourth capture is painted.
    options.paintEvery = 4;
    const QString data = generated(rootPath(), options);
    const auto files = screenshotFiles(data);
    ASSERT_EQ(files.size(), size_t(kCapturesPerDay));
    const QStringList texts = column(data + "/text.sqlite", "SELECT imagetext FROM ocrresults ORDER BY imagepath");
    ASSERT_EQ(texts.size(), kCapturesPerDay);
    EXPECT_EQ(column(data + "/usage.sqlite", "SELECT count(*) FROM usage").value(0).toInt(), kCapturesPerDay);

    std::set<ino_t> inodes;
    int i = 0;
    ino_t paintedInode = 0;
    for (const auto& [relative, path] : files) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << relative.toStdString();
        // Indices 0, 4, 8 and so on are painted. Each other file must share the inode of the last
        // painted one, so it is a hard link, and it must carry the same text as the capture before
        // it.
        if (i % 4 == 0) {
            paintedInode = st.st_ino;
            EXPECT_EQ(QImageReader(path).size(), kScreen) << relative.toStdString();
        } else {
            EXPECT_EQ(st.st_ino, paintedInode) << relative.toStdString();
            EXPECT_EQ(texts[i], texts[i - 1]) << relative.toStdString();
        }
        EXPECT_EQ(modeOf(path), 0600u) << relative.toStdString();
        inodes.insert(st.st_ino);
        ++i;
    }
    // Painted indices 0, 4, …, 104 give 27 files, which is (105 + 3) / 4.
    EXPECT_EQ(inodes.size(), size_t((kCapturesPerDay + 3) / 4));
}

TEST_F(DemoHistoryTest, LimitsAndRefusals)
{
    struct Case {
        const char* what;
        std::function<void(DemoHistoryOptions&)> change;
        int lastDayCaptures;
    };
    // Expected counts for one day: 7 from the cap; 120 with no lunch; 24 five-minute slots less
    // 10:00, 10:05 and 10:10, giving 21; 09:00 through 09:30 inclusive, giving 31; and none when
    // the limit falls before 09:00.
    const std::vector<Case> cases{
        {"a cap per day", [](DemoHistoryOptions& o) { o.maxCapturesPerDay = 7; }, 7},
        {"no lunch gap", [](DemoHistoryOptions& o) { o.lunchMinutes = 0; }, 120},
        {"every five minutes", [](DemoHistoryOptions& o) { o.intervalSeconds = 300; }, 21},
        {"nothing after a moment", [](DemoHistoryOptions& o) { o.notAfter = QDateTime(kLastDay, QTime(9, 30), Qt::LocalTime); }, 31},
        {"a moment before the day began", [](DemoHistoryOptions& o) { o.notAfter = QDateTime(kLastDay, QTime(8, 0), Qt::LocalTime); }, 0},
    };
    for (const Case& c : cases) {
        const QString data = QDir::homePath() + "/demo-limits";
        DemoHistoryOptions options = smallOptions();
        options.days = 1;
        // Notes are switched off so only captures and usage rows are counted.
        options.withNotes = false;
        c.change(options);
        generated(data, options);
        EXPECT_EQ(screenshotFiles(data).size(), size_t(c.lastDayCaptures)) << c.what;
        EXPECT_EQ(column(data + "/usage.sqlite", "SELECT count(*) FROM usage").value(0).toInt(), c.lastDayCaptures) << c.what;
        QDir(data).removeRecursively();
    }

    // A day that has a folder already is never touched: nothing is written at all.
    const QString data = generated(rootPath());
    QString error;
    DemoHistoryOptions overlapping = smallOptions();
    // Two days ending on the 8th overlap the existing 7th, so the whole run must be refused. No
    // folder for the 8th is created and the usage table keeps its 210 rows.
    overlapping.lastDay = kLastDay.addDays(1);
    EXPECT_FALSE(generateDemoHistory(data, overlapping, &error));
    EXPECT_TRUE(error.contains("2024/03/06") || error.contains("2024/03/07")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + "/screenshots/2024/03/08"));
    EXPECT_EQ(column(data + "/usage.sqlite", "SELECT count(*) FROM usage").value(0).toInt(), 2 * kCapturesPerDay);

    DemoHistoryOptions invalid = smallOptions();
    // A zero interval is refused before any folder is created.
    invalid.intervalSeconds = 0;
    EXPECT_FALSE(generateDemoHistory(QDir::homePath() + "/demo-invalid", invalid, &error));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/demo-invalid"));
}

TEST_F(DemoHistoryTest, DayModelShowsAGeneratedDayWithColouredRunsAndNotes)
{
    generated(rootPath());
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    UsageManager usage;
    NotesManager notes;
    ViewModel model(usage, notes);
    // The hue comes from the identifier's hash modulo 360, so every run gets a colour and the
    // coloured count can be checked against all runs.
    model.setColorSource([](const QString& identifier) {
        return QColor::fromHsv(int(qHash(identifier) % 360), 200, 200);
    });
    // Any time within the last day selects it; noon is used here.
    model.setSelectedDate(QDateTime(kLastDay, QTime(12, 0), Qt::LocalTime));
    model.loadAndSortImages(true);

    ASSERT_EQ(model.imagePaths().size(), kCapturesPerDay);
    // The day's usage range takes in its first and last shot.
    EXPECT_EQ(model.namehash().size(), kCapturesPerDay);
    const QList<ApplicationRun> runs = model.boxpairs();
    QSet<QString> shown;
    int coloured = 0;
    for (const ApplicationRun& run : runs) {
        shown << run.identifier;
        coloured += run.color.has_value();
    }
    EXPECT_EQ(coloured, runs.size());
    EXPECT_TRUE(shown.contains("org.gnome.TextEditor") && shown.contains("org.gnome.Terminal")) << runs.size();
    // Sessions of several minutes: far fewer runs than shots, more than a handful.
    EXPECT_GT(runs.size(), 4);
    // With 105 shots, the runs must number from 5 to 52.
    EXPECT_LT(runs.size(), kCapturesPerDay / 2);
    EXPECT_GE(model.notes().size(), 2);
}

TEST_F(DemoHistoryTest, SearchFindsRenderedText)
{
    generated(rootPath());
    SearchManager search;
    // The top bar's clock is rendered on every capture: exactly one shot shows 09:05 of that day.
    const auto clock = search.search("Thu Mar 7  09:05");
    ASSERT_TRUE(clock.has_value());
    ASSERT_EQ(clock->size(), 1);
    // The single hit must be the capture taken at 09:05 Berlin time on the last day.
    EXPECT_EQ(clock->first().imagetimestamp, QString::number(QDateTime(kLastDay, QTime(9, 5), Qt::LocalTime).toSecsSinceEpoch()));

    const auto terminal = search.search("dana@workstation");
    ASSERT_TRUE(terminal.has_value());
    // The terminal prompt appears on more than ten captures.
    EXPECT_GT(terminal->size(), 10);
}

}
