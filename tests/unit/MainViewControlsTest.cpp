/*
 * Drives a shown main view through its arrow shortcuts, bottom toolbar buttons, date pill
 * calendar, top toolbar and strip frame, then checks the date and shot index the view and model
 * end on and the tracker events logged. Each test writes days of shots with writeDay, opens the
 * view on a day with showDay, acts, and calls settle so the date change, the day read and its
 * timers have all run before anything is checked. events() turns the captured log into the ordered
 * list of event names. A derived fixture installs a usage store whose look-ups can be held, so a
 * test can check the view while a day read is stalled.
 */
#include "capture/DateHelpers.h"
#include "core/Settings.h"
#include "support/DayFolderBuilder.h"
#include "support/EarlierTimers.h"
#include "support/LogCapture.h"
#include "support/MainViewFixture.h"
#include "timeline/BottomToolbar.h"
#include "timeline/CalendarView2.h"
#include "timeline/MainAppView.h"
#include "timeline/MainScreen.h"
#include "timeline/PopoverNotesView.h"
#include "timeline/StripFrame.h"
#include "timeline/TimelineNavigator.h"
#include "timeline/TopToolbar.h"
#include "ui/Strings.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// Prefix of every tracker event log line; events() strips it and logs.withPrefix filters on it.
const QString kEvent = QString::fromUtf8("[Tracker] ✉️: ");

// The events sent, by name, in order.
QStringList events(const LogCapture& logs)
{
    // Builds the event names in log order, so duplicates and ordering both show up in comparisons.
    QStringList out;
    // mid drops the prefix and chopped drops a fixed six characters for the trailing " - nil". For
    // example, "<prefix>button_today - nil" becomes "button_today", and a line that is just the
    // prefix plus " - nil" becomes an empty name.
    for (QString line : logs.withPrefix(kEvent))
        out << line.mid(kEvent.size()).chopped(QStringLiteral(" - nil").size());
    return out;
}

// Each test gets a fresh MainViewFixture, started in SetUp before the test body runs.
class MainViewControlsTest : public ::testing::Test {
protected:
    void SetUp() override { f.start(); }

    // Returns once the date change, the read of the day it asked for and the 0.1 s follow-ups
    // a step started (which wait for that read) have run.
    void settle()
    {
        // The timers go first because the date change they fire is what starts the read. Polling
        // the loading flag before they have run could pass before any read began.
        EXPECT_TRUE(waitForEarlierTimers(TimelineNavigator::kFollowUpDelayMs));
        // Allows up to 60 s for the background read of the day.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->isLoadingInBackground(); }, 60000));
        // Runs the work that became due when the read finished, such as the follow-ups that were
        // waiting for it.
        EXPECT_TRUE(waitForEarlierTimers(0));
    }

    // `count` shots on the day, one a minute from 09:00 (stand-ins: only the names are read).
    void writeDay(const QDate& day, int count)
    {
        // Hour 9 + i / 60 and minute i % 60. With 100 shots, i = 99 is 10:39, so the day holds
        // indices 0 to 99 in time order.
        for (int i = 0; i < count; ++i)
            DayFolderBuilder::writeShot(DayFolderBuilder::localSeconds(day, 9 + i / 60, i % 60));
    }

    // A shown, active main view on `day` (noon), settled.
    std::unique_ptr<MainAppView> showDay(const QDate& day)
    {
        // Activation is awaited because the arrow keys are tested as window shortcuts. Selecting
        // noon and settling means each test starts on a fully loaded day.
        auto view = f.makeView();
        view->resize(1200, 700);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->setSelectedDate(QDateTime(day, QTime(12, 0)));
        settle();
        return view;
    }

    // Returns the first bottom-toolbar button whose clicked event matches, or nullptr when none
    // does.
    ActionButton* buttonWithEvent(MainAppView& view, const QString& event)
    {
        for (ActionButton* b : view.bottomToolbar()->buttons())
            if (b->clickedEvent() == event)
                return b;
        return nullptr;
    }

    // Owns the model, engine, usage store and services that each view is built from.
    MainViewFixture f;
};
}

