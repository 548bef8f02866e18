#include "app/DataFolderMove.h"
#include "app/ExportProgressWindow.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/QuitSignals.h"
#include "app/UpdaterController.h"
#include "app/VideoExporter.h"
#include "app/lanternApp.h"
#include "capture/AccessibilityManager.h"
#include "capture/CleanupHelper.h"
#include "capture/DataFolder.h"
#include "capture/ScreenshotManager.h"
#include "capture/UsageManager.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/Updater.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/TurboJpegEncoder.h"
#include "timeline/PopoverNotesView.h"
#include "timeline/TopToolbar.h"
#include "timeline/ViewModel.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// An updater that only logs what it is asked, so its place in the start-up shows in the log.
class LoggingUpdater final : public Updater {
public:
    bool canCheckForUpdates() const override { return started; }
    void startUpdater() override
    {
        started = true;
        KRLogger::shared().log(QStringLiteral("[TestUpdater] started"));
    }
    void checkForUpdates() override { KRLogger::shared().log(QStringLiteral("[TestUpdater] check with its interface")); }
    void checkForUpdateInformation() override { KRLogger::shared().log(QStringLiteral("[TestUpdater] information check")); }
    bool started = false;
};

class ApplicationShellTest : public ::testing::Test {
protected:
    ApplicationShellTest()
    {
        Platform::setShared(Platform::createFake());
        QDir().mkpath(rootPath());
        Settings::shared().setValue(SettingsKey::cleanOnLaunchAutomatically, false);
    }

    std::unique_ptr<lanternApp> makeApp()
    {
        lanternApp::Options options {Platform::shared(), {}, crashFolder.path(), {}};
        options.makeUpdater = [this](UpdaterDelegate* delegate) {
            delegateGiven = delegate;
            return std::make_unique<LoggingUpdater>();
        };
        options.openUrl = [this](const QUrl& url) { opened << url; };
        options.moveStepReached = [this](DataFolderMover::Step step, qint64 index) {
            if (moveStepReached)
                moveStepReached(step, index);
        };
        return std::make_unique<lanternApp>(std::move(options));
    }

    FakePlatformView fake() { return FakePlatformView(Platform::shared()); }

    QTemporaryDir crashFolder;
    UpdaterDelegate* delegateGiven = nullptr;
    QList<QUrl> opened;
    // Called on the move's worker as it reaches each step.
    std::function<void(DataFolderMover::Step step, qint64 index)> moveStepReached;
};

int indexOf(const QStringList& lines, const QString& prefix)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix))
            return i;
    }
    return -1;
}

}

TEST_F(ApplicationShellTest, StartUpBuildsTheServicesInOrder)
{
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        fake().screenCapture.granted = granted;
        fake().accessibilityTrust.trusted = false;
        LogCapture logs;
        auto app = makeApp();
        const QStringList lines = logs.messages();
        const QStringList steps {
            QStringLiteral("[UsageManager] rootPath: ") + rootPath(),
            QStringLiteral("[UsageManager] rootPath.isReadable: true"),
            QStringLiteral("[UsageManager] rootPath.isWritable: true"),
            QStringLiteral("[UsageManager] Home directory: ") + QDir::homePath(),
            QStringLiteral("[UsageManager] Current working directory: ") + QDir::currentPath(),
            QStringLiteral("[UsageManager] init - started"),
            QStringLiteral("[ScreenshotManager] = init ="),
            QStringLiteral("[SearchManager] initializing"),
            QStringLiteral("[TestUpdater] started"),
            QStringLiteral("[TestUpdater] information check"),
            QStringLiteral("[AcessibilityManager] = AccessibilityManager init ="),
            QStringLiteral("[AcessibilityManager] Accessibility permissions are not enabled."),
        };
        int previous = -1;
        for (const QString& step : steps) {
            const int at = indexOf(lines, step);
            EXPECT_GT(at, previous) << step.toStdString();
            previous = at;
        }
        // The five diagnostic lines come first, before any line of the stores.
        EXPECT_EQ(indexOf(lines, QStringLiteral("[UsageManager]")), indexOf(lines, steps.first()));
        EXPECT_EQ(delegateGiven, static_cast<UpdaterDelegate*>(&app->viewModel()));
        EXPECT_EQ(app->screenshotManager().isRunning(), granted);
        EXPECT_FALSE(app->accessibilityManager().hasPermissions());
        // Crash reporting is in place last: its folder exists.
        EXPECT_TRUE(QDir(crashFolder.path()).exists());
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    }
}

TEST_F(ApplicationShellTest, ClosingTheWindowKeepsTheApplication)
{
    auto app = makeApp();
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    struct Case {
        bool trayAvailable;
        bool stillShownMinimised;
    };
    for (const Case& c : {Case {true, false}, Case {false, true}}) {
        SCOPED_TRACE(c.trayAvailable);
        auto app = makeApp();
        app->declareScenes(c.trayAvailable);
        MainWindow* window = app->mainWindow();
        // The window opens at start, with a tray or without.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(app->menuBarExtra() != nullptr, c.trayAvailable);
        window->hide();
        app->openMainWindow();
        ASSERT_TRUE(window->isVisible());
        // The minimum, where the screen (800 x 600 here) has room for it.
        const QSize room = window->screen()->availableGeometry().size() - (window->frameGeometry().size() - window->size());
        EXPECT_EQ(window->minimumSize(), QSize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight).boundedTo(room));
        EXPECT_EQ(window->objectName(), QStringLiteral("ZVMainWindow"));
        window->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(window->isVisible(), c.stillShownMinimised);
        EXPECT_EQ(window->isMinimized(), c.stillShownMinimised);
        EXPECT_EQ(quitting.size(), 0);
        // Opening again builds a fresh main view.
        app->showMainWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_NE(window->content(), nullptr);
        window->hide();
    }
}

TEST_F(ApplicationShellTest, DockPolicyFollowsTheSettingWhenTheWindowGoes)
{
    auto app = makeApp();
    app->declareScenes(true);
    for (const bool showsIcon : {false, true}) {
        SCOPED_TRACE(showsIcon);
        Settings::shared().setValue(SettingsKey::showsIconInDock, showsIcon);
        app->openMainWindow();
        EXPECT_EQ(app->activationPolicy(), lanternApp::ActivationPolicy::regular);
        app->mainWindow()->close();
        EXPECT_EQ(app->activationPolicy(),
                  showsIcon ? lanternApp::ActivationPolicy::regular : lanternApp::ActivationPolicy::accessory);
    }
}

