/*
 * Turns a chosen file into a JPEG in a private folder, with a separate worker process doing the
 * image work. normalize() takes a slot in a shared counter and moves the blocking part off the
 * calling thread. That part reads the file up to a byte limit, tests its header, exchanges one
 * request and one reply with the worker over its standard streams, and writes the result under a
 * fresh name. The order matters: a file that fails the size or header test never starts a worker.
 * Failures reach the caller as PhotoImportException, while a stop of the program passes through as
 * OffThreadStopped.
 */
#include "qorb_camera/src/repository/photo_import_normalizer.h"

#include "qorb_camera/src/repository/photo_header.h"
#include "qorb_camera/worker/photo_worker_protocol.h"

#include "platform/off_thread.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPhotoNormalizer, "qorb.camera.normalizer")

namespace qorb::camera {

namespace {

// A file-system failure; normalize reports it by the step it happened in.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sole owner of a file descriptor, closed on destruction. A negative value means none, so the
// result of a failed open can be wrapped directly and tested with valid().
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    // The source is left at -1, so the descriptor is closed by one owner only.
    Fd(Fd &&other) noexcept : _fd(other.release()) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

qint64 microsecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A function-local static, shared by setWorkerPath() and defaultWorkerPath(); empty means no
// override.
QString &workerPathOverride()
{
    static QString path;
    return path;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    // write() may take only part of the data, so the loop continues from where it stopped. A
    // signal only repeats the call, and a result of 0 counts as failure so that the loop cannot
    // spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The import folder, created 0700 when missing; it must be a real folder of this user.
Fd openPrivateFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // absolutePath() is the parent of the folder. The folder itself is left to mkdir below, which
    // gives it mode 0700 from the start.
    if (!QDir().mkpath(info.absolutePath()))
        throw FileSystemError("Cannot create the temporary folder");
    const QByteArray path = QFile::encodeName(folder);
    // An existing entry is accepted here, as after an earlier import; the checks on the opened
    // descriptor decide whether it is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError("Cannot create the import folder");
    // O_NOFOLLOW refuses a symbolic link in the folder's place. The checks and the mode change
    // then use this descriptor, so they concern the same folder even if the path is changed
    // meanwhile.
    Fd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw FileSystemError("The import folder is not a private folder");
    // 077 selects the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
    // leaves 0 and needs no change.
    if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0)
        throw FileSystemError("Cannot restrict the import folder");
    return dir;
}

} // namespace

// The worker path is settled here, so a later setWorkerPath() does not affect an existing
// normaliser.
PhotoImportNormalizer::PhotoImportNormalizer(ImportResourcePolicy policy, QString temporaryFolder, QString workerPath)
    : _policy(policy), _temporaryFolder(std::move(temporaryFolder)),
      _workerPath(workerPath.isEmpty() ? defaultWorkerPath() : std::move(workerPath))
{
}

QString PhotoImportNormalizer::importFolder() const
{
    return _temporaryFolder + QStringLiteral("/qorb_camera_imports");
}

QString PhotoImportNormalizer::defaultWorkerPath()
{
    if (!workerPathOverride().isEmpty())
        return workerPathOverride();
    // dladdr names the binary or library that contains this function, and the worker is expected
    // in the same folder. If that fails, the bare program name is returned.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&PhotoImportNormalizer::defaultWorkerPath), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/qorb-photo-normalize");
    return QStringLiteral("qorb-photo-normalize");
}

void PhotoImportNormalizer::setWorkerPath(QString path)
{
    workerPathOverride() = std::move(path);
}

