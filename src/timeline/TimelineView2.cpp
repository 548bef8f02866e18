/*
 * Draws the timeline strip for the view model's day and turns mouse and wheel input into changes
 * of its selected shot. Each paint and hit test builds a fresh TimelineGeometry from the widget
 * size, the debug flag and the axis span. Tick labels, run boxes, note labels, markers and the
 * shot under the cursor therefore all share one mapping. Hovering finds the nearest shot, decodes
 * its picture on a one-thread pool and shows it in a HoverPreview placed in the window. The
 * pending index and path tie a finished decode to the latest request. A right press stores the
 * note time that the context menu and popover use, and saveNote writes the note in the background.
 */
#include "timeline/TimelineView2.h"

#include "capture/AppListManager.h"
#include "capture/DateHelpers.h"
#include "capture/NotesManager.h"
#include "capture/Tracker.h"
#include "core/KRLogger.h"
#include "core/LogText.h"
#include "timeline/HoverPreview.h"
#include "timeline/ViewModel.h"
#include "ui/CompatiblePopover.h"
#include "ui/ScaledImageReader.h"
#include "ui/SettingsBinding.h"
#include "ui/Strings.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QThreadPool>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[TimelineView2] ") + message);
}

QString number(double value)
{
    // Fifteen significant digits, so the log shows coordinates and epoch seconds without rounding
    // them away.
    return QString::number(value, 'g', 15);
}

QString pointText(const QPointF& p)
{
    return QLatin1Char('(') + number(p.x()) + QStringLiteral(", ") + number(p.y()) + QLatin1Char(')');
}

QString rectText(const QRectF& r)
{
    return QLatin1Char('(') + number(r.x()) + QStringLiteral(", ") + number(r.y()) + QStringLiteral(", ") + number(r.width())
        + QStringLiteral(", ") + number(r.height()) + QLatin1Char(')');
}

QString optionalText(const std::optional<double>& value)
{
    // Writes an empty optional as "nil" and a value as "Optional(value)".
    return value ? QStringLiteral("Optional(") + number(*value) + QLatin1Char(')') : QStringLiteral("nil");
}

// Whole seconds toward zero, kept inside the range of epoch seconds so a far-off x never
// overflows the conversion.
qint64 wholeSeconds(double t)
{
    constexpr double kLimit = 1e15;
    return qint64(std::trunc(std::clamp(t, -kLimit, kLimit)));
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

QColor withAlpha(QColor colour, double alpha)
{
    // The colour comes in by value, so the caller's colour is left as it was.
    colour.setAlphaF(float(alpha));
    return colour;
}

// The note symbol: a page with a folded corner and two lines of writing, one text line high.
void drawNoteGlyph(QPainter& painter, const QRectF& box, const QColor& colour)
{
    // The page is 72% of the box height and 78% of that wide; noteGlyphWidth repeats these
    // factors.
    const double h = box.height() * 0.72;
    const double w = h * 0.78;
    const QRectF page(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
    // The folded corner takes 35% of the page width, drawn as a diagonal edge plus two short
    // lines.
    const double fold = w * 0.35;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(outline);
    painter.drawLine(QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold));
    painter.drawLine(QPointF(page.right() - fold, page.top() + fold), QPointF(page.right(), page.top() + fold));
    for (double f : {0.55, 0.78})
        painter.drawLine(QPointF(page.left() + w * 0.22, page.top() + h * f), QPointF(page.right() - w * 0.22, page.top() + h * f));
    painter.restore();
}

double noteGlyphWidth(const QFontMetricsF& metrics)
{
    // Must stay in step with drawNoteGlyph, plus 2 for breathing room. A 16-high font gives 16 ×
    // 0.72 × 0.78 + 2 ≈ 11.
    return metrics.height() * 0.72 * 0.78 + 2;
}

// Where a text centred on `centre` puts its ink (one line, its advance wide).
QRectF inkBox(const QFontMetricsF& metrics, const QString& text, const QPointF& centre)
{
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}
}

QColor TimelineView2::timeLineLineAndTextColor()
{
    // White at 166 of 255 alpha, used for the axis line, ticks and tick labels.
    return QColor(255, 255, 255, 166);
}

