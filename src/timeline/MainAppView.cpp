#include "timeline/MainAppView.h"

#include "capture/AccessibilityManager.h"
#include "capture/CleanupHelper.h"
#include "capture/DateHelpers.h"
#include "capture/ScreenshotManager.h"
#include "capture/Tracker.h"
#include "core/KRLogger.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "timeline/BottomToolbar.h"
#include "timeline/CalendarView2.h"
#include "timeline/DirectoryIsMissingView.h"
#include "timeline/ImageZoomView.h"
#include "timeline/MainAppViewDelegate.h"
#include "timeline/MainScreen.h"
#include "timeline/NavigationShortcuts.h"
#include "timeline/NewOnboardingView.h"
#include "timeline/PopoverNotesView.h"
#include "timeline/ScreenshotArea.h"
#include "timeline/SearchHitJump.h"
#include "timeline/SearchResultsView.h"
#include "timeline/StripFrame.h"
#include "timeline/TimelineNavigator.h"
#include "timeline/TimelineView2.h"
#include "timeline/TopToolbar.h"
#include "timeline/ViewModel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[MainAppView] ") + message);
}
}

MainAppView::ContentState MainAppView::contentState(bool directoryExists, bool capturePermission, bool accessibilityPermission)
{
    if (!directoryExists)
        return ContentState::directoryMissing;
    if (capturePermission && accessibilityPermission)
        return ContentState::main;
    return ContentState::onboarding;
}

MainAppView::MainAppView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_cleanUpHelper(std::make_unique<CleanupHelper>())
    , m_selectedDate(m_services.platform.clock->now())
    , m_handledDate(m_selectedDate)
    , m_navigator(std::make_unique<TimelineNavigator>(m_services.viewModel,
                                                      [this](const QDateTime& date) { setSelectedDate(date); }))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Every construction registers anew, replacing the adapter of an earlier view.
    m_services.screenshotManager.setDelegate(std::make_shared<MainAppViewDelegate>(this));
    // The window shows at once; the day fills in when it has been read.
    m_services.viewModel.loadAndSortImagesInBackground(false);
    Settings& settings = Settings::shared();
    // The walk covers the whole history: on a worker, so the window paints at once, and begun
    // once the shown day is in place, as it always followed the view's first load.
    const std::optional<int> days =
        settings.flag(SettingsKey::cleanOnLaunchAutomatically) ? CleanupHelper::storedIntervalDays(settings) : std::nullopt;
    if (days) {
        auto firstLoad = std::make_shared<QMetaObject::Connection>();
        *firstLoad = connect(&m_services.viewModel, &ViewModel::dayLoaded, this, [this, days, firstLoad] {
            disconnect(*firstLoad);
            m_cleanUpHelper->cleanUpInBackground(m_services.screenshotManager, *days, [] {});
        });
    }

    m_searchHitJump = new SearchHitJump(
        m_services.viewModel,
        {[this](const QDateTime& day) { setSelectedDate(day); },
         [this](const QList<OverlayRect>& overlays) { setImageOverlays(overlays); }},
        this);
    connect(&m_services.viewModel, &ViewModel::searchResultsChanged, this, &MainAppView::updateSearchPanel);

    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &MainAppView::escapePressed);
    addAction(escape);

    ScreenshotManager& engine = m_services.screenshotManager;
    connect(&engine, &ScreenshotManager::directoryExistsChanged, this, &MainAppView::chooseScreen);
    connect(&engine, &ScreenshotManager::hasPermissionsChanged, this, &MainAppView::chooseScreen);
    connect(&m_services.accessibilityManager, &AccessibilityManager::hasPermissionsChanged, this, &MainAppView::chooseScreen);
    chooseScreen();
}

MainAppView::~MainAppView() = default;

MainScreen* MainAppView::mainScreen() const
{
    return m_state == ContentState::main ? qobject_cast<MainScreen*>(m_screen.data()) : nullptr;
}

ScreenshotArea* MainAppView::screenshotArea() const
{
    MainScreen* screen = mainScreen();
    return screen ? screen->screenshotArea() : nullptr;
}

DirectoryIsMissingView* MainAppView::directoryIsMissingView() const
{
    return qobject_cast<DirectoryIsMissingView*>(m_screen.data());
}

NewOnboardingView* MainAppView::onboardingView() const
{
    return qobject_cast<NewOnboardingView*>(m_screen.data());
}

