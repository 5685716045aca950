#pragma once

#include "platform/shared_operation.h"

#include <QCoro/QCoroTask>

#include <functional>

struct StartupPipelineResult {
    bool completed = false;
    bool ready = false;

    bool operator==(const StartupPipelineResult &) const = default;
};

// The stage callbacks of one start-up, in the order they run.
struct StartupStages {
    using Action = std::function<void()>;
    using Step = std::function<QCoro::Task<void>()>;
    using Check = std::function<QCoro::Task<bool>()>;

    Action clearBackendConnectivityError;  // 1
    Action applyOrientationPolicy;         // 2
    Action createUpdateChecker;            // 3
    Step loadSettings;                     // 4
    Action initBackend;                    // 5
    Step loadPlatformInfo;                 // 6
    Step applyDeviceLocale;                // 7
    Step loadFirebase;                     // 8
    Check desktopPreflight;                // 9 (optional: none means pass)
    Check checkBackendConnectivity;        // 10
    Check restoreLogin;                    // 11
    Step registerDevice;                   // 12
    Step applyOdooLocale;                  // 13, with a restored session
    Action recoverPendingUploads;          // 13, started without waiting (optional)
    Action markStartupComplete;            // 14
    Step checkForUpdates;                  // 15
    Step startStepMediaUploads;            // 16
    Step startRetakeMediaUploads;          // 17
};

// Runs the start-up stages once at a time; a second run while one is going joins it.
// A throwing stage ends the run with that error.
class StartupPipeline {
public:
    explicit StartupPipeline(StartupStages stages);

    QCoro::Task<StartupPipelineResult> run();

private:
    QCoro::Task<StartupPipelineResult> _run();

    StartupStages _stages;
    qorb::SharedOperation<StartupPipelineResult> _running;
};