TEST_F(ApplicationShellTest, OpenItemOpensOnlyWhileAtMostTwoWindowsShow)
{
    auto app = makeApp();
    app->declareScenes(true);
    for (const int others : {3, 2}) {
        SCOPED_TRACE(others);
        std::vector<std::unique_ptr<QWidget>> windows;
        for (int i = 0; i < others; ++i) {
            windows.push_back(std::make_unique<QWidget>());
            windows.back()->show();
        }
        app->mainWindow()->hide();
        app->openMainWindow();
        EXPECT_EQ(app->mainWindow()->isVisible(), others <= lanternApp::kMaxVisibleWindowsToOpen);
    }
}

TEST_F(ApplicationShellTest, MenusCarryTheUpdateAndExportCommands)
{
    auto app = makeApp();
    app->declareScenes(true);
    const QList<QAction*> menus = app->menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    const QList<QAction*> applicationItems = menus[0]->menu()->actions();
    ASSERT_FALSE(applicationItems.isEmpty());
    EXPECT_EQ(applicationItems.first()->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(applicationItems.first()->isEnabled());

    // Each export item opens the export's save panel for the shown day.
    const auto savePanels = [] {
        QList<QFileDialog*> panels;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(widget);
            if (panel && panel->isVisible() && panel->windowTitle() == QStringLiteral("Choose save location"))
                panels << panel;
        }
        return panels;
    };
    QStringList exportTitles;
    for (QAction* item : menus[1]->menu()->actions()) {
        exportTitles << item->text();
        item->trigger();
    }
    EXPECT_EQ(exportTitles.size(), 2);
    const QList<QFileDialog*> panels = savePanels();
    EXPECT_EQ(panels.size(), 2);
    for (QFileDialog* panel : panels)
        panel->reject();
}

TEST_F(ApplicationShellTest, TheUpdateNoticeAsksTheUpdaterToCheckThenSendsItsEvent)
{
    fake().screenCapture.granted = true;
    fake().accessibilityTrust.trusted = true;
    auto app = makeApp();
    app->declareScenes(true);
    app->openMainWindow();
    app->viewModel().didFindValidUpdate(QStringLiteral("2.0"));
    MainAppView* content = app->mainWindow()->content();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->topToolbar(), nullptr);
    QPushButton* notice = content->topToolbar()->updateNotice();
    ASSERT_TRUE(app->mainWindow()->isVisible());
    ASSERT_FALSE(notice->isHidden());
    LogCapture logs;
    notice->click();
    const QStringList lines = logs.messages();
    const int check = indexOf(lines, QStringLiteral("[TestUpdater] check with its interface"));
    ASSERT_GE(check, 0) << "the notice only sent its event";
    EXPECT_GT(indexOf(lines, QString::fromUtf8("[Tracker] ✉️: button_update")), check);
    app->mainWindow()->hide();
}

TEST_F(ApplicationShellTest, FeedbackMailOpensOnlyAPlainAddress)
{
    struct Case {
        QString address;
        bool opens;
    };
    const QList<Case> cases {
        {QStringLiteral("feedback@quillot.com"), true},
        {QStringLiteral("first.last+tag@mail.quillot.com"), true},
        {QStringLiteral("a@b.com?attach=/home/me/.ssh/id_rsa"), false},
        {QStringLiteral("a@b.com,other@c.com"), false},
        {QStringLiteral("not an address"), false},
        {QString(), false},
    };
    auto app = makeApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        opened.clear();
        Settings::shared().setValue(QStringLiteral("feedbackMailAddress"), c.address);
        app->sendFeedbackMail();
        ASSERT_EQ(opened.size(), c.opens ? 1 : 0);
        if (c.opens)
            EXPECT_EQ(opened.first(), QUrl(QStringLiteral("mailto:") + c.address));
    }
    Settings::shared().remove(QStringLiteral("feedbackMailAddress"));
    opened.clear();
    app->sendFeedbackMail();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("mailto:feedback@quillot.com")));
}

