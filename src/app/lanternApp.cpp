#include "app/lanternApp.h"

#include "app/CheckForUpdatesView.h"
#include "app/DataFolderMove.h"
#include "app/FeedbackMail.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/UpdaterController.h"
#include "capture/AccessibilityManager.h"
#include "capture/CleanupGate.h"
#include "capture/DataFolder.h"
#include "capture/DateHelpers.h"
#include "capture/NotesManager.h"
#include "capture/RecognitionQueue.h"
#include "capture/ScreenshotManager.h"
#include "capture/SearchManager.h"
#include "capture/StoreConnection.h"
#include "capture/TextIndexBuilder.h"
#include "capture/Tracker.h"
#include "capture/UsageManager.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/linux/ChildProcess.h"
#include "platform/linux/CrashReporter.h"
#include "timeline/ViewModel.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[Quillot] ") + message);
}

}

lanternApp::lanternApp(Options options)
    : m_options(std::move(options))
{
    if (!m_options.makeUpdater)
        m_options.makeUpdater = &UpdaterController::makeFeedUpdater;
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl& url) { ChildProcess::openUrl(url); };
    // Closing the main window leaves the application running with its tray icon.
    QApplication::setQuitOnLastWindowClosed(false);

    // The video export service has no state; it is a member, made before the steps below.
    writeDiagnosticLines();
    m_usageManager = std::make_unique<UsageManager>();
    m_screenshotManager = std::make_unique<ScreenshotManager>(m_options.platform, m_usageManager.get());
    // Copies a previous run left waiting for recognition are recognised now.
    m_screenshotManager->recognitionQueue().queueLeftoverCopies(rootPath());
    m_notesManager = std::make_unique<NotesManager>();
    m_viewModel = std::make_unique<ViewModel>(*m_usageManager, *m_notesManager);
    m_updaterController = std::make_unique<UpdaterController>(m_options.makeUpdater(m_viewModel.get()), true);
    m_updaterController->updater().checkForUpdateInformation();
    m_accessibilityManager = std::make_unique<AccessibilityManager>(m_options.platform);
    m_accessibilityManager->checkPermissions();
    configureCrashReporting();

    // One non-modal settings window, made on first use and raised after that.
    m_openSettings = [this] {
        if (!m_settingsWindow) {
            m_settingsWindow = std::make_unique<SettingsWindow>(m_options.platform, *m_screenshotManager);
            m_settingsWindow->setDataFolderMove(&dataFolderMove(), [this] {
                log(QStringLiteral("Quit & Relaunch chosen, quitting"));
                quitApp();
            });
        }
        m_settingsWindow->showOrRaise(m_mainWindow.get());
    };
}

lanternApp::~lanternApp() = default;

void lanternApp::writeDiagnosticLines()
{
    KRLogger& logger = KRLogger::shared();
    logger.log(QStringLiteral("[UsageManager] rootPath: ") + rootPath());
    logger.log(QStringLiteral("[UsageManager] rootPath.isReadable: ") + LogText::boolText(QFileInfo(rootPath()).isReadable()));
    logger.log(QStringLiteral("[UsageManager] rootPath.isWritable: ") + LogText::boolText(QFileInfo(rootPath()).isWritable()));
    logger.log(QStringLiteral("[UsageManager] Home directory: ") + QDir::homePath());
    logger.log(QStringLiteral("[UsageManager] Current working directory: ") + QDir::currentPath());
}

void lanternApp::configureCrashReporting()
{
    const QString folder = m_options.crashReportFolder.isEmpty() ? CrashReporter::defaultReportFolder()
                                                                 : m_options.crashReportFolder;
    m_crashReporter = std::make_unique<CrashReporter>(folder, appVersionString());
    CrashReporter::Options options;
    options.reportingAddress = QUrl(Settings::shared().stringValue(QStringLiteral("crashReportingAddress"), QString()));
    options.tracesSampleRate = 1.0;
    options.enableAppHangTracking = false;
    m_crashReporter->start(options);
}

bool lanternApp::showsIconInDock() const
{
    return Settings::shared().flag(SettingsKey::showsIconInDock);
}

