#pragma once

#include "app/DataFolderMove.h"
#include "app/SettingsWindow.h"
#include "app/VideoExporter.h"

#include <QMenuBar>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AccessibilityManager;
class CrashReporter;
class MainWindow;
class MenuBarExtra;
class NotesManager;
class ScreenshotManager;
class Updater;
class UpdaterController;
class UpdaterDelegate;
class UsageManager;
class ViewModel;
struct Platform;

// The application: builds every long-lived service once, in a fixed order, and owns them for
// the life of the process; then declares the main window with its menus and the tray icon.
class lanternApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        Platform& platform;
        // Makes the updater for the day model; by default the signed-feed updater.
        std::function<std::unique_ptr<Updater>(UpdaterDelegate*)> makeUpdater;
        // Where crash reports are written; empty: the default folder.
        QString crashReportFolder;
        // Opens mail and web addresses; by default the desktop's handler.
        std::function<void(const QUrl&)> openUrl;
        // Test seam: called on the data-folder move's worker as the move reaches each step.
        std::function<void(DataFolderMover::Step step, qint64 index)> moveStepReached;
    };

    // Whether our windows show in the taskbar when the main window is gone. Linux has no dock:
    // "regular" keeps the windows in the taskbar, "accessory" leaves only the tray icon.
    enum class ActivationPolicy { regular, accessory };

    static constexpr int kMaxVisibleWindowsToOpen = 2;
    // How long a move lets the rows on their way go into the stores before it copies them;
    // those still waiting then are written once the move has ended.
    static constexpr int kMoveDrainMs = 2000;
    // From the start of a quit, every wait for work still running shares this much time; what
    // has not ended by then is left behind (nothing committed is lost: each store keeps its
    // log). A quit with nothing held up ends its work in a fraction of this. The rest of the
    // end, and a loaded machine's delays, then still fit well within seconds.
    static constexpr int kEndWorkWithinMs = 1000;

    explicit lanternApp(Options options);
    ~lanternApp() override;

    // The scenes: the main window with its commands, opened at once, and, where the desktop has
    // a tray, the tray icon. Closing the window leaves the tray icon; without a tray closing it
    // minimises it.
    void declareScenes(bool trayAvailable);

    VideoExporter& videoExporter() { return m_videoExporter; }
    UsageManager& usageManager() const { return *m_usageManager; }
    ScreenshotManager& screenshotManager() const { return *m_screenshotManager; }
    NotesManager& notesManager() const { return *m_notesManager; }
    ViewModel& viewModel() const { return *m_viewModel; }
    UpdaterController& updaterController() const { return *m_updaterController; }
    AccessibilityManager& accessibilityManager() const { return *m_accessibilityManager; }
    CrashReporter& crashReporter() const { return *m_crashReporter; }
    // The data-folder move the storage tab starts; made with the settings window.
    DataFolderMove& dataFolderMove();
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    MenuBarExtra* menuBarExtra() const { return m_menuBarExtra.get(); }
    QMenuBar* menuBar() const { return m_menuBar; }
    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    bool showsIconInDock() const;

    // Opens the settings window, or brings it forward; the main view and the tray call it.
    std::function<void()> openSettingsAction() const { return m_openSettings; }

    void onMainWindowAppear();
    void applyDockIconPolicy();
    // The tray's open item: activates, and opens the main window unless more than two of our
    // windows are showing.
    void openMainWindow();
    // Shows the main window and brings it forward (a second launch asks for this).
    void showMainWindow();
    void sendFeedbackMail();
    // The application's one quit road (menu, tray, signals, "Quit & Relaunch"): takes the
    // deadline of the end and leaves the event loop; no window may refuse.
    // A quit that began earlier (a signal the event loop read late) has that much less time.
    void quitApp(qint64 begunMsAgo = 0);
    // The deadline the quit took; one taken now when the event loop ended some other way.
    QDeadlineTimer quitDeadline();

    // After the event loop, before anything is destroyed: stops recognitions, exports, the
    // data-folder move and the index builds, drops background work that has not started and
    // waits for the rest, the store writers included, until `deadline`; then, when nothing
    // runs any more, leaves each store whole in its one file, within the same deadline. True
    // when nothing is left running; otherwise the work left still uses the services and the
    // process must end without destroying them.
    bool endBackgroundWork(QDeadlineTimer deadline);

    static int visibleWindowCount();
    // The keys of the quit command, which quit from every window of the application.
    static QList<QKeySequence> quitKeys();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeDiagnosticLines();
    void configureCrashReporting();
    void declareCommands();
    void quitFromMenu();
    // Takes the deadline of the end and stops recording.
    void beginQuit(qint64 endWorkWithinMs);

    Options m_options;
    VideoExporter m_videoExporter;
    std::unique_ptr<UsageManager> m_usageManager;
    std::unique_ptr<ScreenshotManager> m_screenshotManager;
    std::unique_ptr<NotesManager> m_notesManager;
    std::unique_ptr<ViewModel> m_viewModel;
    std::unique_ptr<UpdaterController> m_updaterController;
    std::unique_ptr<AccessibilityManager> m_accessibilityManager;
    std::unique_ptr<CrashReporter> m_crashReporter;
    std::function<void()> m_openSettings;
    // Destroyed after the settings window that shows it and before the stores it closes.
    std::unique_ptr<DataFolderMove> m_dataFolderMove;
    // Destroyed before the engine it uses.
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    QPointer<QMenuBar> m_menuBar;
    bool m_trayAvailable = false;
    // quitKeys(), told once: every key pressed in the application is checked against them.
    QList<QKeySequence> m_quitKeys;
    bool m_quitting = false;
    QDeadlineTimer m_quitDeadline;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
};
