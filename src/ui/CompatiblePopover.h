#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

// A popup that points at a rectangle of its source widget, drawn in the material look. It
// opens beside the anchor on the side its arrow edge faces, stays on the screen, and closes on
// a click outside it or Escape; every close clears the presented flag and is announced, so the
// owner's flag follows. Where no compositor shows what lies behind a translucent window, it is
// shaped to its rounded outline instead.
class CompatiblePopover : public QFrame {
    Q_OBJECT
public:
    // `arrowEdge` is the popover's edge that faces the anchor: the top edge (the default)
    // puts the popover below the anchor.
    CompatiblePopover(QWidget* source, QWidget* content, std::optional<Qt::Edge> arrowEdge = std::nullopt);

    // A popover a button opens and closes: presented at once, and deleted once it closes,
    // however it closes, after `closed` has run. The click on the source that closes it does
    // not reach the source, so it does not open it again.
    static CompatiblePopover* openFor(QWidget* source, QWidget* content, Qt::Edge arrowEdge, std::function<void()> closed);

    // The anchor, in the source's coordinates; the source's bounds unless set.
    void setAnchor(const QRect& anchorInSource) { m_anchor = anchorInSource; }
    static QRect boundsAnchor(const QWidget* source) { return source->rect(); }

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);

    Qt::Edge arrowEdge() const { return m_arrowEdge; }
    // Fits an open popover to its content's new size, still beside the anchor.
    void followContentSize();

    // Top-left corner of a popup of `size` beside `anchor` (global coordinates), kept inside
    // `screen`.
    static QPoint placement(const QRect& anchor, const QSize& size, Qt::Edge arrowEdge, const QRect& screen);

    static constexpr int kGap = 6;

signals:
    void presentedChanged(bool presented);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // Masks the window to its rounded outline while it is shaped.
    void updateShape();

    QPointer<QWidget> m_source;
    std::optional<QRect> m_anchor;
    Qt::Edge m_arrowEdge;
    bool m_presented = false;
    bool m_shaped = false;
};