TEST_F(MainViewControlsTest, EveryArrowShortcutStepsTheDayAndSendsItsEventOnce)
{
    const QDate day(2025, 1, 15);
    // The day spans indices 0 to 99. The previous day holds 0 to 6, so a backward step across days
    // lands on 6. The next day holds 0 to 2.
    writeDay(day, 100);
    writeDay(day.addDays(-1), 7);
    writeDay(day.addDays(1), 3);
    // Alt steps move by 25 and stop at the ends: 10 goes to 0, 30 to 5, 70 to 95 and 80 to 99.
    // Plain arrows move by one and stay put at 0 or 99. Ctrl goes to the first or last shot.
    const struct {
        int start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int index;
        int dayOffset;
        QStringList sent;
    } cases[] = {
        {10, Qt::Key_Left, Qt::AltModifier, 0, 0, {"arrows_moveBackwardSome"}},
        {30, Qt::Key_Left, Qt::AltModifier, 5, 0, {"arrows_moveBackwardSome"}},
        {80, Qt::Key_Right, Qt::AltModifier, 99, 0, {"arrows_moveForwardSome"}},
        {70, Qt::Key_Right, Qt::AltModifier, 95, 0, {"arrows_moveForwardSome"}},
        {0, Qt::Key_Left, Qt::NoModifier, 0, 0, {"arrows_moveBackwardFrame"}},
        {5, Qt::Key_Left, Qt::NoModifier, 4, 0, {"arrows_moveBackwardFrame"}},
        {5, Qt::Key_Right, Qt::NoModifier, 6, 0, {"arrows_moveForwardFrame"}},
        {99, Qt::Key_Right, Qt::NoModifier, 99, 0, {"arrows_moveForwardFrame"}},
        {40, Qt::Key_Left, Qt::ControlModifier, 0, 0, {"arrows_moveBackwardEnd"}},
        {40, Qt::Key_Right, Qt::ControlModifier, 99, 0, {"arrows_moveForwardEnd"}},
        // From either end the Ctrl steps go on to the neighbouring day's far end.
        {0, Qt::Key_Left, Qt::ControlModifier, 6, -1, {"arrows_moveBackwardEnd", "datepicker_changed"}},
        {99, Qt::Key_Right, Qt::ControlModifier, 0, 1, {"arrows_moveForwardEnd", "datepicker_changed"}},
    };
    for (const auto& c : cases) {
        // A new view for each case, so no case inherits the date or index left by the one before.
        auto view = showDay(day);
        f.model->setSelectedImageIndex(c.start);
        // Capture starts after the index is set, so only the key press and its consequences are
        // counted.
        LogCapture logs;
        QTest::keyClick(view.get(), c.key, c.modifiers);
        settle();
        // Reads like "Alt+Left from 10" in a failure message.
        const std::string label = QKeySequence(c.key | c.modifiers).toString().toStdString() + " from "
            + std::to_string(c.start);
        EXPECT_EQ(f.model->selectedImageIndex(), c.index) << label;
        // Both the view and the model must land on the same day.
        EXPECT_EQ(view->selectedDate().date(), day.addDays(c.dayOffset)) << label;
        EXPECT_EQ(f.model->selectedDate().date(), day.addDays(c.dayOffset)) << label;
        EXPECT_EQ(events(logs), c.sent) << label;
    }
}

