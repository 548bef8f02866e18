/*
 * Tests the month-grid helpers. These are the locale's first weekday in the grid's Sunday = 1
 * numbering, the whole-week rows built around a month, the weekday labels, and the capture-marker
 * size. Each test is driven by a table, and every grid row is walked day by day to show no date is
 * skipped, repeated or wrongly marked as in the month.
 */
#include "timeline/MonthGrid.h"

#include <gtest/gtest.h>

namespace {
int inMonthCount(const QList<MonthGrid::Week>& rows)
{
    // Counts cells flagged as inside the month. The tests expect this to equal the month's length.
    int n = 0;
    for (const MonthGrid::Week& row : rows)
        for (const MonthGrid::Day& day : row)
            n += day.inMonth ? 1 : 0;
    return n;
}
}

TEST(MonthGridTest, WholeWeeksFromTheLocalesFirstWeekdayWithTheSixthWeekInFront)
{
    // firstWeekday uses the grid's numbering, so en_US (Sunday) is 1 and en_GB (Monday) is 2. A
    // month is given by any of its days, for example 31 March or 1 August.
    const struct {
        const char* locale;
        QDate month;
        int firstWeekday;
        int rows;
        QDate firstCell;
        QDate lastCell;
    } cases[] = {
        // February 2026 begins on a Sunday: four whole weeks where weeks begin on Sunday.
        {"en_US", QDate(2026, 2, 14), 1, 4, QDate(2026, 2, 1), QDate(2026, 2, 28)},
        // 6 leading + 28 + 1 trailing = 35: a whole week of January goes in front.
        {"en_GB", QDate(2026, 2, 14), 2, 6, QDate(2026, 1, 19), QDate(2026, 3, 1)},
        // 31 days from a Sunday: 35 with trailing days, then the week in front.
        {"en_US", QDate(2026, 3, 31), 1, 6, QDate(2026, 2, 22), QDate(2026, 4, 4)},
        // 6 leading + 31 + 5 trailing = 42: nothing more in front.
        {"en_GB", QDate(2026, 3, 1), 2, 6, QDate(2026, 2, 23), QDate(2026, 4, 5)},
        {"en_US", QDate(2026, 8, 1), 1, 6, QDate(2026, 7, 26), QDate(2026, 9, 5)},
    };
    // For August 2026 in en_US: the 1st is a Saturday, so 6 leading days (26 to 31 July) + 31 days
    // + 5 trailing days (1 to 5 September) = 42 cells, which is already six rows.
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        ASSERT_EQ(MonthGrid::firstWeekday(locale), c.firstWeekday) << c.locale;
        const QList<MonthGrid::Week> rows = MonthGrid::monthGrid(c.month, c.firstWeekday);
        const std::string label = std::string(c.locale) + " " + c.month.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(rows.size(), c.rows) << label;
        EXPECT_EQ(rows.first().first().date, c.firstCell) << label;
        EXPECT_EQ(rows.last().last().date, c.lastCell) << label;
        EXPECT_EQ(inMonthCount(rows), c.month.daysInMonth()) << label;
        // Starting from the first cell and adding one day per cell checks that the rows form one
        // unbroken run of dates.
        QDate expected = c.firstCell;
        for (const MonthGrid::Week& row : rows) {
            ASSERT_EQ(row.size(), 7) << label;
            // Every row must begin on the locale's first weekday, not just the first row.
            EXPECT_EQ(MonthGrid::weekdayNumber(row.first().date), c.firstWeekday) << label;
            for (const MonthGrid::Day& day : row) {
                EXPECT_EQ(day.date, expected) << label << " no day skipped or repeated";
                EXPECT_EQ(day.inMonth, day.date.month() == c.month.month()) << label;
                expected = expected.addDays(1);
            }
        }
    }
}

TEST(MonthGridTest, WeekdayLabelsStartOnTheFirstWeekdayInCyclicOrder)
{
    const QLocale us(QStringLiteral("en_US"));
    const QLocale gb(QStringLiteral("en_GB"));
    EXPECT_EQ(MonthGrid::weekdaySymbols(us, MonthGrid::firstWeekday(us)),
              (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(MonthGrid::weekdaySymbols(gb, MonthGrid::firstWeekday(gb)),
              (QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    // Qt counts Monday = 1 … Sunday = 7; the grid Sunday = 1 … Saturday = 7.
    EXPECT_EQ(MonthGrid::weekdayNumber(QDate(2026, 2, 1)), 1);
    // 2 February 2026 is a Monday, so it is 2 in the grid's numbering, and Saturday the 7th is 7.
    EXPECT_EQ(MonthGrid::weekdayNumber(QDate(2026, 2, 2)), 2);
    EXPECT_EQ(MonthGrid::weekdayNumber(QDate(2026, 2, 7)), 7);
}

TEST(MonthGridTest, TheMarkerGrowsWithTheHoursThatHaveCaptures)
{
    // The table's edges give the bands: an amount of 0 or less shows no marker. An amount of 1 has
    // inset 5, 2 to 6 has 4, 7 to 12 has 3, and 13 to 24 has 2, so more hours mean a smaller
    // inset.
    const struct {
        qint64 amount;
        bool marked;
        int inset;
    } cases[] = {{-1, false, 5}, {0, false, 5}, {1, true, 5}, {2, true, 4}, {6, true, 4},
                 {7, true, 3},   {12, true, 3}, {13, true, 2}, {24, true, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(MonthGrid::hasMarker(c.amount), c.marked) << c.amount;
        EXPECT_EQ(MonthGrid::markerInset(c.amount), c.inset) << c.amount;
    }
}
