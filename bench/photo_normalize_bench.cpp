// Normalising a 12-megapixel JPEG with EXIF orientation 6: the import's whole path
// (bounded read, header test, worker process, private output file) beside ImageMagick's
// `convert -auto-orient -quality 90` on the same file, with each one's peak memory.
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/worker/photo_worker_protocol.h"

#include "camera_like_jpeg.h"
#include "spread.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Builds one rotated JPEG in a temporary directory and runs two timed closures over it, one
// through the in-process normaliser object and one through an external program. Both append
// milliseconds to their own vector, from which medians, spreads and a ratio are printed. Peak
// memory comes from a separate pass after the timing, because it needs each program as a direct
// child whose resource usage can be read.
extern char **environ;

namespace {

using namespace qorb::camera;

QByteArray orientedPhoto()
{
    // The segment length 0x22 is 34: 2 bytes for itself, 6 of Exif header, 8 of TIFF header, 2 of
    // entry count, 12 for the one entry and 4 for the next-directory offset. With the 2 marker
    // bytes that makes the explicit 36, needed because the embedded zeros would otherwise end the
    // string early. The literal is split after \x22 since the E of Exif would be read as another
    // hex digit.
    QByteArray jpeg = cameraLikeJpeg();
    // EXIF orientation 6 in an APP1 segment after the start marker.
    const QByteArray app1("\xFF\xE1\x00\x22"
                          "Exif\0\0"
                          "MM\0\x2A\0\0\0\x08"
                          "\0\x01"
                          "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                          "\0\0\0\0",
                          36);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

struct Run {
    double ms = 0;
    // Linux reports ru_maxrss in KiB, hence the unit.
    long peakKiB = 0;
};

// Starts a program with stdin from a file and waits for it, reading its peak memory.
Run spawn(const std::vector<std::string> &args, const QString &stdinFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty path the child inherits this process's stdin.
    if (!stdinFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, QFile::encodeName(stdinFile).constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // posix_spawnp needs a null-terminated array; its pointers borrow from args, which must
    // outlive the call.
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child, where RUSAGE_CHILDREN would give the largest among all
    // those already reaped.
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    // A signal or a non-zero exit ends the whole benchmark, so a failed run never enters the
    // figures.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return {clock.nsecsElapsed() / 1e6, usage.ru_maxrss};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(input);
    f.open(QIODevice::WriteOnly);
    f.write(orientedPhoto());
    f.close();

    const QString worker = QStringLiteral(QORB_WORKER_PATH);
    PhotoImportNormalizer normalizer(DefaultImportResourcePolicy, dir.path(), worker);
    std::vector<double> ours, theirs;
    auto normalise = [&] {
        QElapsedTimer clock;
        clock.start();
        const QString out = QCoro::waitFor(normalizer.normalize(input));
        ours.push_back(clock.nsecsElapsed() / 1e6);
        // Removed after the clock is read, so the deletion is not timed.
        QFile::remove(out);
    };
    auto convert = [&] {
        theirs.push_back(spawn({"convert", input.toStdString(), "-auto-orient", "-quality", "90",
                                dir.filePath(QStringLiteral("convert.jpg")).toStdString()},
                               {})
                             .ms);
    };
    // Which goes first alternates, so that neither always meets a warm cache.
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            normalise();
            convert();
        } else {
            convert();
            normalise();
        }
    }

    // Peak memory: the worker alone on the same request, and convert.
    worker::Request request;
    f.open(QIODevice::ReadOnly);
    request.input = f.readAll();
    f.close();
    // These limits are written out here, not read from DefaultImportResourcePolicy, so a change to
    // that policy does not reach this run. Quality 90 matches the convert command.
    request.maxWidth = 12000;
    request.maxHeight = 12000;
    request.maxPixels = 40'000'000;
    request.maxOutputBytes = 26'214'400;
    request.jpegQuality = 90;
    const QString requestFile = dir.filePath(QStringLiteral("request.bin"));
    QFile r(requestFile);
    r.open(QIODevice::WriteOnly);
    r.write(worker::encodeRequest(request));
    r.close();
    // Only the peak memory of these two single runs is used, not their times.
    const Run workerRun = spawn({worker.toStdString()}, requestFile);
    const Run convertRun = spawn({"convert", input.toStdString(), "-auto-orient", "-quality", "90",
                                  dir.filePath(QStringLiteral("convert.jpg")).toStdString()},
                                 {});

    const double a = qorb::bench::spreadOf(ours).median, b = qorb::bench::spreadOf(theirs).median;
    std::printf("12-megapixel JPEG, orientation 6, %d rounds\n", rounds);
    qorb::bench::printSpread("  import normaliser (read, header, worker, write)", ours, "ms");
    qorb::bench::printSpread("  convert -auto-orient -quality 90 (floor)", theirs, "ms");
    // Above 1 the normaliser is slower: 300 ms against 200 ms prints 1.50.
    std::printf("  ratio normaliser / convert (medians):            %8.2f\n", a / b);
    std::printf("  worker peak memory:                              %8.1f MiB\n", workerRun.peakKiB / 1024.0);
    std::printf("  convert peak memory:                             %8.1f MiB\n", convertRun.peakKiB / 1024.0);
    return 0;
}
