/*
 * ScreenshotViewer shows a screenshot fitted into the area above a bottom inset and lets it be
 * zoomed and panned by pinch, wheel, touchpad scroll, drag and double click. It keeps three copies
 * of the transform: m_scale and m_offset as last exchanged with the outside, m_currentScale and
 * m_currentOffset as the target input moves, and m_shownScale and m_shownOffset as painted, which
 * an animation can trail behind the target. Input changes the current values and calls
 * applyTransform; syncBindings later copies them out and emits zoomStateChanged, while
 * setZoomState feeds outside values back in unless they match within tolerance or a pinch is under
 * way. The decode size it asks for grows in powers of two with the zoom.
 */
#include "timeline/ImageZoomView.h"

#include "ui/ScaledImageReader.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Highlight boxes: yellow at half opacity, grown by 2 on each side, with corners of radius 2.
const QColor kHighlight(255, 255, 0);
constexpr double kHighlightOutset = 2;
constexpr double kHighlightOpacity = 0.5;
constexpr double kHighlightRadius = 2;

// Decoding finer than the fitted size pays off once zoomed: in steps of two, up to the file.
int decodeFactor(double scale)
{
    // Doubles until it reaches the scale or kMaxScale: scale 1 stays 1, 1.5 gives 2, and 3 gives 4
    // if kMaxScale allows it.
    int factor = 1;
    while (factor < scale && factor < int(ScreenshotViewer::kMaxScale))
        factor *= 2;
    return factor;
}
}

