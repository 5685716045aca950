/*
 * Turns the JSON of an upload reply into an ExecutionSnapshot, working down from fromJson()
 * through readStep() to readSlot(). The small readers at the top set the strictness: a required
 * field that is absent or of the wrong type throws UploadReplyTypeError, while an unknown state
 * name throws OrderProcessFileUploadException with invalidResponse. Either one abandons the whole
 * snapshot, so callers never get a partly read one. The error code texts and the slot lookup are
 * here as well.
 */
#include "logic/uploads/process_files/execution_snapshot.h"

#include "platform/json.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcExecutionSnapshot, "qorb.process_upload.snapshot", QtWarningMsg)

namespace {

using Code = OrderProcessFileUploadErrorCode;

[[noreturn]] void invalid()
{
    throw OrderProcessFileUploadException(Code::invalidResponse);
}

// A missing key gives the same result as an explicit null. The shared static null lets this return
// a reference in both cases; a found element is valid only as long as the object it came from.
const Json &member(const Json &object, const char *key)
{
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

[[noreturn]] void typeError(const char *key, const char *expected)
{
    throw UploadReplyTypeError(std::string("\"") + key + "\" is not " + expected);
}

qint64 exactInt(const Json &object, const char *key)
{
    const Json &v = member(object, key);
    // Numbers are not converted: 3.0 is stored as floating point and is refused, as is the text
    // "3".
    if (!v.is_number_integer())
        typeError(key, "an integer");
    return v.get<qint64>();
}

QString exactText(const Json &object, const char *key)
{
    const Json &v = member(object, key);
    if (!v.is_string())
        typeError(key, "a text");
    return qorb::json::toQString(v.get<std::string>());
}

bool exactBool(const Json &object, const char *key)
{
    const Json &v = member(object, key);
    if (!v.is_boolean())
        typeError(key, "a boolean");
    return v.get<bool>();
}

// An explicit false counts as absent, like null. Other values do not: an optional text of "" stays
// a set, empty string, and true goes on to exactText() and throws.
bool isNothing(const Json &v)
{
    return v.is_null() || (v.is_boolean() && !v.get<bool>());
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const Json &v = member(object, key);
    if (isNothing(v))
        return std::nullopt;
    return exactText(object, key);
}

std::optional<qint64> optionalInt(const Json &object, const char *key)
{
    const Json &v = member(object, key);
    if (isNothing(v))
        return std::nullopt;
    return exactInt(object, key);
}

// Unlike the optional lists in readSlot(), a missing or null list is an error here; an empty one
// is fine. All elements are checked before the caller reads the first.
const Json &objectArray(const Json &object, const char *key)
{
    const Json &v = member(object, key);
    if (!v.is_array())
        typeError(key, "a list");
    for (const Json &element : v) {
        if (!element.is_object())
            typeError(key, "a list of objects");
    }
    return v;
}

ExecutionSlot readSlot(const Json &j)
{
    ExecutionSlot s;
    s.id = exactInt(j, "id");
    s.sequence = exactInt(j, "sequence");
    s.required = exactBool(j, "required");
    const Json &extensions = member(j, "allowed_extensions");
    // Absent, null or false leaves the list empty. A bare "pdf" is an invalid response, and
    // ["pdf", 3] is a type error.
    if (extensions.is_array()) {
        for (const Json &e : extensions) {
            if (!e.is_string())
                typeError("allowed_extensions", "a list of texts");
            s.allowedExtensions.append(qorb::json::toQString(e.get<std::string>()));
        }
    } else if (!isNothing(extensions)) {
        invalid();
    }
    const Json &state = member(j, "state");
    // A value that is not a string simply compares unequal, so a missing or numeric state ends in
    // invalid() rather than in a type error.
    if (state == "pending")
        s.state = ExecutionSlotState::pending;
    else if (state == "uploaded")
        s.state = ExecutionSlotState::uploaded;
    else
        invalid();
    // Checked but not kept: a reply without an integer generation is refused. The retake reason
    // ids and the slot's definition_step_id below are likewise only validated.
    exactInt(j, "generation");
    const Json &review = member(j, "review_state");
    if (isNothing(review) || review == "pending")
        s.reviewState = ExecutionSlotReviewState::pending;
    else if (review == "accepted")
        s.reviewState = ExecutionSlotReviewState::accepted;
    else if (review == "rejected")
        s.reviewState = ExecutionSlotReviewState::rejected;
    else
        invalid();
    const Json &reasons = member(j, "retake_reason_ids");
    if (reasons.is_array()) {
        for (const Json &r : reasons) {
            if (!r.is_number_integer())
                typeError("retake_reason_ids", "a list of integers");
        }
    } else if (!isNothing(reasons)) {
        invalid();
    }
    s.retakeAdditionalInfo = optionalText(j, "retake_additional_info");
    optionalInt(j, "definition_step_id");
    s.title = optionalText(j, "title");
    s.description = optionalText(j, "description");
    return s;
}

ExecutionStep readStep(const Json &j)
{
    ExecutionStep s;
    s.id = exactInt(j, "id");
    s.sequence = exactInt(j, "sequence");
    s.title = exactText(j, "title");
    for (const Json &slot : objectArray(j, "slots"))
        s.executionSlots.append(readSlot(slot));
    s.description = optionalText(j, "description");
    s.definitionStepId = optionalInt(j, "definition_step_id");
    s.forProcessType = optionalText(j, "for_process_type");
    return s;
}

} // namespace

const char *errorCodeText(OrderProcessFileUploadErrorCode code)
{
    // There is no default label, so compilers can warn when a new code has no text here.
    // invalidResponse shares the final return with values outside the enum.
    switch (code) {
    case Code::notFound: return "not_found";
    case Code::forbidden: return "forbidden";
    case Code::invalidState: return "invalid_state";
    case Code::invalidRequest: return "invalid_request";
    case Code::invalidUpload: return "invalid_upload";
    case Code::unauthenticated: return "unauthenticated";
    case Code::invalidResponse: break;
    }
    return "invalid_response";
}

OrderProcessFileUploadException::OrderProcessFileUploadException(OrderProcessFileUploadErrorCode code) :
    std::runtime_error(std::string("Order process upload failed: ") + errorCodeText(code)), _code(code)
{
}

// The pointer refers into steps, so it must not be used after the snapshot is changed or
// destroyed. Null means that no step has the slot.
const ExecutionSlot *ExecutionSnapshot::findSlot(qint64 slotId) const
{
    for (const auto &step : steps) {
        for (const auto &slot : step.executionSlots) {
            if (slot.id == slotId)
                return &slot;
        }
    }
    return nullptr;
}

ExecutionSnapshot ExecutionSnapshot::fromJson(const Json &object)
{
    ExecutionSnapshot snapshot;
    const Json &state = member(object, "state");
    if (state == "active")
        snapshot.state = ExecutionState::active;
    else if (state == "done")
        snapshot.state = ExecutionState::done;
    else if (state == "cancelled")
        snapshot.state = ExecutionState::cancelled;
    else
        invalid();
    // Steps and slots keep the order of the reply; the sequence numbers are stored but not used
    // for sorting.
    for (const Json &step : objectArray(object, "steps"))
        snapshot.steps.append(readStep(step));
    // A slot is one record: a later listing of the same id (in any step) is dropped, so
    // that its state, file and receipt are shown and counted once, as the first says.
    QSet<qint64> seen;
    // The set lives outside the loop so that it spans all steps: with slots 5, 6 in the first step
    // and 6, 7 in the second, the second keeps only 7. A step that loses all its slots remains,
    // with an empty list.
    for (ExecutionStep &step : snapshot.steps) {
        // The set is captured by reference because removeIf() may copy the predicate, and each
        // copy must see the same ids.
        step.executionSlots.removeIf([&seen](const ExecutionSlot &slot) {
            if (seen.contains(slot.id)) {
                qCWarning(lcExecutionSnapshot) << "slot" << slot.id << "listed again; the first listing is kept";
                return true;
            }
            seen.insert(slot.id);
            return false;
        });
    }
    return snapshot;
}
