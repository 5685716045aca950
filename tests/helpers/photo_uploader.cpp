// Restores the session stored under <root>, stores a draft whose capture step holds the
// items <first id>, <first id>+1 and <first id>+2 with <photo> copied into the photo folder,
// marks them upload_pending, queues their uploads, prints "queued" and waits to be killed.
#include "app_test_env.h"
#include "wait_task.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/session/odoo_manager.h"
#include "logic/service_registry.h"
#include "logic/settings_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: photo_uploader <root> <backend url> <photo> <first id>\n");
        return 2;
    }
    AppTestEnv env(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
    const QString photo = QString::fromLocal8Bit(argv[3]);
    const qint64 first = QByteArray(argv[4]).toLongLong();
    waitTask(settings().load());
    odoo().init();
    if (!waitTask(odoo().restoreLogin())) {
        std::fprintf(stderr, "photo_uploader: no session to restore\n");
        return 1;
    }
    waitTask(orderWizard().initWizard());
    waitTask(orderStepMediaManager().init());
    OrderWizardDataStep step;
    step.id = 6;
    step.adquisitionMode = QStringLiteral("camera_manual");
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    for (qint64 id = first; id < first + 3; ++id) {
        OrderWizardDataStepMedia media;
        media.lineMediaId = id;
        media.status = MediaStatus::upload_pending;
        step.medias.append(media);
        const QString copy = photos.filePath(QStringLiteral("%1.jpg").arg(id));
        QFile::remove(copy);
        if (!QFile::copy(photo, copy))
            return 1;
    }
    orderWizard().draft()->steps = {step};
    waitTask(orderWizard().saveIsarOrder());
    for (qint64 id = first; id < first + 3; ++id) {
        if (!waitTask(orderStepMediaManager().queuedUpload(id, photos.filePath(QStringLiteral("%1.jpg").arg(id)))))
            return 1;
    }
    std::printf("queued\n");
    std::fflush(stdout);
    return app.exec();
}
