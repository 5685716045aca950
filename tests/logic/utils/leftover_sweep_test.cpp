#include "logic/utils/leftover_sweep.h"

#include "app_test_env.h"

#include "logic/utils/app_storage_paths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What a run that was killed, or left with a copy blocked, kept on disk is gone once the next
// run starts; the photos and a copy another running program may still write stay.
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
    };
    const Case cases[] = {
        {"a killed run's partial video", videos.filePath(QStringLiteral("video-Ab12Cd.download")), {}, false},
        {"an unfinished photo copy", photos.filePath(QStringLiteral("17.jpg.Xy34Zw")), anHourAgo, false},
        {"a photo copy still being written", photos.filePath(QStringLiteral("18.jpg.Qr56St")), {}, true},
        {"a photo", photos.filePath(QStringLiteral("17.jpg")), anHourAgo, true},
        {"another file of the photo folder", photos.filePath(QStringLiteral("notes.jpg.backup")), anHourAgo, true},
    };
    for (const Case &c : cases) {
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.what;
        ASSERT_EQ(file.write(QByteArray(4096, 'x')), 4096);
        ASSERT_TRUE(file.flush());
        if (c.modified.isValid()) {
            ASSERT_TRUE(file.setFileTime(c.modified, QFileDevice::FileModificationTime)) << c.what;
        }
    }

    sweepLeftoversOfEarlierRuns();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QFileInfo::exists(c.path), c.kept);
    }
}

} // namespace
