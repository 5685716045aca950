#pragma once

// Usage:
//   auto download = std::make_unique<VideoDownload>(address, folder, 10s, kMaxBytes);
//   player->setSourceDevice(download->openReader(), address);   // plays while it downloads
//   connect(download.get(), &VideoDownload::completed, ...);    // fileName() then holds it all
// Fetches one web video into a file of its own in `folder`, written as the bytes arrive and
// never held whole in memory: the network buffer holds at most kReadBufferBytes, a declared
// length over the cap is refused before the body is read, and the download is cut as soon as
// it passes the cap. The request fails after `stallTimeout` without a byte. The file is
// locked while this object lives and removed with it; sweepStale() removes those left by a
// program that died (called as the program starts).

#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkReply;
class QTemporaryFile;

class VideoDownload : public QObject {
    Q_OBJECT
public:
    struct ReaderState;
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    VideoDownload(const QUrl &address, const QString &folder, std::chrono::milliseconds stallTimeout,
                  qint64 maxBytes, QObject *parent = nullptr);
    ~VideoDownload() override;

    // The file as it grows: more to read after each progressed(), at its end once complete.
    // Owned by the caller until it deletes itself, once it has handed out the whole completed
    // file or this download let go of it; it may be moved to another thread.
    QIODevice *openReader();
    // Stops the transfer, ends the readers handed out (they hold the file no longer) and
    // removes the file; nothing is emitted afterwards.
    void cancel();

    QString fileName() const;
    bool isComplete() const { return _complete; }
    // Bytes taken from the network and written to the file.
    qint64 bytesRead() const { return _bytesRead; }
    qint64 bytesWritten() const { return _bytesWritten; }

    // Decides how much of what is written the readers may have, from the file as written
    // so far (`complete` once all of it); an error refuses the download. Set it before the
    // first bytes arrive.
    struct Verdict {
        qint64 readable = 0;
        QString error;
    };
    using Gate = std::function<Verdict(qint64 written, bool complete)>;
    void setGate(Gate gate) { _gate = std::move(gate); }
    // What the readers may read of the file.
    qint64 bytesReadable() const { return _readable; }

    // Removes download files in `folder` that no living download holds.
    static void sweepStale(const QString &folder);

Q_SIGNALS:
    void progressed();
    void completed();
    void failed(const QString &error);

private:
    void _headers();
    void _read();
    void _finished();
    void _fail(const QString &error);
    void _stopTransfer();
    bool _pass(bool complete);

    qint64 _maxBytes;
    std::unique_ptr<QTemporaryFile> _file;
    QPointer<QNetworkReply> _reply;
    QList<std::shared_ptr<ReaderState>> _readers;
    qint64 _bytesRead = 0;
    qint64 _bytesWritten = 0;
    qint64 _readable = 0;
    Gate _gate;
    bool _complete = false;
    bool _failed = false;
};
