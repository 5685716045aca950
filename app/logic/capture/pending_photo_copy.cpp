#include "logic/capture/pending_photo_copy.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"
#include "platform/off_thread.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPendingCopy, "qorb.capture.pending_copy")

namespace {

// The copies this program runs: their records are not finished a second time.
QSet<qint64> &copiesRunning()
{
    static QSet<qint64> running;
    return running;
}

QString recordPath(const QString &folder, qint64 mediaId)
{
    return QDir(folder).filePath(QString::number(mediaId) + QStringLiteral(".pending"));
}

// The copy's answer, or nothing once the source gave no byte for `stallLimit` (the copy is
// then left to itself). Rethrows the copy's failure.
QCoro::Task<std::optional<QString>> boundedCopy(QFuture<QString> copying, std::shared_ptr<PhotoCopyProgress> progress,
                                                std::chrono::milliseconds stallLimit, QElapsedTimer quiet)
{
    QFutureWatcher<QString> watcher;
    watcher.setFuture(copying);
    qint64 seen = progress->copied;
    while (!copying.isFinished()) {
        if (quiet.elapsed() >= stallLimit.count())
            co_return std::nullopt;
        co_await qCoro(&watcher, &QFutureWatcher<QString>::finished, std::chrono::milliseconds(250));
        if (progress->copied != seen) {
            seen = progress->copied;
            quiet.restart();
        }
    }
    co_return copying.result();
}

// A file read forward through a buffer of its own.
class ByteReader {
public:
    explicit ByteReader(QFile &file) : _file(file) {}
    // The next byte; -1 at the end.
    int next()
    {
        if (_at == _buffer.size() && !_refill())
            return -1;
        return uchar(_buffer[_at++]);
    }
    bool skip(qint64 count)
    {
        while (count > 0) {
            if (_at == _buffer.size() && !_refill())
                return false;
            const qint64 step = std::min<qint64>(count, _buffer.size() - _at);
            _at += step;
            count -= step;
        }
        return true;
    }
    // Passes over a JPEG scan's coded data (its stuffed and restart bytes too) and answers the
    // marker that ends it; -1 at the end.
    int markerAfterScan()
    {
        for (;;) {
            if (_at == _buffer.size() && !_refill())
                return -1;
            const char *from = _buffer.constData() + _at;
            const void *found = std::memchr(from, 0xFF, size_t(_buffer.size() - _at));
            if (!found) {
                _at = _buffer.size();
                continue;
            }
            _at += static_cast<const char *>(found) - from + 1;
            int code;
            do
                code = next();
            while (code == 0xFF);
            if (code < 0)
                return -1;
            if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7))
                return code;
        }
    }

private:
    bool _refill()
    {
        _buffer = _file.read(64 * 1024);
        _at = 0;
        return !_buffer.isEmpty();
    }
    QFile &_file;
    QByteArray _buffer;
    qsizetype _at = 0;
};

// A JPEG whose segments and scans run from its start to its end of image, with no picture begun
// inside it. What follows the end (a camera's trailer, the further pictures it names) is not read.
bool isWholeJpeg(QFile &file)
{
    ByteReader in(file);
    if (in.next() != 0xFF || in.next() != 0xD8)
        return false;
    int marker = -1;
    for (;;) {
        if (marker < 0) {
            // Bytes between segments are passed over, as decoders do.
            int code;
            do
                code = in.next();
            while (code >= 0 && code != 0xFF);
            do
                marker = in.next();
            while (marker == 0xFF);
            if (code < 0 || marker < 0)
                return false;
        }
        const int code = std::exchange(marker, -1);
        if (code == 0xD9)
            return true;
        if (code == 0xD8)
            return false;
        if (code == 0x00)
            continue;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        const int high = in.next();
        const int low = in.next();
        const int length = low < 0 ? -1 : high << 8 | low;
        if (length < 2 || !in.skip(length - 2))
            return false;
        if (code == 0xDA && (marker = in.markerAfterScan()) < 0)
            return false;
    }
}

// One whole picture: a JPEG read through to its end, another kind decoded.
bool isWholePicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    if (reader.format() == "jpeg") {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && isWholeJpeg(file);
    }
    return !reader.read().isNull();
}

