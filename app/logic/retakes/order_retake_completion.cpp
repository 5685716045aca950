// The completion half of the retake manager: receipts of photos and files, and closing
// the retake on the backend.
#include "logic/retakes/order_retake_manager.h"

#include "logic/activity_tracker.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/retakes/held_call.h"
#include "logic/service_registry.h"
#include "logic/session/backend_errors.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"

#include <QFileInfo>
#include <QPointer>

namespace {

using C = OdooModelCall;

// The only qorb_state in which _completeRetake sends retake_done.
constexpr char kAwaitingRetake[] = "precheck_refused";

// The status of one item of the shown lines when a refresh began.
struct NotedMedia {
    // Positions in the lines, their steps and the steps' medias. mediaAt uses them to find the
    // item again after the awaits.
    qsizetype line = 0;
    qsizetype step = 0;
    qsizetype media = 0;
    // An item without an id takes part in the check for changes, but has no receipt and is not
    // counted.
    std::optional<qint64> lineMediaId;
    MediaStatus status = MediaStatus::pending;
};

// Gives nullptr when the lines have become shorter and the noted position no longer exists, which
// the caller treats as a change.
const OrderWizardDataStepMedia *mediaAt(const QList<SaleOrderLineRetakeInfo> &lines, const NotedMedia &noted)
{
    if (noted.line >= lines.size())
        return nullptr;
    const auto &steps = lines[noted.line].retakeSteps;
    if (noted.step >= steps.size() || noted.media >= steps[noted.step].medias.size())
        return nullptr;
    return &steps[noted.step].medias[noted.media];
}

// ready is needed because 0 of 0 would also match in a status that has read nothing. In a ready
// status 0 of 0 counts as complete.
bool allReceived(const RetakeCompletionStatus &status)
{
    return status.ready && status.photosReceived == status.photosTotal && status.filesReceived == status.filesTotal;
}

} // namespace

// An id the backend does not return is absent from the map, so readers look it up with false as
// default.
QCoro::Task<QMap<qint64, bool>> OrderRetakeManager::readPhotoReceipts(std::set<qint64> lineMediaIds)
{
    QMap<qint64, bool> receipts;
    if (lineMediaIds.empty())
        co_return receipts;
    Json ids = Json::array();
    for (qint64 id : lineMediaIds)
        ids.push_back(id);
    Json context = Json::object();
    // With bin_size Odoo answers a binary field with its size as text instead of its content, so
    // the photos are not downloaded just to see that they exist.
    context["bin_size"] = true;
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "status", "media_file"});
    kwargs["context"] = std::move(context);
    const Json request = C::params("sale.order.line.media", "search_read",
        Json::array({Json::array({C::condition("id", "in", std::move(ids))})}), std::move(kwargs));
    // No default is given: an empty answer standing in for a failed read would look like lost
    // photos and start re-sends.
    const Json rows = co_await C::run(request, std::nullopt);
    if (!rows.is_array())
        throw AnswerTypeError(QStringLiteral("Photo receipts are not a list"));
    for (const Json &row : rows) {
        if (!row.is_object() || !row.contains("id") || !row["id"].is_number_integer())
            continue;
        const Json status = row.value("status", Json());
        const Json file = row.value("media_file", Json());
        // An empty Odoo field comes as false, hence the text checks. A status of "retake" with a
        // file is not received, nor is any other status without a file.
        receipts[row["id"].get<qint64>()] = status.is_string() && status != Json("retake") && file.is_string()
                                            && !file.get_ref<const std::string &>().empty();
    }
    co_return receipts;
}

QCoro::Task<ExecutionSnapshot> OrderRetakeManager::readFileReceipts(qint64 lineId)
{
    return orderProcessFileUploadManager().retrieveSnapshot(lineId);
}