TEST(TrayMenuModel, RowsFollowTheRecordingState)
{
    QStringList called;
    TrayMenuActions actions;
    actions.pause = [&] { called << QStringLiteral("pause"); };
    actions.resume = [&] { called << QStringLiteral("resume"); };
    actions.takeScreenshot = [&] { called << QStringLiteral("take"); };
    actions.openMainWindow = [&] { called << QStringLiteral("open"); };
    actions.sendFeedbackMail = [&] { called << QStringLiteral("mail"); };
    actions.quit = [&] { called << QStringLiteral("quit"); };

    using Kind = TrayMenuItem::Kind;
    struct Case {
        bool running;
        QString stateText;
        QString toggleTitle;
        QString toggleAction;
        QKeySequence toggleShortcut;
    };
    const QList<Case> cases {
        {true, QStringLiteral("Recording"), QStringLiteral("Pause"), QStringLiteral("pause"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {false, QStringLiteral("Recording paused"), QStringLiteral("Resume"), QStringLiteral("resume"), QKeySequence()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        const QList<TrayMenuItem> items = MenuBarExtra::menuBarContent(c.running, QStringLiteral("2.1.0"), actions);
        const QList<Kind> kinds {Kind::text, Kind::separator, Kind::text, Kind::button, Kind::separator, Kind::button,
                                 Kind::button, Kind::button, Kind::separator, Kind::button};
        ASSERT_EQ(items.size(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(items[i].kind, kinds[i]) << i;
        EXPECT_EQ(items[0].title, QStringLiteral("Version 2.1.0"));
        EXPECT_EQ(items[2].title, c.stateText);
        EXPECT_EQ(items[3].title, c.toggleTitle);
        EXPECT_EQ(items[3].shortcut, c.toggleShortcut);
        EXPECT_EQ(items[5].title, QStringLiteral("Take Screenshot Now"));
        EXPECT_EQ(items[6].title, QStringLiteral("Open Quillot"));
        EXPECT_EQ(items[7].title, QStringLiteral("Report a Bug or Send Feedback"));
        EXPECT_EQ(items[9].title, QStringLiteral("Quit Quillot"));
        called.clear();
        for (const TrayMenuItem& item : items) {
            if (item.action)
                item.action();
        }
        EXPECT_EQ(called, (QStringList {c.toggleAction, QStringLiteral("take"), QStringLiteral("open"),
                                        QStringLiteral("mail"), QStringLiteral("quit")}));
    }
    EXPECT_EQ(MenuBarExtra::symbolName(true), QStringLiteral("circle.inset.filled"));
    EXPECT_EQ(MenuBarExtra::symbolName(false), QStringLiteral("circle"));
}

TEST_F(ApplicationShellTest, TrayPauseStopsAndTakeScreenshotLeavesRecordingStopped)
{
    fake().screenCapture.granted = true;
    auto app = makeApp();
    app->declareScenes(true);
    QMenu* menu = app->menuBarExtra()->menu();
    const auto trigger = [&](const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title && action->isEnabled()) {
                action->trigger();
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(app->screenshotManager().isRunning());
    const qint64 iconBefore = app->menuBarExtra()->trayIcon()->icon().cacheKey();
    ASSERT_TRUE(trigger(QStringLiteral("Pause")));
    EXPECT_FALSE(app->screenshotManager().isRunning());
    EXPECT_NE(app->menuBarExtra()->trayIcon()->icon().cacheKey(), iconBefore);
    // The menu now offers Resume; taking one screenshot leaves recording stopped.
    ASSERT_TRUE(trigger(QStringLiteral("Take Screenshot Now")));
    EXPECT_FALSE(app->screenshotManager().isRunning());
    ASSERT_TRUE(trigger(QStringLiteral("Resume")));
    EXPECT_TRUE(app->screenshotManager().isRunning());
}

namespace {
void writeFile(const QString& path, const QByteArray& bytes = "capture")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}
}

// Between a move's start and its end every way recording or a capture could start again is
// held, so nothing is written into the folder being copied; the first one is logged.
TEST_F(ApplicationShellTest, EveryStartOfRecordingIsHeldWhileTheDataFolderMoves)
{
    fake().screenCapture.granted = true;
    writeFile(rootPath() + QStringLiteral("/screenshots/2020/01/01/09/1577869200.jpeg"));
    writeFile(rootPath() + QStringLiteral("/screenshots/2020/01/02/09/1577955600.jpeg"));
    QTemporaryDir destination;
    auto app = makeApp();
    app->declareScenes(true);
    ScreenshotManager& engine = app->screenshotManager();
    ASSERT_TRUE(engine.isRunning());
    QMenu* menu = app->menuBarExtra()->menu();
    const auto trigger = [&](const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title && action->isEnabled()) {
                action->trigger();
                return true;
            }
        }
        return false;
    };
    // A clean-up begun just before the move resumes recording once the move has begun.
    CleanupHelper::Options cleanupOptions;
    cleanupOptions.resumeDelayMs = 300;
    CleanupHelper cleanup(cleanupOptions);
    bool cleanedUp = false;
    cleanup.cleanUpInBackground(engine, 1, [&] { cleanedUp = true; });

    LogCapture logs;
    app->dataFolderMove().startMove(destination.path());
    ASSERT_EQ(app->dataFolderMove().state(), DataFolderMove::State::inProgress);
    ASSERT_FALSE(engine.isRunning());

    struct Path {
        const char* name;
        std::function<void()> start;
    };
    const std::vector<Path> paths = {
        {"wake from sleep", [&] { emit fake().systemEvents.systemDidWake(); }},
        {"displays wake", [&] { emit fake().systemEvents.displaysDidWake(); }},
        {"unlock", [&] { emit fake().systemEvents.sessionUnlocked(); }},
        {"main view appearing", [&] { app->showMainWindow(); }},
        {"tray Resume", [&] { ASSERT_TRUE(trigger(QStringLiteral("Resume"))); }},
        {"tray Take Screenshot Now", [&] { ASSERT_TRUE(trigger(QStringLiteral("Take Screenshot Now"))); }},
        {"clean-up completion", [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return cleanedUp; }, 4000)); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        path.start();
        QCoreApplication::processEvents();
        EXPECT_FALSE(engine.isRunning());
    }
    EXPECT_EQ(logs.count(QStringLiteral("[ScreenshotManager] Recording held while the data folder moves")), 1);
    EXPECT_TRUE(logs.withPrefix(QStringLiteral("[ScreenshotManager] Start Recording")).isEmpty());
    EXPECT_TRUE(logs.withPrefix(QStringLiteral("[ScreenshotManager] takeScreenshot")).isEmpty());
}

namespace {
// The first column of every row `sql` selects from the store at `path`; none without the file.
std::vector<std::string> firstColumn(const QString& path, const char* sql)
{
    std::vector<std::string> values;
    if (!QFileInfo::exists(path))
        return values;
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(db, sql);
    while (rows.executeStep())
        values.push_back(rows.getColumn(0).getString());
    return values;
}

bool moveHasEnded(lanternApp& app)
{
    return app.dataFolderMove().state() != DataFolderMove::State::inProgress;
}
}

// Rows on their way when a move begins, here held up by another program's locks on the three
// stores, are never lost: what cannot be written before the copy waits and goes into the
// folder in use once the move has ended, the new one or, after a failure, the old one. A lock
// that goes only once everything is copied must not let a row into the old files, which the
// move then removes.
TEST_F(ApplicationShellTest, RowsOnTheirWayWhenAMoveBeginsGoIntoTheFolderInUseAfterIt)
{
    fake().screenCapture.granted = true;
    fake().frontmostApplication.identifier = QStringLiteral("org.gnome.TextEditor");
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the move succeeds" : "the move fails");
        QTemporaryDir place;
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QStringLiteral("old")));
        QDir().mkpath(rootPath());
        const QString old = rootPath();
        const QString destination = place.filePath(QStringLiteral("new"));
        QDir().mkpath(destination);
        // Something in the way where the data folder is to go fails the move after the stores
        // have let go.
        if (!succeeds)
            QDir().mkpath(destination + QStringLiteral("/QuillotData"));
        fake().clock.current = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
        auto app = makeApp();
        ScreenshotManager& engine = app->screenshotManager();
        std::atomic<int> notesStored {0};
        std::vector<std::string> epochs;
        const auto capture = [&] {
            fake().clock.current = fake().clock.current.addSecs(1);
            engine.takeScreenshot();
            fake().backgroundQueue.runAll();
            epochs.push_back(std::to_string(fake().clock.current.toSecsSinceEpoch()));
        };
        const auto addNote = [&](const QString& text) {
            app->notesManager().addNoteInBackground(text, fake().clock.current.toSecsSinceEpoch(),
                                                    [&notesStored](bool stored) { notesStored += stored ? 1 : 0; });
        };
        capture();
        addNote(QStringLiteral("before the lock"));
        ASSERT_TRUE(engine.waitForRecords(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notesStored == 1; }, 5000));

        std::vector<std::unique_ptr<SQLite::Database>> locks;
        for (const char* name : {DataFolder::kUsageDatabase, DataFolder::kTextDatabase, DataFolder::kNotesDatabase}) {
            locks.push_back(std::make_unique<SQLite::Database>(DataFolder::databasePath(name).toStdString(), SQLite::OPEN_READWRITE));
            locks.back()->exec("BEGIN IMMEDIATE");
        }
        capture();
        addNote(QStringLiteral("behind the lock"));
        ASSERT_FALSE(engine.waitForRecords(300)) << "the rows wait for the lock";
        std::atomic<bool> unlocked {false};
        const auto unlock = [&] {
            for (auto& lock : locks)
                lock->exec("ROLLBACK");
            unlocked = true;
        };
        // Everything is copied and the setting does not name the new place yet: whatever a
        // writer still had open in the old folder would go in now.
        moveStepReached = [&](DataFolderMover::Step step, qint64) {
            if (step != DataFolderMover::Step::synced)
                return;
            unlock();
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 1500 && !(engine.waitForRecords(50) && notesStored == 2)) {
            }
        };

        app->dataFolderMove().startMove(destination);
        ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000));
        moveStepReached = nullptr;
        ASSERT_EQ(app->dataFolderMove().state(), succeeds ? DataFolderMove::State::succeeded : DataFolderMove::State::failed);
        if (!unlocked)
            unlock();
        ASSERT_TRUE(engine.waitForRecords(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notesStored == 2; }, 5000));

        const QString inUse = succeeds ? destination + QStringLiteral("/QuillotData") : old;
        EXPECT_EQ(rootPath(), inUse);
        EXPECT_EQ(firstColumn(inUse + QStringLiteral("/usage.sqlite"), "SELECT timestamp FROM usage ORDER BY id"), epochs);
        EXPECT_EQ(firstColumn(inUse + QStringLiteral("/text.sqlite"), "SELECT imagetimestamp FROM ocrresults ORDER BY id"), epochs);
        EXPECT_EQ(firstColumn(inUse + QStringLiteral("/notes.sqlite"), "SELECT note FROM notes ORDER BY id"),
                  (std::vector<std::string> {"before the lock", "behind the lock"}));
        // A copy goes once its row is in, from where it is now.
        const QString last = inUse + QStringLiteral("/screenshots/") + DataFolder::hourFolderName(fake().clock.current)
            + QLatin1Char('/') + QString::fromStdString(epochs.back());
        EXPECT_TRUE(QFileInfo::exists(last + QStringLiteral(".jpeg")));
        EXPECT_FALSE(QFileInfo::exists(last + QStringLiteral("-tempuncompressed.jpeg")));
        // A failed move starts recording again; one that succeeded leaves it stopped.
        EXPECT_EQ(engine.isRunning(), !succeeds);
    }
}

