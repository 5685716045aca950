#include "logic/capture/media_capture_persistence.h"

#include "logic/utils/app_storage_paths.h"
#include "logic/utils/file_lock.h"
#include "platform/off_thread.h"
#include "platform/shared_operation.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct MediaCapturePersistenceRegistry::Entry {
    qorb::detail::OperationSignal signal;
    bool done = false;
    bool value = false;
    std::exception_ptr error;
};

MediaCapturePersistenceRegistry::MediaCapturePersistenceRegistry() = default;
MediaCapturePersistenceRegistry::~MediaCapturePersistenceRegistry() = default;

bool MediaCapturePersistenceRegistry::contains(qint64 mediaId) const
{
    return _entries.count(mediaId) > 0;
}

QCoro::Task<bool> MediaCapturePersistenceRegistry::forMedia(qint64 mediaId)
{
    const auto found = _entries.find(mediaId);
    if (found == _entries.end())
        return [] () -> QCoro::Task<bool> { co_return false; }();
    return _await(found->second);
}

QCoro::Task<bool> MediaCapturePersistenceRegistry::persistOnce(qint64 mediaId, Persist persist)
{
    if (const auto found = _entries.find(mediaId); found != _entries.end())
        return _await(found->second);
    auto entry = std::make_shared<Entry>();
    // Stored before the action starts: a failure inside it may withdraw the entry at once.
    _entries[mediaId] = entry;
    _drive(entry, persist());
    return _await(entry);
}

void MediaCapturePersistenceRegistry::retry(qint64 mediaId)
{
    _entries.erase(mediaId);
}

QCoro::Task<void> MediaCapturePersistenceRegistry::_drive(std::shared_ptr<Entry> entry, QCoro::Task<bool> task)
{
    try {
        entry->value = co_await std::move(task);
    } catch (...) {
        entry->error = std::current_exception();
    }
    entry->done = true;
    Q_EMIT entry->signal.finished();
}

QCoro::Task<bool> MediaCapturePersistenceRegistry::_await(std::shared_ptr<Entry> entry)
{
    if (!entry->done)
        co_await qCoro(&entry->signal, &qorb::detail::OperationSignal::finished);
    if (entry->error)
        std::rethrow_exception(entry->error);
    co_return entry->value;
}

namespace {

// The source's descriptor, closed with it.
class SourceFile {
public:
    explicit SourceFile(const QString &path)
    {
        // The open itself may wait on a folder that stopped answering.
        const qorb::AbandonableWait wait;
        do
            _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        while (_fd < 0 && errno == EINTR);
    }
    ~SourceFile()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;
    bool isOpen() const { return _fd >= 0; }
    int handle() const { return _fd; }
    // Up to `size` bytes; 0 at the end, -1 on an error.
    qint64 read(char *data, qint64 size)
    {
        const qorb::AbandonableWait wait;
        ssize_t n;
        do
            n = ::read(_fd, data, size_t(size));
        while (n < 0 && errno == EINTR);
        return n;
    }

private:
    int _fd = -1;
};

// Held on the copy's temporary while it is written, so that a sweep from another program
// leaves it alone however long the copy waits on its source.
void lockWhileWriting(QSaveFile &out)
{
    ::flock(out.handle(), LOCK_EX | LOCK_NB);
}

const QRegularExpression &unfinishedCopyName()
{
    // QSaveFile's temporary beside "<mediaId>.jpg" where the system cannot keep it unnamed.
    static const QRegularExpression name(QStringLiteral("^[0-9]+\\.jpg\\.[A-Za-z0-9]{6}$"));
    return name;
}

} // namespace

