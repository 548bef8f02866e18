#include "support/ApplicationProcess.h"
#include "support/DbusSession.h"
#include "support/XvfbSession.h"

#include "app/DataFolderMover.h"
#include "capture/DataFolder.h"
#include "capture/SearchManager.h"
#include "capture/NotesManager.h"
#include "capture/TextIndexAccelerator.h"
#include "capture/Tracker.h"
#include "capture/UsageManager.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <memory>
#include <optional>
#include <signal.h>

namespace {

constexpr int kQuitWithinMs = 3000;

QString dataFolder()
{
    return QDir::homePath() + QStringLiteral("/QuillotData");
}

// Screenshots that wait for recognition, as a process that ended before reading them leaves
// them: the kept screenshot and its full-quality copy, a minute apart, yesterday. Each shows
// other text, so no reading is found in the recogniser's cache and each takes its time.
// Yields the copies' paths.
QStringList writeWaitingCopies(int count, QSize size)
{
    QStringList copies;
    const QDateTime start(QDate::currentDate().addDays(-1), QTime(10, 0));
    QImage image(size, QImage::Format_RGB32);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    for (int i = 0; i < count; ++i) {
        const QDateTime moment = start.addSecs(60 * i);
        const QString hourFolder = dataFolder() + moment.toString(QStringLiteral("'/screenshots/'yyyy/MM/dd/HH"));
        QDir().mkpath(hourFolder);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        for (int line = 0; line < size.height() / 20; ++line) {
            for (int column = 0; column < size.width() / 640; ++column) {
                painter.drawText(20 + column * 640, 24 + line * 19,
                                 QStringLiteral("Capture %1 line %2: the report is due on %3")
                                     .arg(i).arg(line).arg(moment.addDays(line + column).toString(QStringLiteral("dddd d MMMM"))));
            }
        }
        painter.end();
        const QString stem = hourFolder + QLatin1Char('/') + QString::number(moment.toSecsSinceEpoch());
        image.save(stem + QStringLiteral(".jpeg"), "JPEG", 50);
        // Well below the backlog limit, over which the oldest copies are dropped by design.
        image.save(stem + QStringLiteral("-tempuncompressed.jpeg"), "JPEG", 75);
        copies << stem + QStringLiteral("-tempuncompressed.jpeg");
    }
    return copies;
}

// The screenshots (epoch seconds) that have their row in the text index.
QSet<QString> recordedScreenshots()
{
    QSet<QString> names;
    const QString path = dataFolder() + QStringLiteral("/text.sqlite");
    if (!QFileInfo::exists(path))
        return names;
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT imagetimestamp FROM ocrresults");
    while (query.executeStep())
        names.insert(QString::fromStdString(query.getColumn(0).getString()));
    return names;
}

// The window that has the input focus once it is the application's (the window manager
// hands it over a little after the window shows); none if it does not come.
xcb_window_t waitForApplicationFocus(xcb_connection_t* c)
{
    xcb_window_t focused = XCB_NONE;
    waitUntil([&] {
        std::unique_ptr<xcb_get_input_focus_reply_t, void (*)(void*)> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), free);
        if (!focus || focus->focus <= XCB_INPUT_FOCUS_POINTER_ROOT)
            return false;
        std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> wmClass(
            xcb_get_property_reply(c, xcb_get_property(c, 0, focus->focus, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr),
            free);
        if (!wmClass)
            return false;
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                               xcb_get_property_value_length(wmClass.get()));
        if (!value.startsWith("quillot"))
            return false;
        focused = focus->focus;
        return true;
    }, 10000);
    return focused;
}

