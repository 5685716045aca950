#pragma once

#include "platform/transfer/transfer_types.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace qorb {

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
};

// Outcome of one attempt.
struct TransferAttempt {
    enum class Kind { answered, networkError, fileError };
    Kind kind = Kind::answered;
    int httpStatus = 0;
    QString error;
};

// Sends uploads. Lives on the service's worker thread and owns its own network access
// manager there (no cookie jar, no redirects followed); talks to the service by queued signals only.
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
    QNetworkAccessManager *network();

    QNetworkAccessManager *_network = nullptr;
    QHash<QString, QPointer<QNetworkReply>> _replies;
};

} // namespace qorb

Q_DECLARE_METATYPE(qorb::TransferAttempt)
