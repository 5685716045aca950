/*
 * Takes a chosen file from selection to confirmed acceptance and publishes snapshots, slot
 * statuses and load failures on the way. Selecting stores a copy and a work record; submitting
 * prepares the slot, uploads the copy and then reads the execution again, since that read and not
 * the upload's reply decides whether the slot is accepted. Only then are the copy and its record
 * deleted. A generation number per line and slot makes older attempts stale, and after an await
 * the coroutines check that the manager still exists, and attempts also their generation, before
 * publishing.
 */
#include "logic/uploads/process_files/order_process_file_upload_manager.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/query_errors.h"
#include "platform/detached_task.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcProcessUploads, "qorb.process_upload", QtWarningMsg)

using Status = OrderProcessFileUploadSlotStatus;
using Code = OrderProcessFileUploadErrorCode;

namespace {

QCoro::Task<void> timerDelay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// A steady clock, so that changes of the system time cannot stretch or skip the spacing after a
// failed read.
std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Only protocol exceptions carry a code; all others, a transport failure included, count as
// invalidResponse.
Code codeOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OrderProcessFileUploadException &e) {
        return e.code();
    } catch (...) {
        return Code::invalidResponse;
    }
}

} // namespace

OrderProcessFileUploadViewState OrderProcessFileUploadViewState::fromSnapshot(const ExecutionSnapshot &snapshot)
{
    OrderProcessFileUploadViewState view;
    for (const auto &step : snapshot.steps) {
        for (const auto &slot : step.executionSlots) {
            // Optional slots never block, even when rejected. A required slot that is uploaded and
            // still waiting for review needs no file.
            const bool needsFile = slot.required && (slot.state == ExecutionSlotState::pending ||
                                                        slot.reviewState == ExecutionSlotReviewState::rejected);
            view.slotStates.append({slot.id, needsFile});
            if (needsFile)
                view.canContinue = false;
        }
    }
    return view;
}

OrderProcessFileUploadManager::OrderProcessFileUploadManager(std::unique_ptr<OrderProcessFileUploadApi> api,
    UploadFileStore &files, SessionIdProvider sessionId, SessionIdStream sessionIds, Telemetry telemetry,
    OrderWizardManager &wizard, Delay delay, Clock clock) :
    _api(std::move(api)),
    _files(files), _sessionIdProvider(std::move(sessionId)), _telemetry(std::move(telemetry)), _wizard(wizard),
    _delay(delay ? std::move(delay) : Delay(timerDelay)), _clock(clock ? std::move(clock) : Clock(steadyNow))
{
    _sessionId = _sessionIdProvider ? _sessionIdProvider() : std::nullopt;
    // Set before subscribing, because the session callback compares the signed-in user with this
    // one.
    _principal = BackendPrincipal::signedIn();
    if (sessionIds)
        _sessionSubscription = sessionIds([this](const std::optional<QString> &id) { _handleSessionChange(id); });
}

OrderProcessFileUploadManager::~OrderProcessFileUploadManager()
{
    if (_api)
        _api->close();
}

QString OrderProcessFileUploadManager::_key(std::optional<qint64> lineId, std::optional<qint64> slotId)
{
    return QStringLiteral("%1:%2").arg(lineId.value_or(-1)).arg(slotId.value_or(-1));
}

// A key without an entry is never current; clearForSessionChange() removes entries to end running
// attempts this way.
bool OrderProcessFileUploadManager::_isCurrent(const QString &key, qint64 generation) const
{
    const auto it = _attemptGenerations.constFind(key);
    return it != _attemptGenerations.constEnd() && *it == generation;
}

// The first attempt gets 1. Each further call raises the number, which makes attempts holding a
// lower one stale.
qint64 OrderProcessFileUploadManager::_nextGeneration(const QString &key)
{
    const qint64 g = _attemptGenerations.value(key, 0) + 1;
    _attemptGenerations.insert(key, g);
    return g;
}

// Counts attempts instead of setting a flag, because a newer attempt for the same slot can overlap
// an older one that has not returned yet.
OrderProcessFileUploadManager::InFlight::InFlight(OrderProcessFileUploadManager *manager, QString key) :
    _manager(manager), _key(std::move(key))
{
    ++manager->_inFlightCounts[_key];
}