QCoro::Task<void> keepFinishedCopy(PendingPhotoCopy pending, QString copy)
{
    const QString mode = pending.automatic ? QStringLiteral("automatic") : QStringLiteral("manual");
    const std::optional<BackendPrincipal> owner = pending.principal;
    if (pending.retake) {
        co_await retakeManager().updateMediaUploadStatus(pending.mediaId, MediaStatus::upload_pending, owner);
        QCoro::Task<bool> queued = orderStepMediaRetakeManager().queuedUpload(pending.mediaId, copy, mode, owner);
        co_await std::move(queued);
    } else {
        co_await orderWizard().updateMediaUploadStatus(pending.mediaId, MediaStatus::upload_pending, owner);
        QCoro::Task<bool> queued = orderStepMediaManager().queuedUpload(pending.mediaId, copy, mode, true, owner);
        co_await std::move(queued);
    }
}

// A record's media id from its name ("<mediaId>.pending"); 0 for another name.
qint64 mediaIdOfRecord(const QString &name)
{
    static const QRegularExpression recordName(QStringLiteral("^([1-9][0-9]{0,17})\\.pending$"));
    const QRegularExpressionMatch match = recordName.match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The record's lock, or none when another program holds it (or the file is gone). Exclusive on
// a descriptor open for writing, which a lock over NFS needs.
PendingPhotoCopyLock lockRecord(const QString &path)
{
    PendingPhotoCopyLock lock(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!lock.held() || ::flock(lock.handle(), LOCK_EX | LOCK_NB) != 0 || !lock.names(path))
        return {};
    return lock;
}

// Only a record this program could have written is followed: the user's own, writable by no
// one else. Another's could make the program send a file the user never chose.
bool ownRecord(const PendingPhotoCopyLock &lock)
{
    struct stat record {};
    return ::fstat(lock.handle(), &record) == 0 && record.st_uid == ::geteuid()
           && (record.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// What the locked record holds, read as it is; the title alone when the rest is unreadable.
TakenPhotoCopy readRecord(qint64 mediaId, PendingPhotoCopyLock lock)
{
    TakenPhotoCopy taken;
    taken.copy.mediaId = mediaId;
    QFile file;
    std::optional<Json> record;
    if (file.open(lock.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        record = qorb::json::tryParse(file.read(64 * 1024));
    try {
        if (!record)
            throw std::runtime_error("not JSON");
        if (record->is_object() && record->contains("title") && record->at("title").is_string())
            taken.copy.title = qorb::json::toQString(record->at("title").get<std::string>());
        if (record->at("media_id").get<qint64>() != mediaId)
            throw std::runtime_error("of another media");
        taken.copy.source = qorb::json::toQString(record->at("source").get<std::string>());
        taken.copy.retake = record->at("retake").get<bool>();
        taken.copy.automatic = record->at("automatic").get<bool>();
        taken.copy.title = qorb::json::toQString(record->at("title").get<std::string>());
        if (record->contains("principal")) {
            const Json &principal = record->at("principal");
            taken.copy.principal = BackendPrincipal{qorb::json::toQString(principal.at("base_url").get<std::string>()),
                                                    qorb::json::toQString(principal.at("database").get<std::string>()),
                                                    principal.at("user_id").get<qint64>()};
        }
    } catch (const std::exception &e) {
        qCWarning(lcPendingCopy) << "Unreadable record of media" << mediaId << ":" << e.what();
        taken.readable = false;
    }
    taken.lock = std::move(lock);
    return taken;
}

// The photo was renamed into place after its record was written (the copy ended, the record
// stayed): it is whole.
bool placedAfterRecord(const QString &folder, const TakenPhotoCopy &taken)
{
    const QByteArray photo = QFile::encodeName(QDir(folder).filePath(QString::number(taken.copy.mediaId) + QStringLiteral(".jpg")));
    struct stat placed {}, record {};
    if (::lstat(photo.constData(), &placed) != 0 || !S_ISREG(placed.st_mode) || placed.st_size == 0
        || ::fstat(taken.lock.handle(), &record) != 0 || QFileInfo::exists(partialPhotoCopyPath(folder, taken.copy.mediaId)))
        return false;
    return std::tie(placed.st_mtim.tv_sec, placed.st_mtim.tv_nsec) >= std::tie(record.st_mtim.tv_sec, record.st_mtim.tv_nsec);
}

} // namespace

PendingPhotoCopyLock::~PendingPhotoCopyLock()
{
    if (_fd >= 0)
        ::close(_fd);
}

PendingPhotoCopyLock::PendingPhotoCopyLock(PendingPhotoCopyLock &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}

PendingPhotoCopyLock &PendingPhotoCopyLock::operator=(PendingPhotoCopyLock &&other) noexcept
{
    if (this != &other) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

bool PendingPhotoCopyLock::names(const QString &path) const
{
    struct stat locked {}, named {};
    return _fd >= 0 && ::fstat(_fd, &locked) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && sameFile(locked, named);
}

PendingPhotoCopyLock recordPendingPhotoCopy(const QString &folder, const PendingPhotoCopy &copy)
{
    Json record = Json::object();
    record["media_id"] = copy.mediaId;
    record["source"] = qorb::json::toStd(copy.source);
    record["retake"] = copy.retake;
    record["automatic"] = copy.automatic;
    record["title"] = qorb::json::toStd(copy.title);
    if (copy.principal)
        record["principal"] = Json{{"base_url", qorb::json::toStd(copy.principal->baseUrl)},
                                   {"database", qorb::json::toStd(copy.principal->database)},
                                   {"user_id", copy.principal->userId}};
    const QByteArray body = qorb::json::dump(record);
    const QString path = recordPath(folder, copy.mediaId);
    // Written beside its name and locked before it is renamed there: no other program takes it
    // between the two.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    PendingPhotoCopyLock lock(::mkostemp(temporary.data(), O_CLOEXEC));
    auto fail = [&temporary](const char *what) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.constData());
        throw std::runtime_error(std::string("The photo's copy cannot be recorded: ") + what + ": " + reason);
    };
    if (!lock.held())
        throw std::runtime_error("The photo's copy cannot be recorded: " + std::string(std::strerror(errno)));
    for (qsizetype written = 0; written < body.size();) {
        const ssize_t n = ::write(lock.handle(), body.constData() + written, size_t(body.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        written += n;
    }
    if (::fsync(lock.handle()) != 0)
        fail("sync");
    if (::flock(lock.handle(), LOCK_EX | LOCK_NB) != 0)
        fail("lock");
    {
        // A new copy starts from the beginning, whatever an earlier one of the media left.
        const std::lock_guard names(photoCopyNamesMutex());
        QFile::remove(partialPhotoCopyPath(folder, copy.mediaId));
        if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
            fail("rename");
    }
    copiesRunning().insert(copy.mediaId);
    return lock;
}

void forgetPendingPhotoCopy(const QString &folder, qint64 mediaId, const PendingPhotoCopyLock &lock)
{
    const QString path = recordPath(folder, mediaId);
    const std::lock_guard names(photoCopyNamesMutex());
    if (!lock.names(path))
        return;
    QFile::remove(path);
    QFile::remove(partialPhotoCopyPath(folder, mediaId));
    copiesRunning().remove(mediaId);
}

std::vector<TakenPhotoCopy> takePendingPhotoCopies(const QString &folder)
{
    std::vector<TakenPhotoCopy> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.pending")}, QDir::Files | QDir::NoSymLinks)) {
        const qint64 mediaId = mediaIdOfRecord(name);
        // This program's own copies are not opened: closing a descriptor of the record would
        // drop their lock where locks are per program (NFS).
        if (mediaId <= 0 || copiesRunning().contains(mediaId))
            continue;
        PendingPhotoCopyLock lock = lockRecord(dir.filePath(name));
        if (!lock.held()) {
            qCInfo(lcPendingCopy) << "The record of media" << mediaId << "is another program's";
            continue;
        }
        if (!ownRecord(lock)) {
            qCWarning(lcPendingCopy) << "The record of media" << mediaId << "is not the user's own; it is left alone";
            continue;
        }
        out.push_back(readRecord(mediaId, std::move(lock)));
    }
    return out;
}

QCoro::Task<QStringList> finishPendingPhotoCopies(std::chrono::milliseconds stallLimit)
{
    const QString folder = co_await AppStoragePaths().photoDirectory();
    QStringList chooseAgain;
    std::vector<TakenPhotoCopy> records = takePendingPhotoCopies(folder);
    // Copies run a few at once, so that sources that stopped answering are given up together.
    struct Started {
        std::optional<QFuture<QString>> copying;
        std::shared_ptr<PhotoCopyProgress> progress;
        QElapsedTimer since;
    };
    std::vector<Started> started(records.size());
    constexpr std::size_t kAtOnce = 8;
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t next = i; next < std::min(records.size(), i + kAtOnce); ++next) {
            TakenPhotoCopy &ahead = records[next];
            if (started[next].copying || !ahead.readable || placedAfterRecord(folder, ahead))
                continue;
            copiesRunning().insert(ahead.copy.mediaId);
            auto progress = std::make_shared<PhotoCopyProgress>();
            const PendingPhotoCopy copy = ahead.copy;
            QFuture<QString> copying = qorb::runOffThread([copy, folder, progress] {
                return resumePhotoCopyInto(copy.source, folder, copy.mediaId, progress);
            });
            started[next].copying = copying;
            started[next].progress = progress;
            started[next].since.start();
        }
        TakenPhotoCopy &taken = records[i];
        const PendingPhotoCopy pending = taken.copy;
        if (!taken.readable) {
            forgetPendingPhotoCopy(folder, pending.mediaId, taken.lock);
            chooseAgain.append(pending.title);
            continue;
        }
        copiesRunning().insert(pending.mediaId);
        std::optional<QString> copy;
        if (!started[i].copying) {
            copy = QDir(folder).filePath(QString::number(pending.mediaId) + QStringLiteral(".jpg"));
        } else {
            try {
                copy = co_await boundedCopy(*started[i].copying, started[i].progress, stallLimit, started[i].since);
                if (!copy)
                    qCWarning(lcPendingCopy) << "The source of media" << pending.mediaId << "gave nothing for"
                                             << stallLimit.count() << "ms";
            } catch (...) {
                if (qorb::offThreadStopping())
                    co_return chooseAgain; // the program leaves: the record stays for the next start
                qCWarning(lcPendingCopy).noquote() << "Finishing the copy of media" << pending.mediaId
                                                   << "failed:" << qorb::exceptionText(std::current_exception());
            }
        }
        if (copy) {
            // Only a whole picture was confirmed: anything else under the recorded name (a part
            // followed by the photo again, a photo cut short) is not sent.
            bool whole = false;
            try {
                QFuture<bool> checking = qorb::runOffThread([path = *copy] { return isWholePicture(path); });
                whole = co_await checking;
            } catch (...) {
                if (qorb::offThreadStopping())
                    co_return chooseAgain;
            }
            if (!whole) {
                qCWarning(lcPendingCopy) << "The finished copy of media" << pending.mediaId << "is not one whole picture";
                QFile::remove(*copy);
                copy.reset();
            }
        }
        if (!copy) {
            // A newer copy of the media, started meanwhile, carries the photo.
            if (taken.lock.names(recordPath(folder, pending.mediaId)))
                chooseAgain.append(pending.title);
            forgetPendingPhotoCopy(folder, pending.mediaId, taken.lock);
            continue;
        }
        try {
            co_await keepFinishedCopy(pending, *copy);
        } catch (...) {
            // The item stays with the photo in the folder; the upload's reconciliation sends it.
            qCWarning(lcPendingCopy).noquote() << "Keeping the finished copy of media" << pending.mediaId
                                               << "failed:" << qorb::exceptionText(std::current_exception());
        }
        forgetPendingPhotoCopy(folder, pending.mediaId, taken.lock);
        qCInfo(lcPendingCopy) << "Finished the copy of media" << pending.mediaId << "left by an earlier run";
    }
    co_return chooseAgain;
}