// From the move's checks until its view is left no clean-up begins, neither one asked for
// directly nor the main view's clean-up at opening: it would delete day folders of the folder
// being copied.
TEST_F(ApplicationShellTest, NoCleanUpBeginsWhileAMoveIsUnderWay)
{
    fake().screenCapture.granted = true;
    Settings::shared().setValue(SettingsKey::cleanOnLaunchAutomatically, true);
    const QString oldDay = QStringLiteral("screenshots/2020/01/01/09/1577869200.jpeg");
    writeFile(rootPath() + QLatin1Char('/') + oldDay);
    QTemporaryDir destination;
    auto app = makeApp();
    ScreenshotManager& engine = app->screenshotManager();
    DataFolderMove& move = app->dataFolderMove();
    LogCapture logs;
    const QString refused = QStringLiteral("[CleanupHelper] The data folder is being moved: clean-up refused");
    CleanupHelper cleanup;
    struct Request {
        const char* name;
        std::function<void()> before;   // brings the move to the state
        std::function<void()> cleanUp;
    };
    const auto directly = [&] { cleanup.cleanUpInBackground(engine, 1, {}); };
    const std::vector<Request> requests = {
        {"during the checks", [&] { move.runPreflightChecks(destination.path()); }, directly},
        {"awaiting confirmation",
         [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return move.state() == DataFolderMove::State::confirmationPending; }, 10000)); },
         [&] { cleanup.cleanUp(engine, 1, {}); }},
        {"while moving, at the main view's opening", [&] { move.startMove(move.destination()); }, [&] { app->declareScenes(true); }},
        {"after the move", [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000)); }, directly},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        request.before();
        const int refusedBefore = logs.count(refused);
        request.cleanUp();
        EXPECT_TRUE(QTest::qWaitFor([&] { return logs.count(refused) == refusedBefore + 1; }, 10000));
    }
    ASSERT_EQ(move.state(), DataFolderMove::State::succeeded);
    EXPECT_TRUE(QFileInfo::exists(rootPath() + QLatin1Char('/') + oldDay));
    EXPECT_TRUE(logs.withPrefix(QStringLiteral("[CleanupHelper] Cleaning")).isEmpty());
}

// A clean-up under way when a move begins ends before anything is copied, its resume
// included, so that it neither deletes in the folder being copied nor starts the recording a
// successful move leaves stopped.
TEST_F(ApplicationShellTest, AMoveWaitsForACleanUpUnderWayAndRecordingStaysStoppedAfterIt)
{
    fake().screenCapture.granted = true;
    const QString oldDay = QStringLiteral("screenshots/2020/01/01/09/1577869200.jpeg");
    const QString recentDay = QStringLiteral("screenshots/") + DataFolder::hourFolderName(QDateTime::currentDateTime())
        + QStringLiteral("/1.jpeg");
    writeFile(rootPath() + QLatin1Char('/') + oldDay);
    writeFile(rootPath() + QLatin1Char('/') + recentDay);
    QTemporaryDir destination;
    auto app = makeApp();
    ScreenshotManager& engine = app->screenshotManager();
    ASSERT_TRUE(engine.isRunning());
    // Its resume is due after the move's worker would have begun and ended.
    CleanupHelper::Options options;
    options.resumeDelayMs = 7000;
    CleanupHelper cleanup(options);
    std::atomic<bool> cleanedUp {false};
    cleanup.cleanUpInBackground(engine, 1, [&] { cleanedUp = true; });
    app->dataFolderMove().startMove(destination.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000));
    ASSERT_EQ(app->dataFolderMove().state(), DataFolderMove::State::succeeded);
    EXPECT_TRUE(cleanedUp) << "the move did not wait for the clean-up";
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanedUp.load(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(QFileInfo::exists(rootPath() + QLatin1Char('/') + oldDay));
    EXPECT_TRUE(QFileInfo::exists(rootPath() + QLatin1Char('/') + recentDay));
}