OrderProcessFileUploadManager::InFlight::~InFlight()
{
    // The entry is removed at zero because readers test whether the key is present, not its count.
    if (_manager && --_manager->_inFlightCounts[_key] <= 0)
        _manager->_inFlightCounts.remove(_key);
}

void OrderProcessFileUploadManager::_setStatus(qint64 slotId, Status status)
{
    SlotStatuses statuses = _slotStatuses.value();
    statuses.insert(slotId, status);
    _slotStatuses.set(statuses);
}

Status OrderProcessFileUploadManager::_status(qint64 slotId) const
{
    return _slotStatuses.value().value(slotId, Status::idle);
}

void OrderProcessFileUploadManager::_emit(
    const char *event, const char *lifecycle, const QString &outcome, qint64 lineId, std::optional<qint64> slotId)
{
    if (!_telemetry)
        return;
    Json parameters = Json::object();
    parameters["lifecycle"] = lifecycle;
    parameters["outcome"] = qorb::json::toStd(outcome);
    parameters["line_id"] = lineId;
    if (slotId)
        parameters["slot_id"] = *slotId;
    _telemetry(QString::fromLatin1(event), parameters);
}

// The line keeps its own snapshot, while _snapshot and _viewState follow whichever line was read
// last.
void OrderProcessFileUploadManager::_setSnapshot(const ExecutionSnapshot &snapshot, qint64 lineId)
{
    snapshotForLine(lineId).set(snapshot);
    _snapshot.set(snapshot);
    _viewState.set(OrderProcessFileUploadViewState::fromSnapshot(snapshot));
}

void OrderProcessFileUploadManager::_handleRefreshFailure(qint64 lineId, Code code, const QString &error)
{
    qCWarning(lcProcessUploads).noquote() << "Reading the execution of line" << lineId << "failed:" << errorCodeText(code)
                                          << error;
    // refresh() measures its waiting time from this moment.
    _lastRefreshFailure = _clock();
    _loadFailure.set(OrderProcessFileUploadLoadFailure{});
    _emit("order_process_file_upload_snapshot_failed", "snapshot", QString::fromLatin1(errorCodeText(code)), lineId,
        std::nullopt);
}

// Created on first use and held by pointer, so a returned reference stays valid when further lines
// are added.
OrderProcessFileUploadManager::SnapshotValue &OrderProcessFileUploadManager::snapshotForLine(qint64 lineId)
{
    auto &slot = _lineSnapshots[lineId];
    if (!slot)
        slot = std::make_unique<SnapshotValue>();
    return *slot;
}

QCoro::Task<void> OrderProcessFileUploadManager::refresh(qint64 lineId)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    // After a failed read the next one waits out the rest of the spacing: if a quarter of it has
    // passed, the remaining three quarters are awaited. Without a recorded failure the read starts
    // at once.
    if (_lastRefreshFailure) {
        const auto since = _clock() - *_lastRefreshFailure;
        if (since < refreshSpacingAfterFailure)
            co_await _delay(refreshSpacingAfterFailure - since);
        if (!self)
            co_return;
    }
    _loadFailure.set(std::nullopt);
    std::exception_ptr failure;
    std::optional<ExecutionSnapshot> snapshot;
    try {
        snapshot = co_await _api->retrieve(lineId);
    } catch (...) {
        // Kept until the manager is known to exist, since handling the failure touches its
        // members.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _handleRefreshFailure(lineId, codeOf(failure), qorb::exceptionText(failure));
        co_return;
    }
    _lastRefreshFailure.reset();
    _setSnapshot(*snapshot, lineId);
    co_await _settleLeftReconciling(lineId, *snapshot);
}

