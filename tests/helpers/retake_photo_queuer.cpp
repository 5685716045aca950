// Restores the session stored under <root>, opens the retake of <order id>, marks the item
// <line media id> captured, stores it, queues its photo, prints "queued" once the transfer
// service holds the task waiting to retry (or running, with a fifth argument "running"), and
// waits to be killed.
#include "app_test_env.h"
#include "wait_task.h"

#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/uploads/step_media/classic_media_task_gateway.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/transfer/transfer_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

// Prepares settings, session, upload managers and retake lines in turn, since each later step
// works on what the earlier ones set up. The item's status is changed first, then its photo file
// is written, the retake stored and the upload queued. A timer then watches the transfer records
// for the awaited status, and the event loop keeps running after "queued" is printed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: retake_photo_queuer <root> <backend url> <order id> <line media id> [running]\n");
        return 2;
    }
    const qint64 orderId = QByteArray(argv[3]).toLongLong();
    const qint64 mediaId = QByteArray(argv[4]).toLongLong();
    // A sixth argv entry other than "running" is accepted too and means waitingToRetry.
    const qorb::TransferStatus awaited = argc == 6 && QByteArray(argv[5]) == "running"
                                             ? qorb::TransferStatus::running
                                             : qorb::TransferStatus::waitingToRetry;
    AppTestEnv env(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
    waitTask(settings().load());
    odoo().init();
    if (!waitTask(odoo().restoreLogin())) {
        std::fprintf(stderr, "retake_photo_queuer: no session to restore\n");
        return 1;
    }
    // A failed attempt is not tried again while this program lives.
    stepMediaTransfers().setRetryDelayForTesting([](int) { return 1h; });
    waitTask(orderStepMediaManager().init());
    waitTask(orderStepMediaRetakeManager().init());

    OrderRetakeManager &retakes = retakeManager();
    retakes.beginRetake(orderId);
    waitTask(retakes.initWizard());
    waitTask(retakes.getOrderLinesRetakeInfo(orderId));
    std::optional<OrderWizardDataStep> captured;
    for (auto &line : *retakes.retakeLines().value()) {
        for (auto &step : line.retakeSteps) {
            for (auto &media : step.medias) {
                if (media.lineMediaId == mediaId) {
                    media.status = MediaStatus::upload_pending;
                    // Copied after the status change, so the stored step already carries
                    // upload_pending. The loops run on after a match: if the id occurred in two
                    // steps, the later one would be kept.
                    captured = step;
                }
            }
        }
    }
    if (!captured) {
        std::fprintf(stderr, "retake_photo_queuer: no item %lld\n", static_cast<long long>(mediaId));
        return 1;
    }
    const QString photo = QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("%1.jpg").arg(mediaId));
    QFile file(photo);
    // The content is 2000 filler bytes, not a real image; a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(2000, 'p')) != 2000)
        return 1;
    // Flushes QFile's buffer, so the whole photo can be read by its path before the upload is
    // queued.
    file.close();
    waitTask(retakes.persistRetakePhoto(*captured, mediaId, MediaStatus::upload_pending));
    if (!waitTask(orderStepMediaRetakeManager().queuedUpload(mediaId, photo)))
        return 1;

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        qorb::TransferService *service = waitTask(stepMediaTransfers().service());
        for (const auto &record : service->allRecords()) {
            // Task ids are the media id in decimal, so item 42 is looked up as "42". The status is
            // sampled every 20 ms: a state entered and left between two ticks goes unseen, while
            // the one-hour retry delay keeps waitingToRetry in place.
            if (record.task.taskId == QString::number(mediaId) && record.status == awaited) {
                poll.stop();
                std::printf("queued\n");
                std::fflush(stdout);
            }
        }
    });
    poll.start(20);
    return app.exec();
}