// Once the move has written the new place, the shown day is read from there: an export of it
// reads the screenshots where they are now.
TEST_F(ApplicationShellTest, AfterAMoveTheShownDayIsReadFromTheNewFolder)
{
    const QDateTime shown = QDateTime::currentDateTime();
    for (const int second : {0, 1})
        writeFile(rootPath() + QStringLiteral("/screenshots/") + DataFolder::hourFolderName(shown) + QLatin1Char('/')
                  + QString::number(shown.toSecsSinceEpoch() - second) + QStringLiteral(".jpeg"));
    QTemporaryDir destination;
    auto app = makeApp();
    ViewModel& day = app->viewModel();
    day.setSelectedDate(shown);
    day.loadAndSortImages(false);
    ASSERT_EQ(day.imagePaths().size(), 2);
    const QString target = destination.filePath(QStringLiteral("QuillotData/"));
    app->dataFolderMove().startMove(destination.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000));
    ASSERT_EQ(app->dataFolderMove().state(), DataFolderMove::State::succeeded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !day.imagePaths().isEmpty() && day.imagePaths().first().startsWith(target); }, 5000));
    ASSERT_EQ(day.imagePaths().size(), 2);
    for (const QString& path : day.imagePaths())
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// A quit while the move's worker is still letting go of the stores (here: waiting for a
// recognition that was running when the move began) ends at once; the old folder stays in use.
TEST_F(ApplicationShellTest, QuitDuringAMoveEndsWithinSecondsAndKeepsTheOldFolder)
{
    constexpr int kQuitLimitMs = 5000;
    const QString capture = rootPath() + QStringLiteral("/screenshots/2026/12/14/09/1765702800.jpeg");
    writeFile(capture);
    writeFile(rootPath() + QStringLiteral("/screenshots/2026/12/14/09/1765702800-tempuncompressed.jpeg"));
    const QString before = rootPath();
    QTemporaryDir destination;
    auto app = makeApp();
    // The leftover copy's recognition starts and stays running until the queue is run again.
    ASSERT_FALSE(fake().backgroundQueue.tasks.empty());
    FakeTaskQueue::Task scan = fake().backgroundQueue.tasks.front();
    fake().backgroundQueue.tasks.pop_front();
    scan.run();
    ASSERT_FALSE(fake().backgroundQueue.tasks.empty());

    LogCapture logs;
    app->openSettingsAction()();
    app->dataFolderMove().startMove(destination.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logs.withPrefix(QStringLiteral("[StorageSettingsView] ==> Source: ")).isEmpty(); }, 10000));

    std::atomic<bool> ended{false};
    FakeTaskQueue& queue = fake().backgroundQueue;
    std::thread recognitionEnds([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        queue.runAll();
    });
    std::thread watchdog([&ended] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kQuitLimitMs);
        while (!ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended) {
            std::fprintf(stderr, "The quit during a move did not end: the worker and the main thread wait for each other\n");
            std::_Exit(1);
        }
    });
    QElapsedTimer quitting;
    quitting.start();
    app->quitApp();
    app.reset();
    ended = true;
    const qint64 quitMs = quitting.elapsed();
    watchdog.join();
    recognitionEnds.join();
    EXPECT_LT(quitMs, kQuitLimitMs);
    Settings::shared().reload();
    EXPECT_EQ(rootPath(), before);
    EXPECT_TRUE(QFile::exists(capture));
    EXPECT_FALSE(QFileInfo::exists(destination.filePath(QStringLiteral("QuillotData"))));
}

// The end's deadline counts from when the quit began: a signal the event loop reads late
// (busy, or starved on a loaded machine) leaves the end only what remains of it, and one read
// after the whole deadline has passed leaves none (not an endless one).
TEST_F(ApplicationShellTest, AQuitSignalReadLateLeavesTheEndWhatRemainsOfItsDeadline)
{
    constexpr int kBusyMs = 400;
    QuitSignals quitSignals;
    QSignalSpy quitRequested(&quitSignals, &QuitSignals::quitRequested);
    std::raise(SIGTERM);
    QThread::msleep(kBusyMs);   // the loop is busy elsewhere
    ASSERT_TRUE(quitRequested.wait());
    const qint64 sinceMs = quitRequested.first().at(1).toLongLong();
    EXPECT_GE(sinceMs, kBusyMs);

    const struct {
        qint64 begunMsAgo;
        bool expired;
    } cases[] = {{0, false}, {kBusyMs, false}, {lanternApp::kEndWorkWithinMs + 5000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begunMsAgo);
        auto app = makeApp();
        app->quitApp(c.begunMsAgo);
        const QDeadlineTimer deadline = app->quitDeadline();
        EXPECT_FALSE(deadline.isForever());
        EXPECT_EQ(deadline.hasExpired(), c.expired);
        EXPECT_LE(deadline.remainingTime(), std::max<qint64>(0, lanternApp::kEndWorkWithinMs - c.begunMsAgo));
        // A later quit (a second signal, the menu) keeps the deadline the first one took.
        app->quitApp();
        EXPECT_LE(app->quitDeadline().remainingTime(), deadline.remainingTime());
    }
}