TimelineView2::TimelineView2(ViewModel& vm, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_decodePool(new QThreadPool(this))
{
    // One thread only, so decodes run one after another, and clear() can drop every decode still
    // queued.
    m_decodePool->setMaxThreadCount(1);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Each of these model changes only needs a repaint.
    for (auto signal : {&ViewModel::imagePathsChanged, &ViewModel::notesChanged, &ViewModel::timestampsForTimeDisplayChanged,
                        &ViewModel::timelineStartTimestampChanged, &ViewModel::timelineEndTimestampChanged,
                        &ViewModel::boxpairsChanged, &ViewModel::selectedImageIndexChanged})
        connect(&m_vm, signal, this, qOverload<>(&QWidget::update));
    connect(&m_vm, &ViewModel::timestampsChanged, this, [this] {
        // The sortedness cache belongs to the old list, so it is dropped before the next hit test.
        m_ascending.reset();
        update();
    });
    SettingsBinding::followFlag(this, SettingsKey::showDebugInfoTimeline, [this](bool on) {
        m_showDebugInfoTimeline = on;
        update();
    });
    SettingsBinding::followFlag(this, SettingsKey::notesOnTimelineEnabled, [this](bool on) {
        m_notesOnTimelineEnabled = on;
        update();
    });
}

TimelineView2::~TimelineView2()
{
    // Drops decodes not yet started and waits for the running one. Its posted result then finds
    // the QPointer empty.
    m_decodePool->clear();
    m_decodePool->waitForDone();
    // The preview lives in the window, which may outlive the strip.
    delete m_preview.data();
}

TimelineGeometry TimelineView2::geometryNow() const
{
    // Built fresh on each call, so a resize or a change of the debug flag applies to the next
    // paint or hit test.
    return TimelineGeometry{QSizeF(size()), m_showDebugInfoTimeline, m_vm.timelineStartTimestamp(), m_vm.timelineEndTimestamp()};
}

bool TimelineView2::timestampsAscending() const
{
    // Checked once per timestamp list and kept until timestampsChanged resets it.
    if (!m_ascending) {
        const QList<qint64> ts = m_vm.timestamps();
        m_ascending = std::is_sorted(ts.cbegin(), ts.cend());
    }
    return *m_ascending;
}

int TimelineView2::imageIndex(double x) const
{
    const TimelineGeometry g = geometryNow();
    // -1 on an axis of no length, with no shots, or for a non-finite x. An x outside the plot
    // still maps to a time beyond the axis and picks the nearest end shot.
    if (!(g.end - g.start > 0))
        return -1;
    const QList<qint64> ts = m_vm.timestamps();
    if (ts.isEmpty())
        return -1;
    const std::optional<double> t = g.timeForX(x);
    if (!t)
        return -1;
    return nearestShotIndex(ts, wholeSeconds(*t), timestampsAscending());
}

// ---- drawing

void TimelineView2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawTimeline(painter, geometryNow());
}

