/*
 * Runs the display check as a loop: measure the window, ask the user when it does not fit or could
 * not be measured, then act on the answer. A fit or a yes lets start-up go on, and a no ends it
 * once the host accepts the exit. When the host cannot deliver the decision or the exit, a retry
 * screen either restarts the loop with a new measurement or, if it is not confirmed, the run
 * throws. Telemetry hooks surround the prompt but cannot change the outcome.
 */
#include "logic/startup/desktop_startup_preflight.h"

#include "logic/startup/desktop_preflight_messages.h"

QCoro::Task<void> WindowsDesktopPreflightTelemetry::beforeDecisionPrompt(DesktopAssessment)
{
    co_return;
}

QCoro::Task<void> WindowsDesktopPreflightTelemetry::afterDecision(DesktopAssessment, DesktopDecision)
{
    co_return;
}

DesktopStartupPreflight::DesktopStartupPreflight(std::shared_ptr<DesktopPreflightChannel> channel,
                                                 std::shared_ptr<DesktopPreflightTelemetry> telemetry,
                                                 QString localeCode)
    : _channel(std::move(channel))
    , _telemetry(std::move(telemetry))
    , _localeCode(std::move(localeCode))
{
}

// Static, with its arguments taken by value, so nothing here touches the preflight object after a
// suspension. A present decision selects the hook that follows the prompt; an absent one selects
// the hook before it.
QCoro::Task<void> DesktopStartupPreflight::_callHook(std::shared_ptr<DesktopPreflightTelemetry> telemetry,
                                                     DesktopAssessment assessment,
                                                     std::optional<DesktopDecision> decision)
{
    if (!telemetry)
        co_return;
    try {
        if (decision)
            co_await telemetry->afterDecision(assessment, *decision);
        else
            co_await telemetry->beforeDecisionPrompt(assessment);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopPreflight) << "Preflight telemetry failed:" << e.what();
    } catch (...) {
        // Catches exceptions that do not derive from std::exception, so these cannot stop start-up
        // either.
        qCWarning(lcDesktopPreflight) << "Preflight telemetry failed";
    }
}

QCoro::Task<bool> DesktopStartupPreflight::run()
{
    // Members are copied: the caller may drop this object while a prompt is open.
    const std::shared_ptr<DesktopPreflightChannel> channel = _channel;
    const std::shared_ptr<DesktopPreflightTelemetry> telemetry = _telemetry;
    const DesktopPreflightMessages messages = DesktopPreflightMessages::forLocale(_localeCode);

    for (;;) {
        const DesktopMeasurementResult measured = co_await channel->measure();
        // A failed measurement does not end the run. It becomes an unverified assessment carrying
        // the failure reason, and the user is asked with the unverified text.
        const DesktopAssessment assessment
            = std::holds_alternative<DesktopMeasurementSuccess>(measured)
                  ? std::get<DesktopMeasurementSuccess>(measured).assessment
                  : DesktopAssessment::unverifiedFor(std::get<DesktopMeasurementRetryRequired>(measured).reason);
        if (assessment.fit == DesktopFit::fits)
            co_return true;
        qCInfo(lcDesktopPreflight).noquote() << "Display check:" << desktopFitName(assessment.fit)
                                             << assessment.reason.value_or(QString());

        co_await _callHook(telemetry, assessment, std::nullopt);
        // Filled by position: continue is the yes label and exit the no label, which the handling
        // of the answer below depends on.
        const DesktopPreflightPrompt prompt{
            messages.title,
            assessment.fit == DesktopFit::mismatch ? messages.mismatchBody : messages.unverifiedBody,
            messages.continueLabel, messages.exitLabel};
        const DesktopDecisionResponse answer = co_await channel->decide(assessment, prompt);

        // No decision was obtained, so afterDecision is skipped for this round. A retry measures
        // again and calls beforeDecisionPrompt once more.
        if (answer == DesktopDecisionResponse::retryRequired) {
            if (co_await channel->showStartupRetry(messages.startupRetryBody, messages.retryLabel, messages.title))
                continue;
            throw DesktopPreflightStateError("Desktop preflight decision requires retry");
        }

        // retryRequired was handled above, so whatever is not yes here is a no.
        const DesktopDecision decision
            = answer == DesktopDecisionResponse::yes ? DesktopDecision::yes : DesktopDecision::no;
        co_await _callHook(telemetry, assessment, decision);
        if (decision == DesktopDecision::yes)
            co_return true;

        if (co_await channel->exitAfterDecline(decision))
            co_return false;
        // The exit was not accepted. Retrying discards the earlier no and asks afresh, so
        // afterDecision can run more than once in a run.
        if (co_await channel->showStartupRetry(messages.startupRetryBody, messages.retryLabel, messages.title))
            continue;
        throw DesktopPreflightStateError("Desktop preflight exit requires retry");
    }
}
