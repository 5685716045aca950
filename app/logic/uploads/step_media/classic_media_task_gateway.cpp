/*
 * Opens the photo transfer service on demand and ties its uploads to the signed-in session. Before
 * a task is sent, a header provider compares its owner with the current principal and hands out
 * the session cookie only on a match, noting which session id went with it. Status updates pass
 * through one forwarding step, which starts a renewal when a session was refused and then hands
 * the update on to the listeners. Session changes make the service look at its credentials again.
 * The gateway class at the end passes its calls to this shared object, and updates flow only after
 * the first resume.
 */
#include "logic/uploads/step_media/classic_media_task_gateway.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/session_cookie.h"
#include "logic/uploads/step_media/step_media_upload_task.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"

#include <stdexcept>

using qorb::TransferPairs;
using qorb::TransferTask;

StepMediaTransfers::StepMediaTransfers() = default;
StepMediaTransfers::~StepMediaTransfers() = default;

QCoro::Task<qorb::TransferService *> StepMediaTransfers::service()
{
    // The pointer stays owned by this object, so callers must not keep it beyond the object's
    // life.
    if (_service)
        co_return _service.get();
    co_return co_await _opening.run([this] { return _open(); });
}

QCoro::Task<qorb::TransferService *> StepMediaTransfers::_open()
{
    // The weak pointer expires with this object. It is tested after each wait in here, before any
    // member is used, and the opening ends in an exception because there is no service to return.
    const std::weak_ptr<bool> alive = _alive;
    const auto closed = [] { return std::runtime_error("the photo transfers were closed while opening"); };
    const QString folder = co_await AppStoragePaths().databaseDirectory();
    if (alive.expired())
        throw closed();
    qorb::TransferServiceOptions options;
    options.databaseDirectory = folder;
    options.retryDelay = _retryDelay;
    std::unique_ptr<qorb::TransferService> opened = co_await qorb::TransferService::open(options);
    if (alive.expired())
        throw closed();
    _service = std::move(opened);
    _service->setHeaderProvider([this](const TransferTask &task) -> std::optional<TransferPairs> {
        const auto principal = BackendPrincipal::current();
        if (!principal || transferOwnerKey(*principal) != task.owner) {
            // A read may have met the expiry first: the photo waits all the same, and its user is told.
            if (!principal && task.owner == _lastOwner && odoo().signedOutForExpiry())
                _signedOutWithUploadsKept.set(true);
            return std::nullopt;
        }
        const QString id = odoo().session().value()->id;
        // Kept so that a later refusal is matched with the session that was really sent, even if
        // the current one has changed by then.
        _sentWith[task.taskId] = id;
        return TransferPairs{{QStringLiteral("Cookie"), SessionCookie::header(id)}};
    });
    qorb::TransferService *raw = _service.get();
    const auto noteOwner = [this] {
        if (const auto principal = BackendPrincipal::current())
            _lastOwner = transferOwnerKey(*principal);
    };
    // Covers a user who is already signed in when the service opens, before any session change
    // arrives.
    noteOwner();
    _sessionWatch = odoo().session().listen([this, raw, noteOwner](const std::optional<BackendSession> &session) {
        if (session && !session->id.isEmpty()) {
            noteOwner();
            _signedOutWithUploadsKept.set(false);
        }
        raw->credentialsChanged();
    });
    co_return raw;
}

void StepMediaTransfers::_forward(const qorb::TransferUpdate &update)
{
    if (const auto *status = std::get_if<qorb::TransferStatusUpdate>(&update)) {
        const QString &id = status->task.taskId;
        if (status->exception && status->exception->sessionExpired) {
            // Runs detached, so the update reaches the listeners without waiting for the renewal.
            qorb::runDetached(_renewRefusedSession(id, _sentWith[id]), QStringLiteral("upload session renewal"));
        } else if (status->status != qorb::TransferStatus::running && status->status != qorb::TransferStatus::enqueued) {
            // Any other outcome of the attempt sent after a renewal.
            _sentAfterRenewal.erase(id);
        }
    }
    _updates.add(update);
}

// If session A is refused, the renewal marks the task; if its next attempt with B is refused too,
// mayRenew is false. Running and enqueued updates leave the mark in place, as they belong to the
// attempt still under way.
QCoro::Task<void> StepMediaTransfers::_renewRefusedSession(QString taskId, QString refusedId)
{
    const std::weak_ptr<bool> alive = _alive;
    // Renewed once per upload: a renewed session refused again signs out, as a repeated call does.
    const bool mayRenew = !_sentAfterRenewal.contains(taskId);
    const bool signedIn = co_await odoo().renewExpiredSession(refusedId, mayRenew);
    if (alive.expired())
        co_return;
    if (signedIn) {
        _sentAfterRenewal.insert(taskId);
        co_return;
    }
    // Dropping the mark gives the upload a fresh renewal after the next sign-in.
    _sentAfterRenewal.erase(taskId);
    if (!BackendPrincipal::current())
        _signedOutWithUploadsKept.set(true);
}

QCoro::Task<void> StepMediaTransfers::resumeFromBackground()
{
    qorb::TransferService *s = co_await service();
    // Subscribed before the service resumes, so that held updates find a listener, and only once,
    // so that a repeated resume does not deliver each update twice.
    if (!_forwarding.active())
        _forwarding = s->listenUpdates([this](const qorb::TransferUpdate &u) { _forward(u); });
    s->resumeFromBackground();
}

QCoro::Task<void> BackgroundDownloaderClassicMediaTaskGateway::trackTasks()
{
    (co_await _transfers.service())->trackTasks();
}

QCoro::Task<QList<qorb::TransferRecord>> BackgroundDownloaderClassicMediaTaskGateway::allRecords()
{
    co_return (co_await _transfers.service())->allRecords();
}

QCoro::Task<bool> BackgroundDownloaderClassicMediaTaskGateway::enqueue(TransferTask task)
{
    co_return (co_await _transfers.service())->enqueue(std::move(task));
}

QCoro::Task<void> BackgroundDownloaderClassicMediaTaskGateway::resumeFromBackground()
{
    // Goes through the shared object rather than straight to the service, as only that path sets
    // up the forwarding.
    co_await _transfers.resumeFromBackground();
}
