#pragma once

#include "platform/codec/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>

Q_DECLARE_LOGGING_CATEGORY(lcDesktopPreflight)

enum class DesktopFit { fits, mismatch, unverified };
enum class DesktopDecision { yes, no };
enum class DesktopDecisionResponse { yes, no, retryRequired };
enum class DesktopPreflightFailureReason { nativeError, malformedResponse, unsupportedResponse, invalidPrompt };

QString desktopFitName(DesktopFit fit);
std::optional<DesktopFit> desktopFitFromName(const QString &name);
// "native_error", "malformed_response", "unsupported_response", "invalid_prompt".
QString failureReasonToken(DesktopPreflightFailureReason reason);

// A rejected assessment field; what() names the field and the rule.
class DesktopAssessmentError : public std::invalid_argument {
public:
    DesktopAssessmentError(const QString &field, const QString &rule);
    QString field;
};

// One validated measurement of the main window against its monitor. Sizes are -1 (unknown)
// or positive.
class DesktopAssessment {
public:
    // Throws DesktopAssessmentError for a size of 0 or below -1, a reason that is not a
    // category token, an unverified fit without reason, or a bad systemScale.
    DesktopAssessment(DesktopFit fit, std::optional<QString> reason, std::int64_t screenPxW, std::int64_t screenPxH,
                      std::int64_t workPxW, std::int64_t workPxH, std::int64_t framePxW, std::int64_t framePxH,
                      QString systemScale);

    // The unverified assessment for a failed measurement.
    static DesktopAssessment unverifiedFor(DesktopPreflightFailureReason reason);

    DesktopFit fit;
    std::optional<QString> reason;
    std::int64_t screenPxW, screenPxH, workPxW, workPxH, framePxW, framePxH;
    QString systemScale;
};

struct DesktopMeasurementSuccess {
    DesktopAssessment assessment;
};
struct DesktopMeasurementRetryRequired {
    DesktopPreflightFailureReason reason;
};
using DesktopMeasurementResult = std::variant<DesktopMeasurementSuccess, DesktopMeasurementRetryRequired>;

struct DesktopPreflightPrompt {
    QString title;
    QString body;
    QString yesLabel;
    QString noLabel;

    bool hasCompleteCopy() const;
};

// The application's end of "com.qorb.app/desktop_preflight". Channel failures never escape:
// each operation maps them to its neutral result.
class DesktopPreflightChannel {
public:
    static constexpr const char *kChannelName = "com.qorb.app/desktop_preflight";

    QCoro::Task<DesktopMeasurementResult> measure();
    QCoro::Task<DesktopDecisionResponse> decide(DesktopAssessment assessment, DesktopPreflightPrompt prompt);
    QCoro::Task<bool> showStartupRetry(QString body, QString retryLabel, QString title);
    QCoro::Task<bool> exitAfterDecline(DesktopDecision decision);

    static std::optional<DesktopAssessment> _parseAssessment(const qorb::EncodableValue &answer);
    // The size under key: -1 when absent or null, nothing when it is not an integer.
    static std::optional<std::int64_t> _readDimension(const qorb::EncodableMap &answer, const char *key);

    // Bound of the calls no person answers (measure, exitAfterDecline).
    static constexpr std::chrono::milliseconds kHostCallTimeout{10'000};
};