// At quit an export under way is cancelled and leaves no file; recognition is stopped; the
// stores are checkpointed once nothing runs. Work that outlasts the deadline is reported as
// left running, and then the stores are not touched.
TEST_F(ApplicationShellTest, EndingTheBackgroundWorkCancelsExportsAndBoundsTheWait)
{
    QTemporaryDir images, output;
    QStringList day;
    QImage image(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < 600; ++i) {
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        day << images.filePath(QStringLiteral("%1.jpeg").arg(1000 + i));
        ASSERT_TRUE(image.save(day.last(), "JPEG", 50));
    }
    const auto exportFiles = [&] { return QDir(output.path()).entryList({"*.part", "*.mp4"}, QDir::Files | QDir::Hidden); };

    for (const bool windowTaskOutlastsTheDeadline : {false, true}) {
        SCOPED_TRACE(windowTaskOutlastsTheDeadline ? "a window task outlasts the deadline" : "everything ends");
        auto app = makeApp();
        QFuture<void> exporting = VideoExporter::makeVideo(QDateTime::currentDateTime(), day, output.filePath("day.mp4"), 30);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !exportFiles().isEmpty(); }, 10000));
        // Held until the wait is over: a wait past the deadline would last the whole hold.
        constexpr int kHoldMs = 30000;
        std::atomic<bool> windowTaskMayEnd = false;
        QFuture<void> windowTask;
        if (windowTaskOutlastsTheDeadline) {
            windowTask = QtConcurrent::run([&] {
                QDeadlineTimer hold(kHoldMs);
                while (!windowTaskMayEnd && !hold.hasExpired())
                    QThread::msleep(5);
            });
        }

        LogCapture logs;
        QElapsedTimer clock;
        clock.start();
        const int deadlineMs = windowTaskOutlastsTheDeadline ? 300 : 5000;
        EXPECT_EQ(app->endBackgroundWork(QDeadlineTimer(deadlineMs)), !windowTaskOutlastsTheDeadline);
        // Work that all ends is not waited for up to the deadline.
        EXPECT_LT(clock.elapsed(), windowTaskOutlastsTheDeadline ? kHoldMs / 2 : deadlineMs);
        windowTaskMayEnd = true;
        EXPECT_TRUE(fake().textRecognizer.isCancelled());
        exporting.waitForFinished();
        windowTask.waitForFinished();
        EXPECT_TRUE(exportFiles().isEmpty()) << exportFiles().join(", ").toStdString();
        EXPECT_TRUE(logs.contains(QStringLiteral("[VideoExporter] Export cancelled: the application is quitting")));
        EXPECT_EQ(logs.contains(QStringLiteral("[Quillot] Quitting: the stores are checkpointed")), !windowTaskOutlastsTheDeadline);
        EXPECT_EQ(logs.contains(QStringLiteral("[Quillot] Quitting: background work did not end in time and is left behind")),
                  windowTaskOutlastsTheDeadline);
        app.reset();
        Platform::setShared(Platform::createFake());
    }
}

namespace {
// `count` small screenshots in the data folder, one a minute from `first`, in time order.
QStringList writeShots(const QDateTime& first, int count)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray jpeg = *TurboJpegEncoder().encodeJpeg(image, 0.8f);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QDateTime at = first.addSecs(60 * i);
        paths << rootPath() + QStringLiteral("/screenshots/") + DataFolder::hourFolderName(at) + QLatin1Char('/')
                + QString::number(at.toSecsSinceEpoch()) + QStringLiteral(".jpeg");
        writeFile(paths.back(), jpeg);
    }
    return paths;
}

// A screenshot's path below the screenshots folder of `dataFolder`.
QString belowScreenshots(const QString& dataFolder, const QString& path)
{
    return path.mid(dataFolder.size() + QStringLiteral("/screenshots/").size());
}
}

// A screenshot and a note the person deletes while the data folder is copied stay deleted,
// whether the screenshot's file was copied already or not yet, and the move succeeds; a quit
// that cuts the copy short does the deletes in the old folder, which stays in use. While the
// copy runs the day is read without the deleted screenshots.
TEST_F(ApplicationShellTest, WhatIsDeletedDuringAMoveStaysDeleted)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    const QDateTime first(QDate(2026, 12, 14), QTime(9, 0));
    constexpr int kShots = 24;
    struct Case {
        const char* name;
        bool quitDuringTheCopy;
    };
    for (const Case& c : {Case{"the move ends", false}, Case{"a quit cuts the move short", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir place;
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QStringLiteral("old")));
        const QString old = rootPath();
        const QStringList shots = writeShots(first, kShots);
        const QString destination = place.filePath(QStringLiteral("new"));
        QDir().mkpath(destination);
        auto app = makeApp();
        std::unique_ptr<PopoverNotesView> popover;
        ViewModel& day = app->viewModel();
        ASSERT_TRUE(app->notesManager().addNote(QStringLiteral("keep"), first.toSecsSinceEpoch() + 60));
        ASSERT_TRUE(app->notesManager().addNote(QStringLiteral("drop"), first.toSecsSinceEpoch() + 120));
        day.setSelectedDate(first);
        day.loadAndSortImages(false);
        ASSERT_EQ(day.imagePaths(), shots);
        ASSERT_EQ(day.notes().size(), 2);

        // Halfway through the copy: one screenshot whose copy is made, one whose copy is not.
        const QString copies = destination + QLatin1Char('/') + QLatin1String(DataFolderMover::kIncompleteFolderName);
        QStringList deleted, shownDuringTheCopy;
        std::atomic<bool> deletedDuringTheCopy {false};
        std::atomic<bool> quitBegun {false};
        moveStepReached = [&](DataFolderMover::Step step, qint64 index) {
            if (step != DataFolderMover::Step::copying || index != kShots / 2 || deletedDuringTheCopy)
                return;
            QMetaObject::invokeMethod(&day, [&] {
                QString copied, notYetCopied;
                for (const QString& shot : day.imagePaths()) {
                    QString& kind = QFileInfo::exists(copies + QStringLiteral("/screenshots/") + belowScreenshots(old, shot))
                        ? copied : notYetCopied;
                    if (kind.isEmpty())
                        kind = shot;
                }
                for (const QString& shot : {copied, notYetCopied}) {
                    if (!shot.isEmpty() && day.deleteImageFile(shot)) {
                        day.forgetImage(shot);
                        deleted << shot;
                    }
                }
                const QList<Note> notes = day.notes();
                popover = std::make_unique<PopoverNotesView>(notes, day);
                for (const Note& note : notes) {
                    if (note.note == QStringLiteral("drop"))
                        popover->deleteNote(note);
                }
                day.loadAndSortImages(false);
                shownDuringTheCopy = day.imagePaths();
            }, Qt::BlockingQueuedConnection);
            deletedDuringTheCopy = true;
            // The rest of a small copy takes moments: it is held here until the quit has begun,
            // so the quit meets it half-way, as it would meet a large one.
            QDeadlineTimer held(30000);
            while (c.quitDuringTheCopy && !quitBegun && !held.hasExpired())
                std::this_thread::yield();
        };

        app->dataFolderMove().startMove(destination);
        if (c.quitDuringTheCopy) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return deletedDuringTheCopy.load(); }, 60000));
            // As the application quits: the loop ends and tells whoever listens, the move first.
            const QMetaObject::Connection told
                = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitBegun = true; });
            QTimer::singleShot(0, app.get(), [&] { app->quitApp(); });
            QCoreApplication::exec();
            QObject::disconnect(told);
            ASSERT_TRUE(quitBegun);
            EXPECT_TRUE(app->endBackgroundWork(app->quitDeadline()));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000));
            ASSERT_EQ(app->dataFolderMove().state(), DataFolderMove::State::succeeded)
                << app->dataFolderMove().failureText().toStdString();
            EXPECT_TRUE(app->dataFolderMove().leftBehind().isEmpty()) << app->dataFolderMove().leftBehind().join(' ').toStdString();
        }
        moveStepReached = nullptr;
        ASSERT_EQ(deleted.size(), 2) << "the copy was not halfway when the person deleted";
        QStringList kept = shots;
        for (const QString& shot : std::as_const(deleted))
            kept.removeOne(shot);
        EXPECT_EQ(shownDuringTheCopy, kept);

        const QString inUse = c.quitDuringTheCopy ? old : destination + QStringLiteral("/QuillotData");
        EXPECT_EQ(rootPath(), inUse);
        const auto inFolderInUse = [&](const QStringList& paths) {
            QStringList moved;
            for (const QString& path : paths)
                moved << inUse + QStringLiteral("/screenshots/") + belowScreenshots(old, path);
            return moved;
        };
        const auto onDisk = [&](const QStringList& paths) {
            QStringList there;
            for (const QString& path : paths) {
                if (QFileInfo::exists(path))
                    there << path;
            }
            return there;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk(inFolderInUse(deleted)).isEmpty(); }, 10000))
            << onDisk(inFolderInUse(deleted)).join(' ').toStdString();
        EXPECT_EQ(onDisk(inFolderInUse(kept)), inFolderInUse(kept));
        const auto storedNotes = [&] { return firstColumn(inUse + QStringLiteral("/notes.sqlite"), "SELECT note FROM notes ORDER BY id"); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return storedNotes() == std::vector<std::string> {"keep"}; }, 10000));
        EXPECT_EQ(storedNotes(), std::vector<std::string> {"keep"});
        if (!c.quitDuringTheCopy) {
            // The day shown after the move comes from the new folder, without them.
            EXPECT_TRUE(QTest::qWaitFor([&] { return day.imagePaths() == inFolderInUse(kept); }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !popover->isDeleting(); }, 10000));
            EXPECT_EQ(popover->rowTexts(), QStringList {QStringLiteral("keep")});
        }
        popover.reset();
    }
}

