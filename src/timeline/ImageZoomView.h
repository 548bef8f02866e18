#pragma once

#include "capture/OverlayRect.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// The zoomable screenshot viewer: one screenshot fitted into the space above the bottom panel,
// zoomed between 1x and 8x around the pointer by the wheel, a touchpad pinch or a double
// click, moved by dragging, with the highlight boxes of a text search drawn over it.
//
// Two copies of the zoom are kept, as the host sees it (`scale`, `offset`) and as the view
// shows it (`currentScale`, `currentOffset`). Input changes the view's copy at once and writes
// it back on the next turn of the event loop; a value pushed from outside is taken only when it
// differs noticeably, so the view's own write-backs never move it again. A screenshot of
// another size is shown fitted and centred; one of the same size keeps the zoom.
//
// Offsets are in widget coordinates (y down): how far the image centre lies from the centre of
// the area it is fitted into.
class ScreenshotViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 8.0;
    static constexpr double kDoubleClickScale = 2.0;
    static constexpr int kZoomAnimationMs = 250;
    // Left free for the bottom panel that floats over the lower edge.
    static constexpr int kBottomInset = 170;
    static constexpr double kWheelStepPerNotch = 0.1;
    static constexpr double kPreciseStepPerPixel = 0.01;
    static constexpr double kScaleTolerance = 0.01;
    static constexpr double kOffsetTolerance = 1.0;

    explicit ScreenshotViewer(QWidget* parent = nullptr);

    // A new screenshot; its file's size (as the decoder tagged it) decides whether the zoom is
    // kept. An image decoded for another shown size is scaled on painting.
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    QSize imageSourceSize() const { return m_sourceSize; }
    void setOverlays(const QList<OverlayRect>& overlays);
    QList<OverlayRect> overlays() const { return m_overlays; }

    // The host's copy of the zoom, and a value pushed from outside.
    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    void setZoomState(double scale, const QPointF& offset);
    // The view's own copy.
    double currentScale() const { return m_currentScale; }
    QPointF currentOffset() const { return m_currentOffset; }
    bool isPinching() const { return m_isPinching; }

    // The area the image is fitted into: the widget less the bottom inset.
    QRectF contentRect() const;
    // The image fitted into the content area, centred, unzoomed.
    QRectF fittedImageRect() const;
    // Where the image is drawn now (during the double-click animation, its current frame).
    QRectF imageRect() const;
    // A box (fractions, origin at the lower left) as drawn, outset included, in widget coordinates.
    QRectF overlayRect(const OverlayRect& box) const;

    // Zooms by `delta` around `point` (widget coordinates), within 1..8.
    void zoom(double delta, const QPointF& point);
    void toggleZoom(const QPointF& point);

    // Device pixels worth decoding for the current size and zoom.
    QSize targetDeviceSize() const;

signals:
    void painted(const QImage& image);
    void targetSizeChanged(const QSize& devicePixels);
    // The view's zoom was written back to the host's copy.
    void zoomStateChanged(double scale, const QPointF& offset);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void applyTransform(bool animated);
    void updateFromBindings(double scale, const QPointF& offset);
    void syncBindings();
    void announceTargetSize();
    QRectF imageRectFor(double scale, const QPointF& offset) const;

    QImage m_image;
    QSize m_sourceSize;
    bool m_hasImage = false;
    QList<OverlayRect> m_overlays;

    double m_scale = 1.0;
    QPointF m_offset;
    double m_currentScale = 1.0;
    QPointF m_currentOffset;
    double m_lastMagnification = 1.0;
    bool m_isPinching = false;

    // What is on screen: the current values, or a frame of the double-click animation.
    double m_shownScale = 1.0;
    QPointF m_shownOffset;
    QVariantAnimation* m_animation;

    QPointF m_lastDragPoint;
    bool m_dragging = false;
    QSize m_lastTarget;
};
