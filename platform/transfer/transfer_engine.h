#pragma once

#include "platform/network_timeouts.h"
#include "platform/transfer/transfer_types.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>

namespace qorb {

class ConnectionPool;
class SocketUpload;

// What the engine needs for one attempt; credentials included, so never stored or logged.
struct TransferJob {
    QString taskId;
    QString url;
    QString method;
    QList<QPair<QByteArray, QByteArray>> headers;
    TransferPairs fields;
    QString fileField;
    QString filePath;
    QString filename;
    std::chrono::milliseconds timeout{60'000};
    // Bound of the wait for the final answer's head once the request has been sent whole.
    std::chrono::milliseconds answerTimeout = kTransferAnswerTimeout;
};

// Outcome of one attempt.
struct TransferAttempt {
    enum class Kind { answered, networkError, fileError };
    Kind kind = Kind::answered;
    int httpStatus = 0;
    QString error;
    // A success status whose answer is plainly a failure: what the answer was ("an HTML page").
    QString refusal;
    // Answered with the sign-in redirect or the backend's session error.
    bool sessionExpired = false;
};

// Sends uploads, keeping connections open between uploads to the same server (no cookies
// kept, no redirects followed).
// Lives on the service's worker thread; talks to the service by queued signals only.
class TransferEngine : public QObject {
    Q_OBJECT
public:
    explicit TransferEngine(QObject *parent = nullptr);
    ~TransferEngine() override;

    // Starts one attempt; answered by finished().
    void start(const TransferJob &job);

signals:
    void progress(const QString &taskId, qint64 sent, qint64 total);
    void finished(const QString &taskId, const qorb::TransferAttempt &attempt);

private:
    ConnectionPool *_pool;
    QHash<QString, QPointer<SocketUpload>> _uploads;
};

} // namespace qorb

Q_DECLARE_METATYPE(qorb::TransferAttempt)
