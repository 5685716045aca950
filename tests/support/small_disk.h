#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

// A file system of `bytes` (tmpfs) mounted by a child in a mount namespace of its own and
// reached here through /proc: writes into it meet a disk that fills up (ENOSPC), without a
// mount seen by the rest of the machine. It goes with the child.
class SmallDisk {
public:
    SmallDisk(const QString &mountPoint, qint64 bytes)
    {
        QDir().mkpath(mountPoint);
        const QString script = QStringLiteral("mount -t tmpfs -o size=%1,mode=0700 tmpfs \"$0\" && echo mounted && exec cat")
                                   .arg(bytes);
        _holder.start(QStringLiteral("unshare"),
                      {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"),
                       QStringLiteral("-c"), script, mountPoint});
        QByteArray out;
        while (!out.contains("mounted") && _holder.waitForReadyRead(10000))
            out += _holder.readAllStandardOutput();
        if (out.contains("mounted"))
            _root = QStringLiteral("/proc/%1/root%2").arg(_holder.processId()).arg(QDir(mountPoint).absolutePath());
    }
    ~SmallDisk()
    {
        _holder.closeWriteChannel();
        if (!_holder.waitForFinished(3000))
            _holder.kill();
        _holder.waitForFinished(3000);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Empty when the file system could not be made.
    const QString &root() const { return _root; }
    // Fills the disk, then gives `room` bytes of it back: a file of its own holds the rest.
    bool fillLeaving(qint64 room)
    {
        QFile filler(_root + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return filler.size() > room && filler.resize(filler.size() - room);
    }
    // Makes room again.
    bool empty() { return QFile::remove(_root + QStringLiteral("/filler")); }

private:
    QProcess _holder;
    QString _root;
};
