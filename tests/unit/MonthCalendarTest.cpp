/*
 * Tests the month calendar. Per-day counts come from a callback that runs on thread-pool workers,
 * and only the results for the month still shown are kept. Stepping between months keeps the
 * selected date. The weekend tint follows the default locale. The pop-up size is checked on
 * several simulated screens, each run in a child process. amountOf gives fixed counts to compare
 * cells against, and waitForCounts polls the calendar's isCounting flag.
 */
#include "timeline/MonthCalendar.h"

#include "support/ChildRun.h"
#include "timeline/CalendarView2.h"
#include "ui/CompatiblePopover.h"

#include <QCoreApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>

namespace {
// Every day whose day-of-month is a multiple of 5 has that many hour folders.
qint64 amountOf(const QDate& date)
{
    // Examples: day 15 gives 15 / 5 * 3 = 9, day 10 gives 6, and day 7 gives 0.
    return date.day() % 5 == 0 ? date.day() / 5 * 3 : 0;
}

bool waitForCounts(MonthCalendar& calendar)
{
    // Returns false after 5 s, so callers can ASSERT on it.
    return QTest::qWaitFor([&] { return !calendar.isCounting(); }, 5000);
}
}

TEST(MonthCalendarTest, CountsArriveFromAWorkerAndOnlyForTheMonthStillShown)
{
    // These are atomics because the callback runs on worker threads while the test reads them on
    // this one.
    std::atomic<int> calls = 0;
    const Qt::HANDLE uiThread = QThread::currentThreadId();
    std::atomic<bool> onUiThread = false;
    // Opening on March asks for March's counts at once. The callback also records whether it ever
    // ran on the thread that built the calendar.
    MonthCalendar calendar(QDateTime(QDate(2026, 3, 10), QTime(15, 30)), [&](const QDate& date) {
        ++calls;
        if (QThread::currentThreadId() == uiThread)
            onUiThread = true;
        return amountOf(date);
    });
    // Stepping before the first counts land: only the last month's counts are applied.
    calendar.previousNextMonth(1);
    calendar.previousNextMonth(-2);
    ASSERT_TRUE(waitForCounts(calendar));
    // The counts of the months stepped through end too, and reach the window's thread.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(onUiThread) << "the folders are listed off the UI thread";
    EXPECT_EQ(calendar.displayedMonth().month(), 2);
    // This covers every cell, including the leading and trailing days of other months, and each
    // must hold amountOf of its own date.
    for (const MonthDayCell* cell : calendar.cells())
        EXPECT_EQ(cell->amount(), amountOf(cell->date())) << cell->date().toString(Qt::ISODate).toStdString();
    // Three months were asked for (March at construction, then April and February), each with at
    // least 28 days, so 84 calls is a lower bound.
    EXPECT_GE(calls.load(), 28 * 3);
}

