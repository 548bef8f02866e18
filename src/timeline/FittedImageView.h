#pragma once

#include "capture/OverlayRect.h"

#include <QImage>
#include <QList>
#include <QWidget>

// Shows one screenshot fitted to the widget (aspect kept, centred) with its highlight boxes.
// It holds the place where the zoomable viewer goes; it does no decoding of its own.
class FittedImageView : public QWidget {
    Q_OBJECT
public:
    explicit FittedImageView(QWidget* parent = nullptr);

    // An image decoded for another size than shown is scaled on painting.
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    void setOverlays(const QList<OverlayRect>& overlays);
    QList<OverlayRect> overlays() const { return m_overlays; }

    // Where the image is drawn, in widget coordinates.
    QRectF imageRect() const;
    // A box (fractions, origin at the lower left) in widget coordinates.
    QRectF overlayRect(const OverlayRect& box) const;

    // Device pixels the image is fitted into.
    QSize targetDeviceSize() const;

signals:
    void painted(const QImage& image);
    void targetSizeChanged(const QSize& devicePixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
    QList<OverlayRect> m_overlays;
};