void TimelineView2::drawTimeline(QPainter& painter, const TimelineGeometry& g) const
{
    // Drawing order: debug frames, axis, band, debug rulers, notes, runs with icons, then the
    // markers on top and debug text last.
    const QRectF plot = g.plotRect();
    const double band = g.bandHeight();
    const double W = g.size.width();
    const double H = g.size.height();
    const bool debug = g.showDebugInfo;
    const QColor lineColour = timeLineLineAndTextColor();

    if (debug) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(Qt::yellow, 0.2), 1));
        painter.drawRect(plot);
        painter.setPen(QPen(withAlpha(Qt::yellow, 0.5), 1));
        painter.drawRect(QRectF(1, 1, W - 2, H - 2));
    }

    // Worked out before the axis, because tick labels are skipped where a note label covers them.
    const QList<NoteLabel> notes = m_notesOnTimelineEnabled ? noteLabels(g) : QList<NoteLabel>{};

    // Axis: ticks by index, labels first, then one line with a mark rising at each tick.
    const QList<double> ticks = m_vm.timestampsForTimeDisplay();
    const int n = int(ticks.size());
    if (n >= 2 && plot.width() > 0) {
        painter.setFont(tickFont());
        painter.setPen(lineColour);
        const double labelY = g.tickLabelCentreY();
        for (int k = 0; k < n; ++k) {
            // tickX has a value here, since the two conditions it checks were checked just above.
            const double x = *g.tickX(k, n);
            const QRectF box(x - 40, labelY - 10, 80, 20);
            const QString text = formatHHmm(ticks[k]);
            // A note's label over it would make both unreadable.
            if (coversAny(notes, inkBox(QFontMetricsF(tickFont()), text, box.center())))
                continue;
            painter.drawText(box, Qt::AlignCenter, text);
        }
        const double b = g.axisY();
        QPolygonF line;
        // Each tick adds three points, up 5 and back down, so a single polyline draws both the
        // axis and its tick marks.
        line.reserve(3 * n);
        for (int k = 0; k < n; ++k) {
            const double x = *g.tickX(k, n);
            line << QPointF(x, b) << QPointF(x, b - 5) << QPointF(x, b);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(lineColour, 1));
        painter.drawPolyline(line);
    }

    if (!debug)
        painter.fillRect(QRectF(0, plot.top(), W, band), withAlpha(Qt::black, 0.2));

    if (debug) {
        for (int i = 0; i < 10; ++i) {
            // Debug rulers at tenths of the plot width, measured from the strip's left edge.
            const double x = plot.width() * i / 10.0;
            fillRounded(painter, QRectF(x, plot.top(), 1, 40), 1, Qt::blue);
            const QString text = QStringLiteral("   ") + QString::asprintf("%.1f", i / 10.0) + QStringLiteral(" | ")
                + QString::asprintf("%.1f", x);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.setFont(font());
            painter.drawText(QRectF(x - 100, plot.top() - 10, 200, 20), Qt::AlignCenter, text);
        }
    }

    // Normal mode draws notes from their labels. The loop over the model's notes below draws only
    // in debug mode.
    if (m_notesOnTimelineEnabled && g.hasMapping()) {
        for (const NoteLabel& label : notes)
            drawNote(painter, g, label);
        for (const Note& note : m_vm.notes()) {
            const std::optional<double> x = g.xForTime(note.ts);
            if (!x)
                continue;
            if (debug) {
                const QRectF bar(*x, plot.top(), 2, plot.height() - g.paddingYTop);
                const double fraction = (note.ts - g.start) / (g.end - g.start);
                // Debug colours by note text; the "tap" notes come from dragging in debug mode.
                const QColor colour = note.note == QLatin1String("tmp") ? QColor(Qt::gray)
                    : note.note == QLatin1String("tap")                 ? QColor(Qt::red)
                                                                        : QColor(Qt::white);
                const QString label = QString::asprintf("%.1f", fraction) + QStringLiteral(" / ")
                    + QString::asprintf("%.1f", plot.width() * fraction) + QStringLiteral(" / ") + note.note;
                painter.setPen(colour);
                painter.setFont(font());
                painter.drawText(QRectF(*x - 200, g.noteLabelCentreY() - 10, 400, 20), Qt::AlignCenter, label);
                fillRounded(painter, bar, 1, colour);
            }
        }
    }

    if (g.hasMapping()) {
        // Starts far to the left so the first run's icon is not held back by spacing.
        double lastIconCentre = -99;
        for (const ApplicationRun& run : m_vm.boxpairs()) {
            // These always have a value: the mapping exists, and any qint64 converted to double is
            // finite.
            const double xs = *g.xForTime(double(run.start));
            const double xe = *g.xForTime(double(run.end));
            // A run listed end before start (a clock stepped back) still covers its two ends.
            const double left = std::min(xs, xe);
            const double right = std::max(xs, xe);
            // Widened by one on each side, so a run whose ends map to the same x still shows 2
            // wide.
            const QRectF box(left - 1, plot.top(), right - left + 2, band);
            painter.fillRect(box, run.color.value_or(QColor(Qt::lightGray)));

            const double cx = (xs + xe) / 2;
            // An icon is drawn only when its run centre lies more than kIconSize right of the last
            // drawn icon's centre, which keeps icons apart. Screen saver runs get no icon.
            if (run.identifier == kScreenSaverIdentifier || !(cx > lastIconCentre + kIconSize) || !(box.width() > 0))
                continue;
            const std::optional<QIcon> icon = AppListManager::shared().appIcon(run.identifier);
            if (!icon)
                continue;
            const QRectF iconRect(cx - kIconSize / 2, plot.top() - 18, kIconSize, kIconSize);
            // Requested at the device pixel ratio so the icon stays sharp on a high-density
            // screen.
            const QPixmap pixmap = icon->pixmap(QSize(int(kIconSize), int(kIconSize)), painter.device()->devicePixelRatioF());
            painter.drawPixmap(iconRect, pixmap, QRectF(pixmap.rect()));
            lastIconCentre = cx;
        }

        const QList<qint64> ts = m_vm.timestamps();
        const int selected = m_vm.selectedImageIndex();
        // The selected marker rises 16 above the plot and the hovered one 10. The hovered one is
        // drawn second, so it lies on top.
        if (selected >= 0 && selected < ts.size())
            drawMarker(painter, g, ts[selected], QColor(255, 165, 0), 16);
        const int hovered = m_hoverState.index;
        if (hovered >= 0 && hovered < ts.size())
            drawMarker(painter, g, ts[hovered], Qt::white, 10);
    }

    if (debug) {
        // The strip's x offset in the window, so the debug text can show the drag point relative
        // to the plot.
        const double stripLeft = mapTo(window(), QPoint(0, 0)).x();
        const QStringList lines{
            QString::asprintf("%lf", m_rightMouseDownLocation.x()),
            pointText(m_lastDraggedPoint),
            rectText(plot),
            plot.contains(m_lastDraggedPoint) ? QStringLiteral("inside") : QStringLiteral("outside"),
            pointText(QPointF(m_lastDraggedPoint.x() - stripLeft - plot.left(), m_lastDraggedPoint.y())),
        };
        const QRectF textBox(10, 10, 500, 80);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, lines.join(QLatin1Char('\n')));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(Qt::red, 0.5), 1));
        painter.drawRect(textBox);
    }
}