QCoro::Task<QString> PhotoImportNormalizer::normalize(QString file)
{
    // Only values are used after the first suspension: the normaliser may go away meanwhile.
    const std::shared_ptr<int> inProgress = _inProgress;
    // An import over the limit is refused at once and not queued; with the default limit of 1, a
    // second one fails while the first runs.
    if (*inProgress >= _policy.maxConcurrentImports)
        throw PhotoImportException(ImportFailure::resourceLimit);
    ++*inProgress;
    const ImportResourcePolicy policy = _policy;
    const QString workerPath = _workerPath;
    const QString folder = importFolder();
    // Reading, the worker's run and the writing of the output happen off the UI thread.
    std::exception_ptr failure;
    QString output;
    try {
        // Started apart from the await (GCC 12 destroys a temporary of an await expression twice).
        QFuture<QString> running = runOffThread([file, policy, workerPath, folder] {
            return _normalizeBlocking(file, policy, workerPath, folder);
        });
        output = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, which is why the catch only stores the exception.
    // Leaving earlier would keep the slot taken, and with a limit of 1 each later import would be
    // refused.
    --*inProgress;
    if (failure)
        std::rethrow_exception(failure);
    co_return output;
}

QString PhotoImportNormalizer::_normalizeBlocking(const QString &file, const ImportResourcePolicy &policy,
                                                  const QString &workerPath, const QString &importFolder)
{
    QByteArray jpeg;
    try {
        const QByteArray input = _readBounded(file, policy.maxInputBytes);
        validatePhotoHeader(input, policy);
        jpeg = _runWorker(input, policy, workerPath);
        // An empty image from the worker is reported as resourceLimit too. The output size is
        // checked here even though the worker was given the same limit.
        if (jpeg.isEmpty() || jpeg.size() > policy.maxOutputBytes)
            throw PhotoImportException(ImportFailure::resourceLimit);
    } catch (const PhotoImportException &) {
        // This handler and the one for FileSystemError must stand before the one for
        // std::exception, their common base, or the specific kind would be lost.
        throw;
    } catch (const OffThreadStopped &) {
        throw; // the program is leaving: no failure to report
    } catch (const FileSystemError &e) {
        qCWarning(lcPhotoNormalizer) << "Reading the photo failed:" << e.what();
        throw PhotoImportException(ImportFailure::sourceUnavailable);
    } catch (const std::exception &e) {
        qCWarning(lcPhotoNormalizer) << "Normalising the photo failed:" << e.what();
        throw PhotoImportException(ImportFailure::normalizationFailed);
    }
    // Outside the try block because writing reports its own failures, as temporaryStorageFailed.
    return _writeOwnedOutput(jpeg, importFolder);
}

QByteArray PhotoImportNormalizer::_readBounded(const QString &file, qint64 maxBytes)
{
    // Non-blocking open: a pipe put in the file's place must not stall the reader.
    // The open and each read may wait on a folder that stopped answering: the program leaves
    // without them, and the import is dropped.
    Fd fd([&file] {
        const AbandonableWait wait;
        return ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }());
    // The type and size are taken from the open descriptor and not from the path, so they describe
    // the same file that is read below.
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw PhotoImportException(ImportFailure::sourceUnavailable);
    // A pipe or a device is there, but only a regular file is taken.
    if (!S_ISREG(st.st_mode))
        throw PhotoImportException(ImportFailure::unreadableSource);
    // Refuses a file already known to be too large before memory is reserved for it.
    if (st.st_size > maxBytes)
        throw PhotoImportException(ImportFailure::resourceLimit);
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        stopIfOffThreadStopping();
        const ssize_t n = [&] {
            const AbandonableWait wait;
            return ::read(fd.get(), chunk, sizeof chunk);
        }();
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileSystemError("Reading the photo failed");
        if (n == 0)
            break;
        // Checked again for each chunk because the file may have grown since fstat. The test comes
        // before the append, so the buffer never exceeds maxBytes.
        if (bytes.size() + n > maxBytes)
            throw PhotoImportException(ImportFailure::resourceLimit);
        bytes.append(chunk, qsizetype(n));
    }
    return bytes;
}