TEST_F(MainViewControlsTest, OnAnEmptyDayTheForwardStepsSelectMinusOneAndASecondEndStepMovesOn)
{
    const QDate day(2025, 1, 20);
    writeDay(day.addDays(1), 4);
    writeDay(day.addDays(-1), 3);
    auto view = showDay(day);
    // The shown day has no shots, while both of its neighbours do.
    ASSERT_EQ(f.model->imagePaths().size(), 0);
    LogCapture logs;

    // With no shots, a plain Right selects 0 and Alt+Right selects -1. Neither changes the day, so
    // no settle is needed between presses.
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(f.model->selectedImageIndex(), 0);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(f.model->selectedImageIndex(), -1);
    f.model->setSelectedImageIndex(0);
    // From 0, the first Ctrl+Right only selects -1 and keeps the day. The second press, made from
    // -1, moves to the next day at index 0.
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(f.model->selectedImageIndex(), -1);
    EXPECT_EQ(view->selectedDate().date(), day);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ControlModifier);
    settle();
    EXPECT_EQ(view->selectedDate().date(), day.addDays(1));
    EXPECT_EQ(f.model->selectedImageIndex(), 0);
    // Every press sends its own event, and only the press that changed the day adds
    // datepicker_changed.
    EXPECT_EQ(events(logs), (QStringList{"arrows_moveForwardFrame", "arrows_moveForwardSome", "arrows_moveForwardEnd",
                                         "arrows_moveForwardEnd", "datepicker_changed"}));

    // Back on the empty day, Ctrl+Left goes straight to the previous day's last shot.
    view->setSelectedDate(QDateTime(day, QTime(12, 0)));
    settle();
    // Backward needs one press: it lands on index 2, the last of the previous day's three shots.
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ControlModifier);
    settle();
    EXPECT_EQ(view->selectedDate().date(), day.addDays(-1));
    EXPECT_EQ(f.model->selectedImageIndex(), 2);
}

TEST_F(MainViewControlsTest, DayButtonsTodayAndThePillEachSendTheirEventsOnceInOrder)
{
    const QDate day(2025, 1, 15);
    // Today holds 8 shots, so opening today lands on its last shot, index 7.
    writeDay(day, 20);
    writeDay(day.addDays(-1), 5);
    writeDay(f.today(), 8);
    auto view = showDay(day);

    const struct {
        const char* name;
        std::function<void()> act;
        QDate shown;
        int index;
        QStringList sent;
    } cases[] = {
        {"previous day", [&] { buttonWithEvent(*view, "button_prev_day")->click(); }, day.addDays(-1), 0,
         {"button_prev_day", "datepicker_changed"}},
        {"next day", [&] { buttonWithEvent(*view, "button_next_day")->click(); }, day, 0,
         {"button_next_day", "datepicker_changed"}},
        // The button's event comes first; the date change follows once the click has returned.
        {"today", [&] { buttonWithEvent(*view, "button_today")->click(); }, f.today(), 7,
         {"button_today", "datepicker_changed"}},
        {"a day in the calendar", [&] {
             view->datePill()->toggleCalendar();
             view->datePill()->calendar()->selectDay(day.addDays(-1));
         }, day.addDays(-1), 0, {"datepicker_changed"}},
        {"the same day again (already its start)", [&] { view->datePill()->calendar()->selectDay(day.addDays(-1)); },
         day.addDays(-1), 3, {}},
    };
    // The cases share one view and run in order. Previous day goes to day-1, next day comes back,
    // today jumps, the calendar returns to day-1, and picking day-1 again changes nothing.
    for (const auto& c : cases) {
        // Setting 3 before each case shows whether the action reset the index. Only the repeated
        // pick of the same day leaves it at 3.
        f.model->setSelectedImageIndex(3);
        LogCapture logs;
        c.act();
        settle();
        EXPECT_EQ(view->selectedDate().date(), c.shown) << c.name;
        EXPECT_EQ(f.model->selectedDate().date(), c.shown) << c.name;
        EXPECT_EQ(f.model->selectedImageIndex(), c.index) << c.name;
        EXPECT_EQ(events(logs), c.sent) << c.name;
        // Each date change must also log the view's description of the new date.
        if (!c.sent.isEmpty() && c.sent.last() == "datepicker_changed") {
            EXPECT_TRUE(logs.contains("[MainAppView] d: " + TopToolbar::dateDescription(view->selectedDate())))
                << c.name;
        }
    }
    // The pill shows the last picked day, day-1, in the locale's long format.
    EXPECT_EQ(view->datePill()->shownText(), QLocale().toString(day.addDays(-1), QLocale::LongFormat));
}

