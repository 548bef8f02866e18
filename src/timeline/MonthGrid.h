#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QStringList>

// The month calendar's arithmetic: whole weeks around one month, the weekday labels in column
// order and the size of a day's marker. Weekdays are numbered 1 = Sunday … 7 = Saturday here.
namespace MonthGrid {

struct Day {
    QDate date;
    bool inMonth = false;
    friend bool operator==(const Day&, const Day&) = default;
};
using Week = QList<Day>;

// The rows of 7 days that show the month holding `displayedMonth`, each week beginning on
// `firstWeekday`. A 28-day month that begins on the first weekday gives 4 rows; every other
// month gives 6, a whole leading week of the previous month being added when it would fill
// only 5.
QList<Week> monthGrid(const QDate& displayedMonth, int firstWeekday);

// Sunday-based weekday of a date, and the locale's first day of the week in the same numbering
// (Qt counts Monday = 1 … Sunday = 7).
int weekdayNumber(const QDate& date);
int firstWeekday(const QLocale& locale);

// The locale's short weekday names, beginning with `firstWeekday`, in cyclic order.
QStringList weekdaySymbols(const QLocale& locale, int firstWeekday);

// How far the red marker is drawn inside its cell: the more hours with captures, the larger.
int markerInset(qint64 amount);
bool hasMarker(qint64 amount);

}