void lanternApp::declareScenes(bool trayAvailable)
{
    m_trayAvailable = trayAvailable;
    m_mainWindow = std::make_unique<MainWindow>(MainAppView::Services {
        m_options.platform, *m_screenshotManager, *m_viewModel, *m_usageManager, *m_accessibilityManager, m_openSettings,
        [this] { m_updaterController->updater().checkForUpdates(); }});
    m_mainWindow->installEventFilter(this);
    declareCommands();

    if (trayAvailable) {
        TrayMenuActions actions;
        actions.pause = [this] { m_screenshotManager->stopRecording(); };
        actions.resume = [this] { m_screenshotManager->startRecording(); };
        actions.takeScreenshot = [this] { m_screenshotManager->takeScreenshot(); };
        actions.openMainWindow = [this] { openMainWindow(); };
        actions.sendFeedbackMail = [this] { sendFeedbackMail(); };
        actions.quit = [this] { quitFromMenu(); };
        m_menuBarExtra = std::make_unique<MenuBarExtra>(*m_screenshotManager, std::move(actions));
        m_menuBarExtra->show();
    } else {
        log(QStringLiteral("No system tray: the main window stays open, and closing it minimises it"));
    }
    // A launch from the applications menu shows the history at once; the tray icon sits beside it.
    showMainWindow();
}

void lanternApp::declareCommands()
{
    auto* bar = new QMenuBar(m_mainWindow.get());
    QMenu* application = bar->addMenu(QStringLiteral("Quillot"));
    application->addAction(makeCheckForUpdatesView(m_updaterController->updater(), application));
    application->addSeparator();
    QAction* quit = application->addAction(Strings::text(QStringLiteral("button.quit")));
    m_quitKeys = quitKeys();
    quit->setShortcuts(m_quitKeys);
    connect(quit, &QAction::triggered, this, [this] { quitFromMenu(); });
    // The menu's shortcut reaches only the main window; the settings window (where a move
    // runs), the export's windows and the tray menu quit with the same keys.
    qApp->installEventFilter(this);

    QMenu* exportMenu = bar->addMenu(Strings::text(QStringLiteral("menu.export")));
    for (const auto& [key, fps] : {std::pair {QStringLiteral("menu.item.export.15"), 15},
                                   std::pair {QStringLiteral("menu.item.export.30"), 30}}) {
        QAction* item = exportMenu->addAction(Strings::text(key));
        connect(item, &QAction::triggered, this, [this, fps = fps] { m_videoExporter.showExportSavePanel(*m_viewModel, fps); });
    }
    m_mainWindow->layout()->setMenuBar(bar);
    m_menuBar = bar;
}

QList<QKeySequence> lanternApp::quitKeys()
{
    // Desktops without a scheme of their own (and Qt's offscreen platform) name no quit keys.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty())
        keys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    return keys;
}

bool lanternApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && m_quitKeys.contains(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()))) {
        quitFromMenu();
        return true;
    }
    if (watched == m_mainWindow.get()) {
        if (event->type() == QEvent::Show) {
            onMainWindowAppear();
        } else if (event->type() == QEvent::Close && !m_trayAvailable && !m_quitting && !m_mainWindow->isMinimized()) {
            // Without a tray a closed window could only come back through a new launch.
            event->ignore();
            m_mainWindow->showMinimized();
            return true;
        } else if (event->type() == QEvent::Hide && !m_mainWindow->isMinimized()) {
            applyDockIconPolicy();
        }
    }
    return QObject::eventFilter(watched, event);
}

void lanternApp::onMainWindowAppear()
{
    m_activationPolicy = ActivationPolicy::regular;
}

void lanternApp::applyDockIconPolicy()
{
    m_activationPolicy = showsIconInDock() ? ActivationPolicy::regular : ActivationPolicy::accessory;
}

int lanternApp::visibleWindowCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            ++count;
    }
    return count;
}

void lanternApp::openMainWindow()
{
    if (m_mainWindow && m_mainWindow->isVisible())
        m_mainWindow->activateWindow();
    if (visibleWindowCount() > kMaxVisibleWindowsToOpen)
        return;
    showMainWindow();
}

