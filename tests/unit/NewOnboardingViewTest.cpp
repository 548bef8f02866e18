/*
 * Tests the onboarding screen's three rows (screen recording, accessibility, launch at login)
 * against the fixture's fake platform. Each row's status is read from the fakes when the screen
 * appears. Allow requests the grant, and for the first two rows starts a poll on a fake timer. The
 * test fires that timer by hand, so each fireAll is one poll tick. The accessibility poll also
 * feeds the main view, which leaves onboarding once trust is granted.
 */
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "timeline/NewOnboardingView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
using Row = NewOnboardingView::Row;
using Status = NewOnboardingView::Status;

class NewOnboardingViewTest : public ::testing::Test {
protected:
    // Builds the screen straight from the fixture's accessibility manager and platform, without a
    // main view. The fakes must be set before the call because the statuses are read as the screen
    // appears.
    std::unique_ptr<NewOnboardingView> showScreen()
    {
        f.start();
        auto view = std::make_unique<NewOnboardingView>(*f.accessibility, f.platform);
        view->resize(1200, 700);
        view->show();
        return view;
    }
    MainViewFixture f;
};
}

TEST_F(NewOnboardingViewTest, RowsShowTheGrantsSeenWhenTheScreenAppears)
{
    // Each case changes exactly one grant, or all three, and builds a fresh screen.
    const struct {
        bool capture, accessibility, loginItem;
        Status captureRow, accessibilityRow, loginRow;
    } cases[] = {
        {true, true, true, Status::granted, Status::granted, Status::granted},
        {true, false, false, Status::granted, Status::allow, Status::allow},
        {false, true, false, Status::allow, Status::granted, Status::allow},
        {false, false, true, Status::allow, Status::allow, Status::granted},
    };
    for (const auto& c : cases) {
        f.fake.screenCapture.granted = c.capture;
        f.fake.accessibilityTrust.trusted = c.accessibility;
        f.fake.loginItem.registered = c.loginItem;
        auto view = showScreen();
        EXPECT_EQ(view->status(Row::screenRecording), c.captureRow);
        EXPECT_EQ(view->status(Row::accessibility), c.accessibilityRow);
        EXPECT_EQ(view->status(Row::launchAtLogin), c.loginRow);
        // Polling needs a click on Allow, so no fake timer is running here.
        EXPECT_FALSE(view->isPolling(Row::screenRecording)) << "no poll starts by itself";
        EXPECT_FALSE(view->isPolling(Row::accessibility));
    }
}

TEST_F(NewOnboardingViewTest, FixedTextsGoThroughTheStringTable)
{
    auto view = showScreen();
    // These expect the English string table.
    EXPECT_EQ(view->title(Row::launchAtLogin), "Launch at Login");
    EXPECT_EQ(view->title(Row::screenRecording), "Screen Recording Permission");
    EXPECT_EQ(view->subtitle(Row::accessibility),
              "Required to read windows information to be able to hide\nsensitive windows in the capture blacklist.");
    EXPECT_EQ(view->allowButton(Row::screenRecording)->text(), "Allow");
}

TEST_F(NewOnboardingViewTest, ScreenRecordingAllowAsksThenPollsEveryFourSecondsUntilGranted)
{
    f.fake.screenCapture.granted = false;
    auto view = showScreen();
    ASSERT_EQ(view->status(Row::screenRecording), Status::allow);
    // Checks made while the screen appeared are excluded, so the count below covers only poll
    // ticks.
    const int checksBefore = f.fake.screenCapture.calls;

    QTest::mouseClick(view->allowButton(Row::screenRecording), Qt::LeftButton);
    EXPECT_EQ(f.fake.screenCapture.requests, 1);
    EXPECT_EQ(view->status(Row::screenRecording), Status::checking) << "a spinner at once";
    // Exactly one fake timer is active, repeating every 4 s.
    ASSERT_EQ(f.fake.timers.activeCount(), 1);
    EXPECT_DOUBLE_EQ(f.fake.timers.timers.back()->periodSeconds, 4.0);

    // Two ticks while the grant is still missing leave the spinner up and make two more checks.
    f.fake.timers.fireAll();
    f.fake.timers.fireAll();
    EXPECT_EQ(view->status(Row::screenRecording), Status::checking);
    EXPECT_EQ(f.fake.screenCapture.calls, checksBefore + 2);

    // A second "Allow" replaces the poll rather than adding one.
    view->allowScreenRecording();
    // Calling allow a second time while polling still leaves a single active timer.
    EXPECT_EQ(f.fake.timers.activeCount(), 1);

    f.fake.screenCapture.granted = true;
    f.fake.timers.fireAll();
    EXPECT_EQ(view->status(Row::screenRecording), Status::granted);
    // The first tick that sees the grant shows the tick mark and stops the timer.
    EXPECT_EQ(f.fake.timers.activeCount(), 0);
}

