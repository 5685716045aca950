#pragma once

#include "qorb_camera/src/model/import_failure.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QString>
#include <QtEndian>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace camera_test {

inline QString workerPath()
{
    return QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/bin/data/qorb-photo-normalize");
}

inline QByteArray encoded(const QImage &image, const char *format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.write(image);
    return buffer.data();
}

// An image whose top-left quarter is red and the rest blue, to tell orientations apart.
inline QImage marked(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

// A JPEG with EXIF data inserted after its start marker: the camera make "QRB" and
// the orientation.
inline QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    auto put16 = [&](quint16 v) { char b[2]; qToBigEndian(v, b); tiff.append(b, 2); };
    auto put32 = [&](quint32 v) { char b[4]; qToBigEndian(v, b); tiff.append(b, 4); };
    put16(2);          // two entries
    put16(0x010F);     // make
    put16(2);          // ASCII
    put32(4);
    tiff.append("QRB\0", 4);
    put16(0x0112);     // orientation
    put16(3);          // SHORT
    put32(1);
    put16(orientation);
    put16(0);
    put32(0);          // no next directory
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    qToBigEndian(quint16(app1.size() + 2), length);
    segment.append(length, 2);
    segment.append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A PNG signature, an IHDR with the given size and an empty IEND: passes the structure
// rules without any pixel data.
inline QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(QByteArray("\0\0\0\x0dIHDR", 8));
    char b[4];
    qToBigEndian(width, b);
    png.append(b, 4);
    qToBigEndian(height, b);
    png.append(b, 4);
    png.append(QByteArray("\x08\x02\0\0\0", 5));
    png.append(QByteArray("\0\0\0\0", 4)); // checksum, not checked
    png.append(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    return png;
}

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Tags of the first EXIF directory of a JPEG written big-endian; empty without EXIF.
inline QList<quint16> exifTags(const QByteArray &jpeg)
{
    const qsizetype at = jpeg.indexOf(QByteArray("Exif\0\0MM", 8));
    if (at < 0)
        return {};
    const QByteArray tiff = jpeg.mid(at + 6);
    const quint32 ifd = qFromBigEndian<quint32>(tiff.constData() + 4);
    const quint16 count = qFromBigEndian<quint16>(tiff.constData() + ifd);
    QList<quint16> tags;
    for (int i = 0; i < count; ++i)
        tags.append(qFromBigEndian<quint16>(tiff.constData() + ifd + 2 + 12 * i));
    return tags;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Import sources and host answers for provider and view tests.
inline QCoro::Task<std::optional<QString>> yieldAfter(std::optional<QString> file, std::chrono::milliseconds delay)
{
    if (delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    co_return file;
}

inline QCoro::Task<std::optional<QString>> failWith(qorb::camera::ImportFailure kind)
{
    throw qorb::camera::PhotoImportException(kind);
    co_return std::nullopt;
}

inline QCoro::Task<void> hostAnswer(bool refuse, std::chrono::milliseconds delay = {})
{
    if (delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    if (refuse)
        throw std::runtime_error("host refused");
}

} // namespace camera_test