// A slot whose settling could not finish (its read failed) is decided by the next read.
QCoro::Task<void> OrderProcessFileUploadManager::_settleLeftReconciling(qint64 lineId, ExecutionSnapshot snapshot)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    for (const auto &step : snapshot.steps) {
        for (const auto &slot : step.executionSlots) {
            const QString key = _key(lineId, slot.id);
            // Only slots left in reconciling without a running attempt are settled here; a running
            // attempt decides its own slot.
            if (_status(slot.id) != Status::reconciling || _inFlightCounts.contains(key))
                continue;
            if (!slot.isUploadedAndNotRejected()) {
                _setStatus(slot.id, Status::failed);
                continue;
            }
            // Listed again for each slot, because stored works can change during the awaits of the
            // slot before.
            const auto works = co_await _wizard.listOrderProcessUploadWork();
            if (!self)
                co_return;
            std::optional<OrderProcessUploadWork> stored;
            for (const auto &w : works) {
                if (w.lineId == lineId && w.slotId == slot.id)
                    stored = w;
            }
            // With a stored work, its copy and record are deleted first and the accepted status
            // follows from there.
            if (stored)
                co_await _clearAcceptedWork(*stored);
            else
                _setStatus(slot.id, Status::accepted);
            if (!self)
                co_return;
        }
    }
}

// Unlike refresh(), it does not wait after an earlier failure, does not settle slots left
// reconciling, and passes the failure on to the caller. The snapshot is returned even when the
// manager is gone by then; only the publishing is skipped.
QCoro::Task<ExecutionSnapshot> OrderProcessFileUploadManager::retrieveSnapshot(qint64 lineId)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    try {
        ExecutionSnapshot snapshot = co_await _api->retrieve(lineId);
        if (self) {
            // A good read ends a failure shown by an earlier one.
            _lastRefreshFailure.reset();
            if (_loadFailure.value())
                _loadFailure.set(std::nullopt);
            _setSnapshot(snapshot, lineId);
        }
        co_return snapshot;
    } catch (...) {
        const auto failure = std::current_exception();
        if (self)
            _handleRefreshFailure(lineId, codeOf(failure), qorb::exceptionText(failure));
        throw;
    }
}

void OrderProcessFileUploadManager::clearSnapshot()
{
    _snapshot.set(std::nullopt);
    // Emptied rather than erased, so references handed out by snapshotForLine() stay valid.
    for (auto &[lineId, value] : _lineSnapshots)
        value->set(std::nullopt);
    _loadFailure.set(std::nullopt);
}

// The new copy and its record are stored before the old copies are deleted, so a failed copy
// leaves the earlier choice as it was. A slot that is uploaded and not rejected throws StateError
// before anything is touched.
QCoro::Task<void> OrderProcessFileUploadManager::selectFile(
    QString filePath, qint64 lineId, QString name, ExecutionSlot slot)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    if (slot.isUploadedAndNotRejected())
        throw StateError(QStringLiteral("Accepted slots cannot be replaced"));
    QList<OrderProcessUploadWork> previous;
    for (const auto &w : co_await _wizard.listOrderProcessUploadWork()) {
        if (w.lineId == lineId && w.slotId == slot.id)
            previous.append(w);
    }
    const QString key = co_await _files.copy(filePath);
    if (!self)
        co_return;
    OrderProcessUploadWork work;
    work.lineId = lineId;
    work.slotId = slot.id;
    work.fileKey = key;
    // One above the highest epoch among the earlier works: 2 and 5 give 6, and no earlier work
    // gives 1.
    qint64 epoch = 0;
    for (const auto &w : previous)
        epoch = std::max(epoch, w.callbackEpoch);
    work.callbackEpoch = epoch + 1;
    co_await replaceWork(work);
    for (const auto &w : previous) {
        if (w.fileKey && *w.fileKey != key)
            co_await _files.remove(*w.fileKey);
    }
    if (!self)
        co_return;
    auto selections = _localSelections.value();
    selections.insert(slot.id, LocalUploadSelection{name, filePath});
    _localSelections.set(selections);
    // Clears a failed or needsReselect status left from the file before.
    _setStatus(slot.id, Status::idle);
    _emit("order_process_file_upload_lifecycle", "upload", QStringLiteral("selected"), lineId, slot.id);
}

