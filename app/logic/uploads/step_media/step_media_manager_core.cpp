/*
 * Turns transfer updates into media statuses and decides what follows a failure. handleUpdate()
 * filters by scope, writes the status through the status store and passes failures to
 * handleFailedUpload(), which re-queues a media once after a delay and reports the next failure as
 * permanent. That decision rests on _retryCounts, which completion may clear and a bulk re-queue
 * resets. reconcile() creates the reconciler when needed and keeps it as long as the database
 * handle stays the same.
 */
#include "logic/uploads/step_media/step_media_manager_core.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

using qorb::TransferStatus;
using qorb::TransferStatusUpdate;
using qorb::TransferTask;

namespace {

// Never early: a coarse timer may fire up to 5 % before its time.
QCoro::Task<void> sleepFor(std::chrono::milliseconds delay)
{
    // The timer lives in the coroutine frame and so stays valid while the coroutine is suspended.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(delay);
    co_await timer;
}

QString owner()
{
    const auto principal = BackendPrincipal::current();
    // Signed out, the key is an empty string.
    return principal ? transferOwnerKey(*principal) : QString();
}

} // namespace

StepMediaUploadCore::StepMediaUploadCore(std::unique_ptr<ClassicMediaTaskGateway> gateway,
                                         std::unique_ptr<ClassicMediaStatusStore> statusStore,
                                         StepMediaScopeRules rules, const QLoggingCategory &log)
    : _gateway(std::move(gateway)), _statusStore(std::move(statusStore)), _rules(std::move(rules)), _log(log)
{
}

// The parameters are taken by value, so decorate changes a copy and the caller's object stays as
// it was. Either rule may be unset, and calling an empty std::function would throw.
void StepMediaUploadCore::emitEvent(const QString &name, Json parameters)
{
    if (_rules.decorate)
        _rules.decorate(name, parameters);
    if (_rules.track)
        _rules.track(name, parameters);
}

