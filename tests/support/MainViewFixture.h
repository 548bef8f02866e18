#pragma once

#include "capture/AccessibilityManager.h"
#include "capture/NotesManager.h"
#include "capture/ScreenshotManager.h"
#include "capture/UsageManager.h"
#include "platform/fake/FakePlatform.h"
#include "timeline/MainAppView.h"
#include "timeline/ViewModel.h"

#include <QDateTime>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>

// The application's services over the fake platform, as the main window receives them, with
// today fixed at a known moment. Tests set the fakes (permissions, settings) before `start`.
class MainViewFixture {
public:
    MainViewFixture();
    ~MainViewFixture();

    // Makes the capture engine, the stores, the day model and the accessibility monitor; a
    // usage store set before is kept.
    void start();
    // What the main window hands each view it builds.
    MainAppView::Services services();
    // A main view as the window builds it at an opening.
    std::unique_ptr<MainAppView> makeView();

    // Real JPEGs of `size` at the given minutes past 09:00 of `day`, each a different colour.
    QStringList writeShots(const QDate& day, const QList<int>& minutes, const QSize& size = QSize(320, 180));
    // The moment of the fake clock: 2025-02-03 15:00 local time.
    QDateTime now() const { return fake.clock.current; }
    QDate today() const { return now().date(); }

    Platform& platform;   // the shared one, made fake for the test
    FakePlatformView fake;
    std::unique_ptr<UsageManager> usage;
    std::unique_ptr<ScreenshotManager> engine;
    std::unique_ptr<NotesManager> notes;
    std::unique_ptr<ViewModel> model;
    std::unique_ptr<AccessibilityManager> accessibility;
    int settingsOpened = 0;
    std::function<void()> onOpenSettings;
};