void MainAppView::chooseScreen()
{
    const ContentState state = contentState(m_services.screenshotManager.directoryExists(),
                                            m_services.screenshotManager.hasPermissions(),
                                            m_services.accessibilityManager.hasPermissions());
    if (m_hasScreen && state == m_state)
        return;
    m_state = state;
    m_hasScreen = true;

    // The old screen may be the one whose code made the flag change (the first-run poll): it
    // goes once that code has returned.
    if (m_screen) {
        m_screen->hide();
        layout()->removeWidget(m_screen);
        m_screen->deleteLater();
    }
    switch (state) {
    case ContentState::directoryMissing:
        m_screen = new DirectoryIsMissingView(m_services.openSettings, this);
        break;
    case ContentState::onboarding:
        m_screen = new NewOnboardingView(m_services.accessibilityManager, m_services.platform, this);
        break;
    case ContentState::main: {
        auto* screen = new MainScreen(m_services.viewModel, *m_services.platform.fileManager, *m_cleanUpHelper, this);
        screen->screenshotArea()->setShownDate(m_selectedDate);
        screen->screenshotArea()->setImageOverlays(m_pendingOverlays);
        connect(screen->screenshotArea(), &ScreenshotArea::imageOverlaysChanged, this,
                [this](const QList<OverlayRect>& overlays) { m_pendingOverlays = overlays; });
        buildControls(screen);
        m_screen = screen;
        break;
    }
    }
    layout()->addWidget(m_screen);
    if (isVisible())
        m_screen->show();
    // The notice takes the whole window until the next launch: a search left open would hide it.
    if (state == ContentState::directoryMissing && m_services.viewModel.searchResults())
        m_services.viewModel.setSearchResults(std::nullopt);
    // Results left open by an earlier window (or a screen before this one) open the panel too.
    updateSearchPanel();
    emit contentStateChanged(state);
}

CalendarView2* MainAppView::datePill() const
{
    return m_datePill;
}

BottomToolbar* MainAppView::bottomToolbar() const
{
    return m_bottomToolbar;
}

StripFrame* MainAppView::stripFrame() const
{
    return m_stripFrame;
}

TopToolbar* MainAppView::topToolbar() const
{
    return m_topToolbar;
}

void MainAppView::buildControls(MainScreen* screen)
{
    ViewModel& model = m_services.viewModel;
    ScreenshotManager& engine = m_services.screenshotManager;

    // The amounts are counted on a worker; the function only lists a folder.
    m_datePill = new CalendarView2(m_selectedDate, [&model](const QDate& day) -> qint64 {
        return model.dayFolderImageCount(day.startOfDay());
    });
    connect(m_datePill, &CalendarView2::dateSelected, this, &MainAppView::setSelectedDate);

    BottomToolbar::Actions actions;
    // The buttons send their own events; the navigator's would be a second one.
    actions.previousDay = [this] { m_navigator->previousDay(); };
    actions.nextDay = [this] { m_navigator->nextDay(); };
    actions.goToToday = [this] { goToToday(); };
    actions.pauseRecording = [this] { pauseRecording(); };
    actions.resumeRecording = [&engine] { engine.startRecording(); };
    actions.takeScreenshot = [&engine] { engine.takeScreenshot(); };
    actions.openSettings = [this] { openSettingsWindow(); };
    actions.notesPopoverContent = [&model] { return new PopoverNotesView(model.notes(), model); };
    m_bottomToolbar = new BottomToolbar(engine, m_datePill, std::move(actions), screen->bottomPanel());
    m_stripFrame = new StripFrame(screen->bottomPanel());
    QVBoxLayout* panel = screen->bottomPanelLayout();
    panel->insertWidget(0, m_bottomToolbar);
    panel->insertWidget(1, m_stripFrame);
    m_stripFrame->setStrip(screen->timelineStrip());

    TopToolbar::Actions top;
    top.viewSelectedDate = [this] { return m_selectedDate; };
    top.checkForUpdates = m_services.checkForUpdates;
    top.openSearch = [this] { openSearch(); };
    m_topToolbar = new TopToolbar(model, std::move(top), screen->topToolbar());
    screen->topToolbar()->layout()->addWidget(m_topToolbar);
    connect(this, &MainAppView::selectedDateChanged, m_topToolbar, &TopToolbar::refreshDebugInfo);

    m_navigationActions = NavigationShortcuts::install(screen, *m_navigator);
}

void MainAppView::setSelectedDate(const QDateTime& date)
{
    if (date == m_selectedDate)
        return;
    m_selectedDate = date;
    if (ScreenshotArea* area = screenshotArea())
        area->setShownDate(date);
    if (m_datePill)
        m_datePill->setSelectedDate(date);
    emit selectedDateChanged(date);
    scheduleDateChange();
}

void MainAppView::scheduleDateChange()
{
    if (m_dateChangePending)
        return;
    m_dateChangePending = true;
    QTimer::singleShot(0, this, [this] {
        m_dateChangePending = false;
        if (m_selectedDate == m_handledDate)
            return;
        m_handledDate = m_selectedDate;
        datePickerChanged(m_selectedDate);
    });
}

void MainAppView::datePickerChanged(const QDateTime& date)
{
    ViewModel& model = m_services.viewModel;
    log(QStringLiteral("d: ") + TopToolbar::dateDescription(date));
    model.setSelectedDate(date);
    // The day is read off the UI thread. It starts on its first shot, placed before it is
    // shown so that the shot selected on the day before is not shown against the new one.
    model.loadAndSortImagesInBackground(
        true, {.selectionFor = [](int) { return 0; }, .done = [&model] { model.setSelectedImageIndex(0); }});
    Tracker::shared().track(QStringLiteral("datepicker_changed"));
}

