/*
 * Draws a checkable button as a rounded track with a round knob, placed right while checked and
 * left while not. Both fade when the button is disabled, and the track gets an outline while it
 * has focus.
 */
#include "ui/SwitchToggle.h"

#include <QPainter>

SwitchToggle::SwitchToggle(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchToggle::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

QSize SwitchToggle::sizeHint() const
{
    return {36, 20};
}

void SwitchToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QColor on = m_tint.value_or(palette().color(QPalette::Highlight));
    QColor fill = isChecked() ? on : palette().color(QPalette::Mid);
    if (!isEnabled())
        fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    // At the hinted 36×20 the track is 34×18 from (1,1) with radius 9 and the knob is 14 across.
    // Its left edge is 3 when off and 35 − 2 − 14 = 19 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    QColor knobColor(Qt::white);
    if (!isEnabled())
        knobColor.setAlphaF(0.7);
    p.setBrush(knobColor);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}