TEST_F(MainViewControlsTest, TheDateChangeRunsOnceForTheLatestValueAndNotForAWriteBack)
{
    const QDate day(2025, 1, 15);
    writeDay(day, 10);
    auto view = showDay(day);
    f.model->setSelectedImageIndex(6);
    LogCapture logs;
    // Noon of the shown day.
    const QDateTime shown = view->selectedDate();
    // Both writes happen before the deferred change runs. The latest value equals the applied
    // date, so nothing runs and index 6 is kept.
    view->setSelectedDate(shown.addDays(1));
    view->setSelectedDate(shown);
    settle();
    EXPECT_TRUE(events(logs).isEmpty()) << "the date came back before the change ran";
    EXPECT_EQ(f.model->selectedImageIndex(), 6);

    // The two pending writes collapse into one change that applies the later time. Even on the
    // same day, that change resets the index to 0.
    view->setSelectedDate(shown.addSecs(60));
    view->setSelectedDate(shown.addSecs(120));
    settle();
    EXPECT_EQ(events(logs), QStringList{"datepicker_changed"});
    EXPECT_EQ(f.model->selectedDate(), shown.addSecs(120));
    EXPECT_EQ(f.model->selectedImageIndex(), 0) << "a new date starts on the first shot";
}

TEST_F(MainViewControlsTest, ThePillOpensAndClosesTheCalendarAndPickingKeepsItOpen)
{
    const QDate day(2025, 1, 15);
    auto view = showDay(day);
    CalendarView2* pill = view->datePill();
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->isCalendarShown());
    // A click on the pill opens the calendar on the month of the selected date, January.
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(pill->isCalendarShown());
    ASSERT_NE(pill->calendar(), nullptr);
    EXPECT_EQ(pill->calendar()->displayedMonth().month(), 1);

    // Moves the calendar on one month, to February, before a day is picked there.
    pill->calendar()->previousNextMonth(1);
    pill->calendar()->selectDay(QDate(2025, 2, 3));
    settle();
    EXPECT_TRUE(pill->isCalendarShown()) << "picking a day keeps the calendar open";
    EXPECT_EQ(pill->calendar()->displayedMonth().month(), 2);
    // A picked day is selected at the start of that day, not at noon.
    EXPECT_EQ(view->selectedDate(), QDate(2025, 2, 3).startOfDay());

    // Browsing on to March and then closing: the next opening shows February, the selected month,
    // not the one last browsed.
    pill->calendar()->previousNextMonth(1);
    pill->toggleCalendar();
    settle();
    EXPECT_FALSE(pill->isCalendarShown());
    pill->toggleCalendar();
    ASSERT_TRUE(pill->isCalendarShown());
    EXPECT_EQ(pill->calendar()->displayedMonth().month(), 2) << "a new opening starts from the selected month";

    // A click outside closes it, and the next click on the pill opens it again.
    pill->popover()->hide();
    settle();
    EXPECT_FALSE(pill->isCalendarShown());
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_TRUE(pill->isCalendarShown());
}

