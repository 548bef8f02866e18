/*
 * Shows a content widget in a frameless popup beside an anchor rectangle of its source.
 * setPresented(true) places the popup and shows it. Every way of hiding it goes through hideEvent:
 * setPresented(false), a click outside, or Escape. hideEvent alone clears the flag and emits
 * presentedChanged(false), which keeps the flag and the signal in step. place() sizes the popup to
 * its content within the screen's available area and positions it with the static placement(). It
 * also decides whether the rounded shape must come from a mask, which updateShape() reapplies
 * after each resize. openFor builds a popover that deletes itself on top of that signal.
 */
#include "ui/CompatiblePopover.h"

#include "ui/Material.h"
#include "ui/VisualEffect.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// The popover is a child of the source, so it is deleted with it; a missing edge means TopEdge.
CompatiblePopover::CompatiblePopover(QWidget* source, QWidget* content, std::optional<Qt::Edge> arrowEdge)
    : QFrame(source, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_source(source)
    , m_arrowEdge(arrowEdge.value_or(Qt::TopEdge))
{
    // Without a compositing manager the clear corners of a translucent window show black, so
    // there the popover is opaque and takes its rounded shape from a mask instead.
    setAttribute(Qt::WA_TranslucentBackground, VisualEffect::translucencyShows(source ? source->window() : nullptr));
    // A 12 px margin surrounds the content; a null content leaves an empty popover.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    if (content)
        layout->addWidget(content);
}

CompatiblePopover* CompatiblePopover::openFor(QWidget* source, QWidget* content, Qt::Edge arrowEdge,
                                              std::function<void()> closed)
{
    auto* popover = new CompatiblePopover(source, content, arrowEdge);
    popover->setAttribute(Qt::WA_NoMouseReplay, true);
    // The popover is the context of this connection, so the handler goes away with the popover.
    // `closed` runs before deleteLater, and the object stays alive until control returns to the
    // event loop.
    connect(popover, &CompatiblePopover::presentedChanged, popover, [popover, closed = std::move(closed)](bool presented) {
        if (presented)
            return;
        if (closed)
            closed();
        popover->deleteLater();
    });
    popover->setPresented(true);
    return popover;
}

// Example: anchor (100,50) 40×20, size 200×100, TopEdge: centreX = 120 and bottom() = 69, so
// topLeft = (20, 69+1+6) = (20, 76). On a 1920×1080 screen x is clamped to [0, 1720] and stays 20.
QPoint CompatiblePopover::placement(const QRect& anchor, const QSize& size, Qt::Edge arrowEdge, const QRect& screen)
{
    const int centreX = anchor.x() + anchor.width() / 2;
    const int centreY = anchor.y() + anchor.height() / 2;
    QPoint topLeft;
    switch (arrowEdge) {
    case Qt::TopEdge:
        topLeft = QPoint(centreX - size.width() / 2, anchor.bottom() + 1 + kGap);
        break;
    case Qt::BottomEdge:
        topLeft = QPoint(centreX - size.width() / 2, anchor.top() - kGap - size.height());
        break;
    case Qt::LeftEdge:
        topLeft = QPoint(anchor.right() + 1 + kGap, centreY - size.height() / 2);
        break;
    case Qt::RightEdge:
        topLeft = QPoint(anchor.left() - kGap - size.width(), centreY - size.height() / 2);
        break;
    }
    // An invalid screen rectangle, as when the source has no screen, leaves the position
    // unclamped.
    if (screen.isValid()) {
        // std::max keeps the upper bound at or above the lower one, because std::clamp needs lo <=
        // hi. A popup wider than the screen is therefore pinned to its left edge.
        topLeft.setX(std::clamp(topLeft.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return topLeft;
}

void CompatiblePopover::setPresented(bool presented)
{
    // Repeated requests do nothing, so no duplicate signal is emitted.
    if (presented == m_presented)
        return;
    if (!presented) {
        hide();   // hideEvent clears the flag and announces it
        return;
    }
    // Without a source there is nothing to stand beside: the popover stays hidden and the flag
    // stays false.
    if (!m_source)
        return;
    m_presented = true;
    // The popover is placed before show(), so it first appears at its final size and position.
    place();
    show();
    emit presentedChanged(true);
}

void CompatiblePopover::followContentSize()
{
    // A closed popover is not moved or resized.
    if (m_presented && m_source)
        place();
}

void CompatiblePopover::place()
{
    QScreen* screen = m_source->screen();
    // With no screen, `available` is an invalid rectangle, and neither the size bound nor the
    // clamp applies.
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The whole content where the screen has room for it: adjustSize() would hold the popover to
    // two thirds of the screen and squeeze the month's rows on a small or scaled screen.
    const QSize whole = sizeHint().expandedTo(minimumSizeHint());
    resize(available.isValid() ? whole.boundedTo(available.size()) : whole);
    // The anchor is stored in source coordinates and defaults to the source's whole rect; only its
    // corner is mapped to global coordinates.
    const QRect anchorLocal = m_anchor.value_or(boundsAnchor(m_source));
    const QRect anchor(m_source->mapToGlobal(anchorLocal.topLeft()), anchorLocal.size());
    move(placement(anchor, size(), m_arrowEdge, available));
    // A compositing manager may have started or ended since the popover was made.
    m_shaped = !testAttribute(Qt::WA_TranslucentBackground) || !VisualEffect::translucencyShows(m_source->window());
    updateShape();
}

void CompatiblePopover::updateShape()
{
    if (!m_shaped) {
        clearMask();
        return;
    }
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), Material::kCornerRadius, Material::kCornerRadius);
    // A region is whole pixels, so the masked corners are a stepped outline of the rounded
    // rectangle.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void CompatiblePopover::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The mask must follow every size change, including those caused by followContentSize.
    updateShape();
}

void CompatiblePopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Hiding a popover that was never presented emits nothing.
    if (!m_presented)
        return;
    m_presented = false;
    emit presentedChanged(false);
}

void CompatiblePopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Material::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette());
}