QCoro::Task<void> OrderProcessFileUploadManager::replaceWork(OrderProcessUploadWork work)
{
    if (!work.lineId || !work.slotId || !work.fileKey)
        throw InvalidArgumentError(QStringLiteral("work"), QStringLiteral("Replacement requires durable work identity"));
    // Raised before the save is awaited, so an attempt still running for the replaced file is
    // already stale while the record is being written.
    _nextGeneration(_key(work.lineId, work.slotId));
    co_await _wizard.saveOrderProcessUploadWork(work);
}

// Uploads the stored copy, not the originally chosen path. A missing record, a record without a
// key and a copy that is gone all end in needsReselect.
QCoro::Task<void> OrderProcessFileUploadManager::submitSelected(qint64 lineId, ExecutionSlot slot)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    std::optional<OrderProcessUploadWork> work;
    for (const auto &w : co_await _wizard.listOrderProcessUploadWork()) {
        if (w.lineId == lineId && w.slotId == slot.id) {
            work = w;
            break;
        }
    }
    std::optional<QString> file;
    if (work && work->fileKey)
        file = co_await _files.lookup(*work->fileKey);
    if (!self)
        co_return;
    if (!file) {
        _setStatus(slot.id, Status::needsReselect);
        co_return;
    }
    // Lives until this coroutine ends, so the slot counts as in flight through prepare, upload and
    // the read that follows.
    const InFlight running(this, _key(lineId, slot.id));
    co_await _submitAttempt(*file, lineId, slot, *work);
}

// Runs one attempt under a fresh generation. A failure before the upload starts is final, and so
// is a refusal by the backend. After the start, a transport error or an unreadable reply leaves
// open whether the file arrived, so the execution is read to find out.
QCoro::Task<void> OrderProcessFileUploadManager::_submitAttempt(
    QString filePath, qint64 lineId, ExecutionSlot slot, OrderProcessUploadWork work)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    const QString key = _key(lineId, slot.id);
    const qint64 g = _nextGeneration(key);
    _emit("order_process_file_upload_lifecycle", "upload", QStringLiteral("started"), lineId, slot.id);
    _setStatus(slot.id, Status::preparing);
    bool started = false;
    std::exception_ptr failure;
    try {
        const PreparedSlot prepared = co_await _api->prepare(slot.id);
        if (!self || !_isCurrent(key, g))
            co_return;
        _setStatus(slot.id, Status::uploading);
        // Set before the await, because from here on a failure may come after the backend has
        // received the file.
        started = true;
        co_await _api->upload(prepared, filePath);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale attempt stops without touching the status, which now belongs to the newer one.
    if (!self || !_isCurrent(key, g))
        co_return;
    if (!failure) {
        co_await _reconcileInteractiveUpload(g, key, lineId, slot, work, false);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const OrderProcessFileUploadException &e) {
        // A forbidden during the upload is a clear refusal and fails the slot. An invalidResponse
        // after the start says nothing about the file, so it falls through to reconciling; the
        // same code from prepare() fails the slot.
        if (!(started && e.code() == Code::invalidResponse)) {
            _setStatus(slot.id, Status::failed);
            _emit("order_process_file_upload_rejected", "upload", QString::fromLatin1(errorCodeText(e.code())), lineId,
                slot.id);
            co_return;
        }
    } catch (const std::exception &e) {
        qCWarning(lcProcessUploads) << "Upload attempt failed:" << typeid(e).name();
        // The error came from prepare(), so no file was sent and there is nothing to reconcile.
        if (!started) {
            _setStatus(slot.id, Status::failed);
            co_return;
        }
    }
    co_await _reconcileInteractiveUpload(g, key, lineId, slot, work, true);
}

