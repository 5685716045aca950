/*
 * Asks the native host, over one method channel, to measure the desktop, put a yes/no question,
 * show a retry message and exit after a refusal. Answers are untrusted in shape: they are
 * converted into typed values, and whatever does not match ends as a retry result or false, with
 * exceptions from the host call caught here. A measurement that parses becomes a
 * DesktopAssessment, whose constructor enforces the value rules, and that assessment is what the
 * decision step takes. Calls the host answers by itself have a time limit; those that wait for a
 * person have none.
 */
#include "logic/startup/desktop_preflight_channel.h"

#include "platform/channels.h"

#include <QRegularExpression>

#include <cmath>

Q_LOGGING_CATEGORY(lcDesktopPreflight, "qorb.desktop.preflight")

using qorb::EncodableMap;
using qorb::EncodableValue;
using qorb::MethodResponse;

namespace {

const std::string kChannel = DesktopPreflightChannel::kChannelName;

bool isCategoryToken(const QString &text)
{
    // One lower-case letter, then up to 63 lower-case letters, digits or underscores:
    // "native_error" passes, "Native error" does not. Static, so the pattern is built once.
    static const QRegularExpression token(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    return token.match(text).hasMatch();
}

bool isValidScale(const QString &text)
{
    if (text == QLatin1String("unknown"))
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) && value > 0;
}

void checkSize(const char *field, std::int64_t value)
{
    // -1 stands for a size that is not known, so it is the one negative value let through; 0 is
    // refused.
    if (value == 0 || value < -1)
        throw DesktopAssessmentError(QString::fromLatin1(field), QStringLiteral("Must be -1 or a positive integer"));
}

// A text member, or nothing when absent or null; throws when it has another kind.
std::optional<QString> optionalText(const EncodableMap &map, const char *key)
{
    const EncodableValue *value = map.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    // The same exception family as DesktopAssessmentError, so _parseAssessment() handles a wrong
    // kind and a broken rule in one catch.
    if (!value->isString())
        throw std::invalid_argument(key);
    return QString::fromStdString(value->asString());
}

EncodableMap textMap(std::initializer_list<std::pair<const char *, QString>> entries)
{
    EncodableMap map;
    for (const auto &[key, value] : entries)
        map.set(EncodableValue(key), EncodableValue(value.toStdString()));
    return map;
}

} // namespace

QString desktopFitName(DesktopFit fit)
{
    // Without a default branch the compiler can warn when a new enumerator has no name. The empty
    // text below is reached only by a value outside the enumeration.
    switch (fit) {
    case DesktopFit::fits: return QStringLiteral("fits");
    case DesktopFit::mismatch: return QStringLiteral("mismatch");
    case DesktopFit::unverified: return QStringLiteral("unverified");
    }
    return {};
}

std::optional<DesktopFit> desktopFitFromName(const QString &name)
{
    // Searches through desktopFitName(), so the spellings exist in one place. The match is exact
    // and case-sensitive, and a new enumerator must be added to this list to be recognised.
    for (DesktopFit fit : {DesktopFit::fits, DesktopFit::mismatch, DesktopFit::unverified}) {
        if (desktopFitName(fit) == name)
            return fit;
    }
    return std::nullopt;
}

// These texts become the reason of an assessment in unverifiedFor(), so each must satisfy
// isCategoryToken(); otherwise the constructor would throw.
QString failureReasonToken(DesktopPreflightFailureReason reason)
{
    switch (reason) {
    case DesktopPreflightFailureReason::nativeError: return QStringLiteral("native_error");
    case DesktopPreflightFailureReason::malformedResponse: return QStringLiteral("malformed_response");
    case DesktopPreflightFailureReason::unsupportedResponse: return QStringLiteral("unsupported_response");
    case DesktopPreflightFailureReason::invalidPrompt: return QStringLiteral("invalid_prompt");
    }
    return {};
}

// The text reads like "screenPxW: Must be -1 or a positive integer", and the field name is also
// kept separately.
DesktopAssessmentError::DesktopAssessmentError(const QString &field, const QString &rule)
    : std::invalid_argument((field + QStringLiteral(": ") + rule).toStdString())
    , field(field)
{
}

