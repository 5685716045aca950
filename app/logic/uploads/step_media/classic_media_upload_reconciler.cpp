/*
 * Compares the pending photos of the signed-in principal's drafts with the stored transfer records
 * and settles each one: leave it, mark it done or queue it again. One pass groups the record
 * statuses by media id, then walks drafts, steps and medias of its own scope. Ids accepted by the
 * enqueue callback are kept in _queued for the life of the object, so a later pass skips them.
 * Work after an await first checks _alive, because the object may be gone by then.
 */
#include "logic/uploads/step_media/classic_media_upload_reconciler.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"

#include <QDir>
#include <QFileInfo>

#include <map>

using qorb::TransferStatus;

namespace {

// A status outside this list, such as failed, canceled or notFound, does not stop a photo from
// being queued again.
bool aliveOrComplete(TransferStatus s)
{
    return s == TransferStatus::enqueued || s == TransferStatus::running || s == TransferStatus::waitingToRetry
           || s == TransferStatus::paused || s == TransferStatus::complete;
}

} // namespace

ClassicMediaUploadReconciler::ClassicMediaUploadReconciler(Enqueue enqueue, std::shared_ptr<qorb::ObjectStore> database,
                                                           const QLoggingCategory &log, QString photoDirectory,
                                                           ClassicMediaTaskGateway &gateway,
                                                           MediaUploadReconciliationScope scope)
    : _enqueue(std::move(enqueue)), _database(std::move(database)), _log(log), _photoDirectory(std::move(photoDirectory)),
      _gateway(gateway), _scope(scope)
{
}

// A step counts as a retake as soon as retakeMode holds a value, whatever that value is.
bool ClassicMediaUploadReconciler::_inScope(const OrderWizardDataStep &step) const
{
    const bool retake = step.retakeMode.has_value();
    return retake == (_scope == MediaUploadReconciliationScope::retake);
}

QCoro::Task<void> ClassicMediaUploadReconciler::reconcilePendingUploads()
{
    // The lambda only calls the member coroutine, so nothing depends on the lambda's captures once
    // the coroutine is suspended.
    return _running.run([this] { return _reconcile(); });
}

QCoro::Task<void> ClassicMediaUploadReconciler::_reconcile()
{
    std::weak_ptr<bool> alive = _alive;
    const std::optional<BackendPrincipal> principal = BackendPrincipal::current();
    if (!principal)
        co_return;
    const QString owner = transferOwnerKey(*principal);
    const auto drafts = orderWizardDatas(*_database).withWorkOf(*principal);
    const QList<qorb::TransferRecord> records = co_await _gateway.allRecords();
    if (alive.expired())
        co_return;

    // One media id can have several records, for example a failed and a complete one, so the
    // statuses are collected in a list.
    std::map<qint64, QList<TransferStatus>> byId;
    for (const auto &record : records) {
        // Records of another account or of the other scope must not count, or they would hide a
        // photo that still has to be sent.
        if (!isStepMediaUploadTask(record.task) || scopeOf(record.task) != _scope || record.task.owner != owner)
            continue;
        if (const auto id = mediaIdOf(record.task))
            byId[*id].append(record.status);
    }

    for (const auto &entry : drafts) {
        if (!entry.draft || entry.draft->principal != principal)
            continue;
        for (const auto &step : entry.draft->steps) {
            if (!_inScope(step))
                continue;
            for (const auto &media : step.medias) {
                // An item left "uploading" (the program stopped mid-upload, its transfer record
                // lost) has no transfer to report on it either.
                const bool stranded = media.status == MediaStatus::upload_pending || media.status == MediaStatus::uploading;
                if (!stranded || !media.lineMediaId || _queued.contains(*media.lineMediaId))
                    continue;
                const qint64 id = *media.lineMediaId;
                // count() comes first because operator[] would insert an empty entry for an
                // unknown id.
                const QList<TransferStatus> statuses = byId.count(id) ? byId[id] : QList<TransferStatus>{};
                const bool anyLive = std::any_of(statuses.begin(), statuses.end(), aliveOrComplete);
                qCDebug(_log) << "Pending media" << id << "has" << statuses.size() << "records of" << records.size();
                // With failed and complete the media is marked done; with running alone it is left
                // to its transfer; with failed alone, or no record, it goes on to be queued.
                if (anyLive) {
                    if (statuses.contains(TransferStatus::complete))
                        _markMediaDone(id);
                    continue;
                }
                // Media 42 is looked up as 42.jpg in the photo directory.
                const QString photo = QDir(_photoDirectory).filePath(QStringLiteral("%1.jpg").arg(id));
                if (!QFileInfo::exists(photo)) {
                    qCWarning(_log) << "Pending photo of media" << id << "is missing:" << photo;
                    continue;
                }
                // The try covers a single photo, so a failure here does not keep the remaining
                // ones from being queued.
                try {
                    const bool queued = co_await _enqueue(id, photo);
                    if (alive.expired())
                        co_return;
                    // A refused or failed photo stays out of _queued and is tried again by the
                    // next pass.
                    if (queued)
                        _queued.insert(id);
                    else
                        qCWarning(_log) << "Pending photo of media" << id << "was not queued";
                } catch (...) {
                    if (alive.expired())
                        co_return;
                    qCCritical(_log) << "Queuing the pending photo of media" << id
                                     << "failed:" << qorb::exceptionText(std::current_exception());
                }
            }
        }
    }
}

void ClassicMediaUploadReconciler::_markMediaDone(qint64 mediaId)
{
    // The draft owner writes the drafts, its current one included.
    orderWizard().markPendingMediaDone(*_database, mediaId, _scope == MediaUploadReconciliationScope::retake);
}
