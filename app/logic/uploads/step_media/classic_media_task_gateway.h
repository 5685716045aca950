#pragma once

#include "platform/broadcast_stream.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"
#include "platform/transfer/transfer_service.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <map>
#include <memory>
#include <set>

// What the step-media managers and the reconciler ask of the transfer service.
class ClassicMediaTaskGateway {
public:
    virtual ~ClassicMediaTaskGateway() = default;
    virtual QCoro::Task<void> trackTasks() = 0;
    virtual QCoro::Task<QList<qorb::TransferRecord>> allRecords() = 0;
    virtual QCoro::Task<bool> enqueue(qorb::TransferTask task) = 0;
    virtual QCoro::Task<void> resumeFromBackground() = 0;
};

// The process's one transfer service for photos, opened on first use in the database
// folder (off the UI thread; callers arriving meanwhile share the opening). The Cookie of the current session goes only to tasks of the signed-in principal;
// the others wait until their owner signs in again. An upload refused for an expired session
// renews it through the backend calls' renewal and goes again with the new one; when it cannot
// be renewed the user is signed out and the upload waits for the next sign-in.
class StepMediaTransfers {
public:
    StepMediaTransfers();
    ~StepMediaTransfers();

    QCoro::Task<qorb::TransferService *> service();
    // The service's updates for any number of listeners, flowing once someone resumed them.
    qorb::BroadcastStream<qorb::TransferUpdate> &updates() { return _updates; }
    // Starts forwarding the service's updates, then delivers the held ones.
    QCoro::Task<void> resumeFromBackground();
    // True from a sign-out because a session (an upload's or a read's) could not be renewed, with
    // an upload of its user kept, until the next sign-in.
    qorb::Observable<bool> &signedOutWithUploadsKept() { return _signedOutWithUploadsKept; }
    // For tests: the wait before each of the service's own retries; set before first use.
    void setRetryDelayForTesting(std::function<std::chrono::milliseconds(int n)> delay) { _retryDelay = std::move(delay); }

private:
    QCoro::Task<qorb::TransferService *> _open();
    void _forward(const qorb::TransferUpdate &update);
    QCoro::Task<void> _renewRefusedSession(QString taskId, QString refusedId);

    std::function<std::chrono::milliseconds(int n)> _retryDelay;
    std::unique_ptr<qorb::TransferService> _service;
    qorb::SharedOperation<qorb::TransferService *> _opening;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    qorb::BroadcastStream<qorb::TransferUpdate> _updates;
    qorb::Subscription _forwarding;
    qorb::Subscription _sessionWatch;
    // Per task: the session id its last attempt carried, and whether it went after a renewal.
    std::map<QString, QString> _sentWith;
    std::set<QString> _sentAfterRenewal;
    qorb::Observable<bool> _signedOutWithUploadsKept{false};
    // Owner key of the user last signed in, whom a sign-out leaves out.
    QString _lastOwner;
};

class BackgroundDownloaderClassicMediaTaskGateway : public ClassicMediaTaskGateway {
public:
    explicit BackgroundDownloaderClassicMediaTaskGateway(StepMediaTransfers &transfers) : _transfers(transfers) {}
    QCoro::Task<void> trackTasks() override;
    QCoro::Task<QList<qorb::TransferRecord>> allRecords() override;
    QCoro::Task<bool> enqueue(qorb::TransferTask task) override;
    QCoro::Task<void> resumeFromBackground() override;

private:
    StepMediaTransfers &_transfers;
};
