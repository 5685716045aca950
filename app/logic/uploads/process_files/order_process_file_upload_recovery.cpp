// Resuming stored upload work after a restart or a return to the foreground.
#include "logic/uploads/process_files/order_process_file_upload_manager.h"

#include "logic/drafts/order_wizard_manager.h"
#include "platform/detached_task.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcProcessUploads)

using Status = OrderProcessFileUploadSlotStatus;
using Code = OrderProcessFileUploadErrorCode;

namespace {

// Attempts count from 0. The pause constant names the fifth one (i == 4), so 0 to 3 follow each
// other without a wait, and only the sixth and last is preceded by the 1000 ms delay.
constexpr int maxAttempts = 6;
constexpr int attemptBeforePause = 4;
constexpr std::chrono::milliseconds pauseBeforeLastAttempt{1000};
constexpr qint64 recoverySliceMs = 4;

// The execution can still take a file into this slot.
bool mayAttempt(const ExecutionSnapshot &snapshot, const ExecutionSlot &slot)
{
    // An active execution admits a slot whatever its state. A done one admits only an optional
    // slot that is still pending, so a required slot, or an optional one already rejected, is
    // refused there.
    return snapshot.state == ExecutionState::active ||
           (snapshot.state == ExecutionState::done && !slot.required && slot.state == ExecutionSlotState::pending);
}

} // namespace

QCoro::Task<void> OrderProcessFileUploadManager::recoverPendingWork()
{
    // The coroutine can outlive the manager, so the loop tests this pointer before it touches a
    // member again. The list is a local copy and stays valid across the waits.
    QPointer<OrderProcessFileUploadManager> self(this);
    const QList<OrderProcessUploadWork> works = co_await _wizard.listOrderProcessUploadWorkOf(_principal);
    QElapsedTimer slice;
    slice.start();
    for (const auto &work : works) {
        if (!self)
            co_return;
        co_await _recoverPendingItem(work);
        // Many works settled without a wait would hold the UI thread: it turns between slices.
        if (slice.elapsed() >= recoverySliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            slice.restart();
        }
    }
}

// Work without a line, slot or file key is skipped with its status untouched. Otherwise it takes a
// new generation for the pair, which makes an older operation on the same slot stale, and counts
// as in flight until this coroutine ends.
QCoro::Task<void> OrderProcessFileUploadManager::_recoverPendingItem(OrderProcessUploadWork work)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    if (!work.lineId || !work.slotId || !work.fileKey)
        co_return;
    const QString key = _key(work.lineId, work.slotId);
    const InFlight running(this, key);
    const qint64 generation = _nextGeneration(key);
    std::exception_ptr failure;
    try {
        co_await _recoverPendingItemActive(work, key, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed read, upload or file ends this work's pass with a slot that can be retried,
    // and the pass goes on with the next work.
    if (failure && self && _isCurrent(key, generation)) {
        qCWarning(lcProcessUploads).noquote() << "upload recovery of slot" << *work.slotId
                                              << "failed:" << qorb::exceptionText(failure);
        _setStatus(*work.slotId, Status::failed);
    }
}

QCoro::Task<void> OrderProcessFileUploadManager::_recoverPendingItemActive(OrderProcessUploadWork work, QString key,
                                                                           qint64 g)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    const std::optional<QString> file = co_await _files.lookup(*work.fileKey);
    if (!self)
        co_return;
    // Without the managed copy there is nothing to send, so the user must choose the file again,
    // and the server is not asked.
    if (!file) {
        _setStatus(*work.slotId, Status::needsReselect);
        co_return;
    }
    _setStatus(*work.slotId, Status::reconciling);
    // The server is asked before anything is sent: an earlier run may have delivered the file
    // without recording it, and a second upload would then be pointless.
    const ExecutionSnapshot snapshot = co_await _api->retrieve(*work.lineId);
    if (!self || !_isCurrent(key, g))
        co_return;
    _setSnapshot(snapshot, *work.lineId);
    const ExecutionSlot *slot = snapshot.findSlot(*work.slotId);
    if (slot && slot->isUploadedAndNotRejected()) {
        co_await _clearAcceptedWork(work, key, g);
        co_return;
    }
    if (slot && mayAttempt(snapshot, *slot)) {
        co_await _runAttempts(g, key, *file, work);
        co_return;
    }
    // Reached when the slot is gone from the snapshot or the execution no longer takes a file, for
    // example a required slot in a done execution.
    _setStatus(*work.slotId, Status::failed);
}

// Each round prepares the slot, uploads, then reads a fresh snapshot, and that snapshot decides
// whether to finish, stop or go round again. Only protocol exceptions are held back as a code;
// others, including those of the snapshot read, leave the loop for the caller.
QCoro::Task<void> OrderProcessFileUploadManager::_runAttempts(
    qint64 generation, QString key, QString filePath, OrderProcessUploadWork work)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    const qint64 slotId = *work.slotId;
    for (int i = 0; i < maxAttempts; ++i) {
        if (!self || !_isCurrent(key, generation))
            co_return;
        std::optional<Code> protocolFailure;
        try {
            _setStatus(slotId, Status::preparing);
            // Prepared anew in each round, so a retry does not reuse the result of the failed
            // attempt.
            const PreparedSlot prepared = co_await _api->prepare(slotId);
            if (!self || !_isCurrent(key, generation))
                co_return;
            _setStatus(slotId, Status::uploading);
            co_await _api->upload(prepared, filePath);
        } catch (const OrderProcessFileUploadException &e) {
            protocolFailure = e.code();
        }
        if (!self)
            co_return;
        if (protocolFailure && !_isCurrent(key, generation))
            co_return;
        // Read after a failed attempt too, because the upload may have reached the server although
        // its call reported an error.
        const std::optional<ExecutionSnapshot> snapshot = co_await _refreshAfterAttempt(generation, key, work);
        if (!self)
            co_return;
        // A forbidden answer ends the work at once, whatever the snapshot says. Other codes leave
        // the choice to the snapshot.
        if (protocolFailure == Code::forbidden) {
            _setStatus(slotId, Status::failed);
            co_return;
        }
        // No snapshot means that a newer operation owns the slot, so its status is left alone.
        if (!snapshot)
            co_return;
        const ExecutionSlot *slot = snapshot->findSlot(slotId);
        if (slot && slot->isUploadedAndNotRejected()) {
            co_await _clearAcceptedWork(work);
            co_return;
        }
        if (!slot || !mayAttempt(*snapshot, *slot)) {
            _setStatus(slotId, Status::failed);
            co_return;
        }
        // True once, after the fifth attempt has failed to settle the slot.
        if (i == attemptBeforePause) {
            co_await _delay(pauseBeforeLastAttempt);
            if (!self)
                co_return;
        }
    }
    if (_isCurrent(key, generation))
        _setStatus(slotId, Status::failed);
}

// Publishes the new snapshot and returns it, or returns nothing when the manager is gone or the
// generation has moved on during the read. A stale answer therefore never replaces the published
// snapshot.
QCoro::Task<std::optional<ExecutionSnapshot>> OrderProcessFileUploadManager::_refreshAfterAttempt(
    qint64 generation, QString key, OrderProcessUploadWork work)
{
    QPointer<OrderProcessFileUploadManager> self(this);
    _setStatus(*work.slotId, Status::reconciling);
    const ExecutionSnapshot snapshot = co_await _api->retrieve(*work.lineId);
    if (!self || !_isCurrent(key, generation))
        co_return std::nullopt;
    _setSnapshot(snapshot, *work.lineId);
    co_return snapshot;
}
