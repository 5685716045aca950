#include "logic/utils/leftover_sweep.h"

#include "app_test_env.h"

#include "logic/utils/app_storage_paths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What a run that was killed, or left with a copy blocked, kept on disk is gone once the next
// run starts; the photos, and a copy or download another running program still holds
// (however long it has waited), stay.
TEST(LeftoverSweepTest, WhatAnEarlierRunLeftIsGoneAfterStart)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir videos(AppStoragePaths().videoCacheDirectory());
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    struct Case {
        const char *what;
        QString path;
        QDateTime modified; // invalid: now
        bool kept;
        // Open in another running program, which holds its lock as it writes.
        bool heldElsewhere = false;
    };
    const Case cases[] = {
        {"a killed run's partial video", videos.filePath(QStringLiteral("video-Ab12Cd.download")), {}, false},
        {"an unfinished photo copy", photos.filePath(QStringLiteral("17.jpg.Xy34Zw")), anHourAgo, false},
        {"a photo copy still being written", photos.filePath(QStringLiteral("18.jpg.Qr56St")), {}, true},
        {"a photo", photos.filePath(QStringLiteral("17.jpg")), anHourAgo, true},
        {"another file of the photo folder", photos.filePath(QStringLiteral("notes.jpg.backup")), anHourAgo, true},
        {"a download another running program plays", videos.filePath(QStringLiteral("video-Gh78Ij.download")), anHourAgo,
         true, true},
        {"a photo copy another running program waits an hour to write", photos.filePath(QStringLiteral("19.jpg.Kl90Mn")),
         anHourAgo, true, true},
    };
    std::vector<int> held;
    for (const Case &c : cases) {
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.what;
        ASSERT_EQ(file.write(QByteArray(4096, 'x')), 4096);
        ASSERT_TRUE(file.flush());
        if (c.modified.isValid()) {
            ASSERT_TRUE(file.setFileTime(c.modified, QFileDevice::FileModificationTime)) << c.what;
        }
        if (c.heldElsewhere) {
            held.push_back(::open(QFile::encodeName(c.path).constData(), O_RDWR | O_CLOEXEC));
            ASSERT_EQ(::flock(held.back(), LOCK_EX | LOCK_NB), 0) << c.what;
        }
    }

    sweepLeftoversOfEarlierRuns();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QFileInfo::exists(c.path), c.kept);
    }
    for (const int fd : held)
        ::close(fd);
}

} // namespace