void TimelineView2::drawMarker(QPainter& painter, const TimelineGeometry& g, qint64 t, const QColor& colour, double barTopInset) const
{
    const std::optional<double> xt = g.xForTime(double(t));
    if (!xt)
        return;
    const double x = *xt;
    const QRectF plot = g.plotRect();
    // The bar runs from barTopInset above the plot top down through the band.
    fillRounded(painter, QRectF(x - 1, plot.top() - barTopInset, 2, g.bandHeight() + barTopInset), 1, colour);

    const QString clock = formatHHmm(double(t));
    // The pill is 300 wide in debug mode, 60 when the clock text contains an 'M', and 40
    // otherwise.
    const double width = g.showDebugInfo ? 300 : clock.contains(QLatin1Char('M')) ? 60 : 40;
    fillRounded(painter, QRectF(x - width / 2, plot.top() - 20, width, 16), 4, colour);

    QString label = clock;
    if (g.showDebugInfo) {
        // In debug mode this shows the time's fraction of the axis, its x within the plot and the
        // raw epoch seconds.
        const double fraction = (double(t) - g.start) / (g.end - g.start);
        label = QString::asprintf("%lf", fraction) + QStringLiteral(" / ") + QString::asprintf("%lf", plot.width() * fraction)
            + QStringLiteral(" / ") + QString::asprintf("%lld", static_cast<long long>(t));
    }
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(QRectF(x - width / 2 - 100, plot.top() - 22, width + 200, 20), Qt::AlignCenter, label);
}

QFont TimelineView2::tickFont() const
{
    QFont tick = font();
    tick.setPixelSize(10);
    return tick;
}

bool TimelineView2::coversAny(const QList<NoteLabel>& notes, const QRectF& box)
{
    // True if any note label box overlaps the box; always false for an empty note list.
    return std::any_of(notes.cbegin(), notes.cend(), [&](const NoteLabel& note) { return note.box.intersects(box); });
}

QList<TimelineView2::NoteLabel> TimelineView2::noteLabels() const
{
    // Empty when notes are switched off, matching what drawTimeline lays out.
    return m_notesOnTimelineEnabled ? noteLabels(geometryNow()) : QList<NoteLabel>{};
}

QList<TimelineView2::NoteLabel> TimelineView2::noteLabels(const TimelineGeometry& g) const
{
    QList<NoteLabel> labels;
    if (g.showDebugInfo || !g.hasMapping())
        return labels;   // the debug drawing writes its own texts
    for (const Note& note : m_vm.notes()) {
        if (const std::optional<double> x = g.xForTime(note.ts))
            labels.push_back(NoteLabel{*x, QRectF(), QString(), note.note});
    }
    // Stable, so notes at the same x keep their list order.
    std::stable_sort(labels.begin(), labels.end(), [](const NoteLabel& a, const NoteLabel& b) { return a.x < b.x; });

    constexpr double kInset = 4;
    constexpr double kGap = 2;
    const QFontMetricsF metrics(font());
    // The mark is the glyph plus one space; drawNote adds that space before the text.
    const double mark = noteGlyphWidth(metrics) + metrics.horizontalAdvance(QLatin1Char(' '));
    const double h = metrics.height();
    const double centreY = g.noteLabelCentreY();
    // The strip's own edges bound the labels too: one near an end would otherwise be cut off.
    double leftLimit = 0;
    const double rightLimit = g.size.width();
    for (NoteLabel& label : labels) {
        // Centred under the bar as always; only as wide as the room right of the label before.
        // No wider than about two hour labels' spacing, so a long note hides few of them.
        const double room = std::min(kMaxNoteLabelWidth, 2 * (std::min(label.x - leftLimit - kGap, rightLimit - label.x - kGap) - kInset));
        if (room < mark)
            continue;   // not even the mark: the bar alone, the text on hover
        label.shownText = label.fullText;
        if (mark + metrics.horizontalAdvance(label.shownText) > room)
            label.shownText = metrics.elidedText(label.fullText, Qt::ElideRight, room - mark);
        const double w = mark + metrics.horizontalAdvance(label.shownText);
        // Centred on centreY, with 2 of padding above and below the text.
        label.box = QRectF(label.x - w / 2 - kInset, centreY - h / 2 - 2, w + 2 * kInset, h + 4);
        // The next label may start only right of this box.
        leftLimit = label.box.right();
    }
    return labels;
}

