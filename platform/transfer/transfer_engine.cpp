/*
 * Runs each job as its own SocketUpload over one shared connection pool and relays its signals
 * tagged with the task id.
 */
#include "platform/transfer/transfer_engine.h"

#include "platform/transfer/connection_pool.h"
#include "platform/transfer/socket_upload.h"

namespace qorb {

TransferEngine::TransferEngine(QObject *parent) : QObject(parent), _pool(new ConnectionPool(this))
{
    qRegisterMetaType<TransferAttempt>();
}

TransferEngine::~TransferEngine()
{
    for (const auto &upload : std::as_const(_uploads)) {
        if (upload) {
            // Cut off first, so a finished() raised by abort() cannot remove entries from the hash
            // being iterated.
            upload->disconnect(this);
            upload->abort();
        }
    }
}

void TransferEngine::start(const TransferJob &job)
{
    auto *upload = new SocketUpload(job, _pool, this);
    const QString taskId = job.taskId;
    _uploads.insert(taskId, upload);
    connect(upload, &SocketUpload::progress, this,
            [this, taskId](qint64 sent, qint64 total) { emit progress(taskId, sent, total); });
    connect(upload, &SocketUpload::finished, this, [this, taskId, upload](const TransferAttempt &attempt) {
        upload->deleteLater();
        // A second start() with the same id replaces the entry; the older upload's end must leave
        // it.
        if (_uploads.value(taskId) == upload)
            _uploads.remove(taskId);
        emit finished(taskId, attempt);
    });
    // Comes last, since finished() may fire inside this call.
    upload->start();
}

} // namespace qorb
