/*
 * Builds and paints the month calendar. The constructor lays out the header, the weekday row, the
 * day grid and the legend once. rebuild() replaces the day cells whenever the displayed month
 * changes. Each rebuild creates one MonthDayCell per grid day in row-major order and starts
 * counting the days through the amount function on a pool thread. applyCounts() copies the counts
 * back by index, so the cell order and the date order must match. A generation counter, bumped at
 * every rebuild, lets results for an earlier month be ignored.
 */
#include "timeline/MonthCalendar.h"

#include "ui/Divider.h"

#include "ui/Strings.h"
#include "ui/SymbolIcon.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Month and year share a 24 px font and only the month is bold, so the two read as one heading in
// two weights.
QLabel* headerText(bool bold, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(24);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// The icon is tinted with the parent's text colour when the button is created, so a later palette
// change does not recolour it; the buttons never take keyboard focus.
QToolButton* symbolButton(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, parent->palette().color(QPalette::WindowText)));
    button->setIconSize(QSize(14, 14));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// White, as on the dark material; on a light window colour white would not show, so the
// ring takes the selection colour there.
QColor ringColor(const QPalette& palette)
{
    // Lightness runs 0–255, so only a window colour above 160 counts as light; a light grey of
    // lightness 240, for example, gets the Highlight ring.
    return palette.color(QPalette::Window).lightness() > 160 ? palette.color(QPalette::Highlight) : QColor(Qt::white);
}

// A separate copy of the day marker for the legend: a fixed 10 px red disc.
class RedDot : public QWidget {
public:
    explicit RedDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawEllipse(rect());
    }
};
}

// The amount starts at 0, so no marker is drawn until the counts arrive through setAmount().
MonthDayCell::MonthDayCell(const MonthGrid::Day& day, QWidget* parent)
    : QWidget(parent)
    , m_day(day)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MonthDayCell::setAmount(qint64 amount)
{
    // Skipping an equal value avoids a needless repaint.
    if (amount == m_amount)
        return;
    m_amount = amount;
    update();
}

void MonthDayCell::setSelected(bool selected)
{
    // As with the amount, an unchanged selection schedules no repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// QLocale::weekdays() lists the working days, so any day missing from that list is a weekend day.
bool MonthDayCell::isWeekend() const
{
    // The locale's own days off: Friday and Saturday in some places, Sunday alone in others.
    return !QLocale().weekdays().contains(Qt::DayOfWeek(m_day.date.dayOfWeek()));
}

QSize MonthDayCell::sizeHint() const
{
    // At the constants' values this is 42 × 34 px: 30 px of content, plus 6 px on each side and 2
    // px above and below.
    return {2 * kSidePadding + kContentHeight, 2 * kVerticalPadding + kContentHeight};
}

void MonthDayCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Days of the neighbouring months are drawn at half opacity, and the tint, marker, number and
    // ring all share it.
    painter.setOpacity(m_day.inMonth ? 1.0 : 0.5);
    const QRectF cell = rect();
    // Cells touch, so the weekend tints form whole columns.
    if (isWeekend())
        painter.fillRect(cell, QColor(255, 255, 255, 26));

    const QRectF content = cell.adjusted(kSidePadding, kVerticalPadding, -kSidePadding, -kVerticalPadding);
    // Returns the largest circle that fits the box after shrinking it by inset on every side,
    // centred in it; a box smaller than twice the inset gives diameter 0 rather than a negative
    // one.
    const auto centredCircle = [](const QRectF& box, qreal inset) {
        const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
        const qreal d = std::max<qreal>(0, std::min(inner.width(), inner.height()));
        return QRectF(inner.center().x() - d / 2, inner.center().y() - d / 2, d, d);
    };
    if (MonthGrid::hasMarker(m_amount)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        // A smaller inset draws a larger disc: in 30 × 30 content, an amount of 13 gives inset 2
        // and a 26 px disc, while an amount of 1 gives inset 5 and a 20 px disc.
        painter.drawEllipse(centredCircle(content, MonthGrid::markerInset(m_amount)));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // The number is drawn after the marker so it sits on top of the red disc.
    painter.drawText(content, Qt::AlignCenter, QString::number(m_day.date.day()));

    if (m_selected) {
        // The stroke is centred on the outline, as a ring drawn inside the inset circle.
        const QRectF ring = centredCircle(cell, kRingInset);
        painter.setPen(QPen(ringColor(palette()), kRingWidth));
        painter.setBrush(Qt::NoBrush);
        // For a 42 × 34 cell, inset 4 leaves 34 × 26, so the circle is 26 px. Shrinking it by half
        // the 4 px pen gives a 22 px path whose stroke spans 18 to 26 px, inside that circle.
        painter.drawEllipse(ring.adjusted(kRingWidth / 2.0, kRingWidth / 2.0, -kRingWidth / 2.0, -kRingWidth / 2.0));
    }
}

void MonthDayCell::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the cell counts, so pressing a day and dragging off it cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_day.date);
}

