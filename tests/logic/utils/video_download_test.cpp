#include "logic/utils/video_download.h"

#include "fake_http_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("partial video") > 0;
}

// The sweep at start removes download files that a program left when it died, and nothing
// else: not a download still held, nor other files of the folder.
TEST(VideoDownloadTest, SweepRemovesOnlyStaleDownloads)
{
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
        {"another file of the folder", QStringLiteral("notes.txt"), true},
        {"a folder that matches", QStringLiteral("video-dir.download"), true},
        {"a link that matches", QStringLiteral("video-link.download"), true},
    };
    ASSERT_TRUE(writeFile(dir.filePath(cases[0].name)));
    ASSERT_TRUE(writeFile(dir.filePath(cases[1].name)));
    ASSERT_TRUE(writeFile(dir.filePath(cases[3].name)));
    ASSERT_TRUE(dir.mkdir(cases[4].name));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("target.download")), dir.filePath(cases[5].name)));

    VideoDownload::sweepStale(cache.path());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QFileInfo(dir.filePath(c.name)).exists() || QFileInfo(dir.filePath(c.name)).isSymLink(), c.kept);
    }
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("target.download"))));
}

} // namespace
