#include "camera_test_support.h"
#include "qorb_camera/src/repository/photo_header.h"
#include "qorb_camera/worker/photo_normalize_core.h"
#include "qorb_camera/worker/photo_worker_protocol.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

extern char **environ;

using namespace qorb::camera;
using namespace camera_test;

namespace {

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A chunk with its checksum, whose length field says `length`.
QByteArray chunk(const char type[4], const QByteArray &data, quint32 length)
{
    char raw[4];
    qToBigEndian(length, raw);
    QByteArray out(raw, 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    qToBigEndian(crc32(typed), raw);
    out.append(raw, 4);
    return out;
}

// A valid 64 x 64 PNG header, then one chunk of 96 bytes whose length field says `length`:
// 153 bytes in all.
QByteArray pngWithChunkLength(const char type[4], quint32 length)
{
    QByteArray header(8, Qt::Uninitialized);
    qToBigEndian<quint32>(64, header.data());
    qToBigEndian<quint32>(64, header.data() + 4);
    header.append(QByteArray("\x08\x02\0\0\0", 5));
    const QByteArray data = QByteArray("Comment\0", 8) + QByteArray(88, 'x');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header, 13) + chunk(type, data, length)
        + chunk("IEND", {}, 0);
}

struct WorkerRun {
    std::optional<worker::Reply> reply;
    qint64 peakBytes = 0;
    qint64 ms = 0;
};

// The worker program fed one request on its standard input, with its peak resident size.
WorkerRun runWorker(const QByteArray &input)
{
    QTemporaryDir dir;
    worker::Request request;
    request.input = input;
    request.maxWidth = DefaultImportResourcePolicy.maxWidth;
    request.maxHeight = DefaultImportResourcePolicy.maxHeight;
    request.maxPixels = DefaultImportResourcePolicy.maxPixels;
    request.maxOutputBytes = DefaultImportResourcePolicy.maxOutputBytes;
    const QString in = writeFile(dir.filePath(QStringLiteral("in")), worker::encodeRequest(request));
    const QByteArray inName = QFile::encodeName(in);
    const QByteArray outName = QFile::encodeName(dir.filePath(QStringLiteral("out")));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inName.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const QByteArray program = QFile::encodeName(workerPath());
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};
    WorkerRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "the worker did not start";
        return run;
    }
    // The child's own high-water mark, sampled until it ends (the rusage of a spawned child
    // starts from this process's size).
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    int exitStatus = 0;
    while (waitpid(pid, &exitStatus, WNOHANG) == 0) {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    run.peakBytes = std::max(run.peakBytes, line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024);
            }
        }
        usleep(2000);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.ms = clock.elapsed();
    QFile out(dir.filePath(QStringLiteral("out")));
    if (out.open(QIODevice::ReadOnly))
        run.reply = worker::decodeReply(out.readAll());
    return run;
}

} // namespace

// The header test refuses a chunk whose length runs past the file before any decoder sees it.
TEST(PhotoHeader, RefusesChunkLengthsBeyondTheFile)
{
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<ImportFailure> expected;
    } cases[] = {
        {"text chunk of 0x7fffffff bytes", pngWithChunkLength("tEXt", 0x7fffffff), ImportFailure::truncatedInput},
        {"data chunk of 0xffffffff bytes", pngWithChunkLength("IDAT", 0xffffffff), ImportFailure::truncatedInput},
        {"text chunk one byte too long", pngWithChunkLength("tEXt", 97), ImportFailure::truncatedInput},
        {"text chunk of its true length", pngWithChunkLength("tEXt", 96), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ImportFailure> outcome;
        try {
            validatePhotoHeader(c.bytes, DefaultImportResourcePolicy);
        } catch (const PhotoImportException &e) {
            outcome = e.kind();
        }
        EXPECT_EQ(outcome, c.expected);
    }
    EXPECT_EQ(pngWithChunkLength("tEXt", 0x7fffffff).size(), 153);
}

// Whatever a file's lengths claim, the worker stays within its address-space limit and answers;
// the largest photo the import allows still passes under that limit.
TEST(PhotoNormalizeWorkerProcess, StaysUnderItsLimitAndAnswers)
{
    const struct {
        const char *name;
        QByteArray input;
        std::optional<ImportFailure> expected;
    } cases[] = {
        {"text chunk claiming 0x7fffffff bytes", pngWithChunkLength("tEXt", 0x7fffffff), ImportFailure::normalizationFailed},
        {"data chunk claiming 0xffffffff bytes", pngWithChunkLength("IDAT", 0xffffffff), ImportFailure::normalizationFailed},
        {"ordinary 12-megapixel photo", encoded(marked({4000, 3000}), "jpeg"), std::nullopt},
        {"40-megapixel photo, the largest allowed", encoded(marked({8000, 5000}), "jpeg"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const WorkerRun run = runWorker(c.input);
        ASSERT_TRUE(run.reply) << "no answer";
        EXPECT_EQ(run.reply->failure, c.expected);
        EXPECT_EQ(run.reply->jpeg.isEmpty(), c.expected.has_value());
        EXPECT_LT(run.peakBytes, worker::addressSpaceLimitBytes);
        EXPECT_LT(run.ms, DefaultImportResourcePolicy.workerTimeout.count());
        std::printf("  %s: peak %lld MiB, %lld ms\n", c.name, run.peakBytes >> 20, run.ms);
    }
}

// The worker ends with the program that started it, also when that one is killed, and does not
// start for a program that is no longer its parent.
TEST(PhotoNormalizeWorkerProcess, EndsWithTheProgramThatStartedIt)
{
    const QByteArray worker = QFile::encodeName(workerPath());
    const struct {
        const char *name;
        const char *script; // $0 is the worker; stdin never delivers, so it waits for its request
        bool killParent;
    } cases[] = {
        {"parent killed while the worker waits", "sleep 10 | \"$0\" --parent $$ & echo $!; wait", true},
        {"started for another parent", "sleep 10 | \"$0\" --parent 2 & echo $!; wait", false},
    };
    const auto alive = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end > 0 && line.mid(end + 2, 1) != "Z";
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess shell;
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script), QString::fromLocal8Bit(worker)});
        ASSERT_TRUE(shell.waitForReadyRead(10000));
        const qint64 pid = shell.readLine().trimmed().toLongLong();
        ASSERT_GT(pid, 1);
        if (c.killParent) {
            QElapsedTimer started;
            started.start();
            while (started.elapsed() < 300 && alive(pid)) // let it reach its wait for the request
                QThread::msleep(10);
            ASSERT_TRUE(alive(pid)) << "the worker did not wait for its request";
            ::kill(pid_t(shell.processId()), SIGKILL);
        }
        QElapsedTimer clock;
        clock.start();
        while (alive(pid) && clock.elapsed() < 2000)
            QThread::msleep(10);
        const bool left = alive(pid);
        if (left)
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_FALSE(left) << "the worker outlived its parent";
        shell.kill();
        shell.waitForFinished(5000);
    }
}