QList<QRectF> TimelineView2::tickLabelRects() const
{
    return tickLabelRects(geometryNow(), noteLabels());
}

QList<QRectF> TimelineView2::tickLabelRects(const TimelineGeometry& g, const QList<NoteLabel>& notes) const
{
    QList<QRectF> rects;
    const QList<double> ticks = m_vm.timestampsForTimeDisplay();
    const int n = int(ticks.size());
    // Same conditions and same ink boxes as drawTimeline, so this lists exactly the labels that
    // get drawn.
    if (n < 2 || !(g.plotRect().width() > 0))
        return rects;
    const QFontMetricsF metrics(tickFont());
    for (int k = 0; k < n; ++k) {
        const QRectF inked = inkBox(metrics, formatHHmm(ticks[k]), QPointF(*g.tickX(k, n), g.tickLabelCentreY()));
        if (!coversAny(notes, inked))
            rects << inked;
    }
    return rects;
}

QString TimelineView2::noteToolTip(const QPointF& point) const
{
    const TimelineGeometry g = geometryNow();
    const QRectF plot = g.plotRect();
    for (const NoteLabel& label : noteLabels(g)) {
        // Six wide around the 2-wide bar, so the bar is easy to hover. The first label in x order
        // that matches wins.
        const QRectF bar(label.x - 2, plot.top(), 6, plot.height() - g.paddingYTop);
        // Labels laid out with no box still match on their bar. In debug mode there are no labels,
        // so no tooltips show.
        if (label.box.contains(point) || bar.contains(point))
            return label.fullText;
    }
    return {};
}

bool TimelineView2::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = noteToolTip(help->pos());
        // No note under the cursor: any shown tip is hidden and the event ignored. Both branches
        // count as handled.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void TimelineView2::drawNote(QPainter& painter, const TimelineGeometry& g, const NoteLabel& label) const
{
    const QRectF plot = g.plotRect();
    // The bar is always drawn; an empty box means the label got no room.
    fillRounded(painter, QRectF(label.x, plot.top(), 2, plot.height() - g.paddingYTop), 1, withAlpha(Qt::black, 0.4));
    if (label.box.isEmpty())
        return;

    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const double glyph = noteGlyphWidth(metrics);
    const double h = metrics.height();
    fillRounded(painter, label.box, 4, withAlpha(Qt::black, 0.4));
    const double left = label.box.left() + 4;
    const double top = label.box.center().y() - h / 2;
    drawNoteGlyph(painter, QRectF(left, top, glyph, h), Qt::white);
    painter.setPen(Qt::white);
    // The text rect is the box less both insets and the glyph; the leading space matches the space
    // counted in the mark.
    painter.drawText(QRectF(left + glyph, top, label.box.width() - 8 - glyph + 1, h), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral(" ") + label.shownText);
}

// ---- scrubbing, hover and wheel

void TimelineView2::onDragChanged(const QPointF& location)
{
    m_isDragging = true;
    // Hover is cleared so the preview does not cover the scrubbed strip.
    clearHover();
    log(QStringLiteral("drag"));
    log(QStringLiteral("value: ") + QStringLiteral("location: ") + pointText(location));
    log(QStringLiteral("geometry.size: ") + QLatin1Char('(') + number(width()) + QStringLiteral(", ") + number(height()) + QLatin1Char(')'));
    // Outside the mapping, imageIndex gives -1, which is what the model is asked to select.
    m_vm.setSelectedImageIndex(imageIndex(location.x()));
    m_lastDraggedPoint = location;
    if (m_notesOnTimelineEnabled && m_showDebugInfoTimeline)
        addNoteAtTimelineLocation(location.x(), location.y());
    update();
}

void TimelineView2::onDragEnded()
{
    m_isDragging = false;
}