// The displayed month starts at the selected date's month. The amount function may be empty, and
// then no counting runs.
MonthCalendar::MonthCalendar(const QDateTime& selected, DayAmountFunction amount, QWidget* parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_displayedMonth(selected.date())
    , m_amount(std::move(amount))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    m_month = headerText(true, this);
    m_year = headerText(false, this);
    header->addWidget(m_month);
    header->addWidget(m_year);
    header->addStretch(1);
    QToolButton* back = symbolButton(QStringLiteral("arrowtriangle.backward.fill"), this);
    QToolButton* current = symbolButton(QStringLiteral("circle.fill"), this);
    QToolButton* forward = symbolButton(QStringLiteral("arrowtriangle.forward.fill"), this);
    // Back and forward step the displayed month by one and leave the selection unchanged.
    connect(back, &QToolButton::clicked, this, [this] { previousNextMonth(-1); });
    connect(current, &QToolButton::clicked, this, &MonthCalendar::showCurrentMonth);
    connect(forward, &QToolButton::clicked, this, [this] { previousNextMonth(1); });
    header->addWidget(back);
    header->addWidget(current);
    header->addWidget(forward);
    stack->addLayout(header);
    stack->addSpacing(14);

    // The columns follow the locale's first weekday, like the grid's.
    const QLocale locale;
    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(0);
    // With stretch 1 on every label, the seven weekday labels share the row's width evenly.
    for (const QString& symbol : MonthGrid::weekdaySymbols(locale, MonthGrid::firstWeekday(locale))) {
        auto* label = new QLabel(symbol, this);
        label->setAlignment(Qt::AlignCenter);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        weekdays->addWidget(label, 1);
        m_weekdays << label;
    }
    stack->addLayout(weekdays);
    stack->addSpacing(4);
    stack->addWidget(Divider::make(this));
    // The grid starts empty; rebuild() fills it with one cell per day.
    m_grid = new QGridLayout;
    m_grid->setSpacing(0);
    stack->addLayout(m_grid);
    stack->addWidget(Divider::make(this));
    stack->addSpacing(10);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    legend->addStretch(1);
    legend->addWidget(new RedDot(this));
    auto* legendText = new QLabel(Strings::text(QStringLiteral("label.days.with.red")), this);
    QColor faint = legendText->palette().color(QPalette::WindowText);
    faint.setAlphaF(0.4f);
    // The legend text uses the window text colour at 40 % alpha, set on its own palette so that no
    // other widget is affected.
    QPalette palette = legendText->palette();
    palette.setColor(QPalette::WindowText, faint);
    legendText->setPalette(palette);
    legend->addWidget(legendText);
    legend->addStretch(1);
    stack->addLayout(legend);

    // Fills the grid and starts the first count before the constructor returns.
    rebuild();
}

QStringList MonthCalendar::weekdayLabels() const
{
    QStringList out;
    for (const QLabel* label : m_weekdays)
        out << label->text();
    return out;
}

void MonthCalendar::setSelectedDate(const QDateTime& date)
{
    m_selected = date;
    // Only the date part is compared, so a selection at 14:30 rings the same cell as midnight; a
    // neighbouring month's day with that date is ringed too.
    for (MonthDayCell* cell : std::as_const(m_cells))
        cell->setSelected(cell->date() == date.date());
}

void MonthCalendar::previousNextMonth(int delta)
{
    // QDate::addMonths clamps the day to the target month's length: 31 January plus one gives the
    // last day of February, which still names the right month.
    m_displayedMonth = m_displayedMonth.addMonths(delta);
    rebuild();
}

void MonthCalendar::showCurrentMonth()
{
    // Returns to today's month and leaves the selection as it is.
    m_displayedMonth = QDate::currentDate();
    rebuild();
}

void MonthCalendar::selectDay(const QDate& date)
{
    // The selection is stored as the start of the day in local time, and that is the value the
    // signal carries.
    setSelectedDate(date.startOfDay());
    emit daySelected(m_selected);
}

void MonthCalendar::rebuild()
{
    const QLocale locale;
    m_month->setText(locale.toString(m_displayedMonth, QStringLiteral("MMMM")));
    m_year->setText(locale.toString(m_displayedMonth, QStringLiteral("yyyy")));

    // Deleting the cell widgets also takes them out of the grid layout, so the new cells can reuse
    // the same rows and columns.
    qDeleteAll(m_cells);
    m_cells.clear();
    // The rows come back as 4 or 6 weeks. Cells and dates are appended in the same row-major
    // order, so index i matches in both lists.
    const QList<MonthGrid::Week> rows = MonthGrid::monthGrid(m_displayedMonth, MonthGrid::firstWeekday(locale));
    QList<QDate> dates;
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            auto* cell = new MonthDayCell(rows[r][c], this);
            cell->setSelected(cell->date() == m_selected.date());
            connect(cell, &MonthDayCell::clicked, this, &MonthCalendar::selectDay);
            m_grid->addWidget(cell, r, c);
            m_cells << cell;
            dates << cell->date();
        }
    }

    // The generation is bumped before the early return, so even without an amount function a count
    // still running for the previous month is invalidated.
    const int generation = ++m_generation;
    if (!m_amount) {
        m_counting = false;
        return;
    }
    m_counting = true;
    QPointer<MonthCalendar> self(this);
    // The pool thread only holds copies; the result finds its way back through the event loop.
    (void)QtConcurrent::run([self, generation, dates, amount = m_amount] {
        QList<qint64> counts;
        counts.reserve(dates.size());
        // The amount function runs once per grid day, one day after another, on a pool thread, so
        // it must be callable off the UI thread.
        for (const QDate& date : dates)
            counts << amount(date);
        // The queued call runs on the application object's thread. Checking the QPointer there
        // drops the result if the calendar was destroyed in the meantime.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, generation, counts] {
                if (self)
                    self->applyCounts(generation, counts);
            },
            Qt::QueuedConnection);
    });
}

void MonthCalendar::applyCounts(int generation, const QList<qint64>& counts)
{
    // A stale result is ignored. Stepping from March to April bumps the generation from 3 to 4, so
    // March's late result carrying 3 is dropped, and m_counting stays true until April's result
    // arrives.
    if (generation != m_generation)
        return;
    // Both bounds are checked, so a list of a different length fills only the cells it overlaps.
    for (qsizetype i = 0; i < m_cells.size() && i < counts.size(); ++i)
        m_cells[i]->setAmount(counts[i]);
    m_counting = false;
    emit countsArrived();
}
