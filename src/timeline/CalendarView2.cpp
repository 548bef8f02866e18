/*
 * Draws the date pill and owns the month calendar popover that opens above it. The calendar and
 * popover exist only while open: toggleCalendar builds both, and the popover's close callback
 * clears both pointers, so isCalendarShown and calendar() go null together. A day picked in the
 * calendar is passed straight on as dateSelected; the pill's shown date changes only when the
 * owner calls setSelectedDate.
 */
#include "timeline/CalendarView2.h"

#include "ui/ActionButton.h"
#include "ui/CompatiblePopover.h"
#include "ui/Material.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

CalendarView2::CalendarView2(const QDateTime& selected, MonthCalendar::DayAmountFunction amount, QWidget* parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_amount(std::move(amount))
{
    // The pill's text uses the action buttons' label font.
    setFont(ActionButton::labelFont(font()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &CalendarView2::toggleCalendar);
}

CalendarView2::~CalendarView2()
{
    // An open popover is asked to dismiss itself before the pill goes away.
    closeCalendar();
}

QString CalendarView2::shownText() const
{
    // The date as the locale writes it in full, not its terse numeric form.
    return QLocale().toString(m_selected.date(), QLocale::LongFormat);
}

void CalendarView2::setSelectedDate(const QDateTime& date)
{
    m_selected = date;
    if (m_calendar)
        m_calendar->setSelectedDate(date);
    // The long date's width can change with the date, and sizeHint follows it.
    updateGeometry();
    update();
}

void CalendarView2::toggleCalendar()
{
    if (m_popover) {
        closeCalendar();
        return;
    }
    // Made anew at each opening, so the calendar starts from the selected date's month.
    auto* content = new QWidget;
    auto* padding = new QVBoxLayout(content);
    padding->setContentsMargins(kCalendarPadding, kCalendarPadding, kCalendarPadding, kCalendarPadding);
    m_calendar = new MonthCalendar(m_selected, m_amount, content);
    padding->addWidget(m_calendar);
    // The calendar's pick leaves as the pill's dateSelected; the pill's own date is not changed
    // here.
    connect(m_calendar, &MonthCalendar::daySelected, this, &CalendarView2::dateSelected);

    // Above the pill: the toolbar sits on the window's lower edge.
    m_popover = CompatiblePopover::openFor(this, content, Qt::BottomEdge, [this] {
        m_popover = nullptr;
        m_calendar = nullptr;
    });
}

void CalendarView2::closeCalendar()
{
    if (m_popover)
        m_popover->setPresented(false);
}

QSize CalendarView2::sizeHint() const
{
    // Width is the text's advance plus padding on both sides, height fixed: text 150 wide gives
    // 170 by 30.
    return {kSidePadding + QFontMetrics(font()).horizontalAdvance(shownText()) + kSidePadding, kHeight};
}

void CalendarView2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Inset by a quarter pixel so the antialiased edge of the material stays inside the widget.
    Material::paint(painter, QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), palette());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // The text rect mirrors sizeHint's padding, with one pixel more on the right.
    painter.drawText(rect().adjusted(kSidePadding, 0, -kSidePadding + 1, 0), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
