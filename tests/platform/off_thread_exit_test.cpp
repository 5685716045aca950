#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

// A program that leaves while decodes and copies run off the UI thread: the running work is
// awaited (each job that started also finished), the queued work dropped, and the process
// ends cleanly every time.
TEST(OffThreadExitTest, AProgramLeavingWithWorkInFlightExitsCleanlyEveryTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("photo.png"));
    QImage pixels(3000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            line[x] = qRgb(x * 7 + y, y * 3, (x ^ y) & 0xff);
    }
    ASSERT_TRUE(pixels.save(image));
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
        const QString folder = dir.filePath(QStringLiteral("run-%1").arg(run));
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(QORB_OFF_THREAD_EXIT_CHILD_PATH), {folder, image, large});
        ASSERT_TRUE(child.waitForFinished(60000)) << "run " << run;
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << " crashed";
        ASSERT_EQ(child.exitCode(), 0) << "run " << run << ": " << child.readAllStandardOutput().toStdString();
        const QStringList started = QDir(folder).entryList({QStringLiteral("started-*")}, QDir::Files);
        ASSERT_FALSE(started.isEmpty()) << "run " << run;
        for (const QString &name : started) {
            const QString finished = QStringLiteral("finished") + name.mid(QStringLiteral("started").size());
            EXPECT_TRUE(QFile::exists(QDir(folder).filePath(finished))) << "run " << run << ": " << name.toStdString()
                                                                        << " was cut off";
        }
        EXPECT_LT(started.size(), 30) << "run " << run << ": the queued work was not dropped";
        QDir(folder).removeRecursively();
    }
}
