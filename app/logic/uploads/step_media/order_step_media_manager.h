#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "logic/uploads/step_media/step_media_manager_core.h"

#include <QCoro/QCoroTask>

#include <memory>

// Queues the photos of order-wizard drafts on the transfer service and reports their
// upload status to the order wizard.
class OrderStepMediaManager : public BaseOdooManager {
    Q_OBJECT
public:
    OrderStepMediaManager();
    // For tests: a gateway, a status store, the update stream and the wait before a manual re-queue.
    OrderStepMediaManager(std::unique_ptr<ClassicMediaTaskGateway> gateway,
                          std::unique_ptr<ClassicMediaStatusStore> statusStore,
                          qorb::BroadcastStream<qorb::TransferUpdate> &updates,
                          std::chrono::milliseconds requeueDelay = std::chrono::seconds(1));

    QCoro::Task<void> init();
    // With `owner`, queued for that user (see buildStepMediaUploadTask); else for the session held now.
    QCoro::Task<bool> queuedUpload(qint64 mediaId, QString photoPath, QString captureMode = QStringLiteral("manual"),
                                   bool trackQueuedEvent = true, std::optional<BackendPrincipal> owner = std::nullopt);
    QCoro::Task<void> reconcilePendingUploads();
    QCoro::Task<void> requeueAllFailedUploads();
    void dispose();

    qorb::BroadcastStream<qorb::TransferUpdate> &uploadsUpdatesStream() { return _updates; }
    StepMediaUploadCore &core() { return _core; }

private:
    qorb::BroadcastStream<qorb::TransferUpdate> &_updates;
    StepMediaUploadCore _core;
    qorb::Subscription _subscription;
    bool _initialised = false;
};
