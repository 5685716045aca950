#pragma once

#include "logic/uploads/step_media/classic_media_task_gateway.h"

#include <vector>

// A task gateway that answers from a list of records and keeps what it is asked to queue.
struct FakeMediaTaskGateway : ClassicMediaTaskGateway {
    QList<qorb::TransferRecord> records;
    std::vector<qorb::TransferTask> *enqueued;
    bool accept = true;

    explicit FakeMediaTaskGateway(std::vector<qorb::TransferTask> *sink) : enqueued(sink) {}
    QCoro::Task<void> trackTasks() override { co_return; }
    QCoro::Task<QList<qorb::TransferRecord>> allRecords() override
    {
        // A copy: QCoro moves from what co_return names.
        QList<qorb::TransferRecord> copy = records;
        co_return copy;
    }
    QCoro::Task<bool> enqueue(qorb::TransferTask task) override
    {
        enqueued->push_back(task);
        co_return accept;
    }
    QCoro::Task<void> resumeFromBackground() override { co_return; }
};