// Decides the slot from a fresh snapshot: uploaded and not rejected means accepted, rejected means
// failed. If the slot is still pending, failedIfNotReceived decides: after a failed upload the
// slot fails, while after a successful one it stays reconciling until a later refresh() settles
// it.
QCoro::Task<void> OrderProcessFileUploadManager::_reconcileInteractiveUpload(qint64 generation, QString key,
    qint64 lineId, ExecutionSlot slot, OrderProcessUploadWork work, bool failedIfNotReceived)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    _setStatus(slot.id, Status::reconciling);
    std::exception_ptr failure;
    try {
        const ExecutionSnapshot snapshot = co_await _api->retrieve(lineId);
        if (!self || !_isCurrent(key, generation))
            co_return;
        _setSnapshot(snapshot, lineId);
        const ExecutionSlot *found = snapshot.findSlot(slot.id);
        if (found && found->isUploadedAndNotRejected()) {
            std::optional<OrderProcessUploadWork> stored;
            for (const auto &w : co_await _wizard.listOrderProcessUploadWork()) {
                if (w.lineId == lineId && w.slotId == slot.id) {
                    stored = w;
                    break;
                }
            }
            if (!self)
                co_return;
            if (stored)
                co_await _clearAcceptedWork(*stored, key, generation);
            else
                _setStatus(slot.id, Status::accepted);
            co_return;
        }
        // A slot that the snapshot no longer lists counts as not received.
        const bool notReceived = !found || found->state == ExecutionSlotState::pending;
        if ((failedIfNotReceived && notReceived) ||
            (found && found->reviewState == ExecutionSlotReviewState::rejected))
            _setStatus(slot.id, Status::failed);
    } catch (...) {
        failure = std::current_exception();
    }
    // The status stays reconciling here, and the next successful refresh() settles it through
    // _settleLeftReconciling().
    if (failure && self)
        _handleRefreshFailure(lineId, codeOf(failure), qorb::exceptionText(failure));
}

// With a key and generation, the cleanup stops as soon as a newer attempt or selection takes over
// the slot. Without them, only the manager's existence is checked.
QCoro::Task<void> OrderProcessFileUploadManager::_clearAcceptedWork(
    OrderProcessUploadWork work, std::optional<QString> key, std::optional<qint64> generation)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    if (!work.fileKey)
        co_return;
    auto current = [&] { return self && (!key || _isCurrent(*key, *generation)); };
    if (!current())
        co_return;
    // The copy goes before its record: if deleting it throws, the record still names the key and
    // the copy can be found again.
    co_await _files.remove(*work.fileKey);
    if (!current())
        co_return;
    co_await _wizard.removeOrderProcessUploadWorkOf(_principal, *work.fileKey);
    if (!current())
        co_return;
    if (work.slotId)
        _setStatus(*work.slotId, Status::accepted);
}

void OrderProcessFileUploadManager::_handleSessionChange(const std::optional<QString> &sessionId)
{
    _sessionId = sessionId;
    // Only another user, or none, ends the user's work: a session that expired and is being
    // renewed still names its user, and a renewed one names the same.
    if (BackendPrincipal::signedIn() == _principal)
        return;
    // Detached because this callback is a plain function and cannot await the clearing.
    qorb::runDetached(clearForSessionChange(), QStringLiteral("clearing upload work after a session change"));
}

QCoro::Task<void> OrderProcessFileUploadManager::clearForSessionChange()
{
    QPointer<OrderProcessFileUploadManager> self(this);
    // The works of the user who held the previous session.
    const std::optional<BackendPrincipal> previous = _principal;
    // Switched before the first await, so a further session notice during the clearing is compared
    // with the new user. The works are still listed and removed under the previous one.
    _principal = BackendPrincipal::signedIn();
    _localSelections.set({});
    QList<OrderProcessUploadWork> works = co_await _wizard.listOrderProcessUploadWorkOf(previous);
    for (const auto &work : works) {
        if (!self)
            co_return;
        if (!work.fileKey)
            continue;
        // Without an entry, a running attempt for this slot fails _isCurrent() at its next check
        // and publishes nothing more.
        _attemptGenerations.remove(_key(work.lineId, work.slotId));
        co_await _files.remove(*work.fileKey);
        co_await _wizard.removeOrderProcessUploadWorkOf(previous, *work.fileKey);
    }
}

// Judges by the line's last stored snapshot and sends no request. A stored work for the line also
// blocks, since its record is deleted only once the upload is confirmed, so a chosen file that has
// not been accepted yet holds the order back.
QCoro::Task<bool> OrderProcessFileUploadManager::isReadyToContinue(qint64 lineId)
{
    const std::optional<ExecutionSnapshot> snapshot = snapshotForLine(lineId).value();
    if (!snapshot || snapshot->state == ExecutionState::cancelled)
        co_return false;
    if (!OrderProcessFileUploadViewState::fromSnapshot(*snapshot).canContinue)
        co_return false;
    for (const auto &w : co_await _wizard.listOrderProcessUploadWork()) {
        if (w.lineId == lineId)
            co_return false;
    }
    co_return true;
}

