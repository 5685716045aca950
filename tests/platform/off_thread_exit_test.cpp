#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A program (the child) that starts decodes and copies off the UI thread and leaves main
// while they run.
class OffThreadExitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        image = dir.filePath(QStringLiteral("photo.png"));
        QImage pixels(3000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(pixels.scanLine(y));
            for (int x = 0; x < pixels.width(); ++x)
                line[x] = qRgb(x * 7 + y, y * 3, (x ^ y) & 0xff);
        }
        ASSERT_TRUE(pixels.save(image));
    }

    static QStringList entries(const QString &folder, const QString &pattern)
    {
        return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
    }

    // Each job that started finished or was stopped; the photo folder holds whole copies of
    // the finished ones and nothing else (no half-written target, no temporary file).
    static void expectEveryJobEnded(const QString &folder)
    {
        QStringList whole;
        for (const QString &name : entries(folder, QStringLiteral("started-*"))) {
            const QString job = name.mid(QStringLiteral("started-").size());
            const bool finished = QFile::exists(QDir(folder).filePath(QStringLiteral("finished-") + job));
            const bool stopped = QFile::exists(QDir(folder).filePath(QStringLiteral("stopped-") + job));
            EXPECT_TRUE(finished || stopped) << "job " << job.toStdString() << " was cut off";
            if (finished && job.toInt() % 3 == 2)
                whole.append(job + QStringLiteral(".jpg"));
        }
        QStringList copies = entries(folder + QStringLiteral("/photos"), QStringLiteral("*"));
        copies.sort();
        whole.sort();
        EXPECT_EQ(copies, whole);
    }

    QTemporaryDir dir;
    QString image;
};

// The running work ends (a decode whole, a copy at its next chunk), the queued work is
// dropped, and the process ends cleanly every time.
TEST_F(OffThreadExitTest, AProgramLeavingWithWorkInFlightExitsCleanlyEveryTime)
{
    const QString large = dir.filePath(QStringLiteral("large.jpg"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 48; ++i)
            file.write(block);
    }

    constexpr int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const QString folder = dir.filePath(QStringLiteral("run-%1").arg(run));
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(QORB_OFF_THREAD_EXIT_CHILD_PATH), {folder, image, large});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "crashed";
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        ASSERT_FALSE(entries(folder, QStringLiteral("started-*")).isEmpty());
        expectEveryJobEnded(folder);
        EXPECT_LT(entries(folder, QStringLiteral("started-*")).size(), 30) << "the queued work was not dropped";
        QDir(folder).removeRecursively();
    }
}

// A photo copied from a source that trickles (a slow network or USB folder, here a pipe fed
// a little at a time without end) stops at its next chunk when the program leaves; one copied
// from a source that stopped answering (a server gone away, a pulled stick: a pipe nobody
// writes to) is left in its read. Either way the program exits with status 0 well inside the
// drain's bound, and no part of the copy is left in the photo folder.
TEST_F(OffThreadExitTest, ACopyFromASlowOrSilentSourceDoesNotHoldTheProgram)
{
    const struct {
        const char *what;
        bool fed;
    } cases[] = {{"trickling source", true}, {"silent source", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = dir.filePath(QStringLiteral("%1.jpg").arg(c.fed ? "slow" : "silent"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        // Held open for reading too: the child's open never waits for a writer, and its
        // leaving never breaks the pipe under the feeder.
        const int feed = ::open(QFile::encodeName(source).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        const QByteArray block(16 * 1024, 'x');
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            const ssize_t written = ::write(feed, block.constData(), size_t(block.size()));
            EXPECT_TRUE(written > 0 || errno == EAGAIN) << "errno " << errno;
        });

        const QString folder = dir.filePath(QStringLiteral("run-%1").arg(c.fed ? "fed" : "silent"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // From the child's leaving main (its one line of output) to its end.
        QElapsedTimer clock;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&clock] {
            if (!clock.isValid())
                clock.start();
        });
        child.start(QStringLiteral(QORB_OFF_THREAD_EXIT_CHILD_PATH), {folder, image, source});
        if (c.fed)
            feeder.start(5);
        loop.exec();
        const qint64 elapsed = clock.isValid() ? clock.elapsed() : -1;
        feeder.stop();
        ::close(feed);

        ASSERT_EQ(child.state(), QProcess::NotRunning) << "the child did not end";
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "crashed";
        EXPECT_EQ(child.exitCode(), 0) << "the copy was awaited to the bound: "
                                       << child.readAllStandardOutput().toStdString();
        EXPECT_GE(elapsed, 0);
        EXPECT_LT(elapsed, 8000) << "the drain waits up to 10 s for what it awaits";
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("started-2"))));
        if (c.fed) {
            EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("stopped-2"))))
                << "the endless copy was not stopped";
            expectEveryJobEnded(folder);
        } else {
            EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("finished-2"))));
        }
        EXPECT_EQ(entries(folder + QStringLiteral("/photos"), QStringLiteral("*")), QStringList())
            << "part of a copy was left";
    }
}

} // namespace

// Requests still waiting on a server when the program leaves end with the application: the
// shared network manager's worker thread does not outlive it (it would take events while the
// application is torn down).
TEST(NetworkExitTest, RequestsInFlightEndWithTheApplication)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(QORB_NETWORK_EXIT_CHILD_PATH));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardOutput();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "crashed";
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
}
