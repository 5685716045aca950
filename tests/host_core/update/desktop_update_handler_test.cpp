/*
 * Runs DesktopUpdateHandler against a scripted update framework that fires its callbacks from a
 * thread of its own. An install call is checked, configures and starts the framework, and is
 * answered later, when queued events are processed on the window thread, whose part the test plays
 * in serve(). The fixture swaps in fakes for the window poster, the launcher and the version
 * information. One session at a time is published through CurrentUpdateSession(), so a handler has
 * to be released before the next one is built.
 */
#include "host/core/update/desktop_update_handler.h"

#include "update_fakes.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

using namespace testing;
using Step = ScriptedUpdateFramework::Step;
using Scripted = ScriptedUpdateFramework;

// The full address the handler expects, although its settings hold just the part up to the host's
// slash. The comparison is exact, including case and a trailing character.
constexpr char kFeed[] = "https://updates.qorb.example/windows/appcast.xml";
constexpr char kKey[] = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
// The message expected with each error in the event table; the code and the details tell those
// errors apart.
constexpr char kDeferred[] = "The native update did not start installation.";

// The defaults form a request that the handler accepts, so a test row changes just the one field
// it is about.
EncodableMap request(const char *version = "1.2.0", const char *flavor = "flavor_prod", const char *feed = kFeed)
{
    return EncodableMap{{"flavor", flavor}, {"feedUrl", feed}, {"expectedVersion", version}};
}

class DesktopUpdateHandlerTest : public ::testing::Test {
public:
    void SetUp() override { makeHandler(); }
    // The handler goes first: its release may still answer through the client.
    void TearDown() override
    {
        handler.reset();
        client.reset();
        // Waits for the scripted thread to end before the fixture's members are destroyed.
        framework.Join();
    }

    // Gives a table row a fresh handler, session state and fakes. The framework, its accepted-key
    // setting and installDirectory are not renewed, so rows that change those must set them back.
    void makeHandler()
    {
        // Same order as in TearDown: the old handler may answer through the old client while it is
        // released. On the first call both pointers are empty and nothing happens.
        handler.reset();
        client.reset();
        poster = std::make_shared<CountingPoster>();
        launcher = std::make_shared<FakeLauncher>();
        versionInfo = std::make_shared<FakeVersionInfo>(FakeVersionInfo::matching(u"1.2.0"));
        // Has to restart together with the new poster, or serve() would take the new poster's
        // first wake-ups for ones already handled.
        served = 0;
        // The folder comes through a lambda that reads the member when called, so a row can still
        // change installDirectory after the handler has been built.
        UpdatePlatform platform{poster, versionInfo, launcher, [this] { return installDirectory; }};
        handler = std::make_unique<DesktopUpdateHandler>(framework, platform,
                                                         UpdateSettings{"https://updates.qorb.example/", kKey});
        client = std::make_unique<UpdateClient>(*handler);
    }

    // Runs the window thread's side while the framework's thread works: every
    // wake-up drains the queue, until the scripts are done and all are served.
    void serve()
    {
        // A script that hangs turns into a test failure after ten seconds instead of blocking the
        // run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Read before the pending count on purpose. If the script posts its last event and
            // ends between the two reads, scriptsDone is still false here and the loop goes round
            // again. Read the other way round, that last event could be left unserved.
            const bool scriptsDone = framework.scriptsDone == framework.scriptsStarted;
            if (served < poster->pending) {
                ++served;
                // Called once per wake-up. An earlier call may already have drained several
                // events, so the handler must also cope with an empty queue.
                handler->ProcessPendingEvents();
            } else if (scriptsDone) {
                return;
            } else {
                std::this_thread::yield();
            }
        }
        ADD_FAILURE() << "the framework's script did not end";
    }

    // Sets the script before the call, because the call is what starts it, then serves until it
    // ends. The returned index finds this call's entry in client->answers, which stays empty if
    // the script gave no final event.
    std::size_t install(const EncodableValue &arguments, std::vector<Step> script = {})
    {
        framework.script = std::move(script);
        const std::size_t index = client->call("install", arguments);
        serve();
        return index;
    }

    // Declared first and so destroyed last, after the handler that was built on it.
    ScriptedUpdateFramework framework;
    std::shared_ptr<CountingPoster> poster;
    std::shared_ptr<FakeLauncher> launcher;
    std::shared_ptr<FakeVersionInfo> versionInfo;
    std::optional<std::u16string> installDirectory = u"C:\\Program Files\\QORB App";
    std::unique_ptr<DesktopUpdateHandler> handler;
    std::unique_ptr<UpdateClient> client;
    int served = 0;
};

