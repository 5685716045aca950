#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "logic/uploads/step_media/step_media_manager_core.h"

#include <QCoro/QCoroTask>

#include <memory>

// Queues the retaken photos of an existing order and reports their upload status.
class OrderStepMediaRetakeManager : public BaseOdooManager {
    Q_OBJECT
public:
    OrderStepMediaRetakeManager();
    // For tests: a gateway, a status store, the shared update stream and the wait before a manual re-queue.
    OrderStepMediaRetakeManager(std::unique_ptr<ClassicMediaTaskGateway> gateway,
                                std::unique_ptr<ClassicMediaStatusStore> statusStore,
                                std::function<qorb::BroadcastStream<qorb::TransferUpdate> &()> sharedUpdates,
                                std::chrono::milliseconds requeueDelay = std::chrono::seconds(1));

    QCoro::Task<void> init();
    // With `owner`, queued for that user (see buildStepMediaUploadTask); else for the session held now.
    QCoro::Task<bool> queuedUpload(qint64 mediaId, QString photoPath, QString captureMode = QStringLiteral("manual"),
                                   std::optional<BackendPrincipal> owner = std::nullopt);
    QCoro::Task<void> reconcilePendingUploads();
    void dispose();

    StepMediaUploadCore &core() { return _core; }

private:
    std::function<qorb::BroadcastStream<qorb::TransferUpdate> &()> _sharedUpdates;
    StepMediaUploadCore _core;
    qorb::Subscription _subscription;
};
