/*
 * Tests TimelineNavigator, which turns step commands into a new selected index on the ViewModel's
 * loaded day. Past either end of the day, it instead sets a new selected date, reports it through
 * the callback it is built with, and after kFollowUpDelayMs selects a shot on the new day. The
 * fixture plays the main view in showDate: it records each reported date and, while
 * viewLoadsShownDate holds, reloads that day on the next event-loop turn. Tests check the index,
 * the shown day, each command's tracker log line, and whether timers fire, all under Berlin local
 * time.
 */
#include "capture/DataFolder.h"
#include "capture/NotesManager.h"
#include "capture/UsageManager.h"
#include "support/DayFolderBuilder.h"
#include "support/EarlierTimers.h"
#include "support/LogCapture.h"
#include "timeline/TimelineNavigator.h"
#include "timeline/ViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace DayFolderBuilder;
using Command = TimelineNavigator::Command;

namespace {

// Its neighbours 2024/03/06 and 2024/03/08 are the days the cross-day tests expect to land on.
const QDate kDay(2024, 3, 7);

class TimelineNavigatorTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first SetUp, so the variable is set before any manager is
    // built.
    static void SetUpTestSuite() { qputenv("QUILLOT_PLATFORM", "fake"); }

    void SetUp() override
    {
        // tzset makes the C library reread TZ; the daylight-saving cases in the last test depend
        // on Berlin's clock changes.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // writeShot needs this folder; TearDown removes everything under rootPath again.
        QDir().mkpath(DataFolder::screenshotsPath());
        // Built in dependency order: the model keeps references to usage and notes, and the
        // navigator keeps a reference to the model.
        usage = std::make_unique<UsageManager>();
        notes = std::make_unique<NotesManager>();
        model = std::make_unique<ViewModel>(*usage, *notes);
        model->setColorSource([](const QString&) { return QColor(Qt::red); });
        // The navigator reports each new date through this callback, and the fixture answers it as
        // the main view would.
        navigator = std::make_unique<TimelineNavigator>(*model, [this](const QDateTime& date) { showDate(date); });
    }

    void TearDown() override
    {
        // Reset in reverse construction order so nothing outlives an object it references; then
        // the data folder goes, so the next test starts empty.
        navigator.reset();
        model.reset();
        notes.reset();
        usage.reset();
        QDir(rootPath()).removeRecursively();
    }

    // What the main view does with a new shown date, at its next update: start the day on
    // its first shot and load it.
    void showDate(const QDateTime& date)
    {
        // Recorded before the early return, so tests with loading off can still count day changes.
        shownDates.append(date);
        if (!viewLoadsShownDate)
            return;
        // A zero-delay timer runs only after the navigator's call has returned, which is why
        // cross-day tests still see index 0 and the old list right after perform. With the model
        // as context, the callback is dropped if the model is destroyed first.
        QTimer::singleShot(0, model.get(), [this, date] {
            model->setSelectedImageIndex(0);
            model->setSelectedDate(date);
            model->loadAndSortImages(true);
        });
    }

    // Shots one minute apart from 09:00 local time: 100 shots run from 09:00 to 10:39.
    void writeDay(const QDate& day, int shots)
    {
        for (int i = 0; i < shots; ++i)
            writeShot(localSeconds(day, 9, 0) + 60 * i);
    }

    // Moves the model there directly, not through the navigator, so shownDates stays untouched;
    // noon keeps the date well inside the day.
    void show(const QDate& day, int index)
    {
        model->setSelectedDate(QDateTime(day, QTime(12, 0), Qt::LocalTime));
        model->loadAndSortImages(true);
        model->setSelectedImageIndex(index);
    }

    // Waits for the follow-up of a day change.
    void waitForIndex(int expected)
    {
        // qWaitFor spins the event loop for up to 2000 ms, which lets the deferred reload and the
        // follow-up timer run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->selectedImageIndex() == expected; }, 2000))
            << "index stayed " << model->selectedImageIndex() << ", expected " << expected;
    }

