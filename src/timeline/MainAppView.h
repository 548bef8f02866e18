#pragma once

#include "capture/OverlayRect.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityManager;
class BottomToolbar;
class CalendarView2;
class QAction;
class StripFrame;
class TimelineNavigator;
class TopToolbar;
class CleanupHelper;
class DirectoryIsMissingView;
class MainScreen;
class NewOnboardingView;
class ScreenshotArea;
class ScreenshotManager;
class SearchHitJump;
class SearchResultsView;
class UsageManager;
class ViewModel;
struct Platform;

// The whole content of the main window, built anew at every opening of the window. It shows
// the missing-folder notice, the first-run screen or the main screen, whichever the capture
// engine's and the accessibility monitor's flags call for, and puts each new screenshot of
// today into the shown day.
class MainAppView : public QWidget {
    Q_OBJECT
public:
    // The application's long-lived services; the view keeps references and owns none of them.
    struct Services {
        Platform& platform;
        ScreenshotManager& screenshotManager;
        ViewModel& viewModel;
        UsageManager& usageManager;
        AccessibilityManager& accessibilityManager;
        // Opens the settings window, or brings it forward.
        std::function<void()> openSettings;
        // Asks the updater to check for updates with its own interface.
        std::function<void()> checkForUpdates = {};
        // Opens the search panel; without it the day model's search results become an empty
        // list, which is what opens the panel.
        std::function<void()> openSearch = {};
    };

    enum class ContentState { directoryMissing, onboarding, main };
    static ContentState contentState(bool directoryExists, bool capturePermission, bool accessibilityPermission);

    explicit MainAppView(Services services, QWidget* parent = nullptr);
    ~MainAppView() override;

    ContentState currentState() const { return m_state; }
    QWidget* currentScreen() const { return m_screen; }
    MainScreen* mainScreen() const;
    ScreenshotArea* screenshotArea() const;
    DirectoryIsMissingView* directoryIsMissingView() const;
    NewOnboardingView* onboardingView() const;
    CleanupHelper& cleanUpHelper() const { return *m_cleanUpHelper; }

    // The date the date pill shows. A change is handled once, after the code that made it has
    // returned (by then only the latest value counts, and none when it came back to the old one).
    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime& date);

    // The reaction to a change of the selected date: the new day starts on its first shot.
    void datePickerChanged(const QDateTime& date);
    void goToToday();
    void pauseRecording();
    void openSearch();
    void openSettingsWindow();
    // Escape: closes the search panel, else shows a zoomed screenshot whole again.
    void escapePressed();
    TimelineNavigator& navigator() const { return *m_navigator; }

    // The main screen's controls; null while another screen shows.
    CalendarView2* datePill() const;
    BottomToolbar* bottomToolbar() const;
    StripFrame* stripFrame() const;
    TopToolbar* topToolbar() const;
    QList<QAction*> navigationActions() const { return m_navigationActions; }

    QList<OverlayRect> imageOverlays() const;
    void setImageOverlays(const QList<OverlayRect>& overlays);

    // Opens the search panel over the content (the day model's results become the empty list);
    // the panel is there while they are present.
    void openSearchPanel();
    SearchResultsView* searchResultsView() const;
    // Shows a search hit: its day, its screenshot, then boxes around the lines holding `text`
    // on whatever viewer shows it. `imagePath` is the hit's path below the screenshots folder.
    void jumpToSearchHit(const QString& imagePath, const QString& text);
    SearchHitJump& searchHitJump() const { return *m_searchHitJump; }

    // The capture engine's report of a kept screenshot (through the delegate adapter).
    void didSaveScreenshot(const QString& path, qint64 epochSeconds, const std::optional<QString>& identifier);
    // What appearing does: resume recording, show today and select its newest screenshot.
    void onMainViewAppear();

signals:
    void selectedDateChanged(const QDateTime& date);
    void contentStateChanged(ContentState state);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void chooseScreen();
    void buildControls(MainScreen* screen);
    void logSelection();
    void updateSearchPanel();
    void scheduleDateChange();

    Services m_services;
    std::unique_ptr<CleanupHelper> m_cleanUpHelper;
    QDateTime m_selectedDate;
    // The date the last date change was run for.
    QDateTime m_handledDate;
    bool m_dateChangePending = false;
    std::unique_ptr<TimelineNavigator> m_navigator;
    QPointer<CalendarView2> m_datePill;
    QPointer<BottomToolbar> m_bottomToolbar;
    QPointer<StripFrame> m_stripFrame;
    QPointer<TopToolbar> m_topToolbar;
    QList<QAction*> m_navigationActions;
    QList<OverlayRect> m_pendingOverlays;
    ContentState m_state = ContentState::main;
    QPointer<QWidget> m_screen;
    bool m_hasScreen = false;
    QPointer<SearchResultsView> m_searchPanel;
    SearchHitJump* m_searchHitJump;
};