QString copyPhotoInto(const QString &source, const QString &folder, qint64 mediaId)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The photo folder cannot be created: " + folder.toStdString());
    const QString target = QDir(folder).filePath(QString::number(mediaId) + QStringLiteral(".jpg"));
    SourceFile in(source);
    if (!in.isOpen())
        throw std::runtime_error("The delivered photo cannot be read: " + std::string(std::strerror(errno)));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("The photo cannot be written: " + out.errorString().toStdString());
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    lockWhileWriting(out);
    // In chunks small enough to read quickly from a slow folder: a program that leaves stops
    // the copy at the next one, or leaves it behind in a read that does not come back; the
    // unfinished target is discarded either way.
    constexpr qint64 kChunk = 256 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        qorb::stopIfOffThreadStopping();
        const qint64 n = in.read(chunk.data(), kChunk);
        if (n < 0) {
            out.cancelWriting();
            throw std::runtime_error("The delivered photo cannot be read: " + std::string(std::strerror(errno)));
        }
        if (n == 0)
            break;
        if (out.write(chunk.constData(), n) != n) {
            out.cancelWriting();
            throw std::runtime_error("The photo cannot be written: " + out.errorString().toStdString());
        }
    }
    if (!out.commit())
        throw std::runtime_error("The photo cannot be written: " + out.errorString().toStdString());
    if (!QFileInfo::exists(target))
        throw std::runtime_error("Captured media was not written to its final local path: " + target.toStdString());
    return target;
}

int sweepUnfinishedPhotoCopies(const QString &folder, std::chrono::seconds quietFor)
{
    const QDir dir(folder);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-quietFor.count());
    int removed = 0;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg.*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        // Another running copy may still write it: one blocked on a silent source changes nothing
        // for as long as it waits, but holds its lock.
        if (!unfinishedCopyName().match(file.fileName()).hasMatch() || file.lastModified().toUTC() > before)
            continue;
        removed += removeUnlessLocked(file.absoluteFilePath());
    }
    return removed;
}

std::mutex &photoCopyNamesMutex()
{
    static std::mutex names;
    return names;
}

QString partialPhotoCopyPath(const QString &folder, qint64 mediaId)
{
    return QDir(folder).filePath(QString::number(mediaId) + QStringLiteral(".jpg.part"));
}

