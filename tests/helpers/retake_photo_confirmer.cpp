// Restores the session stored under <root>, opens the retake of <order id>, hands the photo
// read from <source> over for the item <line media id> as the retake page does once the user
// confirmed it, prints "copying" once its copy has begun and holds <bytes> of it, and leaves
// main at that moment, as a closed window does.
// Usage: retake_photo_confirmer <root> <backend url> <order id> <line media id> <source> <bytes>
#include "app_test_env.h"
#include "wait_task.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/capture/photo_block_session.h"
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: retake_photo_confirmer <root> <backend url> <order id> <line media id> <source> <bytes>\n");
        return 2;
    }
    const qint64 orderId = QByteArray(argv[3]).toLongLong();
    const qint64 mediaId = QByteArray(argv[4]).toLongLong();
    const QString source = QString::fromLocal8Bit(argv[5]);
    const qint64 bytes = QByteArray(argv[6]).toLongLong();
    AppTestEnv env(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
    waitTask(settings().load());
    odoo().init();
    if (!waitTask(odoo().restoreLogin())) {
        std::fprintf(stderr, "retake_photo_confirmer: no session to restore\n");
        return 1;
    }
    OrderRetakeManager &retakes = retakeManager();
    retakes.beginRetake(orderId);
    waitTask(retakes.initWizard());
    waitTask(retakes.getOrderLinesRetakeInfo(orderId));
    std::optional<OrderWizardDataStep> block;
    QList<OrderWizardDataStep> blocks;
    for (const auto &line : *retakes.retakeLines().value()) {
        for (const auto &step : line.retakeSteps) {
            for (const auto &media : step.medias) {
                if (media.lineMediaId == mediaId) {
                    block = step;
                    blocks = line.retakeSteps;
                }
            }
        }
    }
    if (!block) {
        std::fprintf(stderr, "retake_photo_confirmer: no item %lld\n", static_cast<long long>(mediaId));
        return 1;
    }
    PhotoBlockSession session(PhotoBlockSession::Road::retake, *block, blocks);
    qorb::runDetached(session.takeOver(source, mediaId, false), QStringLiteral("confirmed photo"));

    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QString partial = partialPhotoCopyPath(photos.path(), mediaId);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QFileInfo part(partial);
        if (!session.savingPercent() || !part.exists() || part.size() < bytes)
            return;
        poll.stop();
        std::printf("copying\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll.start(5);
    return app.exec();
}