    // Uses the same yyyy/MM/dd form as the day folders, which the last test matches against image
    // paths.
    QString shownDay() const { return model->selectedDate().toString("yyyy/MM/dd"); }

    std::unique_ptr<UsageManager> usage;
    std::unique_ptr<NotesManager> notes;
    std::unique_ptr<ViewModel> model;
    std::unique_ptr<TimelineNavigator> navigator;
    QList<QDateTime> shownDates;
    // False leaves the model's list as it was after a day change, so the test decides when, or
    // whether, to reload.
    bool viewLoadsShownDate = true;
};

TEST_F(TimelineNavigatorTest, StepsWithinTheDayClampAndAlwaysSendTheirEvent)
{
    // With 100 shots, 99 is the last index. Some moves by 25, so 30 gives 5, 74 gives 99 and 10
    // clamps to 0. Frame moves by one, End goes to 0 or 99, and none of these leaves the day. From
    // 140, beyond the list, Some still subtracts 25 to give 115, while a forward frame stays at
    // 140.
    writeDay(kDay, 100);
    struct Case {
        Command command;
        int from;
        int to;
    };
    const std::vector<Case> cases{
        {Command::moveBackwardSome, 10, 0},  {Command::moveBackwardSome, 30, 5},  {Command::moveBackwardSome, 25, 0},
        {Command::moveForwardSome, 80, 99},  {Command::moveForwardSome, 70, 95},  {Command::moveForwardSome, 74, 99},
        {Command::moveBackwardFrame, 0, 0},  {Command::moveBackwardFrame, 5, 4},  {Command::moveForwardFrame, 98, 99},
        {Command::moveForwardFrame, 99, 99}, {Command::moveBackwardEnd, 40, 0},   {Command::moveForwardEnd, 40, 99},
        {Command::moveForwardEnd, -1, 99},   {Command::moveBackwardSome, 140, 115}, {Command::moveForwardFrame, 140, 140},
    };
    for (const Case& c : cases) {
        show(kDay, c.from);
        // A fresh capture for each case, so each case must send exactly one tracker event.
        LogCapture logs;
        navigator->perform(c.command);
        const std::string name = TimelineNavigator::eventName(c.command).toStdString();
        EXPECT_EQ(model->selectedImageIndex(), c.to) << name << " from " << c.from;
        // Every command, even one that leaves the index where it was, sends its event name
        // followed by " - nil".
        EXPECT_EQ(logs.withPrefix("[Tracker] ✉️"), QStringList{"[Tracker] ✉️: " + TimelineNavigator::eventName(c.command) + " - nil"}) << name;
    }
    // No case stepped off the day, so the view was never told of a date.
    EXPECT_TRUE(shownDates.isEmpty());
    // Lets every timer due within the follow-up delay fire; the last case's index 140 survives, so
    // no follow-up was queued.
    ASSERT_TRUE(waitForEarlierTimers(TimelineNavigator::kFollowUpDelayMs));
    EXPECT_EQ(model->selectedImageIndex(), 140) << "no follow-up without a day change";
}

TEST_F(TimelineNavigatorTest, SteppingPastEitherEndLandsOnTheNeighbouringDayAfterTheFollowUp)
{
    writeDay(kDay.addDays(-1), 5);
    writeDay(kDay, 3);
    writeDay(kDay.addDays(1), 2);

    // Index 0 is the first shot, so moveBackwardEnd has nowhere to go within the day and changes
    // the day instead.
    show(kDay, 0);
    // Counted from before the step: a clock started after it would lose whatever time a busy
    // machine took in between.
    QElapsedTimer sinceTheStep;
    sinceTheStep.start();
    navigator->perform(Command::moveBackwardEnd);
    EXPECT_EQ(shownDay(), "2024/03/06");
    EXPECT_EQ(model->selectedImageIndex(), 0) << "the last shot is selected only after the new day is loaded";
    // The previous day has 5 shots, so the follow-up picks index 4.
    waitForIndex(4);
    EXPECT_GE(sinceTheStep.elapsed(), TimelineNavigator::kFollowUpDelayMs) << "the follow-up came before its delay";
    EXPECT_EQ(model->imagePaths().size(), 5);

    // From the last shot forward: the next day, on its first shot.
    navigator->perform(Command::moveForwardEnd);
    EXPECT_EQ(shownDay(), "2024/03/07");
    // The 3 shots of 2024/03/07 appear only after the deferred reload, and the follow-up must then
    // leave the index on 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->imagePaths().size() == 3; }, 2000));
    ASSERT_TRUE(waitForEarlierTimers(TimelineNavigator::kFollowUpDelayMs));
    EXPECT_EQ(model->selectedImageIndex(), 0);
    // One reported date for each of the two day changes.
    EXPECT_EQ(shownDates.size(), 2);
}

