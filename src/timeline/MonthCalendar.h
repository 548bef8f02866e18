#pragma once

#include "timeline/MonthGrid.h"

#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <functional>

class QGridLayout;

// One day of the month calendar: its number over a red marker sized by the day's amount, a
// tint on weekends, a ring when selected, half opacity for the neighbouring months' days.
class MonthDayCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentHeight = 30;
    static constexpr int kVerticalPadding = 2;
    static constexpr int kSidePadding = 6;
    static constexpr int kRingWidth = 4;
    static constexpr int kRingInset = 4;

    MonthDayCell(const MonthGrid::Day& day, QWidget* parent = nullptr);

    QDate date() const { return m_day.date; }
    bool inMonth() const { return m_day.inMonth; }
    qint64 amount() const { return m_amount; }
    void setAmount(qint64 amount);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isWeekend() const;

    QSize sizeHint() const override;

signals:
    void clicked(const QDate& date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MonthGrid::Day m_day;
    qint64 m_amount = 0;
    bool m_selected = false;
};

// The month shown in the date pill's popover: a header with month, year and the month
// buttons, the weekday row, the weeks of the month and a legend. A click on a day selects it;
// the displayed month stays. The amounts are asked for off the UI thread (the main view's
// amount lists a folder per day) and arrive once all days of the displayed month are counted;
// counts for a month the user has stepped away from are dropped.
class MonthCalendar : public QWidget {
    Q_OBJECT
public:
    // Called on a worker thread, once per grid day, at every rebuild.
    using DayAmountFunction = std::function<qint64(const QDate&)>;

    static constexpr int kMinimumWidth = 300;
    static constexpr int kMinimumHeight = 200;

    MonthCalendar(const QDateTime& selected, DayAmountFunction amount, QWidget* parent = nullptr);

    QDate displayedMonth() const { return m_displayedMonth; }
    QDateTime selectedDate() const { return m_selected; }
    // Moves the ring; the displayed month stays.
    void setSelectedDate(const QDateTime& date);

    void previousNextMonth(int delta);
    void showCurrentMonth();
    void selectDay(const QDate& date);

    const QList<MonthDayCell*>& cells() const { return m_cells; }
    int rowCount() const { return int(m_cells.size() / 7); }
    QStringList weekdayLabels() const;
    QString monthText() const { return m_month->text(); }
    QString yearText() const { return m_year->text(); }
    // True while the amounts of the displayed month are being counted.
    bool isCounting() const { return m_counting; }

signals:
    void daySelected(const QDateTime& startOfDay);
    void countsArrived();

private:
    void rebuild();
    void applyCounts(int generation, const QList<qint64>& counts);

    QDateTime m_selected;
    QDate m_displayedMonth;
    DayAmountFunction m_amount;
    QLabel* m_month;
    QLabel* m_year;
    QList<QLabel*> m_weekdays;
    QGridLayout* m_grid;
    QList<MonthDayCell*> m_cells;
    int m_generation = 0;
    bool m_counting = false;
};