// While the data folder is copied the window reads on from the folder in use: the shown day,
// read again after a screenshot is deleted, keeps its runs and notes, and another day shows
// its own. A note deleted meanwhile leaves the window at once and no read brings it back; its
// row goes once the move has ended, from the folder then in use, whether the move succeeded or
// failed. Nothing read during the copy changes what is copied.
TEST_F(ApplicationShellTest, WhileTheDataFolderIsCopiedTheWindowKeepsTheDaysRunsAndNotes)
{
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    const QDateTime shownFirst(QDate(2026, 12, 14), QTime(9, 0));
    const QDateTime otherFirst(QDate(2026, 12, 13), QTime(10, 0));
    const QString editor = QStringLiteral("org.gnome.TextEditor");
    const QString browser = QStringLiteral("org.mozilla.firefox");
    const QString terminal = QStringLiteral("org.gnome.Terminal");
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the move succeeds" : "the move fails after the copy");
        QTemporaryDir place;
        Settings::shared().setValue(QString::fromLatin1(kRootPathKey), place.filePath(QStringLiteral("old")));
        const QString old = rootPath();
        const QStringList shown = writeShots(shownFirst, 8);
        const QStringList other = writeShots(otherFirst, 4);
        const QString destination = place.filePath(QStringLiteral("new"));
        QDir().mkpath(destination);
        auto app = makeApp();
        ViewModel& day = app->viewModel();
        for (int i = 0; i < 8; ++i)
            app->usageManager().addRecord(i < 4 ? editor : browser, QString::number(shownFirst.toSecsSinceEpoch() + 60 * i));
        for (int i = 0; i < 4; ++i)
            app->usageManager().addRecord(terminal, QString::number(otherFirst.toSecsSinceEpoch() + 60 * i));
        ASSERT_TRUE(app->notesManager().addNote(QStringLiteral("keep"), shownFirst.toSecsSinceEpoch() + 60));
        ASSERT_TRUE(app->notesManager().addNote(QStringLiteral("drop"), shownFirst.toSecsSinceEpoch() + 120));
        ASSERT_TRUE(app->notesManager().addNote(QStringLiteral("other day"), otherFirst.toSecsSinceEpoch() + 60));

        const auto runIdentifiers = [&] {
            QStringList identifiers;
            for (const ApplicationRun& run : day.boxpairs())
                identifiers << run.identifier;
            return identifiers;
        };
        const auto noteTexts = [&] {
            QStringList texts;
            for (const Note& note : day.notes())
                texts << note.note;
            texts.sort();
            return texts;
        };
        QSignalSpy loaded(&day, &ViewModel::dayLoaded);
        // As the window reads a day: off the UI thread.
        const auto show = [&](const QDateTime& date) {
            loaded.clear();
            day.setSelectedDate(date);
            day.loadAndSortImagesInBackground(false);
            return QTest::qWaitFor([&] { return !loaded.isEmpty() && !day.isLoadingInBackground(); }, 10000);
        };
        ASSERT_TRUE(show(shownFirst));
        ASSERT_EQ(runIdentifiers(), (QStringList {editor, browser}));
        ASSERT_EQ(noteTexts(), (QStringList {QStringLiteral("drop"), QStringLiteral("keep")}));

        // The copy is held at its second file until the window has been used.
        std::atomic<bool> copying {false};
        std::atomic<bool> windowUsed {false};
        moveStepReached = [&](DataFolderMover::Step step, qint64 index) {
            if (step == DataFolderMover::Step::copying && index == 1 && !copying) {
                copying = true;
                QDeadlineTimer held(30000);
                while (!windowUsed && !held.hasExpired())
                    std::this_thread::yield();
            }
            // Something in the way where the copy is to take its name fails the move.
            if (step == DataFolderMover::Step::synced && !succeeds)
                QDir().mkpath(destination + QStringLiteral("/QuillotData"));
        };
        app->dataFolderMove().startMove(destination);
        ASSERT_TRUE(QTest::qWaitFor([&] { return copying.load(); }, 60000));

        // A screenshot deleted as the viewer's menu does it: the day is read again.
        const QString deleted = shown[5];
        ASSERT_TRUE(day.deleteImageFile(deleted));
        day.forgetImage(deleted);
        loaded.clear();
        day.loadAndSortImagesInBackground(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty() && !day.isLoadingInBackground(); }, 10000));
        EXPECT_EQ(day.imagePaths().size(), shown.size() - 1);
        EXPECT_EQ(runIdentifiers(), (QStringList {editor, browser}));
        EXPECT_EQ(noteTexts(), (QStringList {QStringLiteral("drop"), QStringLiteral("keep")}));

        // A day not read before the copy began shows its own runs and notes.
        EXPECT_TRUE(show(otherFirst));
        EXPECT_EQ(day.imagePaths(), other);
        EXPECT_EQ(runIdentifiers(), QStringList {terminal});
        EXPECT_EQ(noteTexts(), QStringList {QStringLiteral("other day")});
        ASSERT_TRUE(show(shownFirst));

        // A note deleted from the popover leaves the strip at once, and the next read leaves it
        // out while its delete waits for the move.
        auto popover = std::make_unique<PopoverNotesView>(day.notes(), day);
        for (const Note& note : day.notes()) {
            if (note.note == QStringLiteral("drop"))
                popover->deleteNote(note);
        }
        EXPECT_EQ(noteTexts(), QStringList {QStringLiteral("keep")});
        ASSERT_TRUE(show(shownFirst));
        EXPECT_EQ(noteTexts(), QStringList {QStringLiteral("keep")});
        EXPECT_EQ(runIdentifiers(), (QStringList {editor, browser}));
        EXPECT_TRUE(popover->isDeleting());
        windowUsed = true;

        ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000));
        moveStepReached = nullptr;
        ASSERT_EQ(app->dataFolderMove().state(), succeeds ? DataFolderMove::State::succeeded : DataFolderMove::State::failed)
            << app->dataFolderMove().failureText().toStdString();
        if (succeeds) {
            EXPECT_TRUE(app->dataFolderMove().leftBehind().isEmpty()) << app->dataFolderMove().leftBehind().join(' ').toStdString();
            EXPECT_FALSE(QFileInfo::exists(old)) << "something appeared in the old folder after it was listed";
        }
        const QString inUse = succeeds ? destination + QStringLiteral("/QuillotData") : old;
        EXPECT_EQ(rootPath(), inUse);
        const auto storedNotes = [&] { return firstColumn(inUse + QStringLiteral("/notes.sqlite"), "SELECT note FROM notes ORDER BY id"); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return storedNotes() == std::vector<std::string> {"keep", "other day"}; }, 10000));
        EXPECT_EQ(storedNotes(), (std::vector<std::string> {"keep", "other day"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(inUse + QStringLiteral("/screenshots/") + belowScreenshots(old, deleted)); },
                                    10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popover->isDeleting(); }, 10000));
        EXPECT_EQ(popover->rowTexts(), QStringList {QStringLiteral("keep")});
        EXPECT_EQ(noteTexts(), QStringList {QStringLiteral("keep")});
        EXPECT_EQ(runIdentifiers(), (QStringList {editor, browser}));
        popover.reset();
    }
}

