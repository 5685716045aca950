#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

// How many pixels of `image` are within a few steps of `colour`.
inline int pixelsNear(const QImage &image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 24;
        }
    return n;
}