TEST_F(TimelineNavigatorTest, FollowUpsSelectOnTheLoadedDayEvenWhenTheViewKeepsTheIndex)
{
    writeDay(kDay.addDays(-1), 5);
    writeDay(kDay, 3);
    writeDay(kDay.addDays(1), 2);
    // With loading off, only the navigator's own date change happens; the test reloads by hand in
    // between.
    viewLoadsShownDate = false;

    // Only the day model's date moves; the follow-up counts whatever list is there by then.
    show(kDay, 2);
    navigator->moveForwardEnd();
    EXPECT_EQ(shownDay(), "2024/03/08");
    // The next day has 2 shots, so the kept index 2 lies past its end until the follow-up moves it
    // to the first shot.
    model->loadAndSortImages(true);
    EXPECT_EQ(model->selectedImageIndex(), 2);
    waitForIndex(0);

    show(kDay, 0);
    navigator->moveBackwardEnd();
    EXPECT_EQ(shownDay(), "2024/03/06");
    // The follow-up reads the 5-shot list loaded here and selects its last shot, index 4.
    model->loadAndSortImages(true);
    waitForIndex(4);
}

TEST_F(TimelineNavigatorTest, EmptyDayGoesToMinusOneThenToTheNextDay)
{
    // kDay itself gets no shots, so its list is empty while both of its neighbours have some.
    writeDay(kDay.addDays(-1), 5);
    writeDay(kDay.addDays(1), 2);
    show(kDay, 0);
    ASSERT_TRUE(model->imagePaths().isEmpty());

    // On an empty list a frame step leaves 0 alone, but Some and End land on -1, one below the
    // empty count.
    navigator->perform(Command::moveForwardFrame);
    EXPECT_EQ(model->selectedImageIndex(), 0);
    navigator->perform(Command::moveForwardSome);
    EXPECT_EQ(model->selectedImageIndex(), -1);
    show(kDay, 0);
    // The first forward End only selects -1 on the same day; the second, made from -1, crosses to
    // the next day.
    navigator->perform(Command::moveForwardEnd);
    EXPECT_EQ(model->selectedImageIndex(), -1);
    EXPECT_EQ(shownDay(), "2024/03/07");
    navigator->perform(Command::moveForwardEnd);
    EXPECT_EQ(shownDay(), "2024/03/08");
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->imagePaths().size() == 2; }, 2000));
    ASSERT_TRUE(waitForEarlierTimers(TimelineNavigator::kFollowUpDelayMs));
    EXPECT_EQ(model->selectedImageIndex(), 0);

    // From index 0 on the empty day, backward End crosses at once, and the follow-up picks the
    // previous day's last shot.
    show(kDay, 0);
    navigator->perform(Command::moveBackwardEnd);
    EXPECT_EQ(shownDay(), "2024/03/06");
    waitForIndex(4);
}