TEST_F(DesktopUpdateHandlerTest, EventSequencesGiveOneAnswer)
{
    const std::u16string good = u"C:\\Temp\\Setup.exe";
    const struct {
        const char *name;
        std::vector<Step> script;
        std::function<void(DesktopUpdateHandlerTest &)> change;
        std::optional<std::string> code; // nothing: success; "" : no answer yet
        EncodableMap details;
        // True just for the row where the dialog is dismissed before the check gave any result; a
        // dismissal after found, not found or a refused installer leaves it false.
        bool restartRequired;
        // Follows from the script: the rows that end with a dismissal close the session, and the
        // others leave it open even when the call has been answered.
        bool sessionLeft;
        // The window is asked to close just when a shutdown request follows a launched installer;
        // a shutdown on its own does nothing.
        int closes;
    } cases[] = {
        {"not found, then dismissed", {Scripted::notFound(), Scripted::dismissed()}, {}, "update_not_found", {}, false,
         false, 0},
        {"dismissed at once", {Scripted::dismissed()}, {}, "update_cancelled", {}, true, false, 0},
        {"found, then dismissed", {Scripted::found(), Scripted::dismissed()}, {}, "update_cancelled", {}, false, false,
         0},
        {"error keeps the dialog's session", {Scripted::error()}, {}, "native_update_failed", {}, false, true, 0},
        {"cancelled after found", {Scripted::found(), Scripted::cancelled(), Scripted::dismissed()}, {},
         "update_cancelled", {}, false, false, 0},
        {"installer started, then shutdown",
         {Scripted::found(), Scripted::runInstaller(good), Scripted::shutdown()}, {}, std::nullopt, {}, false, true, 1},
        {"shutdown without a launch", {Scripted::shutdown()}, {}, "", {}, false, true, 0},
        {"launch fails", {Scripted::found(), Scripted::runInstaller(good)},
         [](auto &t) { t.launcher->createError = 0xFFFFFFFF; }, "installer_launch_failed",
         EncodableMap{{"stage", "create_process"}, {"win32_error", std::int64_t{4294967295}}}, false, true, 0},
        {"path refused", {Scripted::runInstaller(u"/tmp/setup.exe")}, {}, "candidate_changed",
         EncodableMap{{"stage", "local_path"}}, false, true, 0},
        {"file cannot be opened", {Scripted::runInstaller(good)}, [](auto &t) { t.launcher->openError = 2; },
         "candidate_changed", EncodableMap{{"stage", "open_file"}, {"win32_error", std::int64_t{2}}}, false, true, 0},
        {"installer offered, then dismissed", {Scripted::runInstaller(u"C:\\x.msi"), Scripted::dismissed()}, {},
         "candidate_changed", EncodableMap{{"stage", "local_path"}}, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Some rows leave a session open or the restart flag set, which would make the next
        // install fail.
        makeHandler();
        // An empty function means no change. It has to run after makeHandler(), which replaces the
        // launcher it modifies.
        if (c.change)
            c.change(*this);
        const std::size_t call = install(request(), c.script);
        const std::optional<MethodResponse> &answer = client->answers[call];
        // An unset code does not equal "", so success rows skip this branch and reach the next
        // one.
        if (c.code == "") {
            EXPECT_FALSE(answer);
        } else if (!c.code) {
            ASSERT_TRUE(answer);
            EXPECT_TRUE(answer->isSuccess());
        } else {
            ASSERT_TRUE(answer);
            ASSERT_TRUE(answer->isError());
            EXPECT_EQ(answer->code, *c.code);
            EXPECT_EQ(answer->message, kDeferred);
            // Without details an empty map is expected, not null. The error number is 64-bit
            // because 0xFFFFFFFF must arrive as 4294967295, not as -1.
            EXPECT_EQ(answer->details, EncodableValue(c.details));
        }
        EXPECT_EQ(handler->restartRequired(), c.restartRequired);
        EXPECT_EQ(handler->hasSession(), c.sessionLeft);
        // The handler and the global pointer must agree on whether a session exists, since the
        // framework's callbacks reach it through the pointer.
        EXPECT_EQ(CurrentUpdateSession() != nullptr, c.sessionLeft);
        EXPECT_EQ(poster->closes, c.closes);
    }
}

// Refusals follow a fixed order: active session, needed restart, request, program folder, signing
// key. The last rows combine two reasons to show which one wins. No framework call is expected
// when the folder is missing, which places that check before the key.
TEST_F(DesktopUpdateHandlerTest, RefusedRequestsAnswerAtOnceInCheckOrder)
{
    const struct {
        const char *name;
        EncodableValue arguments;
        std::function<void(DesktopUpdateHandlerTest &)> change;
        const char *code;
        const char *message;
    } cases[] = {
        {"list", EncodableList{EncodableValue("flavor_prod")}, {}, "invalid_update_request",
         "Invalid feed, flavor or version."},
        {"no arguments", EncodableValue(), {}, "invalid_update_request", "Invalid feed, flavor or version."},
        {"missing version", EncodableMap{{"flavor", "flavor_prod"}, {"feedUrl", kFeed}}, {}, "invalid_update_request",
         "Invalid feed, flavor or version."},
        {"version not a text", EncodableMap{{"flavor", "flavor_prod"}, {"feedUrl", kFeed}, {"expectedVersion", 2}},
         {}, "invalid_update_request", "Invalid feed, flavor or version."},
        {"test flavour", request("1.2.0", "flavor_test"), {}, "invalid_update_request",
         "Invalid feed, flavor or version."},
        {"feed in other case", request("1.2.0", "flavor_prod", "https://updates.qorb.example/Windows/appcast.xml"), {},
         "invalid_update_request", "Invalid feed, flavor or version."},
        {"feed with a trailing character", request("1.2.0", "flavor_prod",
                                                   "https://updates.qorb.example/windows/appcast.xml/"),
         {}, "invalid_update_request", "Invalid feed, flavor or version."},
        {"leading zero", request("01.2.0"), {}, "invalid_update_request", "Invalid feed, flavor or version."},
        {"own version", request("1.1.22"), {}, "invalid_update_request", "Invalid feed, flavor or version."},
        {"no program folder", request(), [](auto &t) { t.installDirectory.reset(); },
         "installation_path_unavailable", "Cannot locate the current application directory."},
        {"key refused", request(), [](auto &t) { t.framework.keyAccepted = 0; }, "signing_key_missing",
         "Configure QORB_UPDATE_PUBLIC_KEY before building."},
        {"restart before an invalid request", request("1.1.22"),
         [](auto &t) {
             // Dismissed without any result, so the restart flag is set. The following request
             // names the program's own version and would be invalid, yet the restart error comes
             // first.
             t.install(request(), {Scripted::dismissed()});
         },
         "updater_restart_required", "Restart the application before retrying this cancelled check."},
        {"in progress before anything else", request("bad"), [](auto &t) { t.install(request(), {}); },
         "update_in_progress", "An update session is already active."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeHandler();
        // These two outlive makeHandler(), so the values left by an earlier row are put back here.
        installDirectory = u"C:\\QORB";
        framework.keyAccepted = 1;
        if (c.change)
            c.change(*this);
        // Drops the calls made by an install inside change, leaving just those of the refused
        // request.
        framework.clearCalls();
        const std::size_t call = install(c.arguments);
        const std::optional<MethodResponse> &answer = client->answers[call];
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->isError());
        EXPECT_EQ(answer->code, c.code);
        EXPECT_EQ(answer->message, c.message);
        EXPECT_TRUE(answer->details.isNull());
        // Only a key that was offered and refused reaches the framework.
        const std::vector<std::string> keyOnly{std::string("set_eddsa_public_key ") + kKey};
        // The std::string makes this a comparison of text; two plain literals would be compared by
        // address.
        EXPECT_EQ(framework.calls(),
                  c.code == std::string("signing_key_missing") ? keyOnly : std::vector<std::string>{});
    }
    // The last row left its session active, so this also checks that destroying the handler clears
    // the global pointer.
    handler.reset();
    EXPECT_EQ(CurrentUpdateSession(), nullptr);
}

TEST_F(DesktopUpdateHandlerTest, OtherMethodsAreNotImplemented)
{
    // Called without serve(): the answer must be there as soon as the call returns.
    const std::size_t call = client->call("check", request());
    ASSERT_TRUE(client->answers[call]);
    EXPECT_TRUE(client->answers[call]->isNotImplemented());
    EXPECT_TRUE(framework.calls().empty());
}

TEST_F(DesktopUpdateHandlerTest, FirstInstallConfiguresLaterInstallsOnlyInitAndCheck)
{
    // A refused key stops the first install before any other setting is made, and it must not
    // count as configured: the next install offers the key again.
    framework.keyAccepted = 0;
    install(request());
    framework.keyAccepted = 1;
    install(request(), {Scripted::notFound(), Scripted::dismissed()});
    // The calls of both installs in order. Settings and callbacks come before init, as the check
    // may call back as soon as it starts, and cleanup follows once the dismissal has been served.
    const std::vector<std::string> first{
        std::string("set_eddsa_public_key ") + kKey,
        std::string("set_eddsa_public_key ") + kKey, // offered again after the refusal
        "set_app_details QORB|QORB App|1.1.22",
        "set_app_build_version 1.1.22.64",
        "set_registry_path Software\\QORB\\flavor_prod\\WinSparkle",
        std::string("set_appcast_url ") + kFeed,
        "set_automatic_check_for_updates 0",
        "set_user_run_installer_callback",
        "set_error_callback",
        "set_did_find_update_callback",
        "set_update_cancelled_callback",
        "set_did_not_find_update_callback",
        "set_update_dismissed_callback",
        "set_shutdown_request_callback",
        "init",
        "check_update_with_ui",
        "cleanup",
    };
    EXPECT_EQ(framework.calls(), first);

    framework.clearCalls();
    // Cleanup ended the previous session, so init is needed again, but the settings are kept. The
    // new expected version changes none of the calls.
    const std::size_t call = install(request("2.0.0"), {Scripted::found(), Scripted::dismissed()});
    EXPECT_EQ(client->answers[call]->code, "update_cancelled");
    EXPECT_EQ(framework.calls(), (std::vector<std::string>{"init", "check_update_with_ui", "cleanup"}));
    EXPECT_FALSE(handler->restartRequired());
}

TEST_F(DesktopUpdateHandlerTest, ClosingTheWindowAnswersAPendingCall)
{
    const struct {
        const char *name;
        std::vector<Step> script;
        // Depends on whether the installer was launched, not on whether its event was served.
        bool success;
    } cases[] = {
        {"nothing launched", {Scripted::found()}, false},
        {"launched, not yet served", {Scripted::runInstaller(u"C:\\Temp\\Setup.exe")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeHandler();
        // Set directly instead of through install(), which would serve the wake-up and answer the
        // call too early.
        framework.script = c.script;
        const std::size_t call = client->call("install", request());
        framework.Join(); // the window thread has not served the wake-up
        EXPECT_FALSE(client->answers[call]);
        handler->ReleaseForWindowClose();
        const std::optional<MethodResponse> &answer = client->answers[call];
        ASSERT_TRUE(answer);
        if (c.success) {
            EXPECT_TRUE(answer->isSuccess());
        } else {
            ASSERT_TRUE(answer->isError());
            EXPECT_EQ(answer->code, "update_cancelled");
            EXPECT_EQ(answer->message, "The application window is closing.");
            EXPECT_TRUE(answer->details.isNull());
        }
        EXPECT_FALSE(handler->hasSession());
        EXPECT_EQ(CurrentUpdateSession(), nullptr);
        // The framework is shut down before the release returns.
        EXPECT_EQ(framework.calls().back(), "cleanup");
        // The late wake-up finds no session.
        handler->ProcessPendingEvents();
    }
}

TEST_F(DesktopUpdateHandlerTest, AnsweredCallGetsNothingMoreWhenTheWindowCloses)
{
    // An error answers the call but leaves the framework's dialog open, so the session lives on
    // without a pending call.
    const std::size_t call = install(request(), {Scripted::error()});
    ASSERT_TRUE(client->answers[call]);
    EXPECT_EQ(client->answers[call]->code, "native_update_failed");
    EXPECT_TRUE(handler->hasSession());
    // A second install while the dialog is still open.
    const std::size_t second = install(request());
    EXPECT_EQ(client->answers[second]->code, "update_in_progress");
    handler.reset();
    // Releasing the handler ends the session, but the "window is closing" error is meant for an
    // unanswered call and must not replace this answer.
    EXPECT_EQ(client->answers[call]->code, "native_update_failed");
    EXPECT_EQ(CurrentUpdateSession(), nullptr);
}

} // namespace
} // namespace qorb::host
