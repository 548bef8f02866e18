/*
 * Paints a screenshot scaled to fit with its aspect kept and centred, then the highlight boxes
 * over it. Box fractions become widget coordinates through imageRect, with y flipped because boxes
 * count from the lower edge. Each resize announces the device-pixel size, so whoever decodes the
 * image can make one that fits, and each paint reports the image drawn.
 */
#include "timeline/FittedImageView.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

FittedImageView::FittedImageView(QWidget* parent)
    : QWidget(parent)
{
    // Not opaque: the areas beside a fitted image are left to the background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(40, 40);
}

void FittedImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void FittedImageView::setOverlays(const QList<OverlayRect>& overlays)
{
    if (overlays == m_overlays)
        return;
    m_overlays = overlays;
    update();
}

QSize FittedImageView::targetDeviceSize() const
{
    const qreal ratio = devicePixelRatioF();
    // Widget size times the device pixel ratio, rounded: a 300 by 200 widget at ratio 2 gives 600
    // by 400.
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

QRectF FittedImageView::imageRect() const
{
    if (m_image.isNull())
        return {};
    // Fitted within the widget: a 1000 by 500 image in a 400 by 400 widget becomes 400 by 200,
    // placed 100 down.
    const QSizeF shown = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0, shown.width(), shown.height());
}

QRectF FittedImageView::overlayRect(const OverlayRect& box) const
{
    const QRectF image = imageRect();
    // Flipped in y: a box at y 0.1 with h 0.2 starts 0.7 of the image height below the image's
    // top.
    return QRectF(image.x() + box.x * image.width(), image.y() + (1.0 - box.y - box.h) * image.height(),
                  box.w * image.width(), box.h * image.height());
}

void FittedImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const QRectF target = imageRect();
    const qreal ratio = devicePixelRatioF();
    // A decode made for this size is copied 1:1; anything else is smoothed.
    const bool exact = std::abs(target.width() * ratio - m_image.width()) < 1.0
        && std::abs(target.height() * ratio - m_image.height()) < 1.0;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter.drawImage(target, m_image);

    if (!m_overlays.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(255, 204, 0), 2.0));
        painter.setBrush(QColor(255, 204, 0, 40));
        for (const OverlayRect& box : m_overlays)
            painter.drawRect(overlayRect(box));
    }
    // Reported after every paint, including those that only redraw boxes.
    emit painted(m_image);
}

void FittedImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Announced on every resize, even when the device size is unchanged.
    emit targetSizeChanged(targetDeviceSize());
}