// Gives back a state only when exactly one row with a text state arrives. Anything else throws, so
// a caller never takes an unreadable order for one that has left the retake.
QCoro::Task<QString> OrderRetakeManager::readRetakeOrderState(qint64 orderId)
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"qorb_state"});
    const Json request = C::params("sale.order", "read", Json::array({Json::array({orderId})}), std::move(kwargs));
    const Json rows = co_await C::run(request, std::nullopt);
    if (!rows.is_array() || rows.size() != 1 || !rows[0].is_object() || !rows[0].contains("qorb_state")
        || !rows[0]["qorb_state"].is_string())
        throw RetakeCompletionError(QStringLiteral("Retake order state unavailable"));
    co_return qorb::json::toQString(rows[0]["qorb_state"].get<std::string>());
}

QCoro::Task<bool> OrderRetakeManager::retakeDone(qint64 orderId)
{
    const Json request = C::params("sale.order", "retake_done", Json::array({orderId}), Json::object());
    const Json answer = co_await C::run(request, std::nullopt);
    // Only a literal true confirms; null, 1 or an object gives false, and _confirmRetakeDone then
    // reads the order's state.
    co_return answer == Json(true);
}

// Works by exclusion: a state not named here counts as completed. The prefix test covers both
// "cancel" and "cancelled", and an empty state is not completed.
bool OrderRetakeManager::_isCompletedState(const QString &state)
{
    return !state.isEmpty() && state != QLatin1String(kAwaitingRetake) && state != QLatin1String("draft")
           && !state.startsWith(QLatin1String("cancel"));
}