void TimelineView2::updateHover(double xs)
{
    if (!m_isMouseOnTop || m_isDragging)
        return;
    // A button held without a drag on this strip shows no preview.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        clearHover();
        return;
    }
    const QStringList paths = m_vm.imagePaths();
    if (m_hoverState.index >= 0) {
        // A shown hover whose index left the list, or whose shot changed path after a reload, is
        // cleared first.
        if (m_hoverState.index >= paths.size() || (!m_hoverState.path.isEmpty() && m_hoverState.path != paths[m_hoverState.index]))
            clearHover();
    }

    const TimelineGeometry g = geometryNow();
    const QRectF plot = g.plotRect();
    const double q = xs - plot.left();
    // The cursor must lie strictly inside the plot, by x alone.
    if (!(q > 0 && q < plot.width())) {
        clearHover();
        return;
    }
    const int idx = imageIndex(xs);
    if (idx < 0 || idx >= paths.size()) {
        clearHover();
        return;
    }
    const QList<qint64> ts = m_vm.timestamps();
    const std::optional<double> time = g.timeForX(xs);
    if (!time || idx >= ts.size()) {
        clearHover();
        return;
    }
    const qint64 t = wholeSeconds(*time);
    const QList<ApplicationRun> runs = m_vm.boxpairs();
    const bool inRun = std::any_of(runs.cbegin(), runs.cend(), [t](const ApplicationRun& run) {
        return std::min(run.start, run.end) <= t && t <= std::max(run.start, run.end);
    });
    const double span = g.end - g.start;
    // span is positive here, since imageIndex returned a shot only on an axis of some length. A
    // preview shows over a run or within kHoverReachPoints of the shot's x.
    const bool nearShot = std::abs(plot.width() * (double(ts[idx]) - g.start) / span - q) <= kHoverReachPoints;
    if (!inRun && !nearShot) {
        clearHover();
        return;
    }

    // The anchor is kept kHoverAnchorInset from both edges. On a strip narrower than twice that,
    // it sits at the inset.
    m_hoverLocation.setX(std::max(std::min(xs, double(width()) - kHoverAnchorInset), kHoverAnchorInset));
    if (m_hoverState.index == idx && m_hoverState.path == paths[idx]) {
        // Back on the shot shown: a picture still being decoded for another is not wanted.
        m_pendingIndex = -1;
        m_pendingPath.clear();
        placePreview();
        return;
    }
    requestThumbnail(idx, paths[idx]);
}

void TimelineView2::requestThumbnail(int index, const QString& path)
{
    // The marker and the picture move together once it is decoded: until then both stay on the
    // shot shown before, so the preview never shows one shot under another's marker.
    if (m_pendingIndex == index && m_pendingPath == path)
        return;
    m_pendingIndex = index;
    m_pendingPath = path;
    QPointer<TimelineView2> self(this);
    // Queued decodes are dropped. One already running still finishes, but the pending check below
    // discards its result.
    m_decodePool->clear();
    // Sharp on a high-density screen: the preview is 200 points high.
    const int pixels = int(std::lround(kThumbnailPixels * std::max(1.0, devicePixelRatioF())));
    m_decodePool->start([self, index, path, pixels] {
        const QImage thumbnail = ScaledImageReader::read(path, QSize(pixels, pixels));
        // Posted to the application object, so the result is handled on its thread and not on the
        // pool's.
        QMetaObject::invokeMethod(qApp, [self, index, path, thumbnail] {
            // Dropped if the strip is gone, or if another shot was requested or the hover was
            // cleared meanwhile.
            if (!self || self->m_pendingIndex != index || self->m_pendingPath != path)
                return;
            self->m_pendingIndex = -1;
            self->m_pendingPath.clear();
            // A picture that could not be read hides the preview instead of showing nothing.
            if (thumbnail.isNull())
                self->clearHover();
            else
                self->setHover(HoverState{thumbnail, index, path});
        });
    });
}