QCoro::Task<OrderProcessMissingUploads> OrderProcessFileUploadManager::missingUploads(qint64 lineId)
{
    OrderProcessMissingUploads missing;
    const std::optional<ExecutionSnapshot> snapshot = snapshotForLine(lineId).value();
    // Without a snapshot both lists are empty, which here means that nothing is known, not that
    // nothing is missing.
    if (!snapshot)
        co_return missing;
    QSet<qint64> kept;
    for (const auto &w : co_await _wizard.listOrderProcessUploadWork()) {
        if (w.lineId == lineId && w.slotId)
            kept.insert(*w.slotId);
    }
    auto bySequence = [](const auto &a, const auto &b) { return a.sequence < b.sequence; };
    QList<ExecutionStep> steps = snapshot->steps;
    // Stable, so steps or slots with equal sequence numbers keep the order of the reply. Sorting
    // works on a copy and leaves the published snapshot as it is.
    std::stable_sort(steps.begin(), steps.end(), bySequence);
    for (auto &step : steps) {
        std::stable_sort(step.executionSlots.begin(), step.executionSlots.end(), bySequence);
        for (const auto &slot : std::as_const(step.executionSlots)) {
            // A stored file puts the slot in notUploaded even when the slot is optional; without
            // one, only required slots that are pending or rejected are listed.
            if (kept.contains(slot.id))
                missing.notUploaded.append(slot);
            else if (slot.required
                     && (slot.state == ExecutionSlotState::pending || slot.reviewState == ExecutionSlotReviewState::rejected))
                missing.withoutFile.append(slot);
        }
    }
    co_return missing;
}

// Records the slots' generations, reads the execution and drops the whole result if one of them
// changed meanwhile, because the reply may describe the time before the newer attempt or
// selection.
QCoro::Task<void> OrderProcessFileUploadManager::refreshRetakeLine(qint64 lineId, QSet<qint64> slotIds)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    QHash<qint64, std::optional<qint64>> before;
    for (qint64 slotId : slotIds) {
        const QString key = _key(lineId, slotId);
        // No entry is kept apart from every number, so a first attempt that starts during the read
        // (none to 1) also counts as a change.
        before.insert(slotId, _attemptGenerations.contains(key) ? std::optional<qint64>(_attemptGenerations[key])
                                                               : std::nullopt);
    }
    ExecutionSnapshot snapshot;
    try {
        snapshot = co_await _api->retrieve(lineId);
    } catch (...) {
        const auto failure = std::current_exception();
        if (self)
            _handleRefreshFailure(lineId, codeOf(failure), qorb::exceptionText(failure));
        throw;
    }
    if (!self)
        co_return;
    auto generationOf = [this, lineId](qint64 slotId) -> std::optional<qint64> {
        const QString key = _key(lineId, slotId);
        return _attemptGenerations.contains(key) ? std::optional<qint64>(_attemptGenerations[key]) : std::nullopt;
    };
    for (qint64 slotId : slotIds) {
        if (generationOf(slotId) != before.value(slotId))
            co_return;
    }
    _loadFailure.set(std::nullopt);
    _setSnapshot(snapshot, lineId);
    for (qint64 slotId : slotIds) {
        // A slot with a running attempt is left to that attempt.
        if (_inFlightCounts.contains(_key(lineId, slotId)) || generationOf(slotId) != before.value(slotId))
            continue;
        const Status status = _status(slotId);
        // Only statuses that wait for an outcome are settled; idle, failed, accepted and
        // needsReselect stay as they are.
        if (status != Status::uploading && status != Status::preparing && status != Status::reconciling)
            continue;
        const ExecutionSlot *found = snapshot.findSlot(slotId);
        // With no attempt left to finish the slot, pending, rejected or no longer listed all mean
        // failed.
        _setStatus(slotId, found && found->isUploadedAndNotRejected() ? Status::accepted : Status::failed);
    }
}
