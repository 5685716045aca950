/*
 * Runs the start-up stages strictly one after another, waiting for each asynchronous one. The
 * preflight and the connectivity check can end the run early with a result that is neither
 * completed nor ready.
 */
#include "logic/startup/startup_pipeline.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStartupPipeline, "qorb.startup")

namespace {
void call(const StartupStages::Action &action)
{
    if (action)
        action();
}

// The reference stays valid across the wait because _run passes members of its own copy of the
// stages.
QCoro::Task<void> step(const StartupStages::Step &stage)
{
    if (stage)
        co_await stage();
}
} // namespace

StartupPipeline::StartupPipeline(StartupStages stages) : _stages(std::move(stages)) {}

QCoro::Task<StartupPipelineResult> StartupPipeline::run()
{
    return _running.run([this] { return _run(); });
}

QCoro::Task<StartupPipelineResult> StartupPipeline::_run()
{
    // The stages are copied: they stay valid for the whole run.
    const StartupStages s = _stages;

    call(s.clearBackendConnectivityError);
    call(s.applyOrientationPolicy);
    call(s.createUpdateChecker);
    co_await step(s.loadSettings);
    call(s.initBackend);
    co_await step(s.loadPlatformInfo);
    co_await step(s.applyDeviceLocale);
    co_await step(s.loadFirebase);

    // An unset preflight passes. A false answer returns without calling markStartupComplete.
    if (s.desktopPreflight && !co_await s.desktopPreflight()) {
        qCInfo(lcStartupPipeline) << "Start-up stopped by the display preflight";
        co_return StartupPipelineResult{};
    }

    // Unlike the preflight, an unset connectivity check counts as a failure. Start-up is still
    // marked complete on this path.
    if (!s.checkBackendConnectivity || !co_await s.checkBackendConnectivity()) {
        qCInfo(lcStartupPipeline) << "Backend unreachable; start-up ends without a session";
        call(s.markStartupComplete);
        co_return StartupPipelineResult{};
    }

    // The device is registered whether or not a login was restored; only the two stages after it
    // depend on the session.
    const bool restored = s.restoreLogin ? co_await s.restoreLogin() : false;
    co_await step(s.registerDevice);
    if (restored) {
        co_await step(s.applyOdooLocale);
        call(s.recoverPendingUploads);
    }
    call(s.markStartupComplete);
    co_await step(s.checkForUpdates);
    co_await step(s.startStepMediaUploads);
    co_await step(s.startRetakeMediaUploads);
    co_return StartupPipelineResult{true, true};
}