void TimelineView2::waitForThumbnail()
{
    // Blocks until the pool is idle, then runs the posted result, so the hover is set when this
    // returns.
    m_decodePool->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void TimelineView2::clearHover()
{
    // Clearing the pending request also discards a decode still in flight.
    m_pendingIndex = -1;
    m_pendingPath.clear();
    setHover(HoverState{});
}

void TimelineView2::setHover(const HoverState& state)
{
    // An unchanged state causes no repaint and no hoverChanged.
    if (state == m_hoverState)
        return;
    m_hoverState = state;
    placePreview();
    update();
    emit hoverChanged();
}

void TimelineView2::placePreview()
{
    // No picture or a hidden strip: the preview hides but is kept for reuse.
    if (!m_hoverState.hasImage() || !isVisible()) {
        if (m_preview)
            m_preview->hide();
        return;
    }
    QWidget* host = window();
    // Created as a child of the window, so it can reach above the strip. It is reparented if the
    // strip has moved to another window.
    if (!m_preview)
        m_preview = new HoverPreview(host);
    else if (m_preview->parentWidget() != host)
        m_preview->setParent(host);
    const QRectF frame = HoverPreview::frameInStrip(m_hoverState.image.size(), m_hoverLocation.x(), width());
    const double shadow = HoverPreview::kShadowRadius;
    const QRectF outer = frame.adjusted(-shadow, -shadow, shadow, shadow);
    // The frame is in strip coordinates; grown by the shadow radius, then mapped into the window.
    const QPoint topLeft = host == this ? outer.topLeft().toPoint() : mapTo(host, outer.topLeft().toPoint());
    m_preview->setGeometry(QRect(topLeft, outer.size().toSize()));
    m_preview->setImage(m_hoverState.image);
    m_preview->show();
    m_preview->raise();
}

void TimelineView2::setMouseOnTop(bool inside)
{
    log(QStringLiteral("ontop timline: ") + LogText::boolText(inside));
    m_isMouseOnTop = inside;
    if (!inside)
        clearHover();
}

void TimelineView2::scrollTimeline(int deltaY, bool withControl, bool isMomentum)
{
    // The glide after the fingers leave a touchpad steps nothing.
    if (isMomentum)
        return;
    const int step = withControl ? kWheelStepWithControl : kWheelStep;
    const int i = m_vm.selectedImageIndex();
    const int n = int(m_vm.imagePaths().size());
    // Non-positive deltaY steps forward. For i = 10, n = 12 and a step of 5, forward gives 11
    // (clamped to the last) and backward gives 5. A zero delta also counts as forward.
    const int next = deltaY <= 0 ? (i < n - step ? i + step : n - 1) : (i - step > 0 ? i - step : 0);
    m_vm.setSelectedImageIndex(next);
}

// ---- note placement

void TimelineView2::handleRightPress(const QPointF& location)
{
    m_rightMouseDownLocation = location;
    log(QStringLiteral("--- rightMouseDownLocation: ") + pointText(location));
    // The press is stored first, because addNoteAtTimelineLocation needs a finite press position.
    addNoteAtTimelineLocation(location.x(), location.y());
}

void TimelineView2::addNoteAtTimelineLocation(double x, double y)
{
    if (!m_notesOnTimelineEnabled)
        return;
    // Nothing is computed until a right press has stored a finite position.
    if (!std::isfinite(m_rightMouseDownLocation.x())) {
        log(QStringLiteral("⚠️ Prevented -inf crash"));
        return;
    }
    const TimelineGeometry g = geometryNow();
    const QRectF plot = g.plotRect();
    const double stripLeft = mapTo(window(), QPoint(0, 0)).x();

    const double pressX = m_rightMouseDownLocation.x();
    const std::optional<double> pressFraction = g.fractionForX(pressX);
    const QString doIt = QStringLiteral("Do it: ");
    log(doIt + number(pressX));
    log(doIt + number(stripLeft));
    log(doIt + number(pressX - stripLeft));
    log(doIt + number(pressX - stripLeft - g.paddingX));
    log(doIt + number(pressX - stripLeft - g.paddingX));
    log(doIt + QString::number(imageIndex(pressX)));
    log(QStringLiteral("do it: fraction: ") + (pressFraction ? number(*pressFraction) : QStringLiteral("nan")));
    log(QStringLiteral("do it: ts: ") + optionalText(pressFraction ? g.timestampAtFraction(*pressFraction) : std::nullopt));

    log(QStringLiteral(">>> normalizepoint: ") + pointText(QPointF(x - stripLeft - plot.left(), y)));
    log(QStringLiteral(">>> rightMouseDownLocation: ") + pointText(QPointF(x, y)));
    // No time on an axis of no length (an empty day) or for a position that is not a number:
    // such a note would be stored where no day shows it.
    const std::optional<double> fraction = g.fractionForX(x);
    // An x outside the plot gives a fraction outside 0 to 1, and so a time before or after the
    // axis ends.
    const std::optional<double> ts = fraction ? g.timestampAtFraction(*fraction) : std::nullopt;
    log(QStringLiteral(">>> add fraction: ") + (fraction ? number(*fraction) : QStringLiteral("nan")));
    log(QStringLiteral(">>> add ts: ") + optionalText(ts));
    // Stored even when empty, which disables the menu's Add note action.
    m_noteToAddLocationTssss = ts;
    if (m_showDebugInfoTimeline && ts) {
        QList<Note> notes = m_vm.notes();
        // In debug mode the note goes straight into the model without being stored.
        notes.append(Note{std::nullopt, *ts, QStringLiteral("tap")});
        m_vm.setNotes(notes);
    }
}

QMenu* TimelineView2::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (m_notesOnTimelineEnabled) {
        QAction* add = menu->addAction(Strings::text(QStringLiteral("button.add.note")), this, &TimelineView2::beginAddNote);
        // Enabled only when the last right press produced a time.
        add->setEnabled(m_noteToAddLocationTssss.has_value());
    }
    return menu;
}

