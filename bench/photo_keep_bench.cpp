// From "photo chosen" to "queued" for a 12-megapixel JPEG: the import's normalisation, then
// the photo page's keeping of the photo (copy into the photo folder, the draft written with
// the item marked, the upload task queued on the transfer service), beside the
// normalisation alone on the same file. The two sides alternate which goes first; medians
// and spread over the rounds. Run by hand: bench_photo_keep_bench [rounds].
#include "logic/drafts/order_wizard_data_collection.h"
#include "platform/transfer/transfer_service.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/pages/order_wizard/capture/media_capture_persistence.h"

#include "camera_like_jpeg.h"
#include "spread.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorb::camera;

namespace {

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("chosen.jpg"));
    QFile f(input);
    f.open(QIODevice::WriteOnly);
    f.write(cameraLikeJpeg());
    f.close();
    const QString photos = dir.filePath(QStringLiteral("order_photos"));

    PhotoImportNormalizer normalizer(DefaultImportResourcePolicy, dir.path(), QStringLiteral(QORB_WORKER_PATH));
    QDir(dir.path()).mkpath(QStringLiteral("isar"));
    auto store = OrderWizardDataCollection::open(dir.filePath(QStringLiteral("isar")));
    OrderWizardData draft;
    OrderWizardDataStep step;
    for (int i = 0; i < 3; ++i) {
        OrderWizardDataStepMedia media;
        media.lineMediaId = 100 + i;
        step.medias.append(media);
    }
    draft.steps = {step};
    orderWizardDatas(*store).put(draft);
    qorb::TransferServiceOptions options;
    options.databaseDirectory = dir.filePath(QStringLiteral("transfers"));
    options.maxParallel = 1; // the address refuses connections: a send attempt costs little
    qorb::TransferService transfers(options);

    auto normalizeOnly = [&] {
        QElapsedTimer clock;
        clock.start();
        const QString out = QCoro::waitFor(normalizer.normalize(input));
        const double ms = clock.nsecsElapsed() / 1e6;
        QFile::remove(out);
        return ms;
    };
    int round = 0;
    auto chosenToQueued = [&] {
        QElapsedTimer clock;
        clock.start();
        const QString out = QCoro::waitFor(normalizer.normalize(input));
        const qint64 id = 100 + round % 3;
        const QString copy = copyPhotoInto(out, photos, id);
        draft.steps[0].medias[int(id - 100)].status = MediaStatus::upload_pending;
        orderWizardDatas(*store).put(draft);
        qorb::TransferTask task;
        task.taskId = QStringLiteral("%1-%2").arg(id).arg(round);
        task.url = QStringLiteral("http://127.0.0.1:9/web/app/order_line_media/upload");
        task.method = QStringLiteral("POST");
        task.fileField = QStringLiteral("ufile");
        task.fields = {{QStringLiteral("res_id"), QString::number(id)}};
        task.baseDirectory = QStringLiteral("root");
        task.directory = photos;
        task.filename = QFileInfo(copy).fileName();
        if (!transfers.enqueue(task))
            std::fprintf(stderr, "not queued\n");
        const double ms = clock.nsecsElapsed() / 1e6;
        QFile::remove(out);
        ++round;
        return ms;
    };
    std::vector<double> floor, ours;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            floor.push_back(normalizeOnly());
            ours.push_back(chosenToQueued());
        } else {
            ours.push_back(chosenToQueued());
            floor.push_back(normalizeOnly());
        }
    }
    qorb::bench::printSpread("normaliser alone (floor)", floor, "ms");
    qorb::bench::printSpread("chosen to queued", ours, "ms");
    const double a = qorb::bench::spreadOf(floor).median, b = qorb::bench::spreadOf(ours).median;
    std::printf("keeping and queueing add %.1f ms, %.1f %% of the normaliser (medians)\n", b - a, (b - a) / a * 100.0);
    return 0;
}
