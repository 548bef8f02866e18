/*
 * Date arithmetic for the month calendar: it converts Qt's Monday-based weekday numbers to the
 * Sunday-based numbering and pads a month out to whole weeks.
 */
#include "timeline/MonthGrid.h"

namespace MonthGrid {

int weekdayNumber(const QDate& date)
{
    // Qt numbers Monday as 1 and Sunday as 7; % 7 + 1 maps Sunday 7 to 1 and Monday 1 to 2.
    return date.dayOfWeek() % 7 + 1;
}

int firstWeekday(const QLocale& locale)
{
    return int(locale.firstDayOfWeek()) % 7 + 1;
}

QList<Week> monthGrid(const QDate& displayedMonth, int firstWeekday)
{
    // QDate steps whole calendar days, so a daylight-saving change neither skips nor repeats one.
    QList<Day> days;
    const QDate start(displayedMonth.year(), displayedMonth.month(), 1);
    for (QDate d = start; d.month() == start.month(); d = d.addDays(1))
        days.append({d, true});
    while (weekdayNumber(days.first().date) != firstWeekday)
        days.prepend({days.first().date.addDays(-1), false});
    while (days.size() % 7 != 0)
        days.append({days.last().date.addDays(1), false});
    // After the padding the size is 28, 35 or 42, so this branch only turns 5 rows into 6.
    if (days.size() >= 35 && days.size() <= 41) {
        for (int i = 0; i < 7; ++i)
            days.prepend({days.first().date.addDays(-1), false});
    }
    QList<Week> rows;
    for (qsizetype i = 0; i < days.size(); i += 7)
        rows.append(days.mid(i, 7));
    return rows;
}

QStringList weekdaySymbols(const QLocale& locale, int firstWeekday)
{
    QStringList symbols;
    for (int i = 0; i < 7; ++i) {
        // With Monday first (2), i = 6 gives (1 + 6) % 7 + 1 = 1, which is Sunday, numbered 7 by
        // Qt.
        const int sundayBased = (firstWeekday - 1 + i) % 7 + 1;
        const int qtDay = sundayBased == 1 ? 7 : sundayBased - 1;
        symbols << locale.dayName(qtDay, QLocale::ShortFormat);
    }
    return symbols;
}

int markerInset(qint64 amount)
{
    // Amounts of 13 or more give inset 2, 7–12 give 3, 2–6 give 4, and anything lower gives 5.
    if (amount >= 13)
        return 2;
    if (amount >= 7)
        return 3;
    if (amount >= 2)
        return 4;
    return 5;
}

bool hasMarker(qint64 amount)
{
    return amount >= 1;
}

}
