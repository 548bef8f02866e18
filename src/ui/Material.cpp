/*
 * Paints the shared material look. paint() saves and restores the painter, so the caller's pen,
 * brush and hints survive the call.
 */
#include "ui/Material.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace Material {

QColor fillColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::Window);
    // An alpha of 235 out of 255 makes the fill about 92% opaque.
    color.setAlpha(235);
    return color;
}

QColor hairlineColor()
{
    // The hairline is white at an alpha of 51, about 20% opacity.
    return QColor(255, 255, 255, 51);
}

void paint(QPainter& painter, const QRectF& rect, const QPalette& palette, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath outline;
    outline.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(outline, fillColor(palette));
    QPen hairline(hairlineColor(), kHairlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    hairline.setMiterLimit(10);
    painter.setPen(hairline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

}
