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
#include <memory>
#include <mutex>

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

} // namespace

// What a reader may read of the file, shared by the download and the reader: the reader may
// live on a player's thread, and either may go first.
struct VideoDownload::ReaderState {
    std::mutex mutex;
    QFile file;
    qint64 available = 0;
    bool complete = false;
    bool abandoned = false;
    // The reader while it lives; told of every change on its own thread.
    QObject *reader = nullptr;
    std::function<void()> wake;

    // Under the lock.
    void notify()
    {
        if (reader)
            QMetaObject::invokeMethod(reader, wake, Qt::QueuedConnection);
    }
    void grow(qint64 bytes)
    {
        const std::lock_guard lock(mutex);
        available = bytes;
        notify();
    }
    void finish()
    {
        const std::lock_guard lock(mutex);
        complete = true;
        notify();
    }
    // Lets go of the file at once: the reader is at its end from now on.
    void abandon()
    {
        const std::lock_guard lock(mutex);
        abandoned = true;
        file.close();
        notify();
    }
};

namespace {

// Reads the download's file while it grows; sequential, so a player waits for readyRead
// instead of taking a short read for the end. Once it has handed out the whole completed
// file, or its download let go of it, it deletes itself, which ends a player's stream.
class GrowingFileReader final : public QIODevice {
public:
    explicit GrowingFileReader(std::shared_ptr<VideoDownload::ReaderState> state) : _state(std::move(state))
    {
        const std::lock_guard lock(_state->mutex);
        _state->reader = this;
        _state->wake = [this] { _wake(); };
    }
    ~GrowingFileReader() override
    {
        const std::lock_guard lock(_state->mutex);
        _state->reader = nullptr;
        _state->file.close();
    }

    bool open(OpenMode mode) override
    {
        {
            const std::lock_guard lock(_state->mutex);
            if (!_state->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return false;
        }
        return QIODevice::open(mode | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        const std::lock_guard lock(_state->mutex);
        return _leftLocked() + QIODevice::bytesAvailable();
    }
    bool atEnd() const override
    {
        const std::lock_guard lock(_state->mutex);
        return _endedLocked() && _leftLocked() == 0 && QIODevice::bytesAvailable() == 0;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const std::lock_guard lock(_state->mutex);
        const qint64 n = std::min(maxSize, _leftLocked());
        if (n <= 0)
            return _endedLocked() ? -1 : 0;
        const qint64 read = _state->file.read(data, n);
        if (_endedLocked() && _leftLocked() == 0)
            _state->notify();
        return read;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 _leftLocked() const
    {
        if (_state->abandoned || !_state->file.isOpen())
            return 0;
        return std::max<qint64>(0, _state->available - _state->file.pos());
    }
    bool _endedLocked() const { return _state->complete || _state->abandoned; }

    void _wake()
    {
        bool drained = false;
        {
            const std::lock_guard lock(_state->mutex);
            drained = _endedLocked() && _leftLocked() == 0;
        }
        if (drained) {
            if (!_leaving) {
                _leaving = true;
                emit readyRead();
                deleteLater();
            }
            return;
        }
        emit readyRead();
    }

    std::shared_ptr<VideoDownload::ReaderState> _state;
    bool _leaving = false;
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
    auto state = std::make_shared<ReaderState>();
    state->file.setFileName(fileName());
    state->available = _readable;
    state->complete = _complete;
    auto *reader = new GrowingFileReader(state);
    if (!reader->open(QIODevice::ReadOnly)) {
        delete reader;
        return nullptr;
    }
    _readers.append(state);
    return reader;
}

void VideoDownload::cancel()
{
    _failed = true;
    _stopTransfer();
    // The readers let go of the file before it goes: elsewhere an open file cannot be removed.
    for (const std::shared_ptr<ReaderState> &reader : std::as_const(_readers))
        reader->abandon();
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
        if (removeUnlessLocked(path))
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
    if (_failed || !_pass(false))
        return;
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
    if (!_pass(true))
        return;
    _complete = true;
    for (const std::shared_ptr<ReaderState> &reader : std::as_const(_readers))
        reader->finish();
    emit completed();
}

bool VideoDownload::_pass(bool complete)
{
    Verdict verdict{_bytesWritten, {}};
    if (_gate)
        verdict = _gate(_bytesWritten, complete);
    if (!verdict.error.isEmpty() || (complete && verdict.readable < _bytesWritten)) {
        _fail(verdict.error.isEmpty() ? QStringLiteral("the download was not passed whole") : verdict.error);
        return false;
    }
    _readable = std::clamp(verdict.readable, _readable, _bytesWritten);
    for (const std::shared_ptr<ReaderState> &reader : std::as_const(_readers))
        reader->grow(_readable);
    return true;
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
