// The shortcut grey conversion against Qt's own, on screens generated here: it must give the
// same bytes whatever the content, size and colour space.

#include "platform/linux/GreyImage.h"

#include <QColorSpace>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <random>

namespace {
QImage screen(int width, int height, const std::function<void(QImage&)>& fill)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(236, 239, 244));
    fill(image);
    return image;
}

void noise(QImage& image)
{
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = 0xff000000u | (random() & 0xffffffu);
    }
}

void desktop(QImage& image)
{
    QPainter p(&image);
    p.fillRect(QRect(20, 10, 300, 120), QColor(30, 32, 40));
    p.setPen(QColor(120, 200, 120));
    p.drawText(QPoint(30, 40), QStringLiteral("user@host:~$ make -j6"));
    p.setPen(QColor(200, 40, 60));
    p.drawText(QPoint(250, 150), QStringLiteral("Error: 3 files"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 120, 230));
    p.drawEllipse(QRect(60, 120, 90, 50));
}

TEST(GreyImageTest, SameBytesAsQtConversion)
{
    struct Case {
        const char* name;
        int width, height;
        std::function<void(QImage&)> fill;
        QColorSpace colorSpace;
    };
    const Case cases[] = {
        {"one colour", 64, 16, [](QImage&) {}, {}},
        {"every pixel differs from its neighbours", 203, 77, noise, {}},
        {"windows, text and smooth edges", 400, 200, desktop, {}},
        {"a single column", 1, 50, noise, {}},
        {"a single row", 333, 1, desktop, {}},
        {"a wide-gamut colour space", 400, 200, desktop, QColorSpace(QColorSpace::DisplayP3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = screen(c.width, c.height, c.fill);
        if (c.colorSpace.isValid())
            image.setColorSpace(c.colorSpace);
        const QImage expected = image.convertToFormat(QImage::Format_Grayscale8);
        const QImage grey = GreyImage::of(image);
        ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
        ASSERT_EQ(grey.size(), expected.size());
        for (int y = 0; y < grey.height(); ++y)
            ASSERT_EQ(0, memcmp(grey.constScanLine(y), expected.constScanLine(y), size_t(grey.width()))) << "row " << y;
    }
}

TEST(GreyImageTest, OtherFormatsConvertAsQtDoes)
{
    QImage image = screen(120, 40, desktop);
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        const QImage converted = image.convertToFormat(format);
        EXPECT_EQ(GreyImage::of(converted), converted.convertToFormat(QImage::Format_Grayscale8)) << int(format);
    }
}
}