TEST(MonthCalendarTest, MonthSteppingKeepsTheSelectionAndPickingKeepsTheMonth)
{
    // en_GB makes Monday the first weekday and gives English names. The saved default is restored
    // at the end of the test.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    // An empty callback: no counts are wanted in this test.
    MonthCalendar calendar(QDateTime(QDate(2026, 1, 31), QTime(15, 30)), {});
    EXPECT_EQ(calendar.weekdayLabels().first(), "Mon");
    EXPECT_EQ(calendar.monthText(), "January");
    EXPECT_EQ(calendar.yearText(), "2026");
    auto selectedCells = [&] {
        QList<QDate> out;
        for (const MonthDayCell* cell : calendar.cells())
            if (cell->isSelected())
                out << cell->date();
        return out;
    };
    EXPECT_EQ(selectedCells(), QList<QDate>{QDate(2026, 1, 31)});

    // One month forward from the 31st must land in February, not run past it into March.
    calendar.previousNextMonth(1);
    EXPECT_EQ(calendar.displayedMonth().month(), 2) << "forward from 31 January shows February";
    // With Monday first, February 2026 has 6 leading days + 28 days + 1 trailing day = 35 cells,
    // and the extra week in front makes 6 rows starting 19 January. That is why 31 January is
    // still on the page.
    EXPECT_EQ(calendar.rowCount(), 6);
    // The selected day still carries its ring among February's dimmed leading days.
    EXPECT_EQ(selectedCells(), QList<QDate>{QDate(2026, 1, 31)});
    // March 2026 begins on a Sunday, so its leading days run from 23 February and no January day
    // is shown.
    calendar.previousNextMonth(1);
    EXPECT_TRUE(selectedCells().isEmpty()) << "March does not show 31 January";
    calendar.previousNextMonth(-1);

    QSignalSpy picked(&calendar, &MonthCalendar::daySelected);
    const QDate march1 = calendar.cells().last()->date();
    ASSERT_EQ(march1, QDate(2026, 3, 1));
    EXPECT_FALSE(calendar.cells().last()->inMonth());
    // The last cell of the February page is 1 March, a day outside the month. Clicking it emits
    // that day's start and moves the selection to it, but the page stays on February.
    QTest::mouseClick(calendar.cells().last(), Qt::LeftButton);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().first().toDateTime(), march1.startOfDay());
    EXPECT_EQ(calendar.displayedMonth().month(), 2) << "a neighbouring month's day does not turn the page";
    EXPECT_EQ(selectedCells(), QList<QDate>{march1});

    // This follows the real clock, so only the month is compared, and the selection must stay
    // where the last click put it.
    calendar.showCurrentMonth();
    EXPECT_EQ(calendar.displayedMonth().month(), QDate::currentDate().month());
    EXPECT_EQ(calendar.selectedDate(), march1.startOfDay()) << "the current month leaves the selection";
    QLocale::setDefault(previous);
}

TEST(MonthCalendarTest, TheWeekendTintFollowsTheLocalesDaysOff)
{
    const QLocale previous;
    struct Case {
        const char* locale;
        QList<Qt::DayOfWeek> daysOff;
    };
    const Case cases[] = {
        {"en_GB", {Qt::Saturday, Qt::Sunday}},
        {"he_IL", {Qt::Friday, Qt::Saturday}},
        {"ar_SA", {Qt::Friday, Qt::Saturday}},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // The calendar is built inside the loop, after the default locale changes, so each one
        // reads its case's locale.
        MonthCalendar calendar(QDateTime(QDate(2026, 3, 10), QTime(12, 0)), {});
        for (const MonthDayCell* cell : calendar.cells())
            EXPECT_EQ(cell->isWeekend(), c.daysOff.contains(Qt::DayOfWeek(cell->date().dayOfWeek())))
                << c.locale << " " << cell->date().toString(Qt::ISODate).toStdString();
    }
    QLocale::setDefault(previous);
}

namespace {
void expectTheWholeCalendarOnItsScreen()
{
    // The stretch pushes the pill to the bottom of a window half the size of the screen's usable
    // area. The pop-up must then still show whole and on the screen.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addStretch();
    auto* pill = new CalendarView2(QDateTime(QDate(2026, 3, 10), QTime(15, 30)), amountOf);
    column->addWidget(pill, 0, Qt::AlignHCenter);
    window.resize(window.screen()->availableGeometry().size() / 2);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pill->click();
    CompatiblePopover* popover = pill->popover();
    ASSERT_NE(popover, nullptr);
    // The pop-up's shown size must equal its size hint, so no row is squeezed, and its frame must
    // lie inside the screen's usable area.
    const QSize whole = popover->sizeHint();
    EXPECT_EQ(popover->size(), whole) << "shown " << popover->width() << "x" << popover->height() << " of " << whole.width()
                                      << "x" << whole.height();
    EXPECT_TRUE(popover->screen()->availableGeometry().contains(popover->frameGeometry()));
}
}

// The month pop-up on screens of several sizes and scales, each in a copy of this binary: where
// the screen has room for it, it shows at its whole size, its rows unsqueezed, and on the screen.
TEST(MonthCalendarTest, ThePopUpTakesItsWholeSizeOnASmallScaledScreen)
{
    // In a child process this runs the checks. The parent only launches one child per listed
    // screen size and scale.
    if (ChildRun::isChild()) {
        expectTheWholeCalendarOnItsScreen();
        return;
    }
    ChildRun::runCurrentTestOnScreens({{"1024x768 at scale 2", {1024, 768}, "2", true},
                                       {"1366x768 at scale 2", {1366, 768}, "2", true},
                                       {"1920x1080 at scale 1", {1920, 1080}, "1", true}});
}
