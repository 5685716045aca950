#pragma once

#include "logic/uploads/step_media/classic_media_task_gateway.h"
#include "logic/uploads/step_media/step_media_upload_task.h"
#include "platform/object_store/object_store.h"
#include "platform/shared_operation.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QSet>

#include <functional>
#include <memory>

// Queues again the photos that the drafts of the signed-in principal still mark
// upload_pending or left uploading with no live transfer behind them, and marks done those
// already sent.
class ClassicMediaUploadReconciler {
public:
    using Enqueue = std::function<QCoro::Task<bool>(qint64 mediaId, QString photoPath)>;

    ClassicMediaUploadReconciler(Enqueue enqueue, std::shared_ptr<qorb::ObjectStore> database,
                                 const QLoggingCategory &log, QString photoDirectory, ClassicMediaTaskGateway &gateway,
                                 MediaUploadReconciliationScope scope = MediaUploadReconciliationScope::classic);

    // Joins the running reconciliation or starts one.
    QCoro::Task<void> reconcilePendingUploads();

private:
    QCoro::Task<void> _reconcile();
    void _markMediaDone(qint64 mediaId);
    bool _inScope(const struct OrderWizardDataStep &step) const;

    Enqueue _enqueue;
    std::shared_ptr<qorb::ObjectStore> _database;
    const QLoggingCategory &_log;
    QString _photoDirectory;
    ClassicMediaTaskGateway &_gateway;
    MediaUploadReconciliationScope _scope;
    QSet<qint64> _queued;
    qorb::SharedOperation<void> _running;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