TEST_F(MainViewControlsTest, RecordingNotesAndSettingsButtons)
{
    auto view = showDay(f.today());
    f.engine->startRecording();
    settle();
    // The button's event names the action a click takes: button_pause while recording, button_play
    // while stopped.
    ActionButton* recording = view->bottomToolbar()->recordingButton();
    ASSERT_NE(recording, nullptr);
    ASSERT_EQ(recording->clickedEvent(), "button_pause");
    LogCapture logs;
    recording->click();
    settle();
    EXPECT_FALSE(f.engine->isRunning());
    EXPECT_TRUE(logs.contains("[ScreenshotManager] Stopped recording"));
    // Fetched again, because the button's state changed with the engine.
    recording = view->bottomToolbar()->recordingButton();
    ASSERT_EQ(recording->clickedEvent(), "button_play");
    recording->click();
    settle();
    EXPECT_TRUE(f.engine->isRunning());
    EXPECT_EQ(view->bottomToolbar()->recordingButton()->clickedEvent(), "button_pause");
    EXPECT_EQ(events(logs), (QStringList{"button_pause", "button_play"}));

    auto rowEvents = [&] {
        QStringList out;
        for (ActionButton* b : view->bottomToolbar()->buttons())
            out << b->clickedEvent();
        return out;
    };
    // With notes off, the row has six buttons.
    EXPECT_EQ(rowEvents(), (QStringList{"button_prev_day", "button_next_day", "button_today", "button_pause",
                                        "button_takenow", "button_settings"}));
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, true);
    // Turning notes on inserts button_notes between button_takenow and button_settings.
    EXPECT_EQ(rowEvents(), (QStringList{"button_prev_day", "button_next_day", "button_today", "button_pause",
                                        "button_takenow", "button_notes", "button_settings"}));
    view->bottomToolbar()->notesButton()->click();
    // Clicking notes opens its popover holding a PopoverNotesView.
    EXPECT_TRUE(view->bottomToolbar()->showNotesAlert());
    EXPECT_NE(view->bottomToolbar()->notesPopover()->findChild<PopoverNotesView*>(), nullptr);
    // Turning notes off removes the button, and its open popover with it.
    Settings::shared().setValue(SettingsKey::notesOnTimelineEnabled, false);
    EXPECT_FALSE(view->bottomToolbar()->showNotesAlert()) << "the popover leaves with its button";
    EXPECT_EQ(view->bottomToolbar()->notesButton(), nullptr);

    ActionButton* settings = buttonWithEvent(*view, "button_settings");
    EXPECT_EQ(settings->toolTip(), Strings::text("tooltip.notes"));
    // Cleared so that only the settings click is counted.
    logs.clear();
    settings->click();
    // The fixture counts each request to open settings.
    EXPECT_EQ(f.settingsOpened, 1);
    EXPECT_EQ(events(logs), QStringList{"button_settings"});
}

TEST_F(MainViewControlsTest, TheStripFrameFollowsTheDebugSettingAndTakesTheStripItIsGiven)
{
    auto view = showDay(f.today());
    StripFrame* frame = view->stripFrame();
    ASSERT_NE(frame, nullptr);
    // The frame is 120 tall by default and 300 while the timeline debug setting is on.
    EXPECT_EQ(frame->height(), 120);
    Settings::shared().setValue(SettingsKey::showDebugInfoTimeline, true);
    EXPECT_EQ(frame->height(), 300);
    auto* strip = new QWidget;
    strip->setFixedHeight(120);
    // A given strip is reparented into the frame and stretched to the frame's 300 height, whatever
    // fixed height it had.
    frame->setStrip(strip);
    // The layout runs from the event loop, later on a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->height() == 300; }, 5000)) << strip->height();
    EXPECT_EQ(strip->parentWidget(), frame);
    Settings::shared().setValue(SettingsKey::showDebugInfoTimeline, false);
    EXPECT_EQ(frame->height(), 120);
}

TEST_F(MainViewControlsTest, TopToolbarDebugBlockUpdateNoticeAndSearch)
{
    const QDate day(2025, 1, 15);
    writeDay(day, 4);
    auto view = showDay(day);
    TopToolbar* top = view->topToolbar();
    ASSERT_NE(top, nullptr);
    // Nothing shows in the debug block until showTimeDebugInfo is set.
    EXPECT_TRUE(top->debugValues().isEmpty());
    EXPECT_FALSE(top->updateNotice()->isVisibleTo(top));

    Settings::shared().setValue(SettingsKey::showTimeDebugInfo, true);
    f.model->setSelectedImageIndex(2);
    const QDateTime shown = view->selectedDate();
    // The values are the view's date, its epoch seconds, the model's date, and index over last
    // index. Here index 2 of 4 shots gives "2 / 3".
    EXPECT_EQ(top->debugValues(),
              (QStringList{TopToolbar::dateDescription(shown), QString::number(shown.toSecsSinceEpoch()),
                           TopToolbar::dateDescription(f.model->selectedDate()), "2 / 3"}));

    // Reporting a valid update makes the notice visible.
    f.model->didFindValidUpdate("9.9");
    EXPECT_TRUE(top->updateNotice()->isVisibleTo(top));

    LogCapture logs;
    top->searchButton()->click();
    // Search yields an empty list rather than no value. Its event logs only " - nil", which
    // events() would read as an empty name.
    ASSERT_TRUE(f.model->searchResults().has_value());
    EXPECT_TRUE(f.model->searchResults()->isEmpty());
    EXPECT_EQ(logs.withPrefix(kEvent), QStringList{kEvent + " - nil"}) << "the search button's event has no name";
    EXPECT_FALSE(view->mainScreen()->topToolbar()->isVisible()) << "the toolbar steps aside for the search panel";
}

