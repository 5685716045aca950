#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A photo of `size` bytes: a small JPEG, then bytes that differ from their neighbours (which
// a reader of the picture skips), so that a piece out of place shows.
inline QByteArray patternedPhoto(qsizetype size)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    for (qsizetype i = bytes.size(); i < size; ++i)
        bytes.append(char(i * 7 % 251));
    return bytes;
}

// A pipe a photo comes through a little at a time, as from a slow source. Held open for reading
// too: opens of it never wait for a writer, and a reader that leaves never breaks it under the
// feeder.
class SlowPipe {
public:
    explicit SlowPipe(const QString &path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
            _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QObject::connect(&_feeder, &QTimer::timeout, [this] {
            feedPiece();
            // The end of the photo once all of it is copied.
            if (_fed == _photo.size() && QFileInfo(_copy).size() == _whole)
                end();
        });
    }
    ~SlowPipe() { end(); }
    SlowPipe(const SlowPipe &) = delete;
    SlowPipe &operator=(const SlowPipe &) = delete;

    bool isOpen() const { return _fd >= 0; }
    // How much of the photo went in.
    qsizetype fed() const { return _fed; }
    // Writes `bytes` at once (the pipe holds 64 KiB unread).
    bool feed(const QByteArray &bytes)
    {
        return _fd >= 0 && ::write(_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // The photo to give, `piece` bytes at a time; its first piece goes in now.
    void offer(const QByteArray &photo, qsizetype piece)
    {
        _photo = photo;
        _piece = piece;
        feedPiece();
    }
    // A piece every `interval` ms, until `copy` holds all of the photo (or `whole` bytes, for a
    // copy that holds more); then the end.
    void keepFeeding(const QString &copy, int interval = 20, qint64 whole = -1)
    {
        _copy = copy;
        _whole = whole < 0 ? _photo.size() : whole;
        _feeder.start(interval);
    }
    // The photo's end: a reader gets what is left, then nothing more.
    void end()
    {
        _feeder.stop();
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    void feedPiece()
    {
        if (_fd < 0 || _fed == _photo.size())
            return;
        const ssize_t n = ::write(_fd, _photo.constData() + _fed, size_t(std::min(_piece, _photo.size() - _fed)));
        if (n > 0)
            _fed += n;
    }

    int _fd = -1;
    QByteArray _photo;
    qsizetype _piece = 4096;
    qsizetype _fed = 0;
    QString _copy;
    qint64 _whole = 0;
    QTimer _feeder;
};