void TimelineView2::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // With notes off the menu is empty, so it is deleted without showing.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // The shown menu deletes itself on close.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TimelineView2::ensurePopover()
{
    // Built once and then reused; the text field keeps what was typed.
    if (m_popover)
        return;
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(20, 20, 20, 20);
    m_noteField = new QLineEdit(content);
    m_noteField->setFixedWidth(300);
    m_noteField->setText(m_profileText);
    // Typing writes m_profileText; setProfileText writes the field, and its inequality check stops
    // the two from feeding each other.
    connect(m_noteField, &QLineEdit::textChanged, this, [this](const QString& text) { m_profileText = text; });
    auto* save = new QPushButton(Strings::text(QStringLiteral("button.add.note")), content);
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &TimelineView2::saveNote);
    row->addWidget(m_noteField);
    row->addWidget(save);
    m_popover = new CompatiblePopover(this, content, Qt::TopEdge);
    // The flag follows the popover's presented state, including when it is dismissed without
    // saving.
    connect(m_popover, &CompatiblePopover::presentedChanged, this, [this](bool shown) { m_noteToAddLocationBoool = shown; });
}

void TimelineView2::setProfileText(const QString& text)
{
    m_profileText = text;
    if (m_noteField && m_noteField->text() != text)
        m_noteField->setText(text);
}

void TimelineView2::beginAddNote()
{
    // Recomputes the note time from the stored press before the popover opens.
    addNoteAtTimelineLocation(m_rightMouseDownLocation.x(), m_rightMouseDownLocation.y());
    ensurePopover();
    const double plotHeight = geometryNow().plotRect().height();
    // Anchored at the press x, the plot height up from the strip's bottom.
    m_popover->setAnchor(QRect(int(std::lround(m_rightMouseDownLocation.x())), int(std::lround(height() - plotHeight)), 0, 0));
    m_noteToAddLocationBoool = true;
    m_popover->setPresented(true);
    if (m_noteField)
        m_noteField->setFocus();
}

void TimelineView2::saveNote()
{
    // Needs text, a time and no save already running.
    if (m_profileText.isEmpty() || !m_noteToAddLocationTssss || m_isSavingNote)
        return;
    // Written off the window's thread; a second press meanwhile would add the note twice.
    m_isSavingNote = true;
    QPointer<TimelineView2> self(this);
    // The self pointer makes a callback after the strip is destroyed do nothing.
    m_vm.notesManager().addNoteInBackground(m_profileText, qint64(*m_noteToAddLocationTssss), [self](bool stored) {
        if (!self)
            return;
        self->m_isSavingNote = false;
        // A note the store did not keep is not announced, and what was typed stays for another try.
        if (stored)
            self->noteSaved();
    });
}

void TimelineView2::noteSaved()
{
    // The note's marker shows once the day has been read again, off the UI thread.
    m_vm.loadAndSortImagesInBackground(false);
    m_noteToAddLocationBoool = false;
    if (m_popover)
        m_popover->setPresented(false);
    // Clearing the time disables Add note until the next right press.
    m_noteToAddLocationTssss.reset();
    setProfileText(QString());
    Tracker::shared().track(QStringLiteral("note_added"));
}

// ---- Qt events

void TimelineView2::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A left press selects at once, like a one-point drag.
        onDragChanged(event->position());
    } else if (event->button() == Qt::RightButton) {
        // A right press hides the preview before recording the note location.
        clearHover();
        handleRightPress(event->position());
    }
    event->accept();
}

void TimelineView2::mouseMoveEvent(QMouseEvent* event)
{
    // A left-button move scrubs; any other held button hides the preview; no buttons means hover.
    if (event->buttons() & Qt::LeftButton)
        onDragChanged(event->position());
    else if (event->buttons() != Qt::NoButton)
        clearHover();
    else
        updateHover(event->position().x());
}

void TimelineView2::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        onDragEnded();
}

void TimelineView2::wheelEvent(QWheelEvent* event)
{
    // Wheel angle steps are used first, touchpad pixel deltas only when there is no angle.
    const int deltaY = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    scrollTimeline(deltaY, event->modifiers().testFlag(Qt::ControlModifier), event->phase() == Qt::ScrollMomentum);
    event->accept();
}

void TimelineView2::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setMouseOnTop(true);
}

void TimelineView2::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setMouseOnTop(false);
}

void TimelineView2::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The preview lives in window coordinates, so moving or resizing the strip must place it
    // again.
    placePreview();
}

void TimelineView2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePreview();
}

void TimelineView2::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The preview is the window's child, so hiding the strip does not hide it on its own.
    if (m_preview)
        m_preview->hide();
}
