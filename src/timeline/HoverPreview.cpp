/*
 * Paints the floating thumbnail: a rounded black frame with a fading shadow, the image fitted and
 * centred inside, and a faint white rim. The static helpers size and place the frame for the
 * strip: it is kHeight tall at the image's aspect, with its centre clamped against the strip's
 * margins. paintEvent takes kShadowRadius off each side of the widget rect to find the frame, so
 * the widget is expected to be the frame grown by that much.
 */
#include "timeline/HoverPreview.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

HoverPreview::HoverPreview(QWidget* parent)
    : QWidget(parent)
{
    // Pointer input passes through to whatever lies underneath the preview.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

void HoverPreview::setImage(const QImage& image)
{
    m_image = image;
    update();
}

double HoverPreview::frameWidth(const QSize& imageSize)
{
    // An empty size, zero height included, gives width 0 instead of a division by zero.
    if (imageSize.isEmpty())
        return 0;
    return kHeight * double(imageSize.width()) / double(imageSize.height());
}

QRectF HoverPreview::frameInStrip(const QSize& imageSize, double anchorX, double stripWidth)
{
    const double w = frameWidth(imageSize);
    // The anchor is clamped between margin plus half the width and the strip width less the same,
    // then shifted left by the margin: w 300 on a 1000 strip with anchor 50 clamps to 160, giving
    // centre 150 and a frame from 0 to 300.
    const double centreX = std::max(w / 2 + kStripMargin, std::min(anchorX, stripWidth - w / 2 - kStripMargin)) - kStripMargin;
    return QRectF(centreX - w / 2, kCentreY - kHeight / 2, w, kHeight);
}

void HoverPreview::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame = QRectF(rect()).adjusted(kShadowRadius, kShadowRadius, -kShadowRadius, -kShadowRadius);

    // A soft shadow, not offset: rings fading outwards.
    painter.setPen(Qt::NoPen);
    const int rings = int(kShadowRadius);
    for (int i = rings; i >= 1; --i) {
        // Outer rings fade more: with 10 rings, ring 1 has fade 10/11 and alpha 23, ring 10 fade
        // 1/11 and alpha 0, since alpha goes with fade squared.
        const double fade = 1.0 - double(i) / (rings + 1);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * 0.33 * fade * fade / 3))));
        painter.drawRoundedRect(frame.adjusted(-i, -i, i, i), kCornerRadius + i, kCornerRadius + i);
    }

    QPainterPath clip;
    clip.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    painter.save();
    painter.setClipPath(clip);
    // Black behind the image shows where its aspect differs from the frame's.
    painter.fillRect(frame, Qt::black);
    const QSizeF shown = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center().x() - shown.width() / 2, frame.center().y() - shown.height() / 2, shown.width(), shown.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_image);
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    // A white rim at alpha 51 over the same rounded path as the clip.
    painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
    painter.drawPath(clip);
}