QByteArray PhotoImportNormalizer::_runWorker(QByteArray input, const ImportResourcePolicy &policy,
                                             const QString &workerPath)
{
    worker::Request request;
    request.input = std::move(input);
    request.maxWidth = policy.maxWidth;
    request.maxHeight = policy.maxHeight;
    request.maxPixels = policy.maxPixels;
    request.maxOutputBytes = policy.maxOutputBytes;
    request.jpegQuality = policy.jpegQuality;
    const QByteArray message = worker::encodeRequest(request);
    request.input.clear();

    auto process = std::make_unique<QProcess>();
    process->setProgram(workerPath);
    // The worker ends with this program, also when this one is killed.
    process->setArguments({QStringLiteral("--parent"), QString::number(QCoreApplication::applicationPid())});
    process->setStandardErrorFile(QProcess::nullDevice());
    // Started before the process, so starting and working share one limit: with 20 s allowed and 3
    // s spent on the start, 17 s remain.
    QElapsedTimer clock;
    clock.start();
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(int(policy.workerTimeout.count())))
        throw std::runtime_error("The photo worker did not start");
    process->write(message);
    // Tells the worker that its input is complete. QProcess sends what is still buffered before
    // closing, which happens during the waits below.
    process->closeWriteChannel();
    // Waited for in slices: a program that closes meanwhile ends the worker at once.
    bool finished = false;
    while (!finished && !offThreadStopping()) {
        const auto left = policy.workerTimeout.count() - clock.elapsed();
        if (left <= 0)
            break;
        // Each wait lasts at most 100 ms: with 250 ms left the slices are about 100, 100 and 50.
        // waitForFinished() also returns false for a process that has already ended, so the state
        // is checked as well; otherwise such a worker would seem to run until the timeout.
        finished = process->waitForFinished(int(std::min<qint64>(left, 100)))
                   || process->state() == QProcess::NotRunning;
    }
    if (!finished) {
        process->kill();
        // Gives the killed process up to a second to be collected before the QProcess is
        // destroyed.
        process->waitForFinished(1000);
        // A stop takes precedence over the timeout, so leaving the program is not reported as a
        // slow photo.
        if (offThreadStopping())
            throw OffThreadStopped();
        throw PhotoImportException(ImportFailure::timeout);
    }
    // The exit code is not consulted; a decodable reply decides. Without one, the runtime_error
    // below becomes normalizationFailed in _normalizeBlocking.
    const auto reply = worker::decodeReply(process->readAllStandardOutput());
    if (!reply)
        throw std::runtime_error("The photo worker ended without a reply");
    if (reply->failure)
        throw PhotoImportException(*reply->failure);
    return reply->jpeg;
}

QString PhotoImportNormalizer::_writeOwnedOutput(const QByteArray &bytes, const QString &importFolder)
{
    try {
        Fd dir = openPrivateFolder(importFolder);
        // Time and a random number make a repeated name unlikely; O_EXCL below turns a clash into
        // an error instead of overwriting a file.
        const QString name = QStringLiteral("import-%1-%2")
                                 .arg(microsecondsSinceEpoch())
                                 .arg(QRandomGenerator::system()->generate());
        // The data is written under the .tmp name and renamed afterwards, so the .jpg name appears
        // only once the content is complete.
        const QByteArray temporary = QFile::encodeName(name + QStringLiteral(".tmp"));
        const QByteArray final = QFile::encodeName(name + QStringLiteral(".jpg"));
        // Opened relative to the checked folder's descriptor, so replacing the folder's path
        // meanwhile cannot redirect the file. Mode 0600 keeps it to this user.
        Fd out(::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid())
            throw FileSystemError("Cannot create the output file");
        // fsync comes before the rename so that the final name does not reach the disk ahead of
        // the data. close() is checked because it can report a late write error, and release()
        // keeps the destructor from closing the descriptor again.
        if (!writeAll(out.get(), bytes.constData(), bytes.size()) || ::fsync(out.get()) != 0
            || ::close(out.release()) != 0)
            throw FileSystemError("Cannot write the output file");
        if (::renameat(dir.get(), temporary.constData(), dir.get(), final.constData()) != 0)
            throw FileSystemError("Cannot rename the output file");
        ::fsync(dir.get());
        struct stat st {};
        // Looks at the final name itself without following a link, and treats an empty file as a
        // failure.
        if (::fstatat(dir.get(), final.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_size == 0)
            throw FileSystemError("Empty temporary output");
        return importFolder + QStringLiteral("/") + name + QStringLiteral(".jpg");
    } catch (const FileSystemError &e) {
        qCWarning(lcPhotoNormalizer) << "Writing the photo failed:" << e.what();
        throw PhotoImportException(ImportFailure::temporaryStorageFailed);
    }
}

} // namespace qorb::camera
