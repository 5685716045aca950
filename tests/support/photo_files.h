#pragma once

// Files of the photo tests: a delivered photo of one colour, the bytes of a photo, and a
// photo folder that cannot be written.

#include <QByteArray>
#include <QDir>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

// Writes a small JPEG of one colour to `path` and answers the path.
inline QString colourPhoto(const QString &path, QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "JPEG");
    return path;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A file takes the folder's name: nothing can be written there until the file goes.
inline void blockFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}
