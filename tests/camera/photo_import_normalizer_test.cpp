/*
 * Runs photos through the normaliser and checks both the file it produces and the failure kind it
 * reports. Most cases go the whole way: a source file is read under a size bound, its header is
 * checked, a separate worker process re-encodes it, and the result lands in a private import
 * folder. Shell scripts stand in for the worker where it has to hang, crash or answer nonsense.
 * The last test calls the worker's core directly, in this process, to reach its limits on decoded
 * images.
 */
#include "camera_test_support.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/worker/photo_normalize_core.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorb::camera;
using namespace camera_test;
using namespace std::chrono_literals;

namespace {

class PhotoImportNormalizerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    void SetUp() override { QDir().mkpath(tmp); }

    // A test can tighten the policy or swap the worker; the import folder is created below tmp in
    // either case.
    PhotoImportNormalizer normalizer(ImportResourcePolicy policy = DefaultImportResourcePolicy,
                                     QString worker = workerPath())
    {
        return PhotoImportNormalizer(policy, tmp, worker);
    }
    QString file(const char *name, const QByteArray &bytes) { return writeFile(dir.filePath(name), bytes); }
    QString script(const char *name, const char *body)
    {
        const QString path = file(name, QByteArray("#!/bin/sh\n") + body + "\n");
        // A newly written file is not executable, so without this step the script could not be
        // started as a worker.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
};

// Waits for the run to end and gives its failure kind, or none on success. Other exception types
// pass through and fail the test.
std::optional<ImportFailure> failureOf(PhotoImportNormalizer &n, const QString &path)
{
    try {
        waitTask(n.normalize(path));
        return std::nullopt;
    } catch (const PhotoImportException &e) {
        return e.kind();
    }
}

TEST_F(PhotoImportNormalizerTest, RefusesBadInputWithTheKindTheUserIsShown)
{
    QDir().mkpath(dir.filePath(QStringLiteral("folder")));
    const QByteArray jpeg = encoded(marked({40, 30}), "jpeg");
    QFile big(dir.filePath(QStringLiteral("big.jpg")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(jpeg.left(2));
    // Growing the file fills it with zeros up to one byte over the 25 MiB limit. Its content is no
    // complete JPEG either, so the expected resourceLimit shows that size is judged before
    // structure.
    ASSERT_TRUE(big.resize(26'214'401));
    big.close();
    const struct {
        const char *name;
        QString path;
        ImportFailure expected;
    } cases[] = {
        {"26,214,401 bytes", big.fileName(), ImportFailure::resourceLimit},
        {"small PNG declaring 20000 x 20000", file("huge.png", pngHeader(20000, 20000)), ImportFailure::resourceLimit},
        {"PNG 12000 x 3334", file("wide.png", pngHeader(12000, 3334)), ImportFailure::resourceLimit},
        {"GIF", file("a.gif", QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14)), ImportFailure::invalidFormat},
        {"JPEG with bytes after FF D9", file("tail.jpg", jpeg + "x"), ImportFailure::truncatedInput},
        {"a folder", dir.filePath(QStringLiteral("folder")), ImportFailure::sourceUnavailable},
        {"a missing file", dir.filePath(QStringLiteral("missing.png")), ImportFailure::sourceUnavailable},
        {"header fine, pixels not decodable", file("nodata.png", pngHeader(100, 100)), ImportFailure::normalizationFailed},
    };
    // The cases share one normaliser. Each failure has to bring inProgress back to 0, since a run
    // still counted would get the next case refused as a second one.
    auto n = normalizer();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(n, c.path), c.expected);
        EXPECT_EQ(n.inProgress(), 0);
    }
    EXPECT_TRUE(QDir(n.importFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(PhotoImportNormalizerTest, ReadsExactlyTheInputLimit)
{
    QFile f(dir.filePath(QStringLiteral("limit.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(26'214'400));
    f.close();
    // The bound is inclusive: 26,214,400 bytes are read in full, while the test above has one byte
    // more refused.
    EXPECT_EQ(PhotoImportNormalizer::_readBounded(f.fileName(), 26'214'400).size(), 26'214'400);
}

TEST_F(PhotoImportNormalizerTest, OrientedJpegBecomesUprightJpegWithoutTagInPrivateFile)
{
    // Stored 80 x 40 with orientation 6: shown 40 x 80, the red quarter at the top right.
    const QByteArray source = withOrientation(encoded(marked({80, 40}), "jpeg"), 6);
    const QString input = file("photo.png", source); // JPEG content under a PNG name
    auto n = normalizer();
    const QString output = waitTask(n.normalize(input));

    // The source belongs to the user and must come out byte for byte as it was.
    EXPECT_EQ(readFile(input), source);
    const QFileInfo info(output);
    EXPECT_EQ(info.absolutePath(), QDir(tmp + QStringLiteral("/qorb_camera_imports")).absolutePath());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("import-")));
    EXPECT_EQ(info.suffix(), QStringLiteral("jpg"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QImageReader raw(output);
    // Without the automatic transform the reader shows the pixels as stored, so 40 x 80 below
    // proves that they were really turned and not just tagged.
    raw.setAutoTransform(false);
    EXPECT_EQ(raw.format(), QByteArray("jpeg"));
    EXPECT_EQ(raw.transformation(), QImageIOHandler::TransformationNone);
    // The source carried the make and the orientation. The make survives; an orientation tag left
    // on upright pixels would make viewers turn them again.
    EXPECT_EQ(exifTags(readFile(output)), QList<quint16>{0x010F});
    const QImage image = raw.read();
    ASSERT_EQ(image.size(), QSize(40, 80));
    // The red quarter, 40 x 20 as stored, now covers x 20 to 39 and y 0 to 39. So (30, 10) is red
    // and (10, 10) is blue, with margins for JPEG loss.
    EXPECT_GT(image.pixelColor(30, 10).red(), 200);
    EXPECT_LT(image.pixelColor(10, 10).red(), 60);
    EXPECT_TRUE(QDir(n.importFolder()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

TEST_F(PhotoImportNormalizerTest, PngKeepsItsColourProfileAndTransparencyTurnsWhite)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    // JPEG has no transparency, and these pixels are black with alpha 0. Dropping the alpha
    // without blending onto white would give a black picture.
    image.fill(Qt::transparent);
    image.setColorSpace(QColorSpace::DisplayP3);
    auto n = normalizer();
    const QString output = waitTask(n.normalize(file("clear.png", encoded(image, "png"))));
    const QImage result(output);
    EXPECT_EQ(result.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_GT(result.pixelColor(10, 10).lightness(), 245);
}

TEST_F(PhotoImportNormalizerTest, WorkerThatHangsIsKilledAtTheLimitAndOneThatDiesFailsAtOnce)
{
    ImportResourcePolicy quick = DefaultImportResourcePolicy;
    quick.workerTimeout = 300ms;
    const QString photo = file("p.png", encoded(marked({8, 8}), "png"));
    // The hanging script uses exec so that sleep replaces the shell, and killing the worker leaves
    // no child behind. The garbage script first drains its input, so the failure comes from the
    // reply and not from a broken pipe.
    const struct {
        const char *name;
        QString worker;
        ImportFailure expected;
    } cases[] = {
        {"hangs", script("hang.sh", "exec sleep 30"), ImportFailure::timeout},
        {"crashes", script("crash.sh", "kill -SEGV $$"), ImportFailure::normalizationFailed},
        {"answers garbage", script("garbage.sh", "cat >/dev/null; echo nonsense"), ImportFailure::normalizationFailed},
        {"is missing", dir.filePath(QStringLiteral("no-such-worker")), ImportFailure::normalizationFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto n = normalizer(quick, c.worker);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(failureOf(n, photo), c.expected);
        // Far below the 30 seconds of the hanging script, with ample room over the 300 ms time-out
        // for slow machines.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(n.inProgress(), 0);
    }
}

TEST_F(PhotoImportNormalizerTest, SecondNormalisationWhileOneRunsIsRefused)
{
    auto n = normalizer();
    const QString photo = file("p.png", encoded(marked({64, 64}), "png"));
    // The task starts running at the call and is held unawaited, so the next call meets a run in
    // progress. The refusal must not disturb the first run, which still delivers its file.
    auto first = n.normalize(photo);
    EXPECT_EQ(failureOf(n, photo), ImportFailure::resourceLimit);
    EXPECT_TRUE(QFileInfo::exists(waitTask(std::move(first))));
    EXPECT_EQ(n.inProgress(), 0);
}

TEST_F(PhotoImportNormalizerTest, ImportFolderMustBeAPrivateFolderOfThisUser)
{
    const QString folder = tmp + QStringLiteral("/qorb_camera_imports");
    const QByteArray jpeg = encoded(marked({8, 8}), "jpeg");

    // A link in place of the import folder is refused, and nothing is written to the folder it
    // points to.
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), folder));
    EXPECT_THROW(PhotoImportNormalizer::_writeOwnedOutput(jpeg, folder), PhotoImportException);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("elsewhere"))).isEmpty());
    // Removes the link itself, not its target, so that a real folder can take its place.
    QFile::remove(folder);

    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    // A folder of this user that is open to others is still accepted, but its mode is narrowed
    // from 0777 to 0700.
    const QString written = PhotoImportNormalizer::_writeOwnedOutput(jpeg, folder);
    EXPECT_EQ(readFile(written), jpeg);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Giving a folder to another user needs root, so this part is skipped for ordinary users.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 12345, 12345), 0);
        try {
            PhotoImportNormalizer::_writeOwnedOutput(jpeg, folder);
            ADD_FAILURE() << "a folder of another user was used";
        } catch (const PhotoImportException &e) {
            EXPECT_EQ(e.kind(), ImportFailure::temporaryStorageFailed);
        }
    }
}

TEST(PhotoNormalizeWorker, RefusesDecodedImagesOverItsLimitsAndUndecodableData)
{
    // 50 x 50 is 2,500 pixels and passes. 80 x 80 keeps both sides under 100 but has 6,400 pixels,
    // over the 5,000 allowed; 101 x 2 is just 202 pixels and fails on width alone.
    worker::Request request;
    request.maxWidth = 100;
    request.maxHeight = 100;
    request.maxPixels = 5000;
    request.maxOutputBytes = 1 << 20;
    const struct {
        const char *name;
        QByteArray input;
        std::optional<ImportFailure> expected;
    } cases[] = {
        {"within", encoded(marked({50, 50}), "png"), std::nullopt},
        {"too many pixels", encoded(marked({80, 80}), "png"), ImportFailure::resourceLimit},
        {"too wide", encoded(marked({101, 2}), "jpeg"), ImportFailure::resourceLimit},
        {"not an image", QByteArray("\x89PNG\r\n\x1a\nrubbish"), ImportFailure::normalizationFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        request.input = c.input;
        const worker::Reply reply = worker::normalizeImage(request);
        EXPECT_EQ(reply.failure, c.expected);
        // A reply holds either a JPEG or a failure, not both and not neither.
        EXPECT_EQ(reply.jpeg.isEmpty(), c.expected.has_value());
    }
}

} // namespace