// Presses Ctrl+Q in the application's window, as the user does to quit from the menu: through
// the server's test extension, so that the key comes as the keyboard's does, after the focus
// the window manager gave, rather than as a sent event that a window not yet active passes over.
bool pressQuitShortcut(const QString& display)
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(display.toUtf8().constData(), nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int keycodeCount = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, void (*)(void*)> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(keycodeCount)), nullptr), free);
    const xcb_window_t window = waitForApplicationFocus(c);
    if (!mapping || window == XCB_NONE)
        return false;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const auto keycodeOf = [&](xcb_keysym_t keysym) {
        for (int i = 0; i < keycodeCount; ++i) {
            if (keysyms[i * mapping->keysyms_per_keycode] == keysym)
                return xcb_keycode_t(setup->min_keycode + i);
        }
        return xcb_keycode_t(0);
    };
    constexpr xcb_keysym_t kLetterQ = 0x71;
    constexpr xcb_keysym_t kLeftControl = 0xffe3;
    const xcb_keycode_t q = keycodeOf(kLetterQ);
    const xcb_keycode_t control = keycodeOf(kLeftControl);
    if (!q || !control)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    for (const auto& [type, key] : {std::pair {uint8_t(XCB_KEY_PRESS), control}, std::pair {uint8_t(XCB_KEY_PRESS), q},
                                    std::pair {uint8_t(XCB_KEY_RELEASE), q}, std::pair {uint8_t(XCB_KEY_RELEASE), control}}) {
        const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(c, type, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        std::unique_ptr<xcb_generic_error_t, void (*)(void*)> error(xcb_request_check(c, cookie), free);
        if (error)
            return false;
    }
    return true;
}

enum class QuitBy { signal, menu };

// Another program's connection to one of the stores, holding its write lock (as a backup tool
// or a terminal in the middle of a transaction does) until it goes. `evenReads`: in exclusive
// locking mode, so that nobody else can even open the store meanwhile.
class OtherProgramsLock {
public:
    explicit OtherProgramsLock(const QString& path, bool evenReads = false)
        : m_db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE)
    {
        if (evenReads)
            m_db.exec("PRAGMA locking_mode=EXCLUSIVE");
        m_db.exec("BEGIN IMMEDIATE");
    }
    ~OtherProgramsLock() { m_db.exec("ROLLBACK"); }

private:
    SQLite::Database m_db;
};