namespace {
// A usage store whose look-ups wait while held, as one whose index is still being built
// does; a look-up held for longer than the cap goes on, so that a read on the UI thread shows
// as a late one rather than a hang.
class HeldUsageManager : public UsageManager {
public:
    // Waits while held, giving up after 10 s, then answers as the base store does.
    std::optional<QList<UsageResult>> searchTimestamps(const QList<qint64>& timestamps) override
    {
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups and against a release that came before
            // the wait.
            m_released.wait_for(lock, std::chrono::seconds(10), [&] { return !m_held; });
        }
        return UsageManager::searchTimestamps(timestamps);
    }

    void hold(bool held)
    {
        {
            // The flag is set under the lock, so a waiter cannot miss the change between its check
            // and its wait.
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Starts released, so look-ups run unhindered until a test holds them.
    bool m_held = false;
};

class MainViewControlsSlowReadTest : public MainViewControlsTest {
protected:
    void SetUp() override
    {
        // Installed before start(), so the fixture builds its services on this store.
        f.usage = std::make_unique<HeldUsageManager>();
        MainViewControlsTest::SetUp();
    }

    // The static_cast holds because SetUp installed a HeldUsageManager as f.usage.
    HeldUsageManager& usage() { return static_cast<HeldUsageManager&>(*f.usage); }
};
}

TEST_F(MainViewControlsSlowReadTest, ADayChangeShowsTheOldDayUntilTheReadLandsThenPlacesItsSelection)
{
    const QDate day(2025, 1, 15);
    writeDay(day, 100);
    writeDay(day.addDays(-1), 7);
    writeDay(day.addDays(1), 3);
    writeDay(f.today(), 8);
    const struct {
        const char* name;
        int start;
        std::function<void(MainAppView&)> act;
        QDate shown;
        int index;
    } cases[] = {
        {"Ctrl+Left from the first shot", 0, [](MainAppView& v) { QTest::keyClick(&v, Qt::Key_Left, Qt::ControlModifier); },
         day.addDays(-1), 6},
        {"Ctrl+Right from the last shot", 99, [](MainAppView& v) { QTest::keyClick(&v, Qt::Key_Right, Qt::ControlModifier); },
         day.addDays(1), 0},
        {"the previous day", 40, [&](MainAppView& v) { buttonWithEvent(v, "button_prev_day")->click(); }, day.addDays(-1), 0},
        {"today", 40, [&](MainAppView& v) { buttonWithEvent(v, "button_today")->click(); }, f.today(), 7},
    };
    for (const auto& c : cases) {
        auto view = showDay(day);
        ASSERT_EQ(f.model->imagePaths().size(), 100) << c.name;
        f.model->setSelectedImageIndex(c.start);
        // Held before acting, so the read that the action triggers cannot finish.
        usage().hold(true);
        c.act(*view);
        // The date change and the 0.1 s follow-ups are due while the read waits.
        EXPECT_TRUE(waitForEarlierTimers(2 * TimelineNavigator::kFollowUpDelayMs));
        EXPECT_TRUE(f.model->isLoadingInBackground()) << c.name;
        // While the read is stalled, the old day's 100 shots and the starting index stay in place.
        EXPECT_EQ(f.model->imagePaths().size(), 100) << c.name << ": the old day stays until the new one is read";
        EXPECT_EQ(f.model->selectedImageIndex(), c.start) << c.name;
        // Once released, the read lands and the selection is placed. Ctrl+Left lands on the
        // previous day's last shot (6), Ctrl+Right and previous day on 0, and today on 7.
        usage().hold(false);
        settle();
        EXPECT_EQ(f.model->selectedDate().date(), c.shown) << c.name;
        EXPECT_EQ(f.model->selectedImageIndex(), c.index) << c.name;
    }
}
