#pragma once

#include "platform/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <variant>

namespace qorb {

enum class TransferStatus { enqueued, running, complete, notFound, failed, canceled, waitingToRetry, paused };

QString transferStatusName(TransferStatus status);
std::optional<TransferStatus> transferStatusFromName(const QString &name);
// complete, notFound, failed, canceled.
bool isFinalTransferStatus(TransferStatus status);

enum class TransferUpdates { none, status, progress, statusAndProgress };

using TransferPairs = QList<QPair<QString, QString>>;

// One upload: a multipart/form-data request with the text fields in order, then the file.
struct TransferTask {
    QString taskId;
    QString url;
    QString method = QStringLiteral("POST");
    // Headers without credentials; those come from the service's header provider.
    TransferPairs headers;
    TransferPairs fields;
    QString fileField = QStringLiteral("file");
    // The file as (file-system root, absolute folder, file name).
    QString baseDirectory;
    QString directory;
    QString filename;
    int priority = 5;
    int retries = 1;
    TransferUpdates updates = TransferUpdates::status;
    QString group = QStringLiteral("default");
    QString metaData;
    QString displayName;
    // Opaque key of the account the task belongs to; the header provider is asked with it.
    QString owner;

    QString filePath() const;
    QString headerValue(const QString &name) const;
    QString fieldValue(const QString &name) const;
    bool hasField(const QString &name) const;

    Json toJson() const;
    // Throws std::runtime_error naming the bad field.
    static TransferTask fromJson(const Json &json);
};

// Why a task cannot be queued, or nothing when it can.
std::optional<QString> transferTaskProblem(const TransferTask &task);

// Content type of the file part, from the file name's extension.
QString transferContentType(const QString &fileName);

struct TransferException {
    QString description;
    int httpStatus = 0;
    // The server refused the task's credentials: its session expired.
    bool sessionExpired = false;
};

struct TransferRecord {
    TransferTask task;
    TransferStatus status = TransferStatus::enqueued;
    double progress = 0.0;
    std::optional<TransferException> exception;
};

struct TransferStatusUpdate {
    TransferTask task;
    TransferStatus status = TransferStatus::enqueued;
    std::optional<TransferException> exception;
};

// Fraction sent, 0..1.
struct TransferProgressUpdate {
    TransferTask task;
    double progress = 0.0;
};

using TransferUpdate = std::variant<TransferStatusUpdate, TransferProgressUpdate>;

} // namespace qorb