void MainAppView::goToToday()
{
    ViewModel& model = m_services.viewModel;
    setSelectedDate(m_services.platform.clock->now());
    // The day model still holds the day shown before: this reloads that one.
    model.loadAndSortImagesInBackground(false);
    TimelineNavigator::afterDayChange(model, &TimelineNavigator::selectLast);
}

void MainAppView::pauseRecording()
{
    m_services.screenshotManager.stopRecording();
}

void MainAppView::openSearch()
{
    if (m_services.openSearch) {
        m_services.openSearch();
        return;
    }
    openSearchPanel();
}

void MainAppView::openSettingsWindow()
{
    if (m_services.openSettings)
        m_services.openSettings();
}

QList<OverlayRect> MainAppView::imageOverlays() const
{
    if (ScreenshotArea* area = screenshotArea())
        return area->imageOverlays();
    return m_pendingOverlays;
}

void MainAppView::setImageOverlays(const QList<OverlayRect>& overlays)
{
    m_pendingOverlays = overlays;
    if (ScreenshotArea* area = screenshotArea())
        area->setImageOverlays(overlays);
}

void MainAppView::openSearchPanel()
{
    m_services.viewModel.setSearchResults(QList<SearchResult>{});
}

SearchResultsView* MainAppView::searchResultsView() const
{
    return m_searchPanel;
}

void MainAppView::jumpToSearchHit(const QString& imagePath, const QString& text)
{
    m_searchHitJump->jump(imagePath, text);
}

void MainAppView::updateSearchPanel()
{
    // The panel belongs to the main screen: the first-run screen and the notice show without it.
    const bool isOpen = m_services.viewModel.searchResults().has_value() && m_state == ContentState::main;
    if (!isOpen) {
        // Later: the close comes from within the panel's own click handling.
        if (m_searchPanel) {
            m_searchPanel->hide();
            m_searchPanel->deleteLater();
        }
        m_searchPanel.clear();
        return;
    }
    if (m_searchPanel) {
        m_searchPanel->raise();
        return;
    }
    m_searchPanel = new SearchResultsView(
        m_services.viewModel, [this](const QString& imagePath, const QString& text) { jumpToSearchHit(imagePath, text); }, this);
    m_searchPanel->setGeometry(rect());
    m_searchPanel->show();
    m_searchPanel->raise();
    m_searchPanel->field()->setFocus();
}

void MainAppView::escapePressed()
{
    if (m_searchPanel) {
        m_services.viewModel.setSearchResults(std::nullopt);
        return;
    }
    ScreenshotArea* area = screenshotArea();
    ScreenshotViewer* viewer = area ? area->viewer() : nullptr;
    // Back to the whole screenshot, as a double click on the zoomed one does.
    if (viewer && viewer->currentScale() > ScreenshotViewer::kMinScale)
        viewer->toggleZoom(viewer->rect().center());
}

void MainAppView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_searchPanel)
        m_searchPanel->setGeometry(rect());
}

void MainAppView::logSelection()
{
    const ViewModel& model = m_services.viewModel;
    log(QStringLiteral("Refreshing ") + QString::number(model.selectedImageIndex()) + QStringLiteral(" / ")
        + QString::number(model.imagePaths().size()));
}

void MainAppView::didSaveScreenshot(const QString& path, qint64 epochSeconds, const std::optional<QString>& identifier)
{
    ViewModel& model = m_services.viewModel;
    logSelection();
    if (!isSameDay(model.selectedDate(), m_services.platform.clock->now())) {
        log(QStringLiteral("Skip refresh"));
        return;
    }
    const int index = model.selectedImageIndex();
    const int lastBefore = int(model.imagePaths().size()) - 1;
    model.appendImage(path, epochSeconds, identifier);
    logSelection();
    if (index == lastBefore)
        model.setSelectedImageIndex(int(model.imagePaths().size()) - 1);
}

void MainAppView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        onMainViewAppear();
}

void MainAppView::onMainViewAppear()
{
    ScreenshotManager& engine = m_services.screenshotManager;
    ViewModel& model = m_services.viewModel;
    if (!engine.isRunning())
        engine.startRecording();
    model.setSelectedDate(m_services.platform.clock->now());
    const auto newest = &ViewModel::newestIndex;
    const auto appeared = [](int index) {
        log(QStringLiteral("viewModel.selectedImageIndex: ") + QString::number(index));
        Tracker::shared().track(QStringLiteral("main_view_appear"));
    };
    model.loadAndSortImagesInBackground(
        false, {.selectionFor = newest,
                .done =
                    [&model, newest, appeared] {
                        model.setSelectedImageIndex(newest(int(model.imagePaths().size())));
                        appeared(model.selectedImageIndex());
                    },
                // The person went to another day before today was read: today's newest was
                // selected all the same, and then their day with its own selection, as if read
                // at once.
                .dropped = [newest, appeared](int count) { appeared(newest(count)); }});
}
