/*
 * Carries photo upload outcomes into order wizard drafts, both the one held in memory and the
 * stored ones. The methods that touch stored drafts hand a change function to one shared loop,
 * which picks the drafts the user may affect, writes the changed ones together and only then
 * replaces the in-memory draft. Marks on the current draft alone skip that loop and edit it
 * directly. The remaining methods read the stored record back without making it current.
 */
#include "logic/drafts/order_wizard_manager.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"

#include <QPointer>

bool OrderWizardManager::_applyMediaStatus(OrderWizardData &draft, qint64 mediaId, MediaStatus status)
{
    // A read-only pass comes first so that a draft without the item stays untouched and is not
    // reported as changed, which would cause a needless write.
    bool matched = false;
    for (const OrderWizardDataStep &step : draft.steps) {
        for (const OrderWizardDataStepMedia &media : step.medias)
            matched = matched || (!step.retakeMode && media.lineMediaId == mediaId);
    }
    if (!matched)
        return false;
    // Once an item matched, every order-wizard step of the draft is rolled up again, not just the
    // one holding the item. Retake steps keep their status.
    for (OrderWizardDataStep &step : draft.steps) {
        if (step.retakeMode)
            continue;
        int done = 0;
        for (OrderWizardDataStepMedia &media : step.medias) {
            if (media.lineMediaId == mediaId) {
                media.status = status;
                qCDebug(log()) << "Media" << mediaId << "is now" << toString(status) << "in draft" << draft.localId;
            }
            done += media.status == MediaStatus::done;
        }
        const StepStatus rolled = rolledUpStatus(step);
        qCDebug(log()) << "Step" << step.id.value_or(-1) << "rolled up to" << toString(rolled);
        if (rolled != StepStatus::pending) {
            step.status = rolled;
        } else if (step.status != StepStatus::pending) {
            step.status = StepStatus::pending;
            Json parameters = Json::object();
            parameters["step_id"] = step.id.value_or(-1);
            parameters["completed_medias"] = done;
            parameters["total_medias"] = step.medias.size();
            parameters["order_id"] = _orderId.value();
            activityTracker().trackEvent(QString::fromLatin1(stepResetEvent), parameters);
        }
    }
    return true;
}

void OrderWizardManager::_changePrincipalDrafts(qorb::ObjectStore &database,
                                                const std::function<bool(OrderWizardData &)> &change,
                                                const std::optional<BackendPrincipal> &owner)
{
    const std::optional<BackendPrincipal> principal = owner ? owner : BackendPrincipal::current();
    // Another user's work never lands in the current draft unless it is that user's.
    const bool currentTakes
        = !owner || (_draft && (_draft->principal ? _draft->principal : BackendPrincipal::current()) == owner);
    // A local id still at autoIncrement means the draft has no record yet, so the loop over the
    // store cannot meet it and it is handled after the loop.
    const bool currentStored = currentTakes && _draft && _draft->localId != OrderWizardData::autoIncrement;
    bool currentChanged = false;
    // Changes go to a copy. If the write throws, the in-memory draft still has its old state and
    // the same change can be applied again.
    std::optional<OrderWizardData> current = _draft;
    QList<OrderWizardData> changed;
    for (auto &entry : orderWizardDatas(database).all()) {
        // An unreadable record is logged and skipped, so it does not keep the outcome from the
        // other drafts.
        if (!entry.draft) {
            qCWarning(log()).noquote() << entry.error;
            continue;
        }
        const bool isCurrent = currentStored && entry.localId == _draft->localId;
        // Without a principal, only the stored current draft can pass here; a foreign or ownerless
        // draft is left alone.
        if (!isCurrent && (!principal || entry.draft->principal != principal))
            continue;
        // The current draft as held in memory, so that its unsaved edits are kept too.
        OrderWizardData &draft = isCurrent ? *current : *entry.draft;
        if (!change(draft))
            continue;
        currentChanged = currentChanged || isCurrent;
        // Only the current draft can lack a principal at this point, since the others had to match
        // one. It is stamped before it is stored.
        if (!draft.principal)
            draft.principal = principal;
        changed.append(draft);
    }
    // A current draft not stored yet takes the change in memory; its next save writes it.
    if (currentTakes && current && !currentStored && change(*current))
        currentChanged = true;
    if (!changed.isEmpty()) {
        database.writeTxn([&changed](qorb::ObjectStore::WriteTxn &txn) {
            for (auto &draft : changed)
                OrderWizardDataCollection::put(txn, draft);
        });
        qCInfo(log()) << changed.size() << "drafts updated";
    }
    // This comes after the transaction, so memory never runs ahead of a failed write.
    if (currentChanged)
        _draft = current;
}