DesktopAssessment::DesktopAssessment(DesktopFit fit, std::optional<QString> reason, std::int64_t screenPxW,
                                     std::int64_t screenPxH, std::int64_t workPxW, std::int64_t workPxH,
                                     std::int64_t framePxW, std::int64_t framePxH, QString systemScale)
    : fit(fit)
    , reason(std::move(reason))
    , screenPxW(screenPxW)
    , screenPxH(screenPxH)
    , workPxW(workPxW)
    , workPxH(workPxH)
    , framePxW(framePxW)
    , framePxH(framePxH)
    , systemScale(std::move(systemScale))
{
    // Checks run after the members are set; a throw here means that no assessment with invalid
    // values comes into being.
    checkSize("screenPxW", screenPxW);
    checkSize("screenPxH", screenPxH);
    checkSize("workPxW", workPxW);
    checkSize("workPxH", workPxH);
    checkSize("framePxW", framePxW);
    checkSize("framePxH", framePxH);
    // Read through `this`, because the parameters of the same name have been moved from.
    if (this->reason && !isCategoryToken(*this->reason))
        throw DesktopAssessmentError(QStringLiteral("reason"), QStringLiteral("Must be a category token"));
    // Only an unverified result must explain itself; a fit or a mismatch may come without a
    // reason.
    if (!this->reason && fit == DesktopFit::unverified)
        throw DesktopAssessmentError(QStringLiteral("reason"), QStringLiteral("Required when fit is unverified"));
    if (!isValidScale(this->systemScale))
        throw DesktopAssessmentError(QStringLiteral("systemScale"),
                                     QStringLiteral("Must be a positive numeric string or \"unknown\""));
}

DesktopAssessment DesktopAssessment::unverifiedFor(DesktopPreflightFailureReason reason)
{
    return DesktopAssessment(DesktopFit::unverified, failureReasonToken(reason), -1, -1, -1, -1, -1, -1,
                             QStringLiteral("unknown"));
}

bool DesktopPreflightPrompt::hasCompleteCopy() const
{
    // Text made only of white space counts as missing, so the dialog cannot appear with a blank
    // button or message.
    return !title.trimmed().isEmpty() && !body.trimmed().isEmpty() && !yesLabel.trimmed().isEmpty()
        && !noLabel.trimmed().isEmpty();
}

std::optional<std::int64_t> DesktopPreflightChannel::_readDimension(const EncodableMap &answer, const char *key)
{
    const EncodableValue *value = answer.find(key);
    // A size the host leaves out or sends as null becomes -1. An explicit 0 is passed on as it is
    // and then refused by the constructor.
    if (!value || value->isNull())
        return -1;
    return value->integerValue();
}

// Gives nothing for an answer that breaks a rule, whichever it is, so measure() has a single case
// to handle. The fit is looked at first, since without a known one the rest has no use.
std::optional<DesktopAssessment> DesktopPreflightChannel::_parseAssessment(const EncodableValue &answer)
{
    const EncodableMap *map = answer.mapIf();
    if (!map)
        return std::nullopt;
    const EncodableValue *fitValue = map->find("fit");
    if (!fitValue || !fitValue->isString())
        return std::nullopt;
    const std::optional<DesktopFit> fit = desktopFitFromName(QString::fromStdString(fitValue->asString()));
    if (!fit)
        return std::nullopt;
    try {
        const std::optional<QString> reason = optionalText(*map, "reason");
        // A missing scale is tolerated and becomes "unknown", whereas a scale of another kind
        // throws and rejects the whole answer.
        const QString scale = optionalText(*map, "systemScale").value_or(QStringLiteral("unknown"));
        std::int64_t sizes[6];
        // The order must follow the constructor's parameters, because the sizes are handed over by
        // index below; swapping two keys would swap the measurements without an error.
        const char *keys[6] = {"screenPxW", "screenPxH", "workPxW", "workPxH", "framePxW", "framePxH"};
        for (int i = 0; i < 6; ++i) {
            const auto size = _readDimension(*map, keys[i]);
            if (!size)
                return std::nullopt;
            sizes[i] = *size;
        }
        // The last gate: an answer with fit "unverified" and no reason passes the checks above and
        // is rejected here.
        return DesktopAssessment(*fit, reason, sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5], scale);
    } catch (const std::invalid_argument &e) {
        qCWarning(lcDesktopPreflight) << "Rejected measurement:" << e.what();
        return std::nullopt;
    }
}