// A store made as the application makes it, so that opening it needs no write: in the
// write-ahead log's mode, with its tables (and `extra`, more set-up).
void makeStore(const char* name, const char* createTableSql, const std::function<void(SQLite::Database&)>& extra = {})
{
    QDir().mkpath(dataFolder());
    SQLite::Database db(QFile::encodeName(dataFolder() + QLatin1Char('/') + QLatin1String(name)).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(createTableSql);
    if (extra)
        extra(db);
    // After the rows: a long transaction in the log's mode writes its pages there over and over.
    db.exec("PRAGMA journal_mode=WAL");
}

// Rows of the text index, a minute apart, years ago.
void addTextRows(SQLite::Database& db, int count)
{
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, SearchManager::kInsertSql);
    for (int i = 0; i < count; ++i) {
        const std::string epoch = std::to_string(1500000000 + 60 * i);
        insert.bind(1, epoch);
        insert.bind(2, "2017/07/14/02/" + epoch + ".jpeg");
        insert.bind(3, "2017/07/14/02");
        insert.bind(4, "fast auto the quarterly report " + epoch);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// A long usage history from before its timestamp index, whose one-time build then takes a
// while.
void addUsageRows(SQLite::Database& db, int count)
{
    SQLite::Statement insert(db, R"(INSERT INTO "usage" ("timestamp", "identifier", "name")
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
        SELECT CAST(1500000000 + (i * 7919) % ?1 AS TEXT), 'org.example.app' || (i % 50), 'name' FROM n)");
    insert.bind(1, count);
    insert.exec();
}

QList<QPair<QString, QString>> x11Environment(const XvfbSession& server)
{
    return {{QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11")},
            {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
            {QStringLiteral("DISPLAY"), server.display()}};
}

// Quits the application as the user or the system does and yields how long it took to end;
// none when it did not end in seconds. Each time is printed, for the benchmark's tables.
std::optional<qint64> quitAndTime(ApplicationProcess& app, QuitBy quitBy, const XvfbSession& server)
{
    QElapsedTimer quitting;
    quitting.start();
    if (quitBy == QuitBy::signal) {
        ::kill(pid_t(app.process().processId()), SIGTERM);
    } else {
        // A synthetic key can come before the window manager and the application agree on the
        // active window, and is then lost: it is pressed again. The time counts from the first
        // press all the same: a quit that began there and was slow to say so must not be timed
        // from a later one.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!pressQuitShortcut(server.display()))
                return std::nullopt;
            if (app.waitForOutput(QStringLiteral("[Quillot] Quit chosen in the menu, quitting"), 1000))
                break;
        }
    }
    if (!app.waitForExit(kQuitWithinMs + 2000))
        return std::nullopt;
    const qint64 quitMs = quitting.elapsed();
    std::printf("[quit-time] %s %lld ms\n", quitBy == QuitBy::signal ? "signal" : "menu", static_cast<long long>(quitMs));
    std::fflush(stdout);
    return quitMs;
}

void expectQuitInTime(const std::optional<qint64>& quitMs, ApplicationProcess& app)
{
    ASSERT_TRUE(quitMs) << app.output().toStdString();
    EXPECT_LE(*quitMs, kQuitWithinMs) << app.output().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
}

struct QuitCase {
    const char* name;
    QuitBy quitBy;
    int waitingCopies;
    // One large screen takes seconds to read: the quit surely comes while it is read.
    QSize screenSize;
};

}

// A quit while recognitions run ends the process within seconds, successfully, and every
// copy waiting for recognition is either read into the text index or still on disk for the
// next start.
TEST(ApplicationQuitTest, QuitDuringRecognitionEndsInSecondsAndKeepsEveryCopy)
{
    DbusSession buses;
    ASSERT_TRUE(buses.isReady()) << buses.errorText().toStdString();
    XvfbSession::Options options;
    options.windowManager = true;
    XvfbSession server(options);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();

    const QuitCase cases[] = {
        {"SIGTERM, one recognition", QuitBy::signal, 1, {3840, 2160}},
        {"SIGTERM, 300 copies waiting", QuitBy::signal, 300, {1280, 800}},
        {"menu Quit, one recognition", QuitBy::menu, 1, {3840, 2160}},
        {"menu Quit, 300 copies waiting", QuitBy::menu, 300, {1280, 800}},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataFolder()).removeRecursively();
        const QStringList copies = writeWaitingCopies(c.waitingCopies, c.screenSize);

        ApplicationProcess app({{QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("x11")},
                                {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                {QStringLiteral("DISPLAY"), server.display()}});
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[SearchManager] performOCR: "))) << app.output().toStdString();
        if (c.quitBy == QuitBy::menu) {
            // Without a tray the main window opens at start and takes the focus.
            ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Quillot] No system tray")));
            ASSERT_TRUE(app.waitForOutput(QStringLiteral("main_view_appear"))) << app.output().toStdString();
        }

        ASSERT_NO_FATAL_FAILURE(expectQuitInTime(quitAndTime(app, c.quitBy, server), app));

        const QSet<QString> recorded = recordedScreenshots();
        int stillWaiting = 0;
        QStringList lost;
        for (const QString& copy : copies) {
            const QString screenshot = QFileInfo(copy).fileName().remove(QStringLiteral("-tempuncompressed.jpeg"));
            if (QFileInfo::exists(copy))
                ++stillWaiting;
            else if (!recorded.contains(screenshot))
                lost << screenshot;
        }
        EXPECT_TRUE(lost.isEmpty()) << "lost: " << lost.join(QLatin1Char(' ')).toStdString() << "\n"
                                    << app.output().toStdString();
        // The quit came while the copies were being read, not after.
        EXPECT_GT(stillWaiting, 0);
    }
}

namespace {
// A fresh X server with a window manager (no tray) and buses, for one real-binary test.
struct Desktop {
    Desktop()
        : server([] {
            XvfbSession::Options options;
            options.windowManager = true;
            return options;
        }())
    {
    }
    DbusSession buses;
    XvfbSession server;
};

// The application's own end is waited for: what a quit that waits says last.
const QString kStarted = QStringLiteral("main_view_appear");
}

// Another program holding the write lock of both busy stores while rows wait for them: the
// quit still ends in seconds. The rows it could not write are left out (a text row's copy
// stays for the next start).
TEST(ApplicationQuitTest, QuitWithBothStoresLockedByAnotherProgramEndsInSeconds)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    for (const QuitBy quitBy : {QuitBy::signal, QuitBy::menu}) {
        SCOPED_TRACE(quitBy == QuitBy::signal ? "SIGTERM" : "menu Quit");
        QDir(dataFolder()).removeRecursively();
        makeStore(DataFolder::kUsageDatabase, UsageManager::kCreateTableSql,
                  [](SQLite::Database& db) { db.exec(R"(CREATE INDEX "usage_timestamp" ON "usage" ("timestamp"))"); });
        makeStore(DataFolder::kTextDatabase, SearchManager::kCreateTableSql,
                  [](SQLite::Database& db) { TextIndexAccelerator::install(db); });
        // Each recognised copy hands the text store's writer a row.
        const QStringList copies = writeWaitingCopies(3, {640, 400});
        std::optional<OtherProgramsLock> usageLock(dataFolder() + QStringLiteral("/usage.sqlite"));
        std::optional<OtherProgramsLock> textLock(dataFolder() + QStringLiteral("/text.sqlite"));

        ApplicationProcess app(x11Environment(desktop.server));
        ASSERT_TRUE(app.waitForOutput(kStarted)) << app.output().toStdString();
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("text.sqlite is locked by another program"))) << app.output().toStdString();
        expectQuitInTime(quitAndTime(app, quitBy, desktop.server), app);
        usageLock.reset();
        textLock.reset();
        int kept = 0;
        for (const QString& copy : copies)
            kept += QFileInfo::exists(copy) ? 1 : 0;
        EXPECT_EQ(kept + recordedScreenshots().size(), copies.size()) << "a copy whose row was left out is gone";
    }
}

