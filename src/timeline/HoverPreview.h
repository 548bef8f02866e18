#pragma once

#include <QImage>
#include <QWidget>

// The floating thumbnail of the screenshot under the pointer. The strip places it in its
// window (not inside itself) so that it can stand above the strip, over the screenshot; it
// takes no pointer input.
class HoverPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeight = 200;
    static constexpr double kCornerRadius = 8;
    static constexpr double kShadowRadius = 10;
    static constexpr double kStripMargin = 10;   // kept from the strip's sides
    static constexpr double kCentreY = -110;     // in the strip's coordinates: ends 10 above it

    explicit HoverPreview(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    // The preview's frame width for an image: 200 high at the image's aspect ratio.
    static double frameWidth(const QSize& imageSize);
    // The frame (without shadow) in strip coordinates for an anchor x on a strip `stripWidth`
    // wide.
    static QRectF frameInStrip(const QSize& imageSize, double anchorX, double stripWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