QCoro::Task<DesktopMeasurementResult> DesktopPreflightChannel::measure()
{
    using Reason = DesktopPreflightFailureReason;
    MethodResponse response;
    try {
        response = co_await qorb::invokeHostMethod(kChannel, "measure", {}, kHostCallTimeout);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopPreflight) << "measure failed:" << e.what();
        // Anything thrown by the call, whatever its cause, is reported under this one reason.
        co_return DesktopMeasurementRetryRequired{Reason::malformedResponse};
    }
    // An error with the code "malformed_reply" is left out here on purpose of the reason given: it
    // falls through to the next check and is reported as malformedResponse, while other errors and
    // a missing method become nativeError.
    if (response.isNotImplemented() || (response.isError() && response.code != "malformed_reply")) {
        qCWarning(lcDesktopPreflight).noquote() << "measure:" << qorb::describeResponse(response);
        co_return DesktopMeasurementRetryRequired{Reason::nativeError};
    }
    if (!response.isSuccess())
        co_return DesktopMeasurementRetryRequired{Reason::malformedResponse};
    // Success means a well-formed answer, not a suitable desktop: a mismatch or unverified fit
    // also arrives this way.
    if (auto assessment = _parseAssessment(response.value))
        co_return DesktopMeasurementSuccess{std::move(*assessment)};
    co_return DesktopMeasurementRetryRequired{Reason::malformedResponse};
}

// Both arguments are taken by value, so they stay alive in the coroutine while the dialog is open,
// however long that takes.
QCoro::Task<DesktopDecisionResponse> DesktopPreflightChannel::decide(DesktopAssessment assessment,
                                                                     DesktopPreflightPrompt prompt)
{
    // The host is not called when the desktop fits, as there is nothing to ask, or when a text is
    // blank. Both give retryRequired, which is not a yes.
    if (assessment.fit == DesktopFit::fits || !prompt.hasCompleteCopy())
        co_return DesktopDecisionResponse::retryRequired;
    const EncodableMap arguments = textMap({{"title", prompt.title},
                                            {"body", prompt.body},
                                            {"yesLabel", prompt.yesLabel},
                                            {"noLabel", prompt.noLabel}});
    MethodResponse response;
    try {
        // A person answers this one: no deadline.
        response = co_await qorb::invokeHostMethod(kChannel, "decide", arguments, std::nullopt);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopPreflight) << "decide failed:" << e.what();
        co_return DesktopDecisionResponse::retryRequired;
    }
    // Only the exact texts "yes" and "no" count as a decision. Another text, another kind of value
    // or an error falls through to the warning and asks for a retry, so consent is never assumed.
    if (response.isSuccess() && response.value.isString()) {
        if (response.value.asString() == "yes")
            co_return DesktopDecisionResponse::yes;
        if (response.value.asString() == "no")
            co_return DesktopDecisionResponse::no;
    }
    qCWarning(lcDesktopPreflight).noquote() << "decide gave no decision:" << qorb::describeResponse(response);
    co_return DesktopDecisionResponse::retryRequired;
}

QCoro::Task<bool> DesktopPreflightChannel::showStartupRetry(QString body, QString retryLabel, QString title)
{
    // A blank text gives false without calling the host, the same result as a failed call.
    if (body.trimmed().isEmpty() || retryLabel.trimmed().isEmpty() || title.trimmed().isEmpty())
        co_return false;
    const EncodableMap arguments = textMap({{"title", title}, {"body", body}, {"retryLabel", retryLabel}});
    MethodResponse response;
    try {
        response = co_await qorb::invokeHostMethod(kChannel, "showStartupRetry", arguments, std::nullopt);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopPreflight) << "showStartupRetry failed:" << e.what();
        co_return false;
    }
    // True needs the exact answer "retry"; a closed dialog reported in another way, an error or an
    // unexpected value gives false and is logged.
    const bool retry = response.isSuccess() && response.value.isString() && response.value.asString() == "retry";
    if (!retry)
        qCWarning(lcDesktopPreflight).noquote() << "showStartupRetry:" << qorb::describeResponse(response);
    co_return retry;
}

QCoro::Task<bool> DesktopPreflightChannel::exitAfterDecline(DesktopDecision decision)
{
    // Guards the exit: only an explicit no gets as far as the host call.
    if (decision != DesktopDecision::no)
        co_return false;
    MethodResponse response;
    try {
        response = co_await qorb::invokeHostMethod(kChannel, "exitAfterDecline", {}, kHostCallTimeout);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopPreflight) << "exitAfterDecline failed:" << e.what();
        co_return false;
    }
    if (!response.isSuccess())
        qCWarning(lcDesktopPreflight).noquote() << "exitAfterDecline refused:" << qorb::describeResponse(response);
    // True says that the host accepted the request; false covers a refusal by the host, a failed
    // call and a decision other than no.
    co_return response.isSuccess();
}
