#include "logic/utils/video_download.h"

#include "logic/session/session_cookie.h"
#include "logic/utils/file_lock.h"
#include "platform/network_access.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#endif

Q_LOGGING_CATEGORY(lcVideoDownload, "qorb.video_download")

namespace {

const QString kFilePattern = QStringLiteral("video-*.download");
constexpr qint64 kChunkBytes = 64 * 1024;

// Held while the file is open, so that a sweep from another program leaves it alone. Elsewhere
// an open file cannot be removed anyway.
bool lockFile(QFile &file)
{
#ifdef Q_OS_UNIX
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

// The file's name still leads to the open file: no sweep removed it before it was locked.
bool stillNamed(const QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat opened {};
    struct stat named {};
    return ::fstat(file.handle(), &opened) == 0 && ::lstat(QFile::encodeName(file.fileName()).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
#else
    Q_UNUSED(file);
    return true;
#endif
}

// A new download file, locked before it is used. A sweep of another program may meet it
// between its creation and the lock (and remove it, or hold it for its probe): another is
// made then.
std::unique_ptr<QTemporaryFile> createLockedFile(const QString &folder)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/video-XXXXXX.download"));
        if (!file->open())
            return nullptr;
        if (lockFile(*file) && stillNamed(*file))
            return file;
    }
    return nullptr;
}

// Reads the download's file while it grows; sequential, so a player waits for readyRead
// instead of taking a short read for the end.
class GrowingFileReader final : public QIODevice {
public:
    GrowingFileReader(const QString &path, std::function<void()> onDrained)
        : _file(path), _onDrained(std::move(onDrained))
    {
    }

    bool open(OpenMode mode) override
    {
        if (!_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        return QIODevice::open(mode | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return _available - _file.pos() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _complete && bytesAvailable() == 0; }

    void grow(qint64 available)
    {
        _available = available;
        emit readyRead();
    }
    void finish()
    {
        _complete = true;
        emit readyRead();
        _checkDrained();
    }
    // Lets go of the file at once: the reader is at its end from now on.
    void abandon()
    {
        _drainedSent = true;
        _complete = true;
        _available = 0;
        _file.close();
        emit readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, _available - _file.pos());
        if (n <= 0)
            return _complete ? -1 : 0;
        const qint64 read = _file.read(data, n);
        _checkDrained();
        return read;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void _checkDrained()
    {
        if (_complete && !_drainedSent && _file.pos() >= _available) {
            _drainedSent = true;
            // After the read that got the last bytes has returned.
            QMetaObject::invokeMethod(this, _onDrained, Qt::QueuedConnection);
        }
    }

    QFile _file;
    std::function<void()> _onDrained;
    qint64 _available = 0;
    bool _complete = false;
    bool _drainedSent = false;
};

} // namespace

VideoDownload::VideoDownload(const QUrl &address, const QString &folder, std::chrono::milliseconds stallTimeout,
                             qint64 maxBytes, QObject *parent)
    : QObject(parent), _maxBytes(maxBytes)
{
    _file = createLockedFile(folder);
    if (!_file) {
        QMetaObject::invokeMethod(this, [this] { _fail(QStringLiteral("no file for the download")); },
                                  Qt::QueuedConnection);
        return;
    }
    // Without the session: a guide video is public. The transfer time-out counts time without
    // a byte. Not compressed: a video gains nothing, and the cap then counts what is stored.
    QNetworkRequest request = SessionCookie::resourceRequest(address, false, stallTimeout);
    request.setRawHeader("Accept-Encoding", "identity");
    _reply = qorb::plainNetworkAccess()->get(request);
    _reply->setReadBufferSize(kReadBufferBytes);
    connect(_reply, &QNetworkReply::metaDataChanged, this, &VideoDownload::_headers);
    connect(_reply, &QNetworkReply::readyRead, this, &VideoDownload::_read);
    connect(_reply, &QNetworkReply::finished, this, &VideoDownload::_finished);
}

VideoDownload::~VideoDownload()
{
    cancel();
}

QIODevice *VideoDownload::openReader()
{
    QPointer<VideoDownload> self(this);
    auto *reader = new GrowingFileReader(fileName(), [self] {
        if (self && !self->_failed)
            emit self->drained();
    });
    if (!reader->open(QIODevice::ReadOnly)) {
        delete reader;
        return nullptr;
    }
    reader->grow(_bytesWritten);
    if (_complete)
        reader->finish();
    _readers.append(reader);
    return reader;
}

void VideoDownload::cancel()
{
    _failed = true;
    _stopTransfer();
    // The readers let go of the file before it goes: elsewhere an open file cannot be removed.
    for (const QPointer<QIODevice> &reader : std::as_const(_readers))
        if (reader)
            static_cast<GrowingFileReader *>(reader.data())->abandon();
    _readers.clear();
    if (_file)
        _file->remove();
}

QString VideoDownload::fileName() const
{
    return _file ? _file->fileName() : QString();
}

void VideoDownload::sweepStale(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({kFilePattern}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (isLockedElsewhere(path))
            continue; // in use
        if (QFile::remove(path))
            qCInfo(lcVideoDownload).noquote() << "Removed a stale download" << name;
    }
}

void VideoDownload::_headers()
{
    if (!_reply)
        return;
    const QVariant declared = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > _maxBytes)
        _fail(QStringLiteral("declares %1 bytes, more than %2").arg(declared.toLongLong()).arg(_maxBytes));
}

void VideoDownload::_read()
{
    QByteArray chunk;
    while (_reply && _reply->bytesAvailable() > 0) {
        chunk.resize(std::min(_reply->bytesAvailable(), kChunkBytes));
        const qint64 n = _reply->read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        _bytesRead += n;
        if (_bytesWritten + n > _maxBytes) {
            _fail(QStringLiteral("larger than %1 bytes").arg(_maxBytes));
            return;
        }
        // Flushed at once: the readers open the file on their own.
        if (_file->write(chunk.constData(), n) != n || !_file->flush()) {
            _fail(QStringLiteral("the download cannot be stored"));
            return;
        }
        _bytesWritten += n;
    }
    if (_failed)
        return;
    for (const QPointer<QIODevice> &reader : std::as_const(_readers))
        if (reader)
            static_cast<GrowingFileReader *>(reader.data())->grow(_bytesWritten);
    emit progressed();
}

void VideoDownload::_finished()
{
    if (!_reply)
        return;
    _read();
    if (!_reply)
        return;
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (_reply->error() != QNetworkReply::NoError || status >= 400) {
        _fail(status >= 400 ? QStringLiteral("HTTP %1").arg(status) : _reply->errorString());
        return;
    }
    _stopTransfer();
    _complete = true;
    for (const QPointer<QIODevice> &reader : std::as_const(_readers))
        if (reader)
            static_cast<GrowingFileReader *>(reader.data())->finish();
    emit completed();
}

void VideoDownload::_fail(const QString &error)
{
    if (_failed)
        return;
    _stopTransfer();
    _failed = true;
    emit failed(error);
}

void VideoDownload::_stopTransfer()
{
    if (!_reply)
        return;
    QNetworkReply *reply = _reply;
    _reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}
