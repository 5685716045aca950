#include "logic/capture/media_capture_persistence.h"
#include "logic/capture/pending_photo_copy.h"

#include "app_test_env.h"
#include "photo_files.h"

#include "logic/utils/app_storage_paths.h"
#include "platform/off_thread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

void put(const QString &path, const QByteArray &body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

QByteArray recordOf(qint64 mediaId, const QString &source, const QString &title)
{
    return QByteArray(R"({"media_id": )") + QByteArray::number(mediaId) + R"(, "source": ")" + QFile::encodeName(source)
           + R"(", "retake": true, "automatic": false, "title": ")" + title.toUtf8() + R"("})";
}

// Opens each pipe for writing and closes it again until no worker waits on one: a read or an
// open waiting on it ends, and so does a copy that started on it later.
void releaseAll(const QStringList &fifos)
{
    const bool drained = QTest::qWaitFor(
        [&] {
            for (const QString &fifo : fifos) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            return qorb::offThreadPool().activeThreadCount() == 0;
        },
        30000);
    EXPECT_TRUE(drained) << "a worker still waits on a pipe";
}

// After a start that found three photos recorded from a network share that no
// longer answers, no photo confirmed in this run is ever saved ("Saving photo…" forever), and a
// fourth recorded photo whose source is fine is named to choose again.
TEST(PendingPhotoCopyHostileTest, SilentSourcesFoundAtAStartNeverStarveOtherCopies)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    QStringList silent;
    for (qint64 id : {31, 32, 33}) {
        const QString fifo = env.root() + QStringLiteral("/share-%1").arg(id);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        silent << fifo;
        put(photos.filePath(QStringLiteral("%1.pending").arg(id)), recordOf(id, fifo, QStringLiteral("Silent %1").arg(id)));
    }
    const QString fine = colourPhoto(env.root() + QStringLiteral("/fine.jpg"), Qt::darkGreen);
    put(photos.filePath(QStringLiteral("34.pending")), recordOf(34, fine, QStringLiteral("Fine photo")));

    const QStringList named = waitTask(finishPendingPhotoCopies(std::chrono::milliseconds(500)), 60000);
    EXPECT_FALSE(named.contains(QStringLiteral("Fine photo"))) << "a readable photo was given up: " << named.join(", ").toStdString();

    // A photo the user confirms now.
    const QString now = env.root() + QStringLiteral("/now.jpg");
    put(now, QByteArray(3000, 'n'));
    QFuture<QString> copying = qorb::runOffThread([now, folder = photos.path()] { return resumePhotoCopyInto(now, folder, 35); });
    const bool saved = QTest::qWaitFor([&] { return copying.isFinished(); }, 15000);
    EXPECT_TRUE(saved) << "a photo confirmed after the start was never copied";
    releaseAll(silent);
}

// After a close with many photos recorded from a share that is gone, the
// retake photos waiting to be sent wait the stall limit once per recorded photo (30 photos: ten
// minutes) before the start sends anything.
TEST(PendingPhotoCopyHostileTest, ManySilentRecordsAreGivenUpWithinAboutOneStallLimit)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    QStringList silent;
    for (qint64 id = 101; id <= 106; ++id) {
        const QString fifo = env.root() + QStringLiteral("/gone-%1").arg(id);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        silent << fifo;
        put(photos.filePath(QStringLiteral("%1.pending").arg(id)), recordOf(id, fifo, QStringLiteral("Photo %1").arg(id)));
    }
    QElapsedTimer took;
    took.start();
    const QStringList named = waitTask(finishPendingPhotoCopies(std::chrono::seconds(2)), 120000);
    const qint64 elapsed = took.elapsed();
    releaseAll(silent);
    EXPECT_EQ(named.size(), 6);
    EXPECT_LT(elapsed, 8000) << "six silent sources held the start's sending for " << elapsed << " ms";
}

// A file they never chose (a key, the program's environment, a file behind a
// link, a record another user left) is copied into the photo folder as their photo and sent.
TEST(PendingPhotoCopyHostileTest, ARecordNeverCopiesAFileTheUserDidNotChoose)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QString secret = env.root() + QStringLiteral("/id_ed25519");
    put(secret, QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n-----END OPENSSH PRIVATE KEY-----\n"));
    const QString link = env.root() + QStringLiteral("/IMG_0001.jpg");
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(link).constData()), 0);
    const struct {
        const char *name;
        QString source;
        bool otherUser;
    } cases[] = {
        {"a private key", secret, false},
        {"the program's own environment", QStringLiteral("/proc/self/environ"), false},
        {"the system's user list", QStringLiteral("/etc/passwd"), false},
        {"a source that became a link to a key", link, false},
        {"a record another user left", secret, true},
    };
    const QString record = photos.filePath(QStringLiteral("41.pending"));
    const QString photo = photos.filePath(QStringLiteral("41.jpg"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(record, recordOf(41, c.source, QStringLiteral("Front view")));
        if (c.otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(record).constData(), 65534, 65534), 0);
        }
        (void)waitTask(finishPendingPhotoCopies(std::chrono::seconds(5)), 60000);
        EXPECT_FALSE(QFile::exists(photo)) << "copied as the photo: " << fileBytes(photo).size() << " bytes";
        QFile::remove(record);
        QFile::remove(photo);
        QFile::remove(partialPhotoCopyPath(photos.path(), 41));
    }
}

// A file outside the photo folder linked (hard) under the part's name is
// overwritten with the photo by the next start's copy.
TEST(PendingPhotoCopyHostileTest, APartHardLinkedElsewhereIsNeverWritten)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString victim = dir.filePath(QStringLiteral("thesis.odt"));
    put(victim, QByteArray(5000, 'V'));
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(partialPhotoCopyPath(folder, 71)).constData()), 0);
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    put(source, QByteArray(100, 'S'));
    try {
        resumePhotoCopyInto(source, folder, 71);
    } catch (...) {
    }
    EXPECT_EQ(fileBytes(victim), QByteArray(5000, 'V'));
}

// A pipe left under the part's name holds the next start's copy in its open for
// good (outside any wait the program may leave), taking a worker for the run and making the
// program's exit wait its whole bound and end as a failure.
TEST(PendingPhotoCopyHostileTest, APartThatIsAPipeDoesNotHoldTheCopyForever)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(partialPhotoCopyPath(folder, 72)).constData(), 0600), 0);
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    put(source, QByteArray(100, 'S'));
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        try {
            resumePhotoCopyInto(source, folder, 72);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the copy was still opening its part after 10 s";
}

// A record under a name the program never writes (a leading zero) is not followed: it would be
// finished again at every start, its photo queued again each time.
TEST(PendingPhotoCopyHostileTest, ARecordUnderAnOddNameIsNotFollowed)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QString source = colourPhoto(env.root() + QStringLiteral("/IMG_0002.jpg"), Qt::darkBlue);
    const QString record = photos.filePath(QStringLiteral("081.pending"));
    put(record, recordOf(81, source, QStringLiteral("Side view")));
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(waitTask(finishPendingPhotoCopies(std::chrono::seconds(5)), 60000), QStringList{});
        EXPECT_FALSE(QFile::exists(photos.filePath(QStringLiteral("81.jpg")))) << "queued from a name the program never writes";
    }
}

} // namespace