// A store another program holds so that it cannot even be opened holds up neither the window
// nor the quit: the application shows its window while the lock is held, and ends in time.
TEST(ApplicationQuitTest, AStoreAnotherProgramHoldsAtTheStartHoldsUpNeitherTheWindowNorTheQuit)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    const std::vector<std::pair<const char*, const char*>> stores = {
        {DataFolder::kNotesDatabase, NotesManager::kCreateTableSql},
        {DataFolder::kUsageDatabase, UsageManager::kCreateTableSql},
        {DataFolder::kTextDatabase, SearchManager::kCreateTableSql},
    };
    for (const auto& [store, createTableSql] : stores) {
        SCOPED_TRACE(store);
        QDir(dataFolder()).removeRecursively();
        for (const auto& [name, sql] : stores)
            makeStore(name, sql);
        OtherProgramsLock lock(dataFolder() + QLatin1Char('/') + QLatin1String(store), true);
        ApplicationProcess app(x11Environment(desktop.server));
        ASSERT_TRUE(app.waitForOutput(kStarted)) << app.output().toStdString();
        expectQuitInTime(quitAndTime(app, QuitBy::signal, desktop.server), app);
    }
}

// The one-time index builds of a long history run (the usage store's timestamp index, the text
// index's search index) while another program holds the text store's lock: the quit breaks
// them off and ends in seconds; the next start builds them again.
TEST(ApplicationQuitTest, QuitDuringTheIndexBuildsOfALongHistoryEndsInSeconds)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    // The first capture comes once the search index's build has begun (3 s after start), while
    // the usage index's still runs.
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 4);
    makeStore(DataFolder::kUsageDatabase, UsageManager::kCreateTableSql, [](SQLite::Database& db) { addUsageRows(db, 8000000); });
    makeStore(DataFolder::kTextDatabase, SearchManager::kCreateTableSql, [](SQLite::Database& db) {
        addTextRows(db, 5000);
        // In place, with nothing indexed yet: the opening writes nothing, the build all.
        TextIndexAccelerator::install(db);
    });
    for (const QuitBy quitBy : {QuitBy::signal, QuitBy::menu}) {
        SCOPED_TRACE(quitBy == QuitBy::signal ? "SIGTERM" : "menu Quit");
        std::optional<OtherProgramsLock> textLock(dataFolder() + QStringLiteral("/text.sqlite"));
        ApplicationProcess app(x11Environment(desktop.server));
        ASSERT_TRUE(app.waitForOutput(kStarted)) << app.output().toStdString();
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[ScreenshotManager] takeScreenshot initiated"))) << app.output().toStdString();
        expectQuitInTime(quitAndTime(app, quitBy, desktop.server), app);
        textLock.reset();
        SQLite::Database db(QFile::encodeName(dataFolder() + QStringLiteral("/text.sqlite")).toStdString(), SQLite::OPEN_READONLY);
        EXPECT_FALSE(TextIndexAccelerator::isComplete(db));
    }
}

