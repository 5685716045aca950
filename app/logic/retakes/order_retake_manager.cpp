/*
 * Runs the retake of an order's photos: it keeps a draft in memory and in the local object store,
 * and mirrors photo statuses in the shown lines. beginRetake starts a session by raising the
 * generation and recording order and principal; initWizard then opens the store and reuses or
 * creates the draft. It has to precede the restoring of steps, because initIsarOrder replaces the
 * draft in memory. Status changes pass through _applyMediaStatus, which also recomputes the step's
 * status. updateMediaUploadStatus compares generation, order and principal after suspending, so
 * that a stale call leaves the current session's memory alone.
 */
#include "logic/retakes/order_retake_manager.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/retakes/held_call.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <map>

namespace {

bool holdsMedia(const OrderWizardDataStep &step, qint64 mediaId)
{
    return std::any_of(step.medias.begin(), step.medias.end(),
        [mediaId](const OrderWizardDataStepMedia &m) { return m.lineMediaId == mediaId; });
}

// An empty retake mode still counts, since only its presence is tested. A draft without steps is
// not a retake draft.
bool isRetakeDraft(const OrderWizardData &draft)
{
    return std::any_of(draft.steps.begin(), draft.steps.end(),
        [](const OrderWizardDataStep &s) { return s.retakeMode.has_value(); });
}

QSet<qint64> lineMediaIdsOf(const OrderWizardDataStep &step)
{
    QSet<qint64> ids;
    for (const auto &media : step.medias) {
        if (media.lineMediaId)
            ids.insert(*media.lineMediaId);
    }
    return ids;
}

// The stored step that `step` replaces: same id and a shared item, or, for a step
// without items, the same id and no items either.
qsizetype persistedIndexOf(const QList<OrderWizardDataStep> &steps, const OrderWizardDataStep &step)
{
    // The step id alone is not enough, as two order lines can share a process step. Step 7 with
    // items {11, 12} replaces a stored step 7 with {12, 13}, but not one with {20, 21}.
    const QSet<qint64> ids = lineMediaIdsOf(step);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i].id != step.id)
            continue;
        if (step.medias.isEmpty() ? steps[i].medias.isEmpty() : lineMediaIdsOf(steps[i]).intersects(ids))
            return i;
    }
    return -1;
}

} // namespace

OrderRetakeManager::OrderRetakeManager()
    : BaseOdooManager("qorb.retakes"), _operations(std::make_shared<Operations>())
{
}

OrderRetakeManager::~OrderRetakeManager() = default;

OrderRetakeManager::Principal OrderRetakeManager::_currentPrincipal()
{
    Principal principal;
    principal.signedIn = BackendPrincipal::current();
    if (qorb::ServiceLocator::instance().isCreated<OdooManager>())
        principal.loggedIn = odoo().loggedIn().value();
    return principal;
}

// False until beginRetake has recorded a principal. A read started at generation 3 fails the test
// once a second beginRetake has made it 4, even for the same order, and also after a change of
// user.
bool OrderRetakeManager::_isCurrent(qint64 generation, qint64 orderId) const
{
    return generation == _generation && orderId == _orderId.value() && _principal && *_principal == _currentPrincipal();
}

void OrderRetakeManager::beginRetake(qint64 orderId)
{
    ++_generation;
    _principal = _currentPrincipal();
    _orderId.set(orderId);
    _retakeLines.set(nullptr);
    _completion.set(RetakeCompletionStatus{});
    // A completion of an earlier session runs on unobserved and is never joined.
    _operations = std::make_shared<Operations>();
}

// A late dispose naming an old session is ignored: with session 3 and generation 4, the newer
// session keeps running. Without a session number it applies unconditionally.
void OrderRetakeManager::disposeWizard(std::optional<qint64> session)
{
    if (session && *session != _generation)
        return;
    ++_generation;
    _operations = std::make_shared<Operations>();
    _database.reset();
}

QCoro::Task<void> OrderRetakeManager::initWizard()
{
    notifyListeners();
    co_await initIsar();
}

QCoro::Task<void> OrderRetakeManager::initIsar()
{
    // The manager can be destroyed while the coroutine is suspended; self then reads null and
    // members must not be touched.
    QPointer<OrderRetakeManager> self(this);
    co_await _ensureIsarOpen();
    if (self)
        co_await initIsarOrder();
}

// Members are returned as explicit copies (QCoro's return_value would move them out).
QCoro::Task<std::shared_ptr<qorb::ObjectStore>> OrderRetakeManager::_ensureIsarOpen()
{
    using Handle = std::shared_ptr<qorb::ObjectStore>;
    QPointer<OrderRetakeManager> self(this);
    if (_database && _database->isOpen())
        co_return Handle(_database);
    // An already open shared store is preferred; the file is opened only when there is none. The
    // handle is returned even if the manager is gone, so callers must test self before using
    // members.
    Handle database = qorb::ObjectStore::getInstance();
    if (!database || !database->isOpen())
        database = OrderWizardDataCollection::open(co_await AppStoragePaths().databaseDirectory());
    if (self)
        _database = database;
    co_return database;
}

