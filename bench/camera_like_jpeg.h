/*
 * Builds a synthetic photo in memory and returns its JPEG bytes, which differ between calls
 * because the noise is random.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

// A 12-megapixel JPEG of smooth gradients with some noise: close to what a camera produces.
inline QByteArray cameraLikeJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One noise value, 0 to 23, shifts all three channels; the mask wraps sums past 255,
            // so 249 + 23 gives 16.
            const int n = int(rng->bounded(24));
            line[x] = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return buffer.data();
}