namespace {
QString settingRootPath()
{
    Settings::shared().reload();
    return Settings::shared().stringValue(QString::fromLatin1(kRootPathKey)).value_or(QString());
}

// A small history to move: a few days of captures.
void writeHistory()
{
    for (int day = 0; day < 3; ++day) {
        for (int shot = 0; shot < 4; ++shot) {
            const QString hour = dataFolder() + QStringLiteral("/screenshots/2026/12/1%1/09").arg(day);
            QDir().mkpath(hour);
            QFile file(hour + QStringLiteral("/17657%1%2.jpeg").arg(day).arg(shot, 5, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(20000 + shot, char('a' + day)));
        }
    }
}

int filesBelow(const QString& folder)
{
    int count = 0;
    std::function<void(const QDir&)> walk = [&](const QDir& dir) {
        for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (info.isDir())
                walk(QDir(info.filePath()));
            else if (info.fileName().endsWith(QLatin1String(".jpeg")))
                ++count;
        }
    };
    walk(QDir(folder));
    return count;
}
}

// A quit in any step of a data-folder move ends the process in seconds and leaves what the
// README describes: before the setting is saved, the old folder in use and the copy under its
// incomplete name; after it, the new folder in use and the originals not yet removed.
TEST(ApplicationQuitTest, QuitDuringAMoveStopsItInEveryStepAndEndsInSeconds)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    const QString destination = QDir::homePath() + QStringLiteral("/elsewhere");
    const QString incomplete = destination + QLatin1Char('/') + QLatin1String(DataFolderMover::kIncompleteFolderName);
    const QString moved = destination + QStringLiteral("/QuillotData");
    const struct {
        const char* step;
        const char* index;
        bool settingSaved;
    } cases[] = {
        {"copying", "3", false},   {"verifying", "3", false},     {"synced", "-1", false},
        {"renamed", "-1", false},  {"settingSaved", "-1", true},  {"removing", "2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Settings::shared().remove(QString::fromLatin1(kRootPathKey));
        QDir(dataFolder()).removeRecursively();
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        writeHistory();
        const int shots = filesBelow(dataFolder());

        ApplicationProcess app(QStringLiteral(QUILLOT_QUIT_HARNESS),
                               {QStringLiteral("move"), destination, QLatin1String(c.step), QLatin1String(c.index)},
                               x11Environment(desktop.server));
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Harness] quit sent at "))) << app.output().toStdString();
        const bool exited = app.waitForExit(kQuitWithinMs + 2000);
        QElapsedTimer now;
        now.start();
        const qint64 endedAt = now.msecsSinceReference();
        ASSERT_TRUE(exited) << app.output().toStdString();
        const QString sentLine = app.output().section(QStringLiteral("[Harness] quit sent at "), 1).section(QLatin1Char('\n'), 0, 0);
        const qint64 quitMs = endedAt - sentLine.trimmed().toLongLong();
        std::printf("[quit-time] move %s %lld ms\n", c.step, static_cast<long long>(quitMs));
        std::fflush(stdout);
        EXPECT_LE(quitMs, kQuitWithinMs) << app.output().toStdString();
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();

        if (c.settingSaved) {
            EXPECT_EQ(settingRootPath(), destination);
            EXPECT_EQ(filesBelow(moved), shots);
            EXPECT_GT(filesBelow(dataFolder()), 0) << "every original was removed after the quit";
        } else {
            EXPECT_EQ(settingRootPath(), QString());
            EXPECT_EQ(filesBelow(dataFolder()), shots);
            EXPECT_FALSE(QFileInfo::exists(moved));
            EXPECT_TRUE(QFileInfo(incomplete).isDir());
        }
    }
}