QCoro::Task<void> OrderRetakeManager::initIsarOrder()
{
    QPointer<OrderRetakeManager> self(this);
    const auto database = co_await _ensureIsarOpen();
    if (!self)
        co_return;
    const qint64 orderId = _orderId.value();
    const std::optional<BackendPrincipal> principal = BackendPrincipal::current();
    std::optional<OrderWizardData> reused;
    if (principal) {
        for (const auto &entry : orderWizardDatas(*database).all()) {
            if (!entry.draft) {
                qCWarning(log()).noquote() << entry.error;
                continue;
            }
            // There is no early exit, so of several matching drafts the last one is used. Order,
            // owner and retake mode must all match; without a signed-in user no stored draft is
            // looked for.
            if (entry.draft->id == orderId && entry.draft->principal == principal && isRetakeDraft(*entry.draft))
                reused = entry.draft;
        }
    }
    if (reused) {
        _draft = *reused;
    } else {
        _draft = OrderWizardData();
        _draft.id = orderId;
        _draft.principal = principal;
    }
    co_await saveIsarOrder();
}

QCoro::Task<void> OrderRetakeManager::saveIsarOrder()
{
    QPointer<OrderRetakeManager> self(this);
    const auto database = co_await _ensureIsarOpen();
    if (!self)
        co_return;
    orderWizardDatas(*database).put(_draft);
    qCDebug(log()) << "Retake draft" << _draft.localId << "of order" << _draft.id.value_or(-1) << "saved with"
                   << _draft.steps.size() << "steps";
}

QCoro::Task<QList<OrderWizardDataStep>> OrderRetakeManager::restoreSelectedSteps(QList<OrderWizardDataStep> steps)
{
    std::map<qint64, MediaStatus> saved;
    for (const auto &step : _draft.steps) {
        for (const auto &media : step.medias) {
            if (media.lineMediaId)
                saved[*media.lineMediaId] = media.status;
        }
    }
    // Whether a photo arrived is settled by the backend's receipts, not by a saved done.
    for (auto &step : steps) {
        for (auto &media : step.medias) {
            if (!media.lineMediaId)
                continue;
            const auto it = saved.find(*media.lineMediaId);
            // A saved error replaces the pending set by retakeItem, while a saved done leaves it
            // pending.
            if (it != saved.end() && it->second != MediaStatus::done)
                media.status = it->second;
        }
    }
    co_await persistRetakeSteps(steps);
    co_return steps;
}

QCoro::Task<void> OrderRetakeManager::persistRetakeSteps(QList<OrderWizardDataStep> steps)
{
    ++_revision;
    // Stored steps that have no counterpart in the argument are kept, so saving some steps does
    // not remove the others.
    QList<OrderWizardDataStep> merged = _draft.steps;
    for (const auto &step : steps) {
        const qsizetype index = persistedIndexOf(merged, step);
        if (index >= 0)
            merged[index] = step;
        else
            merged.append(step);
    }
    _draft.steps = std::move(merged);
    co_await saveIsarOrder();
}

QCoro::Task<void> OrderRetakeManager::persistRetakePhoto(OrderWizardDataStep step, qint64 mediaId, MediaStatus status)
{
    QPointer<OrderRetakeManager> self(this);
    ++_revision;
    // A copy of the step held elsewhere may be older than the stored one: only this photo changes.
    if (!_applyMediaStatus(_draft.steps, mediaId, status)) {
        QList<OrderWizardDataStep> added{std::move(step)};
        _applyMediaStatus(added, mediaId, status);
        _draft.steps.append(added);
    }
    co_await saveIsarOrder();
    if (self)
        _applyToShown(mediaId, status);
}

// Sets the photo's status in each retake step that holds it and recomputes the step. It returns
// true once such a step is found, even if the status was the same already. The order id and
// trackReset serve only the reset event.
bool OrderRetakeManager::_applyMediaStatus(QList<OrderWizardDataStep> &steps, std::optional<qint64> mediaId,
    MediaStatus status, std::optional<qint64> statusOrderId, bool trackReset)
{
    if (!mediaId)
        return false;
    bool changed = false;
    for (auto &step : steps) {
        if (!step.retakeMode || !holdsMedia(step, *mediaId))
            continue;
        changed = true;
        int done = 0;
        for (auto &media : step.medias) {
            if (media.lineMediaId == *mediaId)
                media.status = status;
            done += media.status == MediaStatus::done;
        }
        const StepStatus rolled = OrderWizardManager::rolledUpStatus(step);
        if (rolled != StepStatus::pending) {
            step.status = rolled;
        } else if (step.status != StepStatus::pending) {
            step.status = StepStatus::pending;
            // Only the pass over stored drafts in updateMediaUploadStatus asks for this, so
            // repeating the change on the draft in memory and the shown lines sends no second
            // event.
            if (trackReset) {
                Json parameters = Json::object();
                parameters["step_id"] = step.id.value_or(-1);
                parameters["completed_medias"] = done;
                parameters["total_medias"] = step.medias.size();
                parameters["order_id"] = statusOrderId ? Json(*statusOrderId) : Json(nullptr);
                activityTracker().trackEvent(QString::fromLatin1(stepResetEvent), parameters);
            }
        }
    }
    return changed;
}

