#pragma once

#include "timeline/MonthCalendar.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>

class CompatiblePopover;

// The date pill: the selected date in the pill look; a click opens the month calendar in a
// popover above it and the next click closes it. Picking a day announces the start of that day;
// the owner answers with setSelectedDate, which the pill and an open calendar follow.
class CalendarView2 : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kSidePadding = 10;
    static constexpr int kCalendarPadding = 10;

    CalendarView2(const QDateTime& selected, MonthCalendar::DayAmountFunction amount, QWidget* parent = nullptr);
    ~CalendarView2() override;

    QDateTime selectedDate() const { return m_selected; }
    void setSelectedDate(const QDateTime& date);
    QString shownText() const;

    bool isCalendarShown() const { return m_popover != nullptr; }
    void toggleCalendar();
    // The open calendar, or null.
    MonthCalendar* calendar() const { return m_calendar; }
    CompatiblePopover* popover() const { return m_popover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A day picked in the calendar, as the start of that day.
    void dateSelected(const QDateTime& date);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void closeCalendar();

    QDateTime m_selected;
    MonthCalendar::DayAmountFunction m_amount;
    QPointer<CompatiblePopover> m_popover;
    QPointer<MonthCalendar> m_calendar;
};
