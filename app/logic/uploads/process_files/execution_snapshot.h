#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

enum class ExecutionState { active, done, cancelled };
enum class ExecutionSlotState { pending, uploaded };
enum class ExecutionSlotReviewState { pending, accepted, rejected };

enum class OrderProcessFileUploadErrorCode {
    notFound,
    forbidden,
    invalidState,
    invalidRequest,
    invalidUpload,
    unauthenticated,
    invalidResponse,
};

// "not_found", "forbidden", ... "invalid_response".
const char *errorCodeText(OrderProcessFileUploadErrorCode code);

// A failure of the order-process upload protocol; carries its code only.
class OrderProcessFileUploadException : public std::runtime_error {
public:
    explicit OrderProcessFileUploadException(OrderProcessFileUploadErrorCode code);
    OrderProcessFileUploadErrorCode code() const { return _code; }

private:
    OrderProcessFileUploadErrorCode _code;
};

// A reply member of the wrong JSON type (not a protocol failure).
class UploadReplyTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExecutionSlot {
    qint64 id = 0;
    qint64 sequence = 0;
    bool required = false;
    QStringList allowedExtensions;
    ExecutionSlotState state = ExecutionSlotState::pending;
    ExecutionSlotReviewState reviewState = ExecutionSlotReviewState::pending;
    std::optional<QString> retakeAdditionalInfo;
    std::optional<QString> title;
    std::optional<QString> description;

    bool isUploadedAndNotRejected() const
    {
        return state == ExecutionSlotState::uploaded && reviewState != ExecutionSlotReviewState::rejected;
    }
    bool operator==(const ExecutionSlot &) const = default;
};

struct ExecutionStep {
    qint64 id = 0;
    qint64 sequence = 0;
    QString title;
    // "slots" in the reply; the name is a Qt keyword.
    QList<ExecutionSlot> executionSlots;
    std::optional<QString> description;
    std::optional<qint64> definitionStepId;
    std::optional<QString> forProcessType;
    bool operator==(const ExecutionStep &) const = default;
};

// One order line's execution as the backend last described it.
struct ExecutionSnapshot {
    ExecutionState state = ExecutionState::active;
    QList<ExecutionStep> steps;

    // The first slot with that id over the steps in order.
    const ExecutionSlot *findSlot(qint64 slotId) const;

    // Reads a retrieve reply; a slot id listed more than once keeps only its first listing.
    // UploadReplyTypeError for a member of the wrong type,
    // OrderProcessFileUploadException(invalidResponse) for an unknown state text.
    static ExecutionSnapshot fromJson(const Json &object);

    // A read that describes the same execution is equal, so that it tells no one.
    bool operator==(const ExecutionSnapshot &) const = default;
};

struct PreparedSlot {
    qint64 slotId = 0;
    QString token;
    qint64 generation = 0;
};

struct UploadResult {};
