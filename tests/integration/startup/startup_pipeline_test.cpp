/*
 * Runs the app's start-up pipeline from end to end against the dev server, with a fake window host
 * that answers the display measurement and counting hooks in place of the upload work. The fixture
 * builds the environment without starting it: a test first prepares stored data, backend address
 * or locale, then calls start(), which waits for the pipeline's result. What ran is read from
 * observables, events, the server log and the hook counters. The counters add up over all starts
 * of one test. env->restart() stands for a new run of the app, after which hookUploads() is needed
 * again for counting.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "fake_http_server.h"

#include "i18n/supported_locales.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/startup/desktop_preflight_messages.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/channels.h"
#include "platform/codec/in_process_messenger.h"
#include "platform/codec/method_channel.h"
#include "platform/preference_store.h"
#include "platform/transfer/transfer_service.h"
#include "platform/translations.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace qorb;

namespace {

// Qt may call a message handler from any thread, so appending to the list takes this lock.
std::mutex g_logMutex;
QStringList g_logLines;

// Ignores the message type, so every level is collected, and passes nothing on: while it is
// installed, messages do not reach the usual output.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard lock(g_logMutex);
    g_logLines.append(text);
}

// A host whose display always fits; counts the measurements.
struct FittingHost {
    FittingHost() : messenger(std::make_shared<InProcessMessenger>())
    {
        // The channel object is a temporary; the handler stays with the messenger. It captures
        // this, so the host must stay where it is and live as long as measurements can arrive.
        MethodChannel(*messenger, "com.qorb.app/desktop_preflight")
            .setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                if (call.method != "measure") {
                    result->notImplemented();
                    return;
                }
                ++measures;
                // Answered a little later, as a real window thread would.
                std::shared_ptr<MethodResult> later(result.release());
                // Answering 20 ms later makes the pipeline really suspend at the measurement,
                // which gives a second request time to arrive while the first runs. The lambda
                // shares ownership of the result, so it lives until the timer fires.
                QTimer::singleShot(20, [later] {
                    // The numbers agree with the verdict: a frame of 1296 by 759 lies inside a
                    // work area of 1920 by 1040.
                    later->success(EncodableMap{{"fit", "fits"},
                                                {"screenPxW", std::int64_t(1920)},
                                                {"screenPxH", std::int64_t(1080)},
                                                {"workPxW", std::int64_t(1920)},
                                                {"workPxH", std::int64_t(1040)},
                                                {"framePxW", 1296},
                                                {"framePxH", 759},
                                                {"systemScale", "1.000000"}});
                });
            });
        // Installed last, when the handler is already in place to answer.
        HostMessenger::install(messenger);
    }
    ~FittingHost() { HostMessenger::uninstall(); }
    std::shared_ptr<InProcessMessenger> messenger;
    int measures = 0;
};

// Stands in for an upload hook. The co_return makes it a coroutine that has counted and finished
// by the time it returns, so the pipeline never waits on it.
QCoro::Task<void> count(int *calls)
{
    ++*calls;
    co_return;
}

class StartupPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        // Fixes the device locale, so the language chosen at start does not depend on the machine
        // running the test.
        qputenv("QORB_DEVICE_LOCALE", "en_US");
        Translations::instance().configure(supportedLocales(), fallbackLocale(), "assets/translations_1/", {});
        Translations::instance().setInitialLocale(QLocale("en_US"));
        // Constructed but not started, unlike a ready-made environment: the start-up is what these
        // tests run themselves.
        env = std::make_unique<AppTestEnv>(server().baseUrl());
        host = std::make_unique<FittingHost>();
        context = std::make_shared<TranslationUiContext>();
        hookUploads();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the host uninstalls its messenger before the environment
        // goes.
        host.reset();
        env.reset();
        // The variable belongs to the whole process and would otherwise reach later tests.
        qunsetenv("QORB_DEVICE_LOCALE");
    }
    static DevServer &server() { return DevServer::shared(); }

    // Replaces the five upload steps with counters. The hooks sit on the app manager and do not
    // outlast env->restart(), so tests that restart call this again; one leaves it out on purpose
    // to run the registry's own managers.
    void hookUploads()
    {
        auto &hooks = app().uploadHooks();
        hooks.recoverPendingWork = [this] { return count(&recovers); };
        hooks.stepMediaInit = [this] { return count(&stepInits); };
        hooks.stepMediaReconcilePendingUploads = [this] { return count(&stepReconciles); };
        hooks.retakeMediaInit = [this] { return count(&retakeInits); };
        hooks.retakeMediaReconcilePendingUploads = [this] { return count(&retakeReconciles); };
    }

    StartupPipelineResult start() { return waitTask(app()._runStartup(context)); }

    // Lists the methods called on the app.device model in the order they arrived. Calls to other
    // models use the same path and are skipped.
    std::vector<std::string> deviceMethods()
    {
        std::vector<std::string> methods;
        for (const Json &e : server().requestsTo("/web/dataset/call_kw")) {
            const Json &params = e["json"]["params"];
            if (params.value("model", std::string()) == "app.device")
                methods.push_back(params.value("method", std::string()));
        }
        return methods;
    }

    int eventsNamed(const QString &name) const
    {
        int n = 0;
        for (const auto &e : env->events)
            n += e.first == name;
        return n;
    }

    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<FittingHost> host;
    std::shared_ptr<TranslationUiContext> context;
    // Never set back within a test: two starts that each run both inits leave a sum of 4.
    int recovers = 0, stepInits = 0, stepReconciles = 0, retakeInits = 0, retakeReconciles = 0;
};

} // namespace

TEST_F(StartupPipelineTest, FirstStartWithoutSessionCompletesAndChecksForUpdates)
{
    const StartupPipelineResult result = start();
    EXPECT_EQ(result, (StartupPipelineResult{true, true}));
    EXPECT_TRUE(app().startupComplete().value());
    EXPECT_EQ(app().startupError().value(), std::nullopt);
    EXPECT_FALSE(odoo().backendConnectivityError().value());
    // Without a session there is no user to register the device for.
    EXPECT_TRUE(deviceMethods().empty());
    EXPECT_EQ(eventsNamed("desktop_update_check"), 1);
    EXPECT_NE(app().updateStatus().value(), UpdateCheckStatus::pending);
    // In the order recover, step init, step reconcile, retake init, retake reconcile: signed out,
    // only the two inits run. Recovery and reconciliation need a session.
    EXPECT_EQ(std::vector<int>({recovers, stepInits, stepReconciles, retakeInits, retakeReconciles}),
              std::vector<int>({0, 1, 0, 1, 0}));
    EXPECT_EQ(app().updateCheckerFeeds().size(), 4u);
}

// The screen that the update check unlocks is swapped in and painted by queued events, the
// paint queued by the swap: both run before the uploads begin.
TEST_F(StartupPipelineTest, UploadsBeginAfterTheUnlockedScreenIsSwappedAndPainted)
{
    std::vector<int> initsSeen;
    auto unlocked = app().updateStatus().listen([&](const UpdateCheckStatus &status) {
        // Pending means the check has not ended yet, so it unlocks nothing.
        if (status == UpdateCheckStatus::pending)
            return;
        // The outer shot stands for the swap, the inner one, queued by it, for the paint. Each
        // notes how many inits had run by then; uploads begun straight after the status change
        // would show up as numbers above 0.
        QTimer::singleShot(0, [&] {
            initsSeen.push_back(stepInits + retakeInits);
            QTimer::singleShot(0, [&] { initsSeen.push_back(stepInits + retakeInits); });
        });
    });
    EXPECT_EQ(start(), (StartupPipelineResult{true, true}));
    // The listener refers to local variables of this test, so it is cancelled as soon as the start
    // is over.
    unlocked.cancel();
    EXPECT_EQ(initsSeen, (std::vector<int>{0, 0}));
    EXPECT_EQ(stepInits + retakeInits, 2);
}

TEST_F(StartupPipelineTest, UnreachableBackendCompletesWithoutSessionWorkUntilARetrySucceeds)
{
    // Nothing listens on this port, so the connection is refused at once and no time-out has to
    // pass.
    qputenv("QORB_BACKEND_URL", QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort()).toUtf8());
    EXPECT_EQ(start(), StartupPipelineResult{});
    // Complete although the backend is out of reach: the app can show its connection error. The
    // update check stays pending and the uploads stay untouched.
    EXPECT_TRUE(app().startupComplete().value());
    EXPECT_TRUE(odoo().backendConnectivityError().value());
    EXPECT_EQ(app().updateStatus().value(), UpdateCheckStatus::pending);
    EXPECT_EQ(eventsNamed("desktop_update_check"), 0);
    EXPECT_EQ(stepInits + retakeInits, 0);

    // The next start reads the address again, so a retry in the same run is enough.
    qputenv("QORB_BACKEND_URL", server().baseUrl().toUtf8());
    EXPECT_EQ(start(), (StartupPipelineResult{true, true}));
    EXPECT_FALSE(odoo().backendConnectivityError().value());
    // One check in total over both starts, so the failed one added none.
    EXPECT_EQ(eventsNamed("desktop_update_check"), 1);
    EXPECT_EQ(stepInits + retakeInits, 2);
}

TEST_F(StartupPipelineTest, RestoredSessionRegistersTheDeviceAndTakesTheUsersLanguage)
{
    // The environment is not started yet, so settings and session manager are made ready by hand
    // before the sign-in.
    waitTask(settings().load());
    odoo().init();
    ASSERT_TRUE(waitTask(odoo().login(nullptr, "demo2", "clinic2@qorb.example")));
    env->restart();
    // The restart brought a new app manager without the counting hooks.
    hookUploads();
    server().clearLog();

    EXPECT_EQ(start(), (StartupPipelineResult{true, true}));
    EXPECT_TRUE(odoo().loggedIn().value());
    // The device is looked up first and created because the search found none.
    EXPECT_EQ(deviceMethods(), (std::vector<std::string>{"app_search_read", "app_create"}));
    // SetUp chose en_US, so this language can only come from the restored user.
    EXPECT_EQ(Translations::instance().currentLocale().name(), "es_ES");
    // With a session, recovery and both reconciliations run once each, the three steps that stay
    // at 0 when signed out.
    EXPECT_EQ(std::vector<int>({recovers, stepReconciles, retakeReconciles}), std::vector<int>({1, 1, 1}));
    // The restored session started the keep-alive timer, which must not go on after the test.
    odoo().stopKeepalive();
}

TEST_F(StartupPipelineTest, CorruptSettingsShowTheRetryTextOfTheLocaleBeforeStart)
{
    struct Case {
        const char *name;
        const char *startLocale;
        bool corruptSettings;
        bool host;
        const char *errorType;
    } cases[] = {
        {"corrupt settings", "en_US", true, true, nullptr},
        // The device locale (de_DE) is applied at stage 7; the preflight then fails without a host.
        {"failure after the locale switch", "es_ES", false, false, "DesktopPreflightStateError"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env->restart();
        hookUploads();
        qputenv("QORB_DEVICE_LOCALE", "de_DE");
        // Differs from the device locale set above, so the text shown tells which of the two was
        // used.
        Translations::instance().setInitialLocale(QLocale(c.startLocale));
        // Valid JSON but an array, while the settings must be an object.
        if (c.corruptSettings)
            PreferenceStore::instance().setString("settings", "[1,2]");
        // Uninstalls the messenger, so the measurement has no one to ask. The host is not built
        // again, which is why this case has to come last.
        if (!c.host)
            host.reset();

        EXPECT_EQ(start(), StartupPipelineResult{});
        // The text follows the locale in force before the start. In the second case that is
        // Spanish, although the app has already switched to German when it fails.
        EXPECT_EQ(app().startupError().value(),
                  DesktopPreflightMessages::forLocale(c.startLocale).startupRetryBody);
        EXPECT_FALSE(app().startupComplete().value());
        ASSERT_EQ(eventsNamed("app_error"), 1);
        const Json &parameters = env->events.back().second;
        EXPECT_EQ(parameters["operation"], "bootstrap");
        // Null means the error type is left open for this case.
        if (c.errorType) {
            EXPECT_NE(parameters["error_type"].get<std::string>().find(c.errorType), std::string::npos);
        }
        // The value would otherwise stay in the preferences and fail the next case as well.
        PreferenceStore::instance().remove("settings");
    }
    // Left by the last case: the switch to the device locale happened before the failure and is
    // not undone.
    EXPECT_EQ(Translations::instance().currentLocale().name(), "de_DE");
}

// An unreadable stored value fails one start, then is kept aside: the retry starts
// from the defaults (signed out) instead of failing for good.
TEST_F(StartupPipelineTest, UnreadableStoredValueFailsOnceThenIsKeptAside)
{
    // A sound settings member used next to a damaged session, to show that only the damaged value
    // is given up.
    const QByteArray b2b = R"("settings":"{\"darkMode\":false,\"userType\":\"b2b\"}")";
    struct Case {
        const char *name;
        QByteArray file;
        const char *sideFile; // where the unreadable text ends up
        QByteArray sideText;
        bool firstStartFails;
        const char *userTypeAfter;
    } cases[] = {
        {"settings not an object", R"({"settings":"[1,2]"})", ".settings.unreadable", "[1,2]", true, ""},
        {"settings member of the wrong type", R"({"settings":"{\"darkMode\":\"yes\",\"userType\":\"b2b\"}"})",
         ".settings.unreadable", R"({"darkMode":"yes","userType":"b2b"})", true, ""},
        {"truncated settings", R"({"settings":"{\"darkMode\":fal"})", ".settings.unreadable", R"({"darkMode":fal)",
         true, ""},
        {"session not an object", "{" + b2b + R"(,"odoo-session":"[\"abc\"]"})", ".odoo-session.unreadable",
         R"(["abc"])", true, "b2b"},
        {"session member of the wrong type", "{" + b2b + R"(,"odoo-session":"{\"id\":7}"})",
         ".odoo-session.unreadable", R"({"id":7})", true, "b2b"},
        {"truncated file", "{" + b2b + R"(,"odoo-sess)", ".corrupt", "{" + b2b + R"(,"odoo-sess)", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env->restart();
        hookUploads();
        const QString file = env->preferenceFile();
        // Three cases share one side file name, so a leftover of the case before could pass for
        // the result of this one.
        QFile::remove(file + QString::fromLatin1(c.sideFile));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.file);
        }
        // The store in memory still has the old values; a new instance has to read the file just
        // written.
        PreferenceStore::resetInstanceForTesting();

        const StartupPipelineResult first = start();
        EXPECT_EQ(app().startupError().value().has_value(), c.firstStartFails);
        if (c.firstStartFails) {
            EXPECT_EQ(first, StartupPipelineResult{});
            // No repair in between: the first start moved the bad value aside, and that alone
            // makes the second succeed.
            EXPECT_EQ(start(), (StartupPipelineResult{true, true})) << "the retry";
        }
        EXPECT_EQ(app().startupError().value(), std::nullopt);
        EXPECT_TRUE(app().startupComplete().value());
        EXPECT_FALSE(odoo().session().value().has_value());
        // Damaged settings fall back to an empty user type. With only the session damaged, "b2b"
        // survives; with the whole file cut off, it is lost too, though no start fails.
        EXPECT_EQ(settings().userType().value(), QString::fromLatin1(c.userTypeAfter));

        // The next write keeps a whole unreadable file aside too.
        PreferenceStore::instance().setString(QStringLiteral("probe"), QStringLiteral("1"));
        PreferenceStore::flushInstance();
        QFile side(file + QString::fromLatin1(c.sideFile));
        ASSERT_TRUE(side.open(QIODevice::ReadOnly));
        EXPECT_EQ(side.readAll(), c.sideText);
        if (c.firstStartFails) {
            // The text set aside may hold session data, so group and others must not be able to
            // read it.
            EXPECT_FALSE(side.permissions() & (QFile::ReadGroup | QFile::ReadOther));
        }
    }
}

TEST_F(StartupPipelineTest, ASecondRequestSharesTheRunningStartUp)
{
    auto first = app()._runStartup(context);
    // Set while the first start is suspended, to show that a second request clears an old error
    // immediately, before anything is awaited.
    app().startupError().set(QStringLiteral("left over"));
    auto second = app()._runStartup(context);
    EXPECT_EQ(app().startupError().value(), std::nullopt);
    EXPECT_EQ(waitTask(std::move(first)), (StartupPipelineResult{true, true}));
    EXPECT_EQ(waitTask(std::move(second)), (StartupPipelineResult{true, true}));
    // One measurement and one init for two requests prove that both got the result of the same
    // run.
    EXPECT_EQ(host->measures, 1);
    EXPECT_EQ(stepInits, 1);

    // Sharing ends with the run: a request after it starts a new one and measures again.
    start();
    EXPECT_EQ(host->measures, 2);
}

// The registry's own step-media managers: one that cannot start fails start-up after it was
// marked complete; a reconciliation that fails is only logged.
TEST_F(StartupPipelineTest, StepMediaInitFailureFailsStartUpAndAReconcileFailureIsOnlyLogged)
{
    waitTask(settings().load());
    odoo().init();
    // Reconciliation runs only with a session, so one is stored before the restarts below.
    ASSERT_TRUE(waitTask(odoo().login(nullptr, "demo2", "clinic2@qorb.example")));
    struct Case {
        const char *name;
        bool recordFileHeld; // by another transfer service of this process
        bool photoFolderIsAFile;
        bool fails;
    } cases[] = {
        {"manager cannot start", true, false, true},
        {"reconciliation fails", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // hookUploads() is left out here, so the registry's own managers do the work.
        env->restart();
        env->events.clear();
        const QString photos = waitTask(AppStoragePaths().photoDirectory());
        std::unique_ptr<TransferService> holder;
        if (c.recordFileHeld) {
            TransferServiceOptions options;
            options.databaseDirectory = waitTask(AppStoragePaths().databaseDirectory());
            // Holds the record file in the app's own database folder, so the app's transfer
            // service cannot open it during the start.
            holder = std::make_unique<TransferService>(options);
        }
        if (c.photoFolderIsAFile) {
            // A plain file takes the place of the photo folder, so reconciliation cannot use the
            // path as a folder.
            ASSERT_TRUE(QDir(photos).removeRecursively());
            QFile file(photos);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        g_logLines.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        const StartupPipelineResult result = start();
        // Put back before the checks, so their messages go the usual way and the collected lines
        // are those of the start.
        qInstallMessageHandler(previous);

        EXPECT_EQ(result, (c.fails ? StartupPipelineResult{} : StartupPipelineResult{true, true}));
        // True in both cases: the media work begins after completion, so its failure sets the
        // error without taking completion back.
        EXPECT_TRUE(app().startupComplete().value());
        EXPECT_EQ(app().startupError().value().has_value(), c.fails);
        EXPECT_EQ(eventsNamed("app_error"), c.fails ? 1 : 0);
        const QString logged = g_logLines.join(QLatin1Char('\n'));
        EXPECT_EQ(logged.contains(QStringLiteral("Reconciliation of pending uploads failed")), !c.fails) << logged.toStdString();
        if (c.fails) {
            // Releases the record file; with it free, the retry goes through.
            holder.reset();
            EXPECT_EQ(start(), (StartupPipelineResult{true, true})) << "the retry";
            EXPECT_EQ(app().startupError().value(), std::nullopt);
        }
        QFile::remove(photos);
    }
    odoo().stopKeepalive();
}