// An export begun the moment a move has ended, before the day is read again, reads the
// screenshots in the new folder, where they are now.
TEST_F(ApplicationShellTest, AnExportBegunAsAMoveEndsReadsTheFolderInUse)
{
    const QDateTime first(QDate(2026, 12, 14), QTime(9, 0));
    const QStringList shots = writeShots(first, 3);
    const QString old = rootPath();
    QTemporaryDir destination, videos;
    auto app = makeApp();
    ViewModel& day = app->viewModel();
    day.setSelectedDate(first);
    day.loadAndSortImages(false);
    ASSERT_EQ(day.imagePaths(), shots);
    const QString video = videos.filePath(QStringLiteral("day.mp4"));
    LogCapture logs;
    QFuture<void> exported;
    bool begun = false;
    QObject::connect(&app->dataFolderMove(), &DataFolderMove::changed, &day, [&] {
        if (begun || app->dataFolderMove().state() != DataFolderMove::State::succeeded)
            return;
        begun = true;
        EXPECT_EQ(day.imagePaths(), shots) << "the day was read again before the export began";
        exported = VideoExporter::makeVideo(day, video, 15);
    });
    app->dataFolderMove().startMove(destination.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return moveHasEnded(*app); }, 60000));
    ASSERT_EQ(app->dataFolderMove().state(), DataFolderMove::State::succeeded);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.isFinished(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(logs.contains(QStringLiteral("[VideoExporter] ✅ Video created at ") + video))
        << logs.withPrefix(QStringLiteral("[VideoExporter]")).join('\n').toStdString();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget))
            widget->close();
    }
}

// The quit keys quit from every window of the application, not only from the main window
// whose menu carries them: a move runs in the settings window.
TEST_F(ApplicationShellTest, TheQuitKeysQuitFromEveryWindow)
{
    auto app = makeApp();
    app->declareScenes(true);
    app->openSettingsAction()();
    QWidget* settings = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<SettingsWindow*>(widget) && widget->isVisible())
            settings = widget;
    }
    ASSERT_NE(settings, nullptr);
    VideoExporter::showExportProgressWindow();
    struct Case {
        const char* name;
        QWidget* window;
    };
    const Case cases[] = {
        {"the main window", app->mainWindow()},
        {"the settings window", settings},
        {"the export's progress window", VideoExporter::exportProgressWindow()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        c.window->raise();
        c.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        LogCapture logs;
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == c.window ? focus : c.window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(logs.count(QStringLiteral("[Quillot] Quit chosen in the menu, quitting")), 1);
    }
    VideoExporter::closeExportProgressWindow();
}
