#include "logic/utils/video_download.h"

#include "fake_http_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("partial video") > 0;
}

// The start's sweep in a program of its own; `nfs` gives it flock() as over NFS, with the
// shim's `settings`.
bool sweepInChild(const QString &folder, bool nfs, const QList<std::pair<QString, QString>> &settings = {},
                  const QStringList &extra = {})
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    if (nfs) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QORB_NFS_FLOCK_SHIM_PATH));
        for (const auto &[name, value] : settings)
            environment.insert(name, value);
        child.setProcessEnvironment(environment);
    }
    child.start(QStringLiteral(QORB_VIDEO_SWEEP_CHILD_PATH), QStringList{folder} + extra);
    return child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// The sweep at start removes download files that a program left when it died, and nothing
// else: not a download still held (by its download, or by a shared lock of another program),
// nor other files of the folder; on a local disk and over NFS.
TEST(VideoDownloadTest, SweepRemovesOnlyStaleDownloads)
{
    const struct {
        const char *what;
        bool nfs;
    } sweeps[] = {{"local", false}, {"over NFS", true}};
    for (const auto &sweep : sweeps) {
        SCOPED_TRACE(sweep.what);
        // The child's lock shim must load first, which AddressSanitizer's runtime refuses.
        if (sweep.nfs && kUnderAddressSanitizer)
            continue;
        QTemporaryDir cache;
        ASSERT_TRUE(cache.isValid());
        QTemporaryDir outside;
        const QDir dir(cache.path());
        RawHttpServer hanging(RawHttpServer::Mode::hang);
        const VideoDownload held(QUrl(hanging.baseUrl() + QStringLiteral("/video.webm")), cache.path(),
                                 std::chrono::seconds(10), 1024);
        ASSERT_TRUE(QFileInfo::exists(held.fileName()));
        ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("target.download"))));

        struct Case {
            const char *what;
            QString name;
            bool kept;
        };
        const Case cases[] = {
            {"left by a killed program", QStringLiteral("video-Ab12Cd.download"), false},
            {"an empty random part", QStringLiteral("video-.download"), false},
            {"held by a living download", QFileInfo(held.fileName()).fileName(), true},
            {"held by a shared lock of another program", QStringLiteral("video-Sh12Rd.download"), true},
            {"another file of the folder", QStringLiteral("notes.txt"), true},
            {"a folder that matches", QStringLiteral("video-dir.download"), true},
            {"a link that matches", QStringLiteral("video-link.download"), true},
        };
        ASSERT_TRUE(writeFile(dir.filePath(cases[0].name)));
        ASSERT_TRUE(writeFile(dir.filePath(cases[1].name)));
        ASSERT_TRUE(writeFile(dir.filePath(cases[3].name)));
        const int shared = ::open(QFile::encodeName(dir.filePath(cases[3].name)).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(shared, 0);
        ASSERT_EQ(::flock(shared, LOCK_SH | LOCK_NB), 0);
        ASSERT_TRUE(writeFile(dir.filePath(cases[4].name)));
        ASSERT_TRUE(dir.mkdir(cases[5].name));
        ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("target.download")), dir.filePath(cases[6].name)));

        if (sweep.nfs) {
            ASSERT_TRUE(sweepInChild(cache.path(), true));
        } else {
            VideoDownload::sweepStale(cache.path());
        }

        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(QFileInfo(dir.filePath(c.name)).exists() || QFileInfo(dir.filePath(c.name)).isSymLink(), c.kept);
        }
        EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("target.download"))));
        ::close(shared);
    }
}

// A file moved under a stale file's name while the sweep looks at it (a running download, or a
// running photo copy) is kept.
TEST(VideoDownloadTest, SweepLeavesAFilePutUnderTheNameMeanwhile)
{
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "the child's lock shim must load before AddressSanitizer's runtime";
    const struct {
        const char *name;
        const char *stale;
        const char *fresh;
        QStringList extra;
    } cases[] = {
        {"video downloads", "video-Ab12Cd.download", "video-Ef34Gh.download", {}},
        {"photo copies", "41.jpg.Ab12Cd", "42.jpg.Ef34Gh", {QStringLiteral("photos")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cache;
        QTemporaryDir elsewhere;
        ASSERT_TRUE(cache.isValid() && elsewhere.isValid());
        const QString stale = QDir(cache.path()).filePath(QLatin1String(c.stale));
        const QString fresh = QDir(elsewhere.path()).filePath(QLatin1String(c.fresh));
        ASSERT_TRUE(writeFile(stale));
        ASSERT_TRUE(writeFile(fresh));
        // Held by its writer, as a new download or copy is from its creation.
        const int held = ::open(QFile::encodeName(fresh).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        struct stat heldFile {};
        ASSERT_EQ(::fstat(held, &heldFile), 0);

        ASSERT_TRUE(sweepInChild(cache.path(), true,
                                 {{QStringLiteral("QORB_SHIM_RENAME_FROM"), fresh}, {QStringLiteral("QORB_SHIM_RENAME_TO"), stale}},
                                 c.extra));

        struct stat named {};
        EXPECT_EQ(::lstat(QFile::encodeName(stale).constData(), &named), 0) << "the writer's file was removed";
        EXPECT_EQ(named.st_ino, heldFile.st_ino);
        ::close(held);
    }
}

} // namespace
