#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "logic/uploads/step_media/classic_media_task_gateway.h"
#include "logic/uploads/step_media/classic_media_upload_reconciler.h"
#include "logic/uploads/step_media/step_media_upload_task.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

// Reports a photo's upload status to the owner of its draft; completes once applied.
class ClassicMediaStatusStore {
public:
    virtual ~ClassicMediaStatusStore() = default;
    virtual QCoro::Task<void> updateMediaStatus(qint64 mediaId, MediaStatus status) = 0;
};

class IsarClassicMediaStatusStore : public ClassicMediaStatusStore {
public:
    using Callback = std::function<QCoro::Task<void>(qint64, MediaStatus)>;
    explicit IsarClassicMediaStatusStore(Callback callback) : _callback(std::move(callback)) {}
    QCoro::Task<void> updateMediaStatus(qint64 mediaId, MediaStatus status) override
    {
        return _callback(mediaId, status);
    }

private:
    Callback _callback;
};

// What differs between the classic and the retake manager.
struct StepMediaScopeRules {
    MediaUploadReconciliationScope scope = MediaUploadReconciliationScope::classic;
    // Forget a media's manual re-queue count once its upload completes.
    bool forgetCountOnComplete = true;
    // Adds the scope's own parameters ("retake") and the order parameters to an event.
    std::function<void(const QString &event, Json &parameters)> decorate;
    std::function<void(const QString &event, const Json &parameters)> track;
    std::chrono::milliseconds requeueDelay{1000};
};

// The update handling, failure handling and re-queue shared by both step-media managers.
class StepMediaUploadCore {
public:
    StepMediaUploadCore(std::unique_ptr<ClassicMediaTaskGateway> gateway,
                        std::unique_ptr<ClassicMediaStatusStore> statusStore, StepMediaScopeRules rules,
                        const QLoggingCategory &log);

    ClassicMediaTaskGateway &gateway() { return *_gateway; }
    const std::map<qint64, int> &retryCounts() const { return _retryCounts; }

    QCoro::Task<void> handleUpdate(qorb::TransferUpdate update);
    QCoro::Task<void> handleFailedUpload(std::optional<qorb::TransferException> exception, qint64 mediaId,
                                         QString reason, qorb::TransferTask task);
    QCoro::Task<bool> requeueUpload(qorb::TransferTask task, qint64 mediaId);
    // Classic only: every failed, canceled or not-found upload of the signed-in principal, once each.
    QCoro::Task<void> requeueAllFailedUploads();
    void emitEvent(const QString &name, Json parameters);
    // Runs the reconciler of the draft store's database, built anew when the handle changed.
    // Never fails: errors are logged.
    QCoro::Task<void> reconcile(ClassicMediaUploadReconciler::Enqueue enqueue);

private:
    std::unique_ptr<ClassicMediaTaskGateway> _gateway;
    std::unique_ptr<ClassicMediaStatusStore> _statusStore;
    StepMediaScopeRules _rules;
    const QLoggingCategory &_log;
    std::map<qint64, int> _retryCounts;
    std::shared_ptr<qorb::ObjectStore> _reconcileDatabase;
    std::unique_ptr<ClassicMediaUploadReconciler> _reconciler;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