ScreenshotViewer::ScreenshotViewer(QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Touch events are off; pinches arrive as native gesture events in event().
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(40, 40 + kBottomInset);
    setFocusPolicy(Qt::ClickFocus);

    // The animation only runs a fraction from 0 to 1; applyTransform maps it onto the start and
    // end transforms each time.
    m_animation->setDuration(kZoomAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
}

void ScreenshotViewer::setImage(const QImage& image)
{
    // Compared by sourceSize rather than the image's own size, so a new decode of the same
    // screenshot at another resolution keeps the zoom.
    const QSize source = image.isNull() ? QSize() : ScaledImageReader::sourceSize(image);
    // The first image always counts as a size change.
    const bool sizeChanged = !m_hasImage || source != m_sourceSize;
    m_image = image;
    m_sourceSize = source;
    m_hasImage = true;
    if (sizeChanged) {
        // Another size of screenshot is shown fitted and centred.
        m_scale = 1.0;
        m_offset = QPointF();
        // During a pinch the gesture's own values are kept and only the bound state is reset.
        if (!m_isPinching) {
            m_currentScale = 1.0;
            m_currentOffset = QPointF();
        }
        applyTransform(false);
        announceTargetSize();
    } else {
        // Same size: the zoom stays, and the bound state is re-applied only if the current values
        // drifted from it.
        updateFromBindings(m_scale, m_offset);
    }
    update();
}

void ScreenshotViewer::setOverlays(const QList<OverlayRect>& overlays)
{
    if (overlays == m_overlays)
        return;
    m_overlays = overlays;
    update();
}

void ScreenshotViewer::setZoomState(double scale, const QPointF& offset)
{
    m_scale = scale;
    m_offset = offset;
    updateFromBindings(scale, offset);
}

QRectF ScreenshotViewer::contentRect() const
{
    // Height less the bottom inset, never negative.
    return QRectF(0, 0, width(), std::max(0, height() - kBottomInset));
}

QRectF ScreenshotViewer::fittedImageRect() const
{
    const QRectF bounds = contentRect();
    // Fitted by the source size when known, so the layout does not move as decodes of other
    // resolutions arrive.
    const QSize imageSize = m_sourceSize.isEmpty() ? m_image.size() : m_sourceSize;
    if (imageSize.isEmpty() || bounds.isEmpty())
        return bounds;
    const double a = double(imageSize.width()) / imageSize.height();
    double w = 0;
    double h = 0;
    // Wider than the area fits to width: a 1600 by 900 image in 800 by 800 gives 800 by 450,
    // placed 175 down.
    if (a > bounds.width() / bounds.height()) {
        w = bounds.width();
        h = bounds.width() / a;
    } else {
        h = bounds.height();
        w = bounds.height() * a;
    }
    return QRectF((bounds.width() - w) * 0.5, (bounds.height() - h) * 0.5, w, h);
}

QRectF ScreenshotViewer::imageRectFor(double scale, const QPointF& offset) const
{
    const QRectF bounds = contentRect();
    const QRectF fitted = fittedImageRect();
    // The fitted size times scale, centred in the content area and moved by offset; at scale 1
    // with no offset this equals fittedImageRect.
    const QSizeF size(fitted.width() * scale, fitted.height() * scale);
    return QRectF(offset.x() + (bounds.width() - size.width()) * 0.5, offset.y() + (bounds.height() - size.height()) * 0.5,
                  size.width(), size.height());
}

QRectF ScreenshotViewer::imageRect() const
{
    // Uses the shown values, so image and boxes follow the animation together.
    return imageRectFor(m_shownScale, m_shownOffset);
}

QRectF ScreenshotViewer::overlayRect(const OverlayRect& box) const
{
    const QRectF image = imageRect();
    const double W = image.width();
    const double H = image.height();
    // Box positions use the truncated size, so x 0.5 on an image 801.7 wide lands at 400.5.
    const double Wi = std::trunc(W);
    const double Hi = std::trunc(H);
    // Boxes count up from the image's lower edge.
    const QRectF r(box.x * Wi, box.y * Hi, box.w * Wi, box.h * Hi);
    // The distance from the image's top uses the untruncated height.
    const double top = H - (r.y() + r.height());
    return QRectF(image.x() + r.x() - kHighlightOutset, image.y() + top - kHighlightOutset, r.width() + 2 * kHighlightOutset,
                  r.height() + 2 * kHighlightOutset);
}

void ScreenshotViewer::zoom(double delta, const QPointF& point)
{
    const double s0 = m_currentScale;
    // Clamped to the scale range; a step that changes nothing, as at either limit, returns early.
    const double s1 = std::max(kMinScale, std::min(kMaxScale, s0 + delta));
    if (s1 == s0 || !std::isfinite(s1))
        return;
    const QRectF fitted = fittedImageRect();
    // The image centre as currently targeted: the fitted centre plus the offset.
    const QPointF centre(fitted.center().x() + m_currentOffset.x(), fitted.center().y() + m_currentOffset.y());
    m_currentScale = s1;
    if (s1 <= kMinScale) {
        // Back at the minimum the image recentres.
        m_currentOffset = QPointF();
    } else {
        // The point under the pointer stays where it is.
        const double k = s1 / s0 - 1;
        // The offset moves by k times the pointer's distance from the centre: going from 1 to 2
        // with the pointer 100 right of centre shifts the image 100 left, so the pixel under the
        // pointer stays put.
        m_currentOffset -= k * (point - centre);
    }
    applyTransform(false);
    syncBindings();
}

void ScreenshotViewer::toggleZoom(const QPointF& point)
{
    double targetScale = kMinScale;
    QPointF targetOffset;
    // Any scale at or below the minimum zooms in; anything above zooms back out to fitted and
    // centred.
    if (!(m_currentScale > kMinScale)) {
        const QRectF fitted = fittedImageRect();
        targetScale = kDoubleClickScale;
        // The pointer's distance from the fitted centre, reversed: at scale 2 a click 100 right of
        // centre gives offset -100, which leaves the clicked pixel under the pointer.
        targetOffset = QPointF(fitted.center().x() - point.x(), fitted.center().y() - point.y());
    }
    m_currentScale = targetScale;
    m_currentOffset = targetOffset;
    applyTransform(true);
    syncBindings();
}

void ScreenshotViewer::applyTransform(bool animated)
{
    m_animation->stop();
    // A running tween is stopped and its slot dropped, so an older animation never overwrites a
    // newer transform.
    m_animation->disconnect(this);
    if (animated) {
        const double fromScale = m_shownScale;
        const QPointF fromOffset = m_shownOffset;
        const double toScale = m_currentScale;
        const QPointF toOffset = m_currentOffset;
        // Start and end are captured by value, so the tween runs between what was shown and the
        // target as they stood when it began.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
            const double f = value.toDouble();
            m_shownScale = fromScale + (toScale - fromScale) * f;
            m_shownOffset = fromOffset + (toOffset - fromOffset) * f;
            update();
        });
        m_animation->start();
    } else {
        m_shownScale = m_currentScale;
        m_shownOffset = m_currentOffset;
    }
    // A transform change can change the decode factor, so the target size is rechecked; it is only
    // emitted on a real change.
    announceTargetSize();
    update();
}

void ScreenshotViewer::updateFromBindings(double scale, const QPointF& offset)
{
    // Outside values are ignored mid-pinch, so a delayed write-back cannot fight the gesture.
    if (m_isPinching)
        return;
    // Values within tolerance count as equal, so the echo of this view's own write-back does not
    // reapply the transform.
    if (std::abs(m_currentScale - scale) > kScaleTolerance || std::abs(m_currentOffset.x() - offset.x()) > kOffsetTolerance
        || std::abs(m_currentOffset.y() - offset.y()) > kOffsetTolerance) {
        m_currentScale = scale;
        m_currentOffset = offset;
        applyTransform(false);
    }
}

void ScreenshotViewer::syncBindings()
{
    // Always later, never inline: the values the view has when the write-back runs are written.
    QPointer<ScreenshotViewer> self(this);
    // The QPointer covers the view being deleted before the queued call runs.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->m_scale = self->m_currentScale;
            self->m_offset = self->m_currentOffset;
            emit self->zoomStateChanged(self->m_scale, self->m_offset);
        },
        Qt::QueuedConnection);
}