void lanternApp::showMainWindow()
{
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void lanternApp::sendFeedbackMail()
{
    const QUrl url = FeedbackMail::mailUrl(FeedbackMail::address(Settings::shared()));
    if (!url.isEmpty())
        m_options.openUrl(url);
}

void lanternApp::quitApp(qint64 begunMsAgo)
{
    // Quitting closes every window; the main window must not refuse by minimising.
    if (!m_quitting)
        beginQuit(kEndWorkWithinMs - begunMsAgo);
    QCoreApplication::quit();
}

void lanternApp::beginQuit(qint64 endWorkWithinMs)
{
    m_quitting = true;
    m_quitDeadline = QDeadlineTimer(std::max<qint64>(0, endWorkWithinMs));
    // A capture taken now would have its rows written after the stores have ended.
    m_screenshotManager->endRecording();
}

QDeadlineTimer lanternApp::quitDeadline()
{
    if (!m_quitting)
        beginQuit(kEndWorkWithinMs);
    return m_quitDeadline;
}

bool lanternApp::endBackgroundWork(QDeadlineTimer deadline)
{
    VideoExporter::cancelExports();
    bool ended = m_options.platform.endBackgroundWork(deadline);
    // The windows' tasks and the exports run on the shared pool.
    if (!QThreadPool::globalInstance()->waitForDone(int(deadline.remainingTime())))
        ended = false;
    // A move stops at its next step (once a recognition it waits for has stopped above);
    // until then its worker still reads and writes the folder.
    const bool moveEnded = !m_dataFolderMove || m_dataFolderMove->endWorker(deadline);
    if (!moveEnded)
        ended = false;
    if (!m_viewModel->endReads(deadline))
        ended = false;
    // Screenshots deleted during a move the quit cut short are removed where the data folder
    // now is (the notes deleted meanwhile go with the notes' writer below).
    m_viewModel->endHeldDeletes(moveEnded);
    if (!TextIndexBuilder::shared().stopAll(deadline))
        ended = false;
    // After the day reads and the move: nothing else uses the usage store any more.
    if (ended && !m_usageManager->endIndexBuild(deadline))
        ended = false;
    // Last: the recognitions above may have handed them rows. A row a lock still holds up at
    // the deadline is left out; a text row's copy stays for the next start.
    if (!m_screenshotManager->endRecordWriters(deadline))
        ended = false;
    if (!m_notesManager->endWriter(deadline))
        ended = false;
    if (!ended) {
        // A checkpoint would wait for a writer still at work. What was committed is safe in
        // each store's write-ahead log, and the next opening takes it in.
        log(QStringLiteral("Quitting: background work did not end in time and is left behind"));
    } else {
        // Leaves each store whole in its one file, for whatever copies the data folder next.
        StoreConnection::checkpointDataFolder(deadline);
        log(QStringLiteral("Quitting: the stores are checkpointed"));
    }
    // Last, with what is left of the deadline: a service that never answers holds up nothing
    // that is ours.
    Tracker::shared().close(deadline);
    return ended;
}

void lanternApp::quitFromMenu()
{
    // As a quit signal is, so the log shows what ended the process.
    log(QStringLiteral("Quit chosen in the menu, quitting"));
    quitApp();
}

DataFolderMove& lanternApp::dataFolderMove()
{
    if (m_dataFolderMove)
        return *m_dataFolderMove;
    ScreenshotManager& engine = *m_screenshotManager;
    UsageManager& usage = *m_usageManager;
    NotesManager& notes = *m_notesManager;
    ViewModel& day = *m_viewModel;
    SearchManager& search = day.sm();
    DataFolderMove::Services services;
    services.stopRecording = [&engine] { engine.stopRecording(); };
    services.startRecording = [&engine] { engine.startRecording(); };
    services.holdRecording = [&engine](bool held) { engine.setRecordingHeld(held); };
    RecognitionQueue& recognitions = engine.recognitionQueue();
    // Nothing may write into a store once it has been copied: a clean-up under way ends first,
    // no recognition runs, and the rows still on their way are written before the copy or,
    // when they cannot be by then (another program's lock), kept until the move has ended.
    services.closeStores = [&engine, &usage, &notes, &search, &recognitions](const std::atomic<bool>& interrupted) {
        engine.cleanupGate().waitUntilNoneRuns(interrupted);
        recognitions.holdForMove();
        const auto drainBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMoveDrainMs);
        engine.holdRecordsForMove(drainBy, interrupted);
        notes.holdBackgroundNotesForMove(drainBy, interrupted);
        usage.closeForMove();
        search.closeForMove();
    };
    // What the person deletes meanwhile is kept and done in the folder in use afterwards: done
    // in the folder being copied it would come back with the copy, or fail it.
    services.closeMainThreadStores = [&notes, &day] {
        notes.closeForMove();
        day.holdDeletes();
    };
    // Whatever the outcome, the setting names the folder in use: the rows kept go in there,
    // and the shown day is read from there.
    services.reopenStores = [&engine, &usage, &notes, &search, &recognitions, &day] {
        usage.reopen();
        search.reopen();
        notes.reopen();
        engine.releaseRecords();
        // Copies that waited are now wherever the data folder is.
        recognitions.release();
        recognitions.queueLeftoverCopies(rootPath());
        day.releaseDeletes();
        day.loadAndSortImagesInBackground(false);
    };
    services.dataFolder = [] { return rootPath(); };
    services.reached = m_options.moveStepReached;
    m_dataFolderMove = std::make_unique<DataFolderMove>(std::move(services));
    // From the checks until the move view is left no clean-up begins.
    DataFolderMove* move = m_dataFolderMove.get();
    connect(move, &DataFolderMove::changed, this, [move, &engine] {
        engine.cleanupGate().setMoveUnderWay(move->state() != DataFolderMove::State::idle);
    });
    return *m_dataFolderMove;
}
