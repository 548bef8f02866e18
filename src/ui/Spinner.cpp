/*
 * Draws eight spokes round the centre, one brightest and the rest fading behind it. A timer moves
 * the bright spoke on every 90 ms while the widget is shown and repaints, so the spinner turns
 * once every 720 ms and stops when hidden.
 */
#include "ui/Spinner.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kSpokes = 8;
constexpr int kStepMs = 90;
}

Spinner::Spinner(ControlSize size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

int Spinner::sideOf(ControlSize size)
{
    switch (size) {
    case ControlSize::Mini:
        return 10;
    case ControlSize::Small:
        return 16;
    case ControlSize::Regular:
        return 32;
    }
    return 16;
}

QSize Spinner::sizeHint() const
{
    const int side = sideOf(m_size);
    return {side, side};
}

bool Spinner::isSpinning() const
{
    return m_timer->isActive();
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(color, std::max(1.0, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Age counts how many steps ago a spoke was the bright one. With step 2, spoke 1 has age 1
        // and alpha 1 − 1/8·0.85 ≈ 0.89, and spoke 3 has age 7 and alpha ≈ 0.26.
        const int age = (m_step - i + kSpokes) % kSpokes;
        color.setAlphaF(1.0f - float(age) / kSpokes * 0.85f);
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        // The outer end is pulled in by half the pen width so the round cap stays inside the
        // square. At side 16 the pen is 1.6 wide and the spoke runs from 3.6 to 7.2 out.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}
