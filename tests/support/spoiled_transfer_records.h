#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

// Overwrites every transfer record file below `root` with bytes no database reads, as a crash
// mid-write on a disk that lost its cache could; answers how many it spoiled.
inline int spoilTransferRecords(const QString &root)
{
    int spoiled = 0;
    QDirIterator files(root, {QStringLiteral("transfers.sqlite*")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray(8192, '\x5a')) == 8192)
            ++spoiled;
    }
    return spoiled;
}
