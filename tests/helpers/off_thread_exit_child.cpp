// Starts preview decodes and photo copies off the UI thread, then leaves main while they run.
// Each job leaves "started-<n>" in <folder> when it begins, "finished-<n>" when it ends and
// "stopped-<n>" when the program's leaving stopped it. Copies go to <folder>/photos.
// Usage: off_thread_exit_child <folder> <image> <large file or pipe>
#include "logic/capture/media_capture_persistence.h"
#include "platform/off_thread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include <cstdio>

namespace {

void mark(const QString &folder, const QString &what, int job)
{
    QFile file(QDir(folder).filePath(QStringLiteral("%1-%2").arg(what).arg(job)));
    file.open(QIODevice::WriteOnly);
}

int started(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("started-*")}, QDir::Files).size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: off_thread_exit_child <folder> <image> <large file or pipe>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString image = QString::fromLocal8Bit(argv[2]);
    const QString large = QString::fromLocal8Bit(argv[3]);
    constexpr int kJobs = 30;
    for (int job = 0; job < kJobs; ++job) {
        if (job % 3 == 2) {
            (void)qorb::runOffThread([folder, large, job] {
                mark(folder, QStringLiteral("started"), job);
                try {
                    const QString copy = copyPhotoInto(large, folder + QStringLiteral("/photos"), job);
                    mark(folder, QStringLiteral("finished"), job);
                    return copy;
                } catch (const qorb::OffThreadStopped &) {
                    mark(folder, QStringLiteral("stopped"), job);
                    throw;
                }
            });
        } else {
            // As a preview: decoded at a smaller size, then smoothed (which splits over Qt's pool).
            (void)qorb::runOffThread([folder, image, job] {
                mark(folder, QStringLiteral("started"), job);
                QImageReader reader(image);
                reader.setScaledSize(QSize(1800, 1800));
                const QImage preview = reader.read().scaled(1200, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                mark(folder, QStringLiteral("finished"), job);
                return preview;
            });
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (started(folder) < 3 && clock.elapsed() < 10000)
        QThread::msleep(1);
    std::printf("leaving with %d started\n", started(folder));
    std::fflush(stdout);
    return 0;
}
