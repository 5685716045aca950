#pragma once

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

// A file of tests/data, whole.
inline QByteArray testDataFile(const char *name)
{
    QFile file(QStringLiteral(QORB_SOURCE_DIR "/tests/data/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A Matroska element with an 8-byte size, or the size given.
inline QByteArray matroskaElement(quint32 id, const QByteArray &payload, std::optional<quint64> size = {})
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (id >> shift || !out.isEmpty())
            out.append(char(id >> shift));
    const quint64 v = size.value_or(quint64(payload.size())) | (quint64(1) << 56);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
    return out + payload;
}

// An MP4/QuickTime box with a 32-bit size, or the size given.
inline QByteArray mp4Box(const char *type, const QByteArray &payload, std::optional<quint32> size = {})
{
    QByteArray out(4, '\0');
    qToBigEndian(size.value_or(quint32(payload.size() + 8)), out.data());
    return out + QByteArray(type, 4) + payload;
}