namespace {

[[noreturn]] void failCopy(const char *what)
{
    const int error = errno;
    const bool full = error == ENOSPC || error == EDQUOT;
    throw PhotoCopyError(full ? PhotoCopyFailure::noRoom : PhotoCopyFailure::other,
                         std::string(what) + ": " + std::strerror(error));
}

// Closes a descriptor with its scope.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

namespace {
// Far past any photo: a source without end (a device, a stream) stops here.
constexpr qint64 kMaxPhotoCopyBytes = 512LL * 1024 * 1024;
// How much of a kept part's beginning a pipe must give again to count as started anew.
constexpr off_t kRestartProbe = 4096;
} // namespace

QString resumePhotoCopyInto(const QString &source, const QString &folder, qint64 mediaId,
                            std::shared_ptr<PhotoCopyProgress> progress)
{
    if (!progress)
        progress = std::make_shared<PhotoCopyProgress>();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The photo folder cannot be created: " + folder.toStdString());
    const QByteArray target = QFile::encodeName(QDir(folder).filePath(QString::number(mediaId) + QStringLiteral(".jpg")));
    const QByteArray partial = QFile::encodeName(partialPhotoCopyPath(folder, mediaId));
    SourceFile in(source);
    if (!in.isOpen())
        failCopy("The delivered photo cannot be read");
    struct stat st {};
    if (::fstat(in.handle(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        failCopy("The delivered photo cannot be read");
    const bool sized = S_ISREG(st.st_mode);
    progress->total = sized ? qint64(st.st_size) : -1;
    // The part is a file of its own: a pipe, a link or a file linked elsewhere left under its
    // name is put aside (a pipe's open would wait for a reader; a link's target is not ours).
    Descriptor out{::open(partial.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)};
    struct stat part {};
    if (out.fd < 0 || ::fstat(out.fd, &part) != 0 || !S_ISREG(part.st_mode) || part.st_nlink != 1) {
        if (out.fd >= 0)
            ::close(out.fd);
        ::unlink(partial.constData());
        out.fd = ::open(partial.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (out.fd < 0)
        failCopy("The photo cannot be written");
    off_t done = ::lseek(out.fd, 0, SEEK_END);
    // A file is copied again from its start: what is there may have been another file by that
    // name. Only a pipe goes on with what it gives next.
    if (done < 0 || sized) {
        if (::ftruncate(out.fd, 0) != 0)
            failCopy("The photo cannot be written");
        done = ::lseek(out.fd, 0, SEEK_END);
    }
    progress->copied = qint64(done);
    // A pipe that gives its photo again from the first byte would put a second photo behind the
    // kept part: what it gives first is compared with the part's own beginning.
    QByteArray keptStart;
    if (!sized && done > 0) {
        keptStart.resize(qsizetype(std::min<off_t>(done, kRestartProbe)));
        if (::pread(out.fd, keptStart.data(), size_t(keptStart.size()), 0) != keptStart.size())
            failCopy("The photo's part cannot be read");
    }
    qsizetype compared = 0;
    constexpr qint64 kChunk = 256 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        // What was read is written before the copy stops: a pipe does not give it twice.
        qorb::stopIfOffThreadStopping();
        const qint64 n = in.read(chunk.data(), kChunk);
        if (n < 0)
            failCopy("The delivered photo cannot be read");
        if (n == 0)
            break;
        if (compared < keptStart.size()) {
            const qsizetype length = std::min<qsizetype>(qsizetype(n), keptStart.size() - compared);
            if (std::memcmp(chunk.constData(), keptStart.constData() + compared, size_t(length)) != 0) {
                keptStart.clear();
            } else if ((compared += length) == keptStart.size()) {
                throw PhotoCopyError(PhotoCopyFailure::sourceChanged, "The delivered photo started again from its first byte");
            }
        }
        for (qint64 written = 0; written < n;) {
            const ssize_t w = ::write(out.fd, chunk.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                failCopy("The photo cannot be written");
            written += w;
        }
        progress->copied += n;
        if (progress->copied > kMaxPhotoCopyBytes)
            failCopy("The delivered photo is larger than a photo can be");
    }
    if (progress->copied == 0)
        throw std::runtime_error("The delivered photo is empty");
    if (sized) {
        // A file rewritten meanwhile (cut short by a sync, replaced in place) is not the photo
        // the user confirmed.
        struct stat after {};
        if (::fstat(in.handle(), &after) != 0)
            failCopy("The delivered photo cannot be read");
        if (after.st_size != st.st_size || progress->copied != qint64(st.st_size)
            || after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
            throw PhotoCopyError(PhotoCopyFailure::sourceChanged, "The delivered photo changed while it was copied");
    }
    if (::fsync(out.fd) != 0)
        failCopy("The photo cannot be written");
    const std::lock_guard names(photoCopyNamesMutex());
    struct stat written {}, named {};
    if (::fstat(out.fd, &written) != 0 || ::lstat(partial.constData(), &named) != 0 || written.st_dev != named.st_dev
        || written.st_ino != named.st_ino)
        throw std::runtime_error("The photo's copy was given up");
    if (::rename(partial.constData(), target.constData()) != 0)
        failCopy("The photo cannot be written");
    return QFile::decodeName(target);
}

PhotoCopyFailure photoCopyFailureOf(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const PhotoCopyError &e) {
        return e.reason();
    } catch (...) {
    }
    return PhotoCopyFailure::other;
}

QCoro::Task<QString> resumeCopyToPhotoFolder(QString source, qint64 mediaId, std::shared_ptr<PhotoCopyProgress> progress)
{
    const QString folder = co_await AppStoragePaths().photoDirectory();
    // The photo's bytes are read and written off the UI thread; started apart from the await
    // (GCC 12 destroys a temporary of an await expression twice).
    QFuture<QString> copying = qorb::runOffThread([source, folder, mediaId, progress] {
        return resumePhotoCopyInto(source, folder, mediaId, progress);
    });
    co_return co_await copying;
}
