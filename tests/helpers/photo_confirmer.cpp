// Restores the session stored under <root> and hands the photo read from <source> over for the
// item <line media id> as a photo page does once the user confirmed it: on the "retake" road in
// the retake of <order id>, on the "order" road in the order wizard's capture step (a new draft
// whose one block holds the item, titled "Upper jaw"; <order id> is not read). Prints "copying" once the
// copy has begun and holds <bytes> of it, and leaves main at that moment, as a closed window does.
// Usage: photo_confirmer <road> <root> <backend url> <order id> <line media id> <source> <bytes>
#include "app_test_env.h"
#include "wait_task.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/capture/photo_block_session.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// The retake's block holding the item, with the blocks of its line.
std::unique_ptr<PhotoBlockSession> retakeSession(qint64 orderId, qint64 mediaId)
{
    OrderRetakeManager &retakes = retakeManager();
    retakes.beginRetake(orderId);
    waitTask(retakes.initWizard());
    waitTask(retakes.getOrderLinesRetakeInfo(orderId));
    for (const auto &line : *retakes.retakeLines().value())
        for (const auto &step : line.retakeSteps)
            for (const auto &media : step.medias)
                if (media.lineMediaId == mediaId)
                    return std::make_unique<PhotoBlockSession>(PhotoBlockSession::Road::retake, step, line.retakeSteps);
    return nullptr;
}

// A stored order wizard draft whose capture block holds the item.
std::unique_ptr<PhotoBlockSession> orderSession(qint64 mediaId)
{
    waitTask(orderWizard().initWizard());
    OrderWizardDataStep block;
    block.id = 6;
    block.title = QStringLiteral("Photos");
    block.adquisitionMode = QStringLiteral("camera_manual");
    OrderWizardDataStepMedia item;
    item.lineMediaId = mediaId;
    item.title = QStringLiteral("Upper jaw");
    item.status = MediaStatus::pending;
    block.medias.append(item);
    orderWizard().draft()->steps = {block};
    waitTask(orderWizard().saveIsarOrder());
    return std::make_unique<PhotoBlockSession>(PhotoBlockSession::Road::order, block, orderWizard().draft()->steps);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray road = argc == 8 ? QByteArray(argv[1]) : QByteArray();
    if (road != "retake" && road != "order") {
        std::fprintf(stderr, "usage: photo_confirmer <retake|order> <root> <backend url> <order id> <line media id> "
                             "<source> <bytes>\n");
        return 2;
    }
    const qint64 orderId = QByteArray(argv[4]).toLongLong();
    const qint64 mediaId = QByteArray(argv[5]).toLongLong();
    const QString source = QString::fromLocal8Bit(argv[6]);
    const qint64 bytes = QByteArray(argv[7]).toLongLong();
    AppTestEnv env(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]));
    waitTask(settings().load());
    odoo().init();
    if (!waitTask(odoo().restoreLogin())) {
        std::fprintf(stderr, "photo_confirmer: no session to restore\n");
        return 1;
    }
    const std::unique_ptr<PhotoBlockSession> session
        = road == "retake" ? retakeSession(orderId, mediaId) : orderSession(mediaId);
    if (!session) {
        std::fprintf(stderr, "photo_confirmer: no item %lld\n", static_cast<long long>(mediaId));
        return 1;
    }
    qorb::runDetached(session->takeOver(source, mediaId, false), QStringLiteral("confirmed photo"));

    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QString partial = partialPhotoCopyPath(photos.path(), mediaId);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QFileInfo part(partial);
        if (!session->savingPercent() || !part.exists() || part.size() < bytes)
            return;
        poll.stop();
        std::printf("copying\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll.start(5);
    return app.exec();
}