TEST_F(NewOnboardingViewTest, AccessibilityPollUpdatesTheMonitorSoTheMainViewMovesOn)
{
    f.fake.accessibilityTrust.trusted = false;
    // Trust is false, so the main view opens on onboarding, and the screen is taken from the view.
    f.start();
    auto main = f.makeView();
    main->resize(1200, 700);
    main->show();
    NewOnboardingView* view = main->onboardingView();
    ASSERT_NE(view, nullptr);

    LogCapture logs;
    QTest::mouseClick(view->allowButton(Row::accessibility), Qt::LeftButton);
    EXPECT_EQ(f.fake.accessibilityTrust.promptRequests, 1);
    EXPECT_EQ(view->status(Row::accessibility), Status::checking);
    f.fake.timers.fireAll();
    // Two log lines are expected: one from the click's request and one from the first tick.
    EXPECT_EQ(logs.count("[AcessibilityManager] Accessibility permissions are not enabled."), 2)
        << "the request's answer and one poll's check";
    EXPECT_EQ(main->currentState(), MainAppView::ContentState::onboarding);

    f.fake.accessibilityTrust.trusted = true;
    f.fake.timers.fireAll();
    EXPECT_EQ(main->currentState(), MainAppView::ContentState::main);
    // The accessibility poll has stopped once trust arrived.
    EXPECT_EQ(f.fake.timers.activeCount(), 1) << "only the capture timer is left";
}

TEST_F(NewOnboardingViewTest, APollWithoutAWindowManagerSaysWhatIsMissing)
{
    f.fake.accessibilityTrust.trusted = false;
    auto view = showScreen();
    QLabel* hint = view->accessibilityHint();
    ASSERT_NE(hint, nullptr);
    // The hint is hidden until a poll has found trust missing.
    EXPECT_FALSE(hint->isVisible()) << "nothing is missing before anything was asked";

    // The tick fired right after allowing runs with trust false, so the hint should already be
    // shown when the table starts.
    view->allowAccessibility();
    f.fake.timers.fireAll();
    const struct {
        bool windowManagerReports;
        Status row;
        bool hintShown;
    } ticks[] = {
        {false, Status::checking, true},
        {false, Status::checking, true},
        {true, Status::granted, false},
    };
    // Each entry is one tick: while no window manager reports, the row keeps checking and the hint
    // stays shown, and the first report grants the row and hides the hint.
    for (const auto& tick : ticks) {
        f.fake.accessibilityTrust.trusted = tick.windowManagerReports;
        f.fake.timers.fireAll();
        EXPECT_EQ(view->status(Row::accessibility), tick.row);
        EXPECT_EQ(hint->isVisible(), tick.hintShown);
    }
    EXPECT_EQ(hint->text(), "No window manager reports the active window: start one, such as Openbox.");
    view->allowAccessibility();
    f.fake.accessibilityTrust.trusted = false;
    f.fake.timers.fireAll();
    ASSERT_TRUE(hint->isVisible());
    // The hint's text must fit within the label's width, so it shows on one line.
    EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width()) << "one line under the row";
}

TEST_F(NewOnboardingViewTest, LaunchAtLoginRegistersAndShowsItsTickAtOnce)
{
    auto view = showScreen();
    // Registration happens at once, so the row is granted with no poll.
    QTest::mouseClick(view->allowButton(Row::launchAtLogin), Qt::LeftButton);
    EXPECT_TRUE(f.fake.loginItem.registered);
    EXPECT_EQ(view->status(Row::launchAtLogin), Status::granted);
    EXPECT_FALSE(view->isPolling(Row::launchAtLogin));

    // With changes failing, allowing again leaves the row on Allow.
    f.fake.loginItem.registered = false;
    f.fake.loginItem.failsToChange = true;
    view->allowLaunchAtLogin();
    EXPECT_EQ(view->status(Row::launchAtLogin), Status::allow) << "a failed registration keeps the button";
}