// Notes the shown items, reads the receipts, and commits only if nothing changed meanwhile. It
// then publishes the new counts and last of all stores failures and sends missing photos again. A
// refresh that was overtaken publishes nothing and returns an empty status.
QCoro::Task<RetakeCompletionStatus> OrderRetakeManager::refreshCompletion()
{
    // The manager may be destroyed during any co_await. After each one self is tested before a
    // member is touched.
    QPointer<OrderRetakeManager> self(this);
    const qint64 generation = _generation;
    const qint64 orderId = _orderId.value();
    if (!_isCurrent(generation, orderId))
        co_return RetakeCompletionStatus{};
    const Lines lines = _retakeLines.value();
    if (!lines)
        co_return RetakeCompletionStatus(_completion.value());
    // Numbers the refreshes, so that of several running at once only the one started last commits.
    const qint64 refreshId = ++_completionRefreshId;
    const qint64 revision = _revision;

    std::vector<NotedMedia> noted;
    std::set<qint64> ids;
    QList<std::pair<qint64, QSet<qint64>>> rejected;
    for (qsizetype l = 0; l < lines->size(); ++l) {
        const auto &line = (*lines)[l];
        for (qsizetype s = 0; s < line.retakeSteps.size(); ++s) {
            const auto &medias = line.retakeSteps[s].medias;
            for (qsizetype m = 0; m < medias.size(); ++m) {
                // The status is copied because the lines can be changed in place while the
                // receipts are read.
                noted.push_back({l, s, m, medias[m].lineMediaId, medias[m].status});
                // The set holds a photo shown in several steps once, so it is asked for and
                // counted once.
                if (medias[m].lineMediaId)
                    ids.insert(*medias[m].lineMediaId);
            }
        }
        rejected.append({line.id, QSet<qint64>(line.rejectedFileSlotIds.begin(), line.rejectedFileSlotIds.end())});
    }

    const QMap<qint64, bool> receipts = co_await readPhotoReceipts(ids);
    if (!self)
        co_return RetakeCompletionStatus{};
    if (!_isCurrent(generation, orderId))
        co_return RetakeCompletionStatus(_completion.value());
    // A photo counted delivered that the backend lacks may still be on disk.
    QString photos;
    // The directory is looked up only if some photo may need its kept copy. Otherwise the path
    // stays empty and goes unused, since only a photo counted done without a receipt reaches
    // _takeResend.
    if (std::any_of(noted.begin(), noted.end(), [&receipts](const NotedMedia &n) {
            return n.lineMediaId && n.status == MediaStatus::done && !receipts.value(*n.lineMediaId, false);
        })) {
        photos = co_await AppStoragePaths().photoDirectory();
        if (!self)
            co_return RetakeCompletionStatus{};
    }

    int filesTotal = 0;
    int filesReceived = 0;
    for (const auto &[lineId, slotIds] : rejected) {
        if (slotIds.isEmpty())
            continue;
        const ExecutionSnapshot snapshot = co_await readFileReceipts(lineId);
        if (!self)
            co_return RetakeCompletionStatus{};
        // A set, so that a slot met in several steps counts once and the received number cannot
        // pass the total. With three rejected slots of which two are uploaded again, the line adds
        // 2 of 3.
        QSet<qint64> received;
        for (const auto &step : snapshot.steps) {
            for (const auto &slot : step.executionSlots) {
                if (slotIds.contains(slot.id) && slot.isUploadedAndNotRejected())
                    received.insert(slot.id);
            }
        }
        filesReceived += int(received.size());
        filesTotal += int(slotIds.size());
    }

    // Commit only when nothing moved since the snapshot and no later refresh started.
    const bool unchanged = std::all_of(noted.begin(), noted.end(), [&lines](const NotedMedia &n) {
        const OrderWizardDataStepMedia *media = mediaAt(*lines, n);
        return media && media->status == n.status && media->lineMediaId == n.lineMediaId;
    });
    // Nothing is awaited between this check and the publishing below, so the noted statuses still
    // hold when they are replaced.
    if (!_isCurrent(generation, orderId) || _completionRefreshId != refreshId || _revision != revision
        || _retakeLines.value() != lines || !unchanged)
        co_return RetakeCompletionStatus{};

    // The backend's receipts say what arrived. A photo counted delivered that did not arrive
    // is sent once more from its kept copy, or taken again; one that the receipts still lack
    // after that re-send has failed, once they have lacked it for a few reads, and is stored so.
    bool settled = false;
    // Sending has to await, so it is only collected here and done after the new status is
    // published.
    std::vector<std::pair<qint64, QString>> resend;
    std::set<qint64> failed;
    // Lives for this read only and remembers for each photo whether it has reached the limit.
    std::map<qint64, bool> overdue;
    for (const auto &n : noted) {
        if (!n.lineMediaId)
            continue;
        const bool received = receipts.value(*n.lineMediaId, false);
        // An arrival ends the count of reads without a receipt, so a later gap starts from zero.
        if (received)
            _lagReads.erase(*n.lineMediaId);
        // A photo that is not counted delivered keeps its own status: it may still be waiting,
        // uploading or failed.
        if (!received && n.status != MediaStatus::done)
            continue;
        // Pending remains when no re-send is possible, which asks the user for a new photo.
        MediaStatus settledAs = received ? MediaStatus::done : MediaStatus::pending;
        const QString photo = photos + QLatin1Char('/') + QString::number(*n.lineMediaId) + QStringLiteral(".jpg");
        // The same photo in a second step must follow the first decision. Asking _takeResend again
        // would answer spent, because the first call has already recorded the photo.
        const bool resent = std::any_of(resend.begin(), resend.end(), [&n](const auto &r) { return r.first == *n.lineMediaId; });
        const Resend again = received ? Resend::impossible : resent ? Resend::now : _takeResend(*n.lineMediaId, photo);
        if (again == Resend::now) {
            settledAs = MediaStatus::upload_pending;
            if (!resent)
                resend.emplace_back(*n.lineMediaId, photo);
        } else if (again == Resend::spent) {
            // Counted once per read, however many steps show the photo.
            const auto [lag, first] = overdue.try_emplace(*n.lineMediaId, false);
            // With a limit of 3, the first two reads leave the photo done and the third turns it
            // into an error.
            if (first)
                lag->second = ++_lagReads[*n.lineMediaId] >= receiptLagReads;
            settledAs = lag->second ? MediaStatus::error : MediaStatus::done;
            if (lag->second)
                failed.insert(*n.lineMediaId);
        }
        bool held = false;
        // The call stands left of the ||, so it runs for each line even after one has reported
        // true.
        for (auto &line : *lines)
            held = _applyMediaStatus(line.retakeSteps, n.lineMediaId, settledAs) || held;
        // A read that finds what the lines already say tells no one: the blocks keep their controls.
        settled = settled || (held && settledAs != n.status);
    }
    // The lines were changed in place, so observers have to be told explicitly.
    if (settled)
        _retakeLines.notify();

    RetakeCompletionStatus status;
    status.photosTotal = int(ids.size());
    status.photosReceived = int(std::count_if(ids.begin(), ids.end(), [&receipts](qint64 id) { return receipts.value(id, false); }));
    status.filesTotal = filesTotal;
    status.filesReceived = filesReceived;
    status.ready = true;
    status.completing = _completionRunning();
    // Taken over from the published value, so that a refresh does not undo a finished completion.
    status.completed = _completion.value().completed;
    status.failed = false;
    // Published before the writes and uploads below, so the screen does not wait for them.
    _publishCompletion(status, generation, orderId);
    for (qint64 id : failed) {
        // Tested again on each round, because the await of the round before may have seen the
        // manager destroyed or the user changed.
        if (!self || BackendPrincipal::current() != _resentFor)
            co_return status;
        qCWarning(log()) << "Retake photo" << id << "has not arrived after it was sent again";
        co_await updateMediaUploadStatus(id, MediaStatus::error);
    }
    for (const auto &[id, photo] : resend) {
        // Another user's session never sends this user's photos.
        if (!self || BackendPrincipal::current() != _resentFor)
            co_return status;
        qCWarning(log()) << "Retake photo" << id << "was counted delivered but has not arrived; sent again";
        co_await _queuePhotoAgain(id, photo);
    }
    // The counts date from before the re-sends, so those photos are still missing in them and
    // completion waits for a later refresh.
    co_return status;
}