QCoro::Task<void> OrderWizardManager::updateMediaUploadStatus(qint64 mediaId, MediaStatus status,
                                                              std::optional<BackendPrincipal> owner)
{
    // The manager can be destroyed while the coroutine waits for the store, so its members are
    // touched only after this pointer is checked.
    QPointer<OrderWizardManager> self(this);
    qCDebug(log()) << "updateMediaUploadStatus" << mediaId << toString(status);
    auto apply = [this, mediaId, status](OrderWizardData &draft) { return _applyMediaStatus(draft, mediaId, status); };
    std::exception_ptr firstError;
    try {
        const auto database = co_await _ensureIsarOpen();
        if (!self)
            co_return;
        _changePrincipalDrafts(*database, apply, owner);
        co_return;
    } catch (...) {
        // The exception is kept for later because C++ does not allow co_await inside a catch
        // block.
        firstError = std::current_exception();
    }
    if (!self)
        co_return;
    // As a save: one failure is absorbed by reopening the store.
    qCCritical(log()).noquote() << "Applying an upload outcome failed, reopening the store:"
                                << qorb::exceptionText(firstError);
    // Dropping the held store makes the next call open it anew. A failure of this second attempt
    // is not caught and reaches the caller.
    resetIsarInstance();
    const auto database = co_await _ensureIsarOpen();
    if (self)
        _changePrincipalDrafts(*database, apply, owner);
}

void OrderWizardManager::markPendingMediaDone(qorb::ObjectStore &database, qint64 mediaId, bool retakeScope)
{
    _changePrincipalDrafts(database, [mediaId, retakeScope](OrderWizardData &draft) {
        bool changed = false;
        for (auto &step : draft.steps) {
            if (step.retakeMode.has_value() != retakeScope)
                continue;
            for (auto &media : step.medias) {
                // Only waiting items are completed; one in error or plain pending keeps its status
                // even when the id matches.
                const bool waiting = media.status == MediaStatus::upload_pending || media.status == MediaStatus::uploading;
                if (media.lineMediaId == mediaId && waiting) {
                    media.status = MediaStatus::done;
                    changed = true;
                }
            }
        }
        if (!changed)
            return false;
        // Steps are judged after all items were updated. Empty steps are skipped because all_of is
        // true for an empty list and would mark them done.
        for (auto &step : draft.steps) {
            if (step.retakeMode.has_value() != retakeScope || step.medias.isEmpty())
                continue;
            if (std::all_of(step.medias.begin(), step.medias.end(),
                            [](const auto &m) { return m.status == MediaStatus::done; }))
                step.status = StepStatus::done;
        }
        return true;
    });
}

QCoro::Task<void> OrderWizardManager::storeMediaStatus(qint64 mediaId, MediaStatus status)
{
    // The mark goes to matching items in order-wizard and retake steps alike, and step statuses
    // are not rolled up here. The save follows even when nothing matched.
    if (_draft)
        for (auto &step : _draft->steps)
            for (auto &media : step.medias)
                if (media.lineMediaId == mediaId)
                    media.status = status;
    co_await saveIsarOrder();
}

void OrderWizardManager::withdrawMediaStatus(qint64 mediaId)
{
    if (_draft)
        for (auto &step : _draft->steps)
            for (auto &media : step.medias)
                if (media.lineMediaId == mediaId && media.status == MediaStatus::upload_pending)
                    media.status = MediaStatus::pending;
}

std::optional<OrderWizardData> OrderWizardManager::storedDraft() const
{
    if (!_database || !_database->isOpen() || !_draft)
        return std::nullopt;
    return orderWizardDatas(*_database).get(_draft->localId);
}

std::optional<QString> OrderWizardManager::storedAcquisitionMode(std::optional<qint64> blockId)
{
    std::optional<OrderWizardData> record;
    try {
        // A store failure is logged and then treated like a missing record, so the caller gets no
        // mode instead of an exception.
        record = storedDraft();
    } catch (const std::exception &e) {
        qCWarning(log()) << "reading the draft for the capture mode failed" << e.what();
    }
    if (record)
        for (const auto &step : record->steps)
            if (step.id == blockId)
                return step.adquisitionMode;
    return std::nullopt;
}