TEST_F(TimelineNavigatorTest, DayButtonsShiftByExactlyOneDayAndLeaveTheIndex)
{
    // Loading off keeps the model's list untouched, so any index change would have to come from
    // the navigator.
    viewLoadsShownDate = false;
    const QDateTime start(kDay, QTime(15, 42, 7), Qt::LocalTime);
    model->setSelectedDate(start);
    model->setSelectedImageIndex(17);

    LogCapture logs;
    navigator->perform(Command::previousDay);
    // The day buttons move the instant by exactly 86400 seconds, keep the 15:42:07 clock time, and
    // report each new date.
    EXPECT_EQ(model->selectedDate().toSecsSinceEpoch(), start.toSecsSinceEpoch() - 86400);
    navigator->perform(Command::nextDay);
    navigator->perform(Command::nextDay);
    EXPECT_EQ(model->selectedDate().toSecsSinceEpoch(), start.toSecsSinceEpoch() + 86400);
    EXPECT_EQ(shownDates, (QList<QDateTime>{start.addSecs(-86400), start, start.addSecs(86400)}));
    // Index 17 is kept: no follow-up after a day button changes the selection.
    ASSERT_TRUE(waitForEarlierTimers(TimelineNavigator::kFollowUpDelayMs));
    EXPECT_EQ(model->selectedImageIndex(), 17);
    EXPECT_EQ(logs.withPrefix("[Tracker] ✉️"),
              (QStringList{"[Tracker] ✉️: button_prev_day - nil", "[Tracker] ✉️: button_next_day - nil", "[Tracker] ✉️: button_next_day - nil"}));
}

TEST_F(TimelineNavigatorTest, DayStepAcrossDaylightSavingChangeMovesTheInstantBy86400Seconds)
{
    struct Case {
        std::string name;
        QDateTime start;
        Command command;
        QString expectedDay;
        QString expectedClock;
    };
    // Berlin's spring change drops an hour. 23:30 CET on 03/30 is 22:30 UTC; 86400 s later it is
    // 22:30 UTC, which reads 00:30 CEST on 04/01. In autumn, 00:30 CEST on 10/27 plus 86400 s
    // reads 23:30 CET on the same day.
    const std::vector<Case> cases{
        {"plain day", QDateTime(QDate(2024, 3, 29), QTime(12, 0), Qt::LocalTime), Command::nextDay, "2024/03/30", "12:00"},
        {"spring forward skips a calendar day", QDateTime(QDate(2024, 3, 30), QTime(23, 30), Qt::LocalTime), Command::nextDay,
         "2024/04/01", "00:30"},
        {"and back again", QDateTime(QDate(2024, 4, 1), QTime(0, 30), Qt::LocalTime), Command::previousDay, "2024/03/30", "23:30"},
        {"spring forward by day: an hour later on the clock", QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::LocalTime),
         Command::nextDay, "2024/03/31", "13:00"},
        {"fall back stays on the same calendar day", QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::LocalTime), Command::nextDay,
         "2024/10/27", "23:30"},
        {"and back", QDateTime(QDate(2024, 10, 27), QTime(23, 30), Qt::LocalTime), Command::previousDay, "2024/10/27", "00:30"},
    };
    // One 10:00 shot on every day a case lands on, so each load yields exactly one path.
    for (const QDate day : {QDate(2024, 3, 30), QDate(2024, 3, 31), QDate(2024, 4, 1), QDate(2024, 10, 27)})
        writeShot(localSeconds(day, 10, 0));

    for (const Case& c : cases) {
        model->setSelectedDate(c.start);
        navigator->perform(c.command);
        // Measured in epoch seconds, so the step does not depend on what the wall clock shows.
        const qint64 step = model->selectedDate().toSecsSinceEpoch() - c.start.toSecsSinceEpoch();
        EXPECT_EQ(step, c.command == Command::nextDay ? 86400 : -86400) << c.name;
        EXPECT_EQ(shownDay(), c.expectedDay) << c.name;
        EXPECT_EQ(model->selectedDate().toLocalTime().toString("HH:mm"), c.expectedClock) << c.name;
        // The shown day's folder is what gets loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->imagePaths().isEmpty() && model->imagePaths().first().contains(c.expectedDay); }, 2000))
            << c.name;
        // Exactly one path means only the expected day's folder was read.
        ASSERT_EQ(model->imagePaths().size(), 1) << c.name;
    }
}

}