namespace {
bool hasEnded(pid_t pid);

// Our program's processes that run in this test's home, found by their executable and their
// HOME variable.
QList<pid_t> processesOf(const QString& program)
{
    QList<pid_t> found;
    const QByteArray home = "HOME=" + QFile::encodeName(QDir::homePath());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.toInt(&isNumber));
        if (!isNumber || hasEnded(pid)
            || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != QFileInfo(program).canonicalFilePath())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(home))
            found << pid;
    }
    return found;
}

// Ended: gone, or a zombie that nobody here reaps (its parent was the relaunch helper).
bool hasEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}
}

// After a move, "Quit & Relaunch" on a desktop without a tray ends the process in seconds, and
// the program starts again, on the moved data folder; also when the process that started it
// never reaps it (as the first process of a container does), so that it stays a zombie, with the
// session bus or, without one, the lock in the runtime folder.
TEST(ApplicationQuitTest, QuitAndRelaunchAfterAMoveEndsWithoutATrayAndStartsOnTheNewFolder)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    // The new process's lines go to the log file: its output has no reader.
    Settings::shared().setValue(SettingsKey::allowDebugLogging, true);
    const QString logFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + KRLogger::bundleIdentifier() + QStringLiteral("/general_logs.txt");
    const QString harness = QStringLiteral(QUILLOT_QUIT_HARNESS);
    struct Case {
        const char* name;
        bool reaped;
        bool bus;
    };
    const Case cases[] = {
        {"reaped by its parent", true, true},
        {"never reaped", false, true},
        {"never reaped, without a session bus", false, false},
    };
    QTemporaryDir runtime;
    for (const auto& [name, reaped, bus] : cases) {
        SCOPED_TRACE(name);
        QList<QPair<QString, QString>> environment = x11Environment(desktop.server);
        if (!bus)
            environment += {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus")},
                            {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}};
        Settings::shared().reload();
        Settings::shared().remove(QString::fromLatin1(kRootPathKey));
        QFile::remove(logFile);
        const QString destination = QDir::homePath() + QLatin1Char('/') + QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-'));
        QDir().mkpath(destination);
        writeHistory();

        // The shell leaves the program running and becomes a process that never waits for it.
        ApplicationProcess app(reaped ? harness : QStringLiteral("/bin/sh"),
                               reaped ? QStringList {QStringLiteral("relaunch"), destination}
                                      : QStringList {QStringLiteral("-c"), QStringLiteral("\"$@\" & exec sleep 3600"),
                                                     QStringLiteral("sh"), harness, QStringLiteral("relaunch"), destination},
                               environment);
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Quillot] No system tray"))) << app.output().toStdString();
        const QList<pid_t> first = processesOf(harness);
        ASSERT_EQ(first.size(), 1);
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Harness] pressing"))) << app.output().toStdString();
        QElapsedTimer quitting;
        quitting.start();
        const bool exited = reaped ? app.waitForExit(kQuitWithinMs + 2000)
                                   : waitUntil([&] { return hasEnded(first.first()); }, kQuitWithinMs + 2000);
        const qint64 quitMs = quitting.elapsed();
        ASSERT_TRUE(exited) << app.output().toStdString();
        std::printf("[quit-time] relaunch %lld ms\n", static_cast<long long>(quitMs));
        std::fflush(stdout);
        EXPECT_LE(quitMs, kQuitWithinMs);
        if (reaped) {
            EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
        }

        const QString runningOnNew = QStringLiteral("[Harness] running on ") + destination + QStringLiteral("/QuillotData");
        QString log;
        waitUntil([&] {
            QFile file(logFile);
            file.open(QIODevice::ReadOnly);
            log = QString::fromUtf8(file.readAll());
            return log.contains(runningOnNew);
        }, 20000);
        EXPECT_TRUE(log.contains(runningOnNew)) << log.toStdString();
        const QList<pid_t> relaunched = processesOf(harness);
        EXPECT_EQ(relaunched.size(), 1);
        for (const pid_t pid : relaunched) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(waitUntil([&] { return hasEnded(pid); }, 10000)) << "the relaunched process did not end";
        }
    }
}

