/*
 * Holds whichever strip setStrip hands in, stretched to the frame's width at a fixed height, and
 * paints the material behind it.
 */
#include "timeline/StripFrame.h"

#include "ui/Material.h"
#include "ui/SettingsBinding.h"

#include <QPainter>
#include <QVBoxLayout>

StripFrame::StripFrame(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The callback switches the fixed height between kDebugHeight and kHeight with the flag's
    // value.
    SettingsBinding::followFlag(this, SettingsKey::showDebugInfoTimeline,
                                [this](bool on) { setFixedHeight(on ? kDebugHeight : kHeight); });
}

void StripFrame::setStrip(QWidget* strip)
{
    // Handing in the same strip again returns early, which keeps it from being deleted below.
    if (strip == m_strip)
        return;
    // deleteLater defers the old strip's deletion to the event loop; the QPointer also reads null
    // if the strip was destroyed elsewhere.
    if (m_strip)
        m_strip->deleteLater();
    m_strip = strip;
    if (!strip)
        return;
    strip->setParent(this);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A strip that keeps its own fixed height must not hold the frame at the old height.
    strip->setMinimumHeight(0);
    strip->setMaximumHeight(QWIDGETSIZE_MAX);
    layout()->addWidget(strip);
    strip->show();
}

void StripFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Inset by a quarter pixel on each side so the antialiased edge stays inside the widget.
    Material::paint(painter, QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), palette());
}
