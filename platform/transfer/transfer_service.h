#pragma once

#include "platform/network_timeouts.h"
#include "platform/observable.h"
#include "platform/transfer/transfer_types.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qorb {

// Gives the credential headers of a task's owner just before it is sent, or nothing while
// that owner has no session (the task then waits until credentialsChanged()). A task refused
// for an expired session waits, without spending a retry, until they give other credentials.
using TransferHeaderProvider = std::function<std::optional<TransferPairs>(const TransferTask &)>;

struct TransferServiceOptions {
    QString databaseDirectory;
    int maxParallel = 3;
    std::chrono::milliseconds transferTimeout = kTransferTimeout;
    std::chrono::milliseconds answerTimeout = kTransferAnswerTimeout;
    // Wait before retry number `n` (1-based).
    std::function<std::chrono::milliseconds(int n)> retryDelay;
};

// Background uploads: a queue kept in "transfers.sqlite" that survives restarts, sent by an
// engine on its own thread. Every call and every update happens on the thread that built it.
class TransferRecordStore;

class TransferService {
public:
    // Opens the record file on the calling thread.
    explicit TransferService(TransferServiceOptions options);
    // Opens and reads the record file on a thread of its own, then builds the service on the
    // calling thread: the caller's event loop never waits on the file. Throws as the
    // constructor does.
    static QCoro::Task<std::unique_ptr<TransferService>> open(TransferServiceOptions options);
    ~TransferService();
    TransferService(const TransferService &) = delete;
    TransferService &operator=(const TransferService &) = delete;

    // Queues the task; false (with the reason in `why`) when it is refused.
    bool enqueue(TransferTask task, QString *why = nullptr);
    // Keeps a record of every task from now on, across restarts.
    void trackTasks();
    // The kept records, oldest first.
    QList<TransferRecord> allRecords() const;

    // The one update stream (status and progress); a second listener is refused with std::logic_error.
    [[nodiscard]] Subscription listenUpdates(std::function<void(const TransferUpdate &)> listener);
    // Delivers the status updates held while nobody listened.
    void resumeFromBackground();

    void setHeaderProvider(TransferHeaderProvider provider);
    // Retries the tasks that waited for their owner's credentials.
    void credentialsChanged();

    // Where an unreadable record file was moved at start; empty when none was.
    QString setAsideRecordFile() const;

private:
    struct Opened;
    TransferService(TransferServiceOptions options, std::unique_ptr<Opened> opened);

    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qorb