namespace {
// The captures on disk, by their epoch seconds.
QSet<QString> capturesOnDisk()
{
    QSet<QString> names;
    for (QDirIterator it(dataFolder() + QStringLiteral("/screenshots"), {QStringLiteral("*.jpeg")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString name = QFileInfo(it.next()).completeBaseName();
        if (!name.contains(QLatin1String(DataFolder::kTempSuffix)))
            names.insert(name);
    }
    return names;
}

// The captures (epoch seconds) the application's output shows were taken with no application in
// front: they have no usage row to keep. Every other capture logs its frontmost application
// between its write and the next capture.
QSet<QString> capturesWithoutAFrontmostApplication(const QString& output)
{
    QSet<QString> without;
    QString pending;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("[ScreenshotManager] Frontmost application: "))) {
            pending.clear();
            continue;
        }
        const bool written = line.contains(QStringLiteral("[ScreenshotManager] Wrote (for use) "));
        if (written || line.contains(QStringLiteral("[ScreenshotManager] takeScreenshot initiated"))) {
            if (!pending.isEmpty())
                without << pending;
            pending = written ? QFileInfo(line.section(QStringLiteral("Wrote (for use) "), 1).trimmed()).completeBaseName() : QString();
        }
    }
    if (!pending.isEmpty())
        without << pending;
    return without;
}

// The captures (epoch seconds) that have their row in the usage store.
QSet<QString> capturesWithUsage()
{
    QSet<QString> names;
    SQLite::Database db(QFile::encodeName(dataFolder() + QStringLiteral("/usage.sqlite")).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, R"(SELECT "timestamp" FROM "usage")");
    while (query.executeStep())
        names.insert(QString::fromStdString(query.getColumn(0).getString()));
    return names;
}

QStringList notesStored()
{
    QStringList notes;
    SQLite::Database db(QFile::encodeName(dataFolder() + QStringLiteral("/notes.sqlite")).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, R"(SELECT "note" FROM "notes" ORDER BY "id")");
    while (query.executeStep())
        notes << QString::fromStdString(query.getColumn(0).getString());
    return notes;
}

// One capture a second, from the start.
void recordEverySecond()
{
    Settings::shared().setValue(SettingsKey::screenshotCaptureInterval, 1);
}

const QString kUsageRowAdded = QStringLiteral("[UsageManager] Added \"identifier\" id: Optional(");

// Reads the program's output until `text` is in it `count` times.
bool waitForOutputTimes(ApplicationProcess& app, const QString& text, int count)
{
    for (QDeadlineTimer deadline(ApplicationProcess::kTimeoutMs); !deadline.hasExpired();) {
        if (app.output().count(text) >= count)
            return true;
        app.process().waitForReadyRead(50);
    }
    return false;
}
}

// An analytics service that takes the connection and never answers holds up no part of the
// quit: it ends in time with the stores checkpointed, no capture is taken once the quit has
// begun, and every capture has its usage row.
TEST(ApplicationQuitTest, AQuitWithAnAnalyticsServiceThatNeverAnswersEndsInTimeWithEveryUsageRow)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    // Its connections are taken by the system and never read.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Settings::shared().setValue(Tracker::kEndpointKey, QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    Settings::shared().setValue(Tracker::kApiKeyKey, QStringLiteral("0123456789abcdef"));
    recordEverySecond();

    ApplicationProcess app(x11Environment(desktop.server));
    ASSERT_TRUE(app.waitForOutput(kStarted)) << app.output().toStdString();
    ASSERT_TRUE(waitForOutputTimes(app, kUsageRowAdded, 2)) << app.output().toStdString();
    const std::optional<qint64> quitMs = quitAndTime(app, QuitBy::signal, desktop.server);
    expectQuitInTime(quitMs, app);
    const QString output = app.output();
    EXPECT_TRUE(output.contains(QStringLiteral("[Quillot] Quitting: the stores are checkpointed"))) << output.toStdString();
    const QString afterSignal = output.mid(output.indexOf(QStringLiteral("[Quillot] Received SIGTERM, quitting")));
    EXPECT_FALSE(afterSignal.contains(QStringLiteral("takeScreenshot initiated"))) << afterSignal.toStdString();
    const QSet<QString> captures = capturesOnDisk();
    EXPECT_GE(captures.size(), 2);
    EXPECT_EQ(captures - capturesWithUsage() - capturesWithoutAFrontmostApplication(output), QSet<QString> {})
        << "captures without their usage row";
    Settings::shared().remove(SettingsKey::screenshotCaptureInterval);
}

