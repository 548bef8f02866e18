#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

// The translucent "material" look shared by the pills, panels and the timeline strip: a
// thick, nearly opaque fill of the window colour, rounded corners and a white hairline.
namespace Material {

inline constexpr qreal kCornerRadius = 8.0;
inline constexpr qreal kHairlineWidth = 0.5;

// The fill: the active window colour, slightly translucent so the screenshot shows through.
QColor fillColor(const QPalette& palette);
QColor hairlineColor();

// Fills `rect` with the material clipped to a rounded rectangle, then strokes the hairline
// centred on the same outline. Sizes are logical pixels.
void paint(QPainter& painter, const QRectF& rect, const QPalette& palette, qreal cornerRadius = kCornerRadius);

}
