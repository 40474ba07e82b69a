#pragma once

// Checks of the pictures that the image pages show, made by CameraSim::jpeg in one colour.

#include <QColor>
#include <QImage>
#include <QPixmap>

namespace PictureTest {

// JPEG keeps colours only roughly.
inline bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

inline QColor centre(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

inline QColor centre(const QPixmap& pixmap)
{
    return centre(pixmap.toImage());
}

} // namespace PictureTest