// Usage rows and a note another program's lock keeps out of their stores until the quit are
// kept for the next start, which writes them before anything new; nothing is lost.
TEST(ApplicationQuitTest, RowsALockKeepsOutUntilTheQuitAreWrittenAtTheNextStart)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.buses.isReady()) << desktop.buses.errorText().toStdString();
    ASSERT_TRUE(desktop.server.isRunning()) << desktop.server.error().toStdString();
    makeStore(DataFolder::kUsageDatabase, UsageManager::kCreateTableSql,
              [](SQLite::Database& db) { db.exec(R"(CREATE INDEX "usage_timestamp" ON "usage" ("timestamp"))"); });
    makeStore(DataFolder::kNotesDatabase, NotesManager::kCreateTableSql);
    recordEverySecond();
    const QString note = QStringLiteral("call the printer people back");
    const QString keptUsage = dataFolder() + QLatin1Char('/') + QLatin1String(DataFolder::kUsageRowsWaiting);
    const QString keptNotes = dataFolder() + QLatin1Char('/') + QLatin1String(DataFolder::kNotesRowsWaiting);
    QSet<QString> noFrontmost;
    {
        OtherProgramsLock usageLock(dataFolder() + QStringLiteral("/usage.sqlite"));
        OtherProgramsLock notesLock(dataFolder() + QStringLiteral("/notes.sqlite"));
        ApplicationProcess app(QStringLiteral(QUILLOT_QUIT_HARNESS), {QStringLiteral("note"), note},
                               x11Environment(desktop.server));
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Harness] note saved"))) << app.output().toStdString();
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("usage.sqlite is locked by another program"))) << app.output().toStdString();
        ASSERT_TRUE(waitForOutputTimes(app, QStringLiteral("[ScreenshotManager] Frontmost application: "), 3))
            << app.output().toStdString();
        expectQuitInTime(quitAndTime(app, QuitBy::signal, desktop.server), app);
        EXPECT_FALSE(app.output().contains(QStringLiteral("[Harness] note stored"))) << "the lock held";
        noFrontmost = capturesWithoutAFrontmostApplication(app.output());
    }
    const QSet<QString> captures = capturesOnDisk();
    ASSERT_GE(captures.size(), 3);
    for (const QString& kept : {keptUsage, keptNotes}) {
        SCOPED_TRACE(kept.toStdString());
        ASSERT_TRUE(QFileInfo::exists(kept));
        EXPECT_EQ(QFileInfo(kept).permissions(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    EXPECT_EQ(capturesWithUsage(), QSet<QString> {}) << "nothing went past the lock";

    // The next start, without the lock: the rows kept go in first.
    Settings::shared().remove(SettingsKey::screenshotCaptureInterval);
    ApplicationProcess next(x11Environment(desktop.server));
    ASSERT_TRUE(next.waitForOutput(kStarted)) << next.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(keptUsage) && !QFileInfo::exists(keptNotes); }, 20000))
        << next.output().toStdString();
    expectQuitInTime(quitAndTime(next, QuitBy::signal, desktop.server), next);
    EXPECT_EQ(captures - capturesWithUsage() - noFrontmost, QSet<QString> {}) << "captures without their usage row";
    EXPECT_EQ(notesStored(), QStringList {note});
}