void OrderRetakeManager::_applyToShown(qint64 mediaId, MediaStatus status)
{
    const Lines lines = _retakeLines.value();
    if (!lines)
        return;
    bool changed = false;
    // The call stands before the ||: the other way round, the first hit would skip the remaining
    // lines.
    for (auto &line : *lines)
        changed = _applyMediaStatus(line.retakeSteps, mediaId, status) || changed;
    // The list was edited in place behind the same pointer, so listeners must be told explicitly.
    if (changed)
        _retakeLines.notify();
}

bool OrderRetakeManager::_completionRunning() const
{
    return _operations->completion.isRunning();
}

// Updates stored drafts first and memory second. The store is written even if the session has
// changed, so a late upload result is kept; memory follows only if the same session, order and
// user are still current.
QCoro::Task<void> OrderRetakeManager::updateMediaUploadStatus(qint64 mediaId, MediaStatus status,
                                                               std::optional<BackendPrincipal> owner)
{
    QPointer<OrderRetakeManager> self(this);
    qCDebug(log()) << "Retake media" << mediaId << "is now" << toString(status);
    // An upload answered: its receipt's lag counts from now.
    if (status == MediaStatus::done)
        _lagReads.erase(mediaId);
    const qint64 generation = _generation;
    const qint64 orderId = _orderId.value();
    const qint64 localId = _draft.localId;
    ++_revision;
    const auto database = co_await _ensureIsarOpen();
    if (!self)
        co_return;

    // Every retake draft of the signed-in user that holds the item, in one transaction;
    // another user's drafts are never read.
    const std::optional<BackendPrincipal> principal = owner ? owner : BackendPrincipal::current();
    bool matched = false;
    if (principal) {
        database->writeTxn([&](qorb::ObjectStore::WriteTxn &txn) {
            for (auto &entry : orderWizardDatas(*database).all()) {
                if (!entry.draft || entry.draft->principal != principal)
                    continue;
                if (!_applyMediaStatus(entry.draft->steps, mediaId, status, orderId, true))
                    continue;
                OrderWizardDataCollection::put(txn, *entry.draft);
                if (entry.localId == localId && (!entry.draft->id || *entry.draft->id == orderId))
                    matched = true;
            }
        });
    }
    // An owner other than the signed-in user stops here. Generation 0 skips _isCurrent, which
    // needs the principal recorded by beginRetake.
    if (!matched || principal != BackendPrincipal::current() || _generation != generation || _orderId.value() != orderId
        || (generation != 0 && !_isCurrent(generation, orderId)))
        co_return;

    // The stored copy replaces the draft in memory; if it cannot be fetched, the status applied to
    // the draft in memory stands.
    std::optional<OrderWizardData> stored = orderWizardDatas(*database).get(localId);
    _applyMediaStatus(_draft.steps, mediaId, status);
    _applyToShown(mediaId, status);
    if (stored)
        _draft = std::move(*stored);
    ++_revision;
    // A changed photo ends an earlier failed or ready result; the other fields of the status are
    // kept.
    RetakeCompletionStatus shown = _completion.value();
    shown.completing = _completionRunning();
    shown.failed = false;
    shown.ready = false;
    _completion.set(shown);
}

QCoro::Task<void> OrderRetakeManager::retrySelectedUploads(OrderWizardDataStep step)
{
    QPointer<OrderRetakeManager> self(this);
    const QString photos = co_await AppStoragePaths().photoDirectory();
    for (const auto &media : step.medias) {
        // Tested at the head of the loop, which also covers the awaits of the previous round.
        if (!self)
            co_return;
        if (media.status != MediaStatus::error || !media.lineMediaId)
            continue;
        const qint64 id = *media.lineMediaId;
        // Photos are found by name alone: line media 15 is expected at 15.jpg in the photo
        // directory.
        const QString photo = photos + QLatin1Char('/') + QString::number(id) + QStringLiteral(".jpg");
        if (!QFileInfo::exists(photo)) {
            // Nothing to send again: it must be captured again.
            co_await updateMediaUploadStatus(id, MediaStatus::pending);
            continue;
        }
        co_await _queuePhotoAgain(id, photo);
    }
}
