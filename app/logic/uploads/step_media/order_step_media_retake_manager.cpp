/*
 * Queues retaken photos as retake-scope transfers and reports on them through its own
 * StepMediaUploadCore. It opens no update stream itself but listens to the one the classic manager
 * exposes, and the core drops updates of the other scope. init() therefore only subscribes; the
 * tracking and resuming of stored tasks is done in the classic manager's init().
 */
#include "logic/uploads/step_media/order_step_media_retake_manager.h"

#include "logic/activity_tracker.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "platform/detached_task.h"

namespace {

// Order id and serial number of the retake under way.
void addRetakeOrder(Json &parameters)
{
    // Both keys are set in every case; without a draft order the serial number is an empty string.
    OrderRetakeManager &retakes = retakeManager();
    parameters["order_id"] = retakes.orderId().value();
    const auto &order = retakes.draftOrder().value();
    parameters["serial_number"] = order ? qorb::json::toStd(order->serialNumber) : std::string();
}

// The retry count outlives a completed upload here. A media that failed once, was re-queued and
// completed keeps a count of 1, so its next failure is reported as permanent, and that report
// clears the count.
StepMediaScopeRules retakeRules(std::chrono::milliseconds requeueDelay)
{
    StepMediaScopeRules rules;
    rules.scope = MediaUploadReconciliationScope::retake;
    rules.forgetCountOnComplete = false;
    rules.requeueDelay = requeueDelay;
    // The completed event carries retake as the number 1, the other two as the boolean true, so a
    // reader of the events has to accept both. The failed event gets no order id or serial number.
    rules.decorate = [](const QString &event, Json &parameters) {
        if (event == QLatin1String("media_upload_completed")) {
            addRetakeOrder(parameters);
            parameters["retake"] = 1;
        } else if (event == QLatin1String("media_upload_retried")) {
            addRetakeOrder(parameters);
            parameters["retake"] = true;
        } else if (event == QLatin1String("media_upload_failed")) {
            parameters["retake"] = true;
        }
    };
    rules.track = [](const QString &event, const Json &parameters) { activityTracker().trackEvent(event, parameters); };
    return rules;
}

} // namespace

// The classic manager is looked up inside the function and not during construction, so this
// manager can be built without touching it.
OrderStepMediaRetakeManager::OrderStepMediaRetakeManager()
    : OrderStepMediaRetakeManager(
          std::make_unique<BackgroundDownloaderClassicMediaTaskGateway>(stepMediaTransfers()),
          std::make_unique<IsarClassicMediaStatusStore>([](qint64 id, MediaStatus status) {
              return retakeManager().updateMediaUploadStatus(id, status);
          }),
          [] () -> qorb::BroadcastStream<qorb::TransferUpdate> & { return orderStepMediaManager().uploadsUpdatesStream(); })
{
}

OrderStepMediaRetakeManager::OrderStepMediaRetakeManager(
    std::unique_ptr<ClassicMediaTaskGateway> gateway, std::unique_ptr<ClassicMediaStatusStore> statusStore,
    std::function<qorb::BroadcastStream<qorb::TransferUpdate> &()> sharedUpdates, std::chrono::milliseconds requeueDelay)
    : BaseOdooManager("qorb.uploads.retake_media"), _sharedUpdates(std::move(sharedUpdates)),
      _core(std::move(gateway), std::move(statusStore), retakeRules(requeueDelay), log())
{
}

QCoro::Task<void> OrderStepMediaRetakeManager::init()
{
    // The subscription itself serves as the guard, since a second listener would handle each
    // update twice.
    if (_subscription.active())
        co_return;
    _subscription = _sharedUpdates().listen([this](const qorb::TransferUpdate &update) {
        qorb::runDetached(_core.handleUpdate(update), QStringLiteral("retake media update"));
    });
}

// Works like the classic version but reports the queued event on each call, also for photos that
// reconciliation queues again.
QCoro::Task<bool> OrderStepMediaRetakeManager::queuedUpload(qint64 mediaId, QString photoPath, QString captureMode,
                                                            std::optional<BackendPrincipal> owner)
{
    QPointer<OrderStepMediaRetakeManager> self(this);
    qorb::TransferTask task
        = co_await buildStepMediaUploadTask(mediaId, photoPath, MediaUploadReconciliationScope::retake, owner);
    // The manager may have been destroyed while the task was built, and _core with it.
    if (!self)
        co_return false;
    Json parameters = Json::object();
    parameters["media_id"] = mediaId;
    addRetakeOrder(parameters);
    parameters["retake"] = 1;
    parameters["capture_mode"] = qorb::json::toStd(captureMode);
    // Sent straight to the tracker: the decorate rule has no branch for this event, so its
    // parameters are completed above.
    activityTracker().trackEvent(QStringLiteral("media_upload_queued"), parameters);
    co_return co_await _core.gateway().enqueue(std::move(task));
}

QCoro::Task<void> OrderStepMediaRetakeManager::reconcilePendingUploads()
{
    ClassicMediaUploadReconciler::Enqueue enqueue = [this](qint64 id, QString path) {
        // Reconciliation names no owner, so the photo is queued for the session held at that
        // moment.
        return queuedUpload(id, path, QStringLiteral("manual"));
    };
    co_await _core.reconcile(std::move(enqueue));
}

void OrderStepMediaRetakeManager::dispose()
{
    // The stream belongs to the classic manager and stays open; only this listener is removed.
    _subscription.cancel();
}