QCoro::Task<void> StepMediaUploadCore::handleUpdate(qorb::TransferUpdate update)
{
    const auto *status = std::get_if<TransferStatusUpdate>(&update);
    // Progress updates end here. The scope test matters because both managers listen to the same
    // stream, and without it each would handle the other's uploads.
    if (!status || scopeOf(status->task) != _rules.scope)
        co_return;
    qCDebug(_log) << "Upload update" << status->task.taskId << qorb::transferStatusName(status->status);
    const auto mediaId = mediaIdOf(status->task);
    if (!mediaId) {
        qCWarning(_log) << "Upload update for a task id that is not a media id:" << status->task.taskId;
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    MediaStatus reported = MediaStatus::upload_pending;
    // The failure handling runs detached so that the status write below does not wait for the
    // re-queue delay. Its arguments are copied into its own coroutine, which may outlive this one.
    // The media is reported as error even when it is about to be re-queued; updates of the new
    // attempt then change the status again.
    auto fail = [&](const char *reason) {
        qorb::runDetached(handleFailedUpload(status->exception, *mediaId, QString::fromLatin1(reason), status->task),
                          QStringLiteral("step media failure handling"));
        reported = MediaStatus::error;
    };
    switch (status->status) {
    case TransferStatus::running:
        reported = MediaStatus::uploading;
        break;
    case TransferStatus::complete: {
        if (_rules.forgetCountOnComplete)
            _retryCounts.erase(*mediaId);
        Json parameters = Json::object();
        parameters["media_id"] = *mediaId;
        emitEvent(QStringLiteral("media_upload_completed"), parameters);
        reported = MediaStatus::done;
        break;
    }
    case TransferStatus::notFound:
        fail("notFound");
        break;
    case TransferStatus::failed:
        fail("failed");
        break;
    case TransferStatus::canceled:
        fail("canceled");
        break;
    // These states all mean that the transfer still holds the photo. The service's own
    // waitingToRetry does not touch the manual retry count.
    case TransferStatus::enqueued:
    case TransferStatus::waitingToRetry:
    case TransferStatus::paused:
        reported = MediaStatus::upload_pending;
        break;
    }
    co_await _statusStore->updateMediaStatus(*mediaId, reported);
    (void)alive;
}

// On the first failure n is 0: the count becomes 1, the upload is re-queued after the delay and
// the event carries retry_number 1. On the next failure n is 1: the failed event goes out with
// retry_count 1 and the count is erased, so a later failure starts at 0 again.
QCoro::Task<void> StepMediaUploadCore::handleFailedUpload(std::optional<qorb::TransferException> exception,
                                                          qint64 mediaId, QString reason, TransferTask task)
{
    std::weak_ptr<bool> alive = _alive;
    const int n = _retryCounts.count(mediaId) ? _retryCounts[mediaId] : 0;
    qCWarning(_log) << "Upload of media" << mediaId << "ended" << reason << "after" << n << "manual retries:"
                    << (exception ? exception->description : QString());
    if (n >= 1) {
        qCCritical(_log) << "Upload of media" << mediaId << "failed for good";
        Json parameters = Json::object();
        parameters["media_id"] = mediaId;
        parameters["is_permanent"] = true;
        parameters["retry_count"] = n;
        emitEvent(QStringLiteral("media_upload_failed"), parameters);
        _retryCounts.erase(mediaId);
        co_await _statusStore->updateMediaStatus(mediaId, MediaStatus::error);
        co_return;
    }
    // Raised before the wait, so another failure of the same media during the delay already counts
    // as the final one.
    _retryCounts[mediaId] = n + 1;
    qCInfo(_log) << "Upload of media" << mediaId << "queued again in" << _rules.requeueDelay.count() << "ms";
    co_await sleepFor(_rules.requeueDelay);
    // The delay is long enough for the owner to go away, so nothing of this object may be used
    // before this test.
    if (alive.expired())
        co_return;
    // False covers both a refusal by the gateway and an exception, which requeueUpload() has
    // already logged.
    if (co_await requeueUpload(task, mediaId)) {
        if (alive.expired())
            co_return;
        Json parameters = Json::object();
        parameters["media_id"] = mediaId;
        parameters["retry_number"] = n + 1;
        emitEvent(QStringLiteral("media_upload_retried"), parameters);
    } else {
        qCCritical(_log) << "Upload of media" << mediaId << "could not be queued again";
    }
}

// Exceptions end here as false, since the failure handling may run detached with no caller to
// catch them.
QCoro::Task<bool> StepMediaUploadCore::requeueUpload(TransferTask task, qint64 mediaId)
{
    try {
        co_return co_await _gateway->enqueue(stepMediaRetryCopy(task));
    } catch (...) {
        qCCritical(_log) << "Re-queue of media" << mediaId << "failed:" << qorb::exceptionText(std::current_exception());
        co_return false;
    }
}

QCoro::Task<void> StepMediaUploadCore::requeueAllFailedUploads()
{
    std::weak_ptr<bool> alive = _alive;
    // Read before the await, so the whole run works for the account that was signed in when it
    // began.
    const QString signedIn = owner();
    const QList<qorb::TransferRecord> records = co_await _gateway->allRecords();
    for (const auto &record : records) {
        if (alive.expired())
            co_return;
        const TransferStatus s = record.status;
        if (!isStepMediaUploadTask(record.task) || record.task.owner != signedIn
            || !(s == TransferStatus::failed || s == TransferStatus::canceled || s == TransferStatus::notFound))
            continue;
        const auto mediaId = mediaIdOf(record.task);
        if (!mediaId)
            continue;
        // Puts the media back to a count of 0; with 1 left over, handleFailedUpload() would report
        // a permanent failure instead of re-queuing.
        _retryCounts[*mediaId] = 0;
        // Awaited one after another, so the delays add up: three records at 1000 ms take at least
        // three seconds.
        co_await handleFailedUpload(std::nullopt, *mediaId, QStringLiteral("bulk_requeue"), record.task);
    }
}

QCoro::Task<void> StepMediaUploadCore::reconcile(ClassicMediaUploadReconciler::Enqueue enqueue)
{
    std::weak_ptr<bool> alive = _alive;
    try {
        std::shared_ptr<qorb::ObjectStore> database = qorb::ObjectStore::getInstance();
        // An open shared store is preferred; the draft store is opened only when there is none.
        if (!database || !database->isOpen())
            database = OrderWizardDataCollection::open(co_await AppStoragePaths().databaseDirectory());
        if (alive.expired())
            co_return;
        // Reusing the reconciler keeps its memory of queued ids and lets a second call join a
        // running pass. The callback passed in is used only when a new one is built.
        if (!_reconciler || database != _reconcileDatabase) {
            const QString photos = co_await AppStoragePaths().photoDirectory();
            if (alive.expired())
                co_return;
            _reconcileDatabase = database;
            _reconciler = std::make_unique<ClassicMediaUploadReconciler>(std::move(enqueue), database, _log, photos,
                                                                         *_gateway, _rules.scope);
        }
        co_await _reconciler->reconcilePendingUploads();
    } catch (...) {
        qCCritical(_log) << "Reconciliation of pending uploads failed:" << qorb::exceptionText(std::current_exception());
    }
}