QSize ScreenshotViewer::targetDeviceSize() const
{
    const QRectF area = contentRect();
    // Uses the target scale, not the animated one: an 800 by 600 area at ratio 2 and zoom 1.5 asks
    // for 3200 by 2400.
    const double factor = devicePixelRatioF() * decodeFactor(m_currentScale);
    return QSize(int(std::lround(area.width() * factor)), int(std::lround(area.height() * factor)));
}

void ScreenshotViewer::announceTargetSize()
{
    const QSize target = targetDeviceSize();
    // Repeats of the same size are not emitted.
    if (target == m_lastTarget)
        return;
    m_lastTarget = target;
    emit targetSizeChanged(target);
}

void ScreenshotViewer::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const QRectF target = imageRect();
    const qreal ratio = devicePixelRatioF();
    // A decode made for this size is copied 1:1; anything else is smoothed.
    const bool exact = std::abs(target.width() * ratio - m_image.width()) < 1.0 && std::abs(target.height() * ratio - m_image.height()) < 1.0;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter.drawImage(target, m_image);

    // Boxes are drawn only over an image of some size.
    if (!m_overlays.isEmpty() && target.width() > 0 && target.height() > 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor fill = kHighlight;
        fill.setAlphaF(float(kHighlightOpacity));
        painter.setPen(QPen(kHighlight, 1));
        painter.setBrush(fill);
        for (const OverlayRect& box : std::as_const(m_overlays)) {
            const QRectF r = overlayRect(box);
            // Inset by half a pixel so the 1-pixel pen sits on pixel centres.
            painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kHighlightRadius, kHighlightRadius);
        }
    }
    emit painted(m_image);
}

void ScreenshotViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The fitted rect depends on the widget size, so the transform is reapplied, cutting any
    // animation to its end, and the target size rechecked.
    applyTransform(false);
}

bool ScreenshotViewer::event(QEvent* event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    const QPointF p = gesture->position();
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        m_lastMagnification = 1.0;
        // While set, setZoomState and setImage leave the gesture's current values alone.
        m_isPinching = true;
        break;
    case Qt::ZoomNativeGesture: {
        // Qt reports each step's growth of the magnification; half of it, scaled by the zoom.
        const double delta = gesture->value();
        m_lastMagnification += delta;
        // Steps grow with the zoom: delta 0.1 adds 0.05 at scale 1 and 0.1 at scale 2.
        zoom(delta * m_currentScale * 0.5, p);
        break;
    }
    case Qt::EndNativeGesture:
        m_isPinching = false;
        m_lastMagnification = 1.0;
        // Each zoom step already queues a write-back; this one writes the final values once the
        // pinch ends.
        syncBindings();
        break;
    default:
        break;
    }
    event->accept();
    return true;
}

void ScreenshotViewer::wheelEvent(QWheelEvent* event)
{
    const QPointF p = event->position();
    // Precise means the event carries pixel deltas; a precise event without a scroll phase is
    // still handled as a wheel.
    const bool precise = !event->pixelDelta().isNull();
    const bool hasPhase = event->phase() != Qt::NoScrollPhase;
    if (!precise || !hasPhase) {
        // A mouse wheel: a notch turned away from the person (a positive delta here, where
        // scrolling is not reversed) zooms in by 0.1, as in every image viewer of this desktop.
        double step = kWheelStepPerNotch * event->angleDelta().y() / 120.0;
        // A pixel-only event with no angle delta uses the pixel step instead.
        if (event->angleDelta().y() == 0 && precise)
            step = kPreciseStepPerPixel * event->pixelDelta().y();
        if (step != 0)
            zoom(step, p);
    } else if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // A touchpad scroll with the modifier: moving away zooms in as well.
        zoom(kPreciseStepPerPixel * event->pixelDelta().y(), p);
    } else if (m_currentScale > kMinScale) {
        // Touchpad scrolls pan only once zoomed in; at the fitted size they do nothing.
        m_currentOffset += QPointF(event->pixelDelta());
        applyTransform(false);
    }
    // A touchpad gesture writes out at its end; wheel notches have no end phase and rely on zoom's
    // own write-back.
    if (event->phase() == Qt::ScrollEnd)
        syncBindings();
    event->accept();
}

void ScreenshotViewer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_lastDragPoint = event->position();
    event->accept();
}

void ScreenshotViewer::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only after a press accepted here and while the left button is still held.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF t = event->position() - m_lastDragPoint;
    m_lastDragPoint = event->position();
    // The drag pan has no bounds and applies at any scale, the fitted one included; only the
    // release writes it out.
    m_currentOffset += t;
    applyTransform(false);
}

void ScreenshotViewer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    syncBindings();
}

void ScreenshotViewer::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The double click ends any drag begun by its first press, then zooms in or back out.
    m_dragging = false;
    toggleZoom(event->position());
    event->accept();
}
