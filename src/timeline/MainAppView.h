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

    // The date the date pill shows; its changes are handled by the date-change step.
    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime& date);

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
    void logSelection();
    void onSearchResultsChanged();

    Services m_services;
    std::unique_ptr<CleanupHelper> m_cleanUpHelper;
    QDateTime m_selectedDate;
    QList<OverlayRect> m_pendingOverlays;
    ContentState m_state = ContentState::main;
    QPointer<QWidget> m_screen;
    bool m_hasScreen = false;
    QPointer<SearchResultsView> m_searchPanel;
    SearchHitJump* m_searchHitJump;
};