// Decides and records in one step: the first call for a photo answers now, later ones answer
// spent. Without a user or a kept file it answers impossible and records nothing, so the photo's
// one re-send is not used up.
OrderRetakeManager::Resend OrderRetakeManager::_takeResend(qint64 mediaId, const QString &photo)
{
    const std::optional<BackendPrincipal> principal = BackendPrincipal::current();
    // Re-sends and read counts belong to one user; a change of user, signing out included, starts
    // both afresh.
    if (principal != _resentFor) {
        _resent.clear();
        _lagReads.clear();
        _resentFor = principal;
    }
    if (!principal || !QFileInfo::exists(photo))
        return Resend::impossible;
    if (!_resent.insert(mediaId).second)
        return Resend::spent;
    return Resend::now;
}

// Stores the waiting status before queuing. If either step fails, the photo is stored as an error
// instead of being left waiting for an upload that was not queued.
QCoro::Task<void> OrderRetakeManager::_queuePhotoAgain(qint64 mediaId, QString photo)
{
    QPointer<OrderRetakeManager> self(this);
    std::exception_ptr failure;
    try {
        // Stored as waiting for its upload, so that a restart sends it too.
        co_await updateMediaUploadStatus(mediaId, MediaStatus::upload_pending);
        if (!self)
            co_return;
        if (!co_await orderStepMediaRetakeManager().queuedUpload(mediaId, photo))
            throw RetakeCompletionError(QStringLiteral("Retake upload was not queued"));
    } catch (...) {
        // C++ allows no co_await inside a handler, so the failure is kept and dealt with after it.
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    qCCritical(log()).noquote() << "Queuing retake photo" << mediaId << "again failed:" << qorb::exceptionText(failure);
    co_await updateMediaUploadStatus(mediaId, MediaStatus::error);
}

void OrderRetakeManager::_publishCompletion(RetakeCompletionStatus status, qint64 generation, qint64 orderId)
{
    if (_isCurrent(generation, orderId))
        _completion.set(status);
}

// Empty when no draft order is loaded; the tracked events then carry an empty serial number.
QString OrderRetakeManager::_serialNumber() const
{
    const auto &order = _draftOrder.value();
    return order ? order->serialNumber : QString();
}

QCoro::Task<bool> OrderRetakeManager::completeRetake()
{
    // Session and order are fixed at the call, so a run that starts or resumes later can tell that
    // the wizard has moved on.
    const qint64 generation = _generation;
    const qint64 orderId = _orderId.value();
    // This function is no coroutine and must return a task. The lambda captures nothing, so its
    // coroutine needs nothing from the lambda after it is gone.
    if (!_isCurrent(generation, orderId))
        return []() -> QCoro::Task<bool> { co_return false; }();
    // The holder of this session: a later session never joins it.
    return _operations->completion.run([this, generation, orderId] { return _completeRetake(generation, orderId); });
}

// Returns the map's own slot, which is created empty if needed, so that the caller can fill it.
// The reference ends when the entry is erased, so callers keep a copy of the pointer across
// awaits.
std::shared_ptr<HeldCall> &OrderRetakeManager::_heldRetakeDone(qint64 orderId)
{
    // Another user's calls are not this user's to await.
    const std::optional<BackendPrincipal> caller = BackendPrincipal::current();
    // Clearing only lets go of the calls. A running one goes on, because its coroutine shares the
    // state it writes to.
    if (caller != _retakeDoneCaller) {
        _retakeDoneCalls.clear();
        _retakeDoneCaller = caller;
    }
    std::shared_ptr<HeldCall> &held = _retakeDoneCalls[orderId];
    // Only a call still running is awaited again; one that has ended, failed or not, is let
    // go so that the next attempt sends a new one instead of replaying its outcome.
    if (held && held->finished())
        held.reset();
    return held;
}

// Erases the entry only if it still holds this very call, so a newer call for the same order stays
// held. An empty pointer removes an empty slot.
void OrderRetakeManager::_releaseRetakeDone(qint64 orderId, const std::shared_ptr<HeldCall> &call)
{
    const auto found = _retakeDoneCalls.find(orderId);
    if (found != _retakeDoneCalls.end() && found->second == call)
        _retakeDoneCalls.erase(found);
}

// Checks the media, reads the order's state, sends or joins retake_done, and checks the media
// again before marking the order completed. False means the session ended or media are missing at
// the first check; other obstacles throw.
QCoro::Task<bool> OrderRetakeManager::_completeRetake(qint64 generation, qint64 orderId)
{
    QPointer<OrderRetakeManager> self(this);
    if (!_isCurrent(generation, orderId))
        co_return false;
    if (_completion.value().completed)
        co_return true;
    // Noted before the first await, so that a call of an earlier attempt is also released when the
    // order turns out to have left the retake already.
    std::shared_ptr<HeldCall> used = _heldRetakeDone(orderId);
    std::exception_ptr failure;
    try {
        const RetakeCompletionStatus first = co_await refreshCompletion();
        if (!self || !_isCurrent(generation, orderId) || !allReceived(first))
            co_return false;
        // Read just before sending, because an earlier attempt may have succeeded without its
        // answer being seen. In that case nothing is sent and only the final check follows.
        const QString state = co_await readRetakeOrderState(orderId);
        if (!self || !_isCurrent(generation, orderId))
            co_return false;
        if (state == QLatin1String(kAwaitingRetake)) {
            // A call left running by an earlier attempt, also of a closed wizard, is awaited
            // again instead of being sent a second time.
            std::shared_ptr<HeldCall> &held = _heldRetakeDone(orderId);
            if (!held)
                held = HeldCall::start(retakeDone(orderId));
            // A share of its own, since _confirmRetakeDone may erase the slot that held refers to.
            used = held;
            if (!co_await _confirmRetakeDone(generation, orderId, used))
                co_return false;
        } else if (!_isCompletedState(state)) {
            throw RetakeCompletionError(QStringLiteral("Order is not awaiting retake review"));
        }
        const RetakeCompletionStatus last = co_await refreshCompletion();
        if (!self || !_isCurrent(generation, orderId))
            co_return false;
        // At this point the backend has accepted the retake, so missing media are a failure and no
        // longer a plain false.
        if (!allReceived(last))
            throw RetakeCompletionError(QStringLiteral("Replacement media still pending"));

        _releaseRetakeDone(orderId, used);
        RetakeCompletionStatus done = last;
        done.ready = true;
        done.completing = false;
        done.completed = true;
        done.failed = false;
        // Set directly, as the session was checked above and nothing has been awaited since.
        _completion.set(done);
        orderManager().noteOrdersChanged();
        Json parameters = Json::object();
        parameters["order_id"] = orderId;
        parameters["serial_number"] = qorb::json::toStd(_serialNumber());
        activityTracker().trackEvent(QStringLiteral("retake_done_success"), parameters);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of a session that has ended is not shown or tracked, but it is still rethrown to
    // whoever awaits the task.
    if (self && _isCurrent(generation, orderId))
        _reportCompletionFailure(orderId, failure);
    std::rethrow_exception(failure);
}

// Waits for the backend's confirmation. False when the session ended meanwhile.
QCoro::Task<bool> OrderRetakeManager::_confirmRetakeDone(qint64 generation, qint64 orderId,
    std::shared_ptr<HeldCall> call)
{
    QPointer<OrderRetakeManager> self(this);
    // The wait ends in one of three ways: a failure, an answer, or neither when the time ran out.
    std::optional<bool> answer;
    std::exception_ptr failure;
    try {
        answer = co_await call->waitFor(confirmationTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // A call that ended, whatever its answer, no longer runs: the next attempt may send
    // again once the order is read still waiting for the retake.
    if (self && (failure || answer))
        _releaseRetakeDone(orderId, call);
    // Comes before the failure is looked at, so an ended session gives false even if its call
    // failed.
    if (!self || !_isCurrent(generation, orderId))
        co_return false;
    if (failure) {
        qCCritical(log()).noquote() << "retake_done failed:" << qorb::exceptionText(failure);
        try {
            // Rethrown to sort by type: a BackendRpcError becomes a RetakeCompletionError, and
            // other exceptions pass on unchanged. Nothing below runs after a failure.
            std::rethrow_exception(failure);
        } catch (const BackendRpcError &) {
            throw RetakeCompletionError(QStringLiteral("Retake completion was not confirmed"));
        }
    }
    if (answer && *answer)
        co_return true;

    // No answer in time (the call goes on and stays held for the next attempt), or an
    // answer other than true: done only when the order has left the retake state.
    const QString state = co_await readRetakeOrderState(orderId);
    if (!self || !_isCurrent(generation, orderId))
        co_return false;
    // After a timeout the state alone is not enough; the receipts must be complete too. Otherwise
    // the timeout gets an exception type of its own, and the call stays held.
    if (!answer) {
        const RetakeCompletionStatus status = co_await refreshCompletion();
        if (!self || !_isCurrent(generation, orderId))
            co_return false;
        if (allReceived(status) && _isCompletedState(state))
            co_return true;
        throw RetakeConfirmationTimeout(QStringLiteral("Retake completion timed out"));
    }
    // The backend has answered, so its state decides. The caller still checks the receipts
    // afterwards.
    if (_isCompletedState(state))
        co_return true;
    throw RetakeCompletionError(QStringLiteral("Retake completion was not confirmed"));
}

// Starts from the published status, so the counts stay on screen while the flags switch to failed.
void OrderRetakeManager::_reportCompletionFailure(qint64 orderId, const std::exception_ptr &failure)
{
    RetakeCompletionStatus shown = _completion.value();
    shown.ready = false;
    shown.completing = false;
    shown.completed = false;
    shown.failed = true;
    _completion.set(shown);
    qCCritical(log()).noquote() << "Retake completion of order" << orderId << "failed:" << qorb::exceptionText(failure);
    Json parameters = Json::object();
    parameters["order_id"] = orderId;
    parameters["serial_number"] = qorb::json::toStd(_serialNumber());
    parameters["error_type"] = qorb::json::toStd(qorb::exceptionTypeName(failure));
    // The event carries a fixed text and the exception's type name; the full failure text goes
    // only to the log.
    parameters["error_message"] = "Retake completion not confirmed";
    activityTracker().trackEvent(QStringLiteral("retake_done_error"), parameters);
}
