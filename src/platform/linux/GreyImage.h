#pragma once

#include <QImage>

// A screenshot's grey values, exactly as QImage::convertToFormat(QImage::Format_Grayscale8)
// gives them, at a fraction of its cost on screen content.
struct GreyImage {
    static QImage of(const QImage& image);
};
