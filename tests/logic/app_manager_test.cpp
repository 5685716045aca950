#include "flavors/flavor.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/startup/startup_pipeline.h"
#include "logic/update/desktop_update_manager.h"
#include "support/app_test_env.h"

#include <QPointer>
#include <QRegularExpression>
#include <QCoro/QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<void> nothing()
{
    co_return;
}

QCoro::Task<bool> answerLater(bool value, int *runs)
{
    ++*runs;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(30);
    co_await qCoro(&timer, &QTimer::timeout);
    co_return value;
}

QCoro::Task<void> failing()
{
    throw std::runtime_error("settings are not an object");
    co_return;
}

QCoro::Task<QString> cannedFeed(QString text)
{
    co_return text;
}

// Stages that write their names into `log`.
StartupStages recordingStages(std::vector<std::string> &log, bool preflight, bool reachable, bool restored)
{
    const auto action = [&log](const char *name) { return [&log, name] { log.push_back(name); }; };
    const auto step = [&log](const char *name) {
        return [&log, name] {
            log.push_back(name);
            return nothing();
        };
    };
    const auto check = [&log](const char *name, bool value) {
        return [&log, name, value] {
            log.push_back(name);
            return answer(value);
        };
    };
    StartupStages s;
    s.clearBackendConnectivityError = action("clear");
    s.applyOrientationPolicy = action("orientation");
    s.createUpdateChecker = action("checker");
    s.loadSettings = step("settings");
    s.initBackend = action("init");
    s.loadPlatformInfo = step("platform");
    s.applyDeviceLocale = step("deviceLocale");
    s.loadFirebase = step("firebase");
    s.desktopPreflight = check("preflight", preflight);
    s.checkBackendConnectivity = check("reachable", reachable);
    s.restoreLogin = check("restore", restored);
    s.registerDevice = step("device");
    s.applyOdooLocale = step("odooLocale");
    s.recoverPendingUploads = action("recover");
    s.markStartupComplete = action("complete");
    s.checkForUpdates = step("updates");
    s.startStepMediaUploads = step("stepMedia");
    s.startRetakeMediaUploads = step("retakeMedia");
    return s;
}

} // namespace

TEST(StartupPipeline, RunsTheStagesTheOutcomesAllow)
{
    const std::vector<std::string> head = {"clear", "orientation", "checker", "settings", "init",
                                           "platform", "deviceLocale", "firebase", "preflight"};
    const auto after = [&head](std::vector<std::string> tail) {
        auto all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char *name;
        bool preflight, reachable, restored;
        std::vector<std::string> stages;
        bool completed;
    } cases[] = {
        {"declined preflight stops before the backend", false, true, true, head, false},
        {"unreachable backend only marks completion", true, false, true, after({"reachable", "complete"}), false},
        {"no stored session", true, true, false,
         after({"reachable", "restore", "device", "complete", "updates", "stepMedia", "retakeMedia"}), true},
        {"restored session", true, true, true,
         after({"reachable", "restore", "device", "odooLocale", "recover", "complete", "updates", "stepMedia",
                "retakeMedia"}),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        StartupPipeline pipeline(recordingStages(log, c.preflight, c.reachable, c.restored));
        const StartupPipelineResult result = waitTask(pipeline.run());
        EXPECT_EQ(log, c.stages);
        EXPECT_EQ(result, (StartupPipelineResult{c.completed, c.completed}));
    }
}

TEST(StartupPipeline, SharesARunningRunAndStopsAtAFailingStage)
{
    std::vector<std::string> log;
    int preflights = 0;
    StartupStages stages = recordingStages(log, true, true, false);
    stages.desktopPreflight = [&preflights] { return answerLater(true, &preflights); };
    StartupPipeline pipeline(stages);
    auto first = pipeline.run();
    auto second = pipeline.run();
    EXPECT_EQ(waitTask(std::move(first)), (StartupPipelineResult{true, true}));
    EXPECT_EQ(waitTask(std::move(second)), (StartupPipelineResult{true, true}));
    EXPECT_EQ(preflights, 1);
    waitTask(pipeline.run());
    EXPECT_EQ(preflights, 2);

    log.clear();
    StartupStages broken = recordingStages(log, true, true, true);
    broken.loadSettings = [] { return failing(); };
    StartupPipeline failingPipeline(broken);
    EXPECT_THROW(waitTask(failingPipeline.run()), std::runtime_error);
    EXPECT_EQ(log, (std::vector<std::string>{"clear", "orientation", "checker"}));
}

TEST(AppManager, UpdateStatusFollowsTheUpdateManager)
{
    AppTestEnv env("http://127.0.0.1:9");
    F::appFlavor = Flavor::flavor_prod;
    const QString critical = R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
        <sparkle:shortVersionString>9.0.0</sparkle:shortVersionString><sparkle:criticalUpdate/>
        <enclosure url="https://updates.qorb.example/windows/releases/q.exe" length="5" sparkle:os="windows"
          sparkle:edSignature=")" + QString::fromLatin1(QByteArray(64, 'k').toBase64()) + R"("/></item></channel></rss>)";
    auto &updates = desktopUpdateManager();
    updates._packageVersion = [] { return QStringLiteral("1.0.0"); };
    updates._fetchFeed = [critical](QUrl) { return cannedFeed(critical); };

    AppManager &manager = app();
    EXPECT_EQ(manager.updateStatus().value(), UpdateCheckStatus::pending);
    waitTask(manager.checkForUpdates());
    EXPECT_EQ(manager.updateStatus().value(), UpdateCheckStatus::criticalUpdateRequired);

    // Between checks the status follows the manager's value.
    updates.availableUpdate().set(DesktopUpdate{"9.0.0", false});
    EXPECT_EQ(manager.updateStatus().value(), UpdateCheckStatus::clear);
    updates.availableUpdate().set(DesktopUpdate{"9.0.0", true});
    EXPECT_EQ(manager.updateStatus().value(), UpdateCheckStatus::criticalUpdateRequired);
    updates.availableUpdate().set(std::nullopt);
    EXPECT_EQ(manager.updateStatus().value(), UpdateCheckStatus::clear);
    F::appFlavor = Flavor::flavor_dev_local;
}

TEST(AppManager, RegistryDisposesTheUpdateManagerOnlyWhenCreated)
{
    AppTestEnv env("http://127.0.0.1:9");
    auto &locator = qorb::ServiceLocator::instance();
    EXPECT_FALSE(locator.isCreated<DesktopUpdateManager>());
    EXPECT_EQ(&app(), &app());
    DesktopUpdateManager &updates = desktopUpdateManager();
    QPointer<DesktopUpdateManager> watched(&updates);
    locator.reset();
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(AppManager::getAppVersion().contains(QRegularExpression(R"(^\d+\.\d+\.\d+ \(\d+\)$)")));
}
