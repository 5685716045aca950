#pragma once

#include "logic/startup/desktop_preflight_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

// Hooks around the decision prompt. Failures are logged and ignored.
class DesktopPreflightTelemetry {
public:
    virtual ~DesktopPreflightTelemetry() = default;
    virtual QCoro::Task<void> beforeDecisionPrompt(DesktopAssessment assessment) = 0;
    virtual QCoro::Task<void> afterDecision(DesktopAssessment assessment, DesktopDecision decision) = 0;
};

// Does nothing on Windows.
class WindowsDesktopPreflightTelemetry : public DesktopPreflightTelemetry {
public:
    QCoro::Task<void> beforeDecisionPrompt(DesktopAssessment assessment) override;
    QCoro::Task<void> afterDecision(DesktopAssessment assessment, DesktopDecision decision) override;
};

// The preflight cannot reach a decision ("Desktop preflight decision requires retry",
// "Desktop preflight exit requires retry").
class DesktopPreflightStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Checks that the fixed-size window fits the display and asks the user through the host
// when it does not. One instance per start-up run.
class DesktopStartupPreflight {
public:
    DesktopStartupPreflight(std::shared_ptr<DesktopPreflightChannel> channel,
                            std::shared_ptr<DesktopPreflightTelemetry> telemetry, QString localeCode);

    // True: start-up may continue. False: the user chose to exit and the host accepted
    // ending the program. Throws DesktopPreflightStateError when neither can be reached.
    QCoro::Task<bool> run();

private:
    static QCoro::Task<void> _callHook(std::shared_ptr<DesktopPreflightTelemetry> telemetry,
                                       DesktopAssessment assessment, std::optional<DesktopDecision> decision);

    std::shared_ptr<DesktopPreflightChannel> _channel;
    std::shared_ptr<DesktopPreflightTelemetry> _telemetry;
    QString _localeCode;
};
