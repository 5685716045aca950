/*
 * Queues draft photos as classic-scope transfers and feeds the transfer updates into a
 * StepMediaUploadCore, which handles statuses and retries. init() has to run before updates
 * arrive: it starts task tracking, checks the stored records, subscribes and then resumes
 * background work. Reconciliation goes back through queuedUpload(), so new and recovered photos
 * are built and queued the same way.
 */
#include "logic/uploads/step_media/order_step_media_manager.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"

#include <QFileInfo>

namespace {

// With forgetCountOnComplete set, a media that was sent and later fails again gets a fresh manual
// re-queue.
StepMediaScopeRules classicRules(std::chrono::milliseconds requeueDelay)
{
    StepMediaScopeRules rules;
    rules.scope = MediaUploadReconciliationScope::classic;
    rules.forgetCountOnComplete = true;
    rules.requeueDelay = requeueDelay;
    rules.decorate = [](const QString &event, Json &parameters) {
        // queuedUpload() has already filled in the queued event and leaves out an order id of 0
        // and an empty serial number. Without this return both would be added after all. The
        // failed event goes out without order parameters.
        if (event == QLatin1String("media_upload_failed") || event == QLatin1String("media_upload_queued"))
            return;
        OrderWizardManager &wizard = orderWizard();
        parameters["order_id"] = wizard.orderId().value();
        const auto &order = wizard.draftOrder().value();
        parameters["serial_number"] = order ? qorb::json::toStd(order->serialNumber) : std::string();
    };
    rules.track = [](const QString &event, const Json &parameters) { activityTracker().trackEvent(event, parameters); };
    return rules;
}

} // namespace

// Gateway and update stream come from the same transfer service, so the updates heard are those of
// the tasks queued here.
OrderStepMediaManager::OrderStepMediaManager()
    : OrderStepMediaManager(std::make_unique<BackgroundDownloaderClassicMediaTaskGateway>(stepMediaTransfers()),
                            std::make_unique<IsarClassicMediaStatusStore>([](qint64 id, MediaStatus status) {
                                return orderWizard().updateMediaUploadStatus(id, status);
                            }),
                            stepMediaTransfers().updates())
{
}

OrderStepMediaManager::OrderStepMediaManager(std::unique_ptr<ClassicMediaTaskGateway> gateway,
                                             std::unique_ptr<ClassicMediaStatusStore> statusStore,
                                             qorb::BroadcastStream<qorb::TransferUpdate> &updates,
                                             std::chrono::milliseconds requeueDelay)
    : BaseOdooManager("qorb.uploads.step_media"), _updates(updates),
      _core(std::move(gateway), std::move(statusStore), classicRules(requeueDelay), log())
{
}

QCoro::Task<void> OrderStepMediaManager::init()
{
    if (_initialised)
        co_return;
    // The QPointer turns null when the manager is destroyed during an await, and is tested before
    // members are used again.
    QPointer<OrderStepMediaManager> self(this);
    co_await _core.gateway().trackTasks();
    const auto records = co_await _core.gateway().allRecords();
    if (!self)
        co_return;
    for (const auto &record : records) {
        // A missing file is only logged; the record stays as it is.
        if (isStepMediaUploadTask(record.task) && !QFileInfo::exists(record.task.filePath()))
            qCWarning(log()) << "Upload task" << record.task.taskId << "names a missing file:" << record.task.filePath();
    }
    // Listening starts before resumeFromBackground(), so updates that resuming brings in find a
    // listener.
    _subscription = _updates.listen([this](const qorb::TransferUpdate &update) {
        // handleUpdate() takes the update by value, so its coroutine keeps a copy after this
        // listener has returned.
        qorb::runDetached(_core.handleUpdate(update), QStringLiteral("step media update"));
    });
    // Set before the last await, so a call made while resuming is still under way returns at once.
    _initialised = true;
    co_await _core.gateway().resumeFromBackground();
}

QCoro::Task<bool> OrderStepMediaManager::queuedUpload(qint64 mediaId, QString photoPath, QString captureMode,
                                                      bool trackQueuedEvent, std::optional<BackendPrincipal> owner)
{
    QPointer<OrderStepMediaManager> self(this);
    // Throws when no owner is given and nobody is signed in.
    qorb::TransferTask task
        = co_await buildStepMediaUploadTask(mediaId, photoPath, MediaUploadReconciliationScope::classic, owner);
    if (!self)
        co_return false;
    // The event is sent before the gateway answers, so it reports the attempt and not the
    // acceptance.
    if (trackQueuedEvent) {
        Json parameters = Json::object();
        parameters["media_id"] = mediaId;
        const qint64 orderId = orderWizard().orderId().value();
        if (orderId > 0)
            parameters["order_id"] = orderId;
        const auto &order = orderWizard().draftOrder().value();
        if (order && !order->serialNumber.isEmpty())
            parameters["serial_number"] = qorb::json::toStd(order->serialNumber);
        parameters["capture_mode"] = qorb::json::toStd(captureMode);
        _core.emitEvent(QStringLiteral("media_upload_queued"), parameters);
    }
    co_return co_await _core.gateway().enqueue(std::move(task));
}

QCoro::Task<void> OrderStepMediaManager::reconcilePendingUploads()
{
    ClassicMediaUploadReconciler::Enqueue enqueue = [this](qint64 id, QString path) {
        // No queued event is sent for a recovered photo, so the capture mode passed here is not
        // reported. The owner is left out, which means the current session.
        return queuedUpload(id, path, QStringLiteral("manual"), false);
    };
    co_await _core.reconcile(std::move(enqueue));
}

QCoro::Task<void> OrderStepMediaManager::requeueAllFailedUploads()
{
    co_await _core.requeueAllFailedUploads();
}

void OrderStepMediaManager::dispose()
{
    // This only stops listening; transfers already queued are not cancelled here.
    _subscription.cancel();
}
