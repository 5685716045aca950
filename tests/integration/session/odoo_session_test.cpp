/*
 * Drives the session manager against a dev server and judges it by the requests the server logged,
 * the observable session state, the stored preferences and secrets, and the recorded events. Each
 * test gets a fresh environment but the server is shared, so SetUp resets the server before the
 * environment starts. Tests that count requests clear the server log just before the step they
 * look at, so counts and positions cover that step alone. Where a save or clean-up is queued, the
 * test turns the event loop before it looks.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "exceptions/app_session_timeout_exception.h"
#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/secure_credentials_store.h"
#include "logic/settings_manager.h"
#include "platform/network_timeouts.h"
#include "platform/preference_store.h"
#include "platform/secret_store.h"
#include "platform/service_locator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace {

const QString kLogin = QStringLiteral("demo@qorb.example");
const QString kPassword = QStringLiteral("demo");

// An entry without a path gives an empty string instead of being left out, so index n here is
// still entry n of the log.
std::vector<QString> paths(const std::vector<Json> &entries)
{
    std::vector<QString> result;
    for (const auto &e : entries)
        result.push_back(qorb::json::toQString(e.value("path", std::string())));
    return result;
}

// Returns an empty object when the entry has no headers, so the loops over it simply run zero
// times.
Json headerMap(const Json &entry)
{
    return entry.contains("headers") ? entry["headers"] : Json::object();
}

bool hasHeader(const Json &entry, const std::string &name)
{
    // The map needs a name: items() only refers to its object, and a temporary used in the loop
    // header would be gone before the first pass.
    const Json headers = headerMap(entry);
    for (const auto &[key, value] : headers.items()) {
        // HTTP header names ignore case, so "cookie" and "Cookie" have to match.
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An absent header reads as an empty string. A search for text in it then fails, but a check that
// some text is missing passes, so such a check needs a positive one beside it.
std::string header(const Json &entry, const std::string &name)
{
    const Json headers = headerMap(entry);
    for (const auto &[key, value] : headers.items()) {
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return value.is_string() ? value.get<std::string>() : value.dump();
    }
    return {};
}

// Keys come in the iteration order of Json, so comparing the result with a list checks the order
// of the members as well as their names.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

class OdooSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Faults, sessions and log entries of the test before live in the shared server; they must
        // go before the new environment sends its first request.
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
    }
    void TearDown() override { env.reset(); }

    static DevServer &server() { return DevServer::shared(); }

    bool signIn(const QString &login = kLogin, const QString &password = kPassword)
    {
        // Mind the order: login() takes the password before the login name, the reverse of this
        // helper.
        return waitTask(odoo().login(nullptr, password, login));
    }

    std::unique_ptr<AppTestEnv> env;
};

TEST_F(OdooSessionTest, LoginSendsTheSequenceAndStoresSessionAndCredentials)
{
    // The positions 0, 1 and 2 used below count from here.
    server().clearLog();
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(odoo().loggedIn().value());
    ASSERT_TRUE(odoo().loggedInPartner().value().has_value());

    const auto log = server().log();
    // Stops the test before the indexing below if requests are missing; further requests after the
    // third are allowed.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(paths(log)[0], "/web/session/authenticate");
    EXPECT_EQ(paths(log)[1], "/web/session/check");
    EXPECT_EQ(paths(log)[2], "/web/dataset/call_kw");

    // The log keeps the body as text, so it is parsed here and the member order the app really
    // sent can be checked.
    const Json auth = Json::parse(log[0]["body"].get<std::string>());
    EXPECT_FALSE(hasHeader(log[0], "Cookie"));
    EXPECT_EQ(keysOf(auth), (std::vector<std::string>{"jsonrpc", "method", "params", "id"}));
    EXPECT_EQ(keysOf(auth["params"]), (std::vector<std::string>{"db", "login", "password"}));
    EXPECT_EQ(auth["params"]["db"], "bcqi-fhsw");
    // The id must be a JSON string of 40 characters; a number would make get<std::string>() throw.
    EXPECT_EQ(auth["id"].get<std::string>().size(), 40u);
    // The sign-in went out without a cookie, so this one can only come from the answer to it.
    EXPECT_NE(header(log[1], "Cookie").find("session_id="), std::string::npos);

    const Json partnerRead = Json::parse(log[2]["body"].get<std::string>())["params"];
    EXPECT_EQ(partnerRead["model"], "res.partner");
    EXPECT_EQ(partnerRead["method"], "app_search_read");
    EXPECT_EQ(keysOf(partnerRead["kwargs"]), (std::vector<std::string>{"fields", "limit"}));
    // The count with the first and last name fixes the size and the ends of the field list; the
    // names between are not compared.
    EXPECT_EQ(partnerRead["kwargs"]["fields"].size(), 30u);
    EXPECT_EQ(partnerRead["kwargs"]["fields"].front(), "id");
    EXPECT_EQ(partnerRead["kwargs"]["fields"].back(), "commercial_partner_id");

    // Credentials went to the secret store only; the session to "odoo-session".
    EXPECT_EQ(waitTask(env->secrets().read(QStringLiteral("odoo_user"))), kLogin);
    // The session is saved from the event loop, so one turn comes before the read.
    QCoreApplication::processEvents();
    const auto stored = PreferenceStore::instance().getString(QStringLiteral("odoo-session"));
    ASSERT_TRUE(stored.has_value());
    const Json session = Json::parse(stored->toStdString());
    EXPECT_EQ(keysOf(session), (std::vector<std::string>{"id", "userId", "partnerId", "userLogin", "userName",
                                                          "userLang", "userTz", "isSystem", "dbName",
                                                          "serverVersion"}));
    // Writes pending values out, as the check below reads the file itself and not the values in
    // memory.
    PreferenceStore::flushInstance();
    QFile file(env->preferenceFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The password never reaches the preference file, at any nesting.
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("\"" + kPassword.toUtf8() + "\""));
    EXPECT_FALSE(text.contains("\\\"" + kPassword.toUtf8() + "\\\""));
}

TEST_F(OdooSessionTest, RestoreAtNextStartChecksTheStoredCookie)
{
    ASSERT_TRUE(signIn());
    // Lets the queued save of the session run before the restart, which has to find it in the
    // preferences.
    QCoreApplication::processEvents();
    const std::string sessionId = odoo().odooClient()->currentSession()->id.toStdString();

    env->restart();
    // The same order as a real start: settings first, then init(), then the restore that uses
    // both.
    waitTask(settings().load());
    odoo().init();
    // Cleared after init(), so the single check counted below belongs to the restore.
    server().clearLog();
    EXPECT_TRUE(waitTask(odoo().restoreLogin()));
    EXPECT_TRUE(odoo().loggedIn().value());
    const auto checks = server().requestsTo(QStringLiteral("/web/session/check"));
    ASSERT_EQ(checks.size(), 1u);
    // The log hides the id; the backend accepting the check shows it was the stored one.
    EXPECT_NE(header(checks[0], "Cookie").find("session_id=<hidden>"), std::string::npos);
    // Only tells something together with the line above: a missing header would pass this one too.
    EXPECT_EQ(header(checks[0], "Cookie").find(sessionId), std::string::npos);
}

TEST_F(OdooSessionTest, RestoreOfAnExpiredSessionClearsIt)
{
    ASSERT_TRUE(signIn());
    QCoreApplication::processEvents();
    // Ends the session on the server alone; the app still has its stored copy and finds out only
    // when it asks.
    server().expireSessions();
    env->restart();
    waitTask(settings().load());
    odoo().init();
    EXPECT_FALSE(waitTask(odoo().restoreLogin()));
    EXPECT_FALSE(odoo().session().value().has_value());
    EXPECT_FALSE(PreferenceStore::instance().getString(QStringLiteral("odoo-session")).has_value());
    EXPECT_EQ(env->events.back().first, "session_login_failed");
    EXPECT_EQ(env->events.back().second["error_type"], "validation_error");
}

TEST_F(OdooSessionTest, ExpiredSessionIsRenewedSilentlyOnce)
{
    ASSERT_TRUE(signIn());
    server().expireSessions();
    server().clearLog();
    // Drops the events of the sign-in, so the names found below come from the renewal.
    env->events.clear();
    const QString token = waitTask(odoo().getTemporalAccessToken());
    EXPECT_FALSE(token.isEmpty());
    // The whole renewal in order: the call that meets the expired session, a new sign-in with the
    // stored credentials, its check, and the first call once more. The caller sees only the token.
    EXPECT_EQ(paths(server().log()),
              (std::vector<QString>{"/web/dataset/call_kw", "/web/session/authenticate", "/web/session/check",
                                    "/web/dataset/call_kw"}));
    const auto names = env->eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "session_expired"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "session_renewed"), names.end());
    EXPECT_TRUE(odoo().loggedIn().value());
}

TEST_F(OdooSessionTest, ConcurrentExpiredCallsShareOneRenewal)
{
    // The late case: one call's expired answer comes after the other call has renewed.
    for (const int lateMs : {0, 600}) {
        SCOPED_TRACE(lateMs);
        ASSERT_TRUE(signIn());
        server().expireSessions();
        // Each round signs in first, and that request must not count as the renewal.
        server().clearLog();
        if (lateMs)
            server().fault(Json{{"path", "/web/dataset/call_kw"}, {"kind", "delay"}, {"delay_ms", lateMs}});
        auto first = odoo().getTemporalAccessToken();
        if (lateMs) {
            // The first call has to be at the server before the second starts, so that the first
            // is the one held back for 600 ms. Without the wait the order of arrival would be
            // open.
            ASSERT_TRUE(waitUntil([&] { return !server().requestsTo(QStringLiteral("/web/dataset/call_kw")).empty(); }));
        }
        auto second = odoo().getTemporalAccessToken();
        EXPECT_FALSE(waitTask(std::move(second)).isEmpty());
        EXPECT_FALSE(waitTask(std::move(first)).isEmpty());
        // One sign-in for two expired calls. In the late round the first call must notice that the
        // session was already renewed and repeat itself without a second sign-in.
        EXPECT_EQ(server().requestsTo(QStringLiteral("/web/session/authenticate")).size(), 1u);
        EXPECT_TRUE(odoo().loggedIn().value());
    }
}

TEST_F(OdooSessionTest, ExpiryWithoutStoredCredentialsForcesLogout)
{
    ASSERT_TRUE(signIn());
    // With the credentials gone, a renewal has nothing to sign in with; the session itself is
    // still in place.
    waitTask(credentialsStore().clear());
    server().expireSessions();
    server().clearLog();
    // Unlike a broken reply, which gives an empty token, an expiry that cannot be renewed reaches
    // the caller as an exception.
    EXPECT_THROW(waitTask(odoo().getTemporalAccessToken()), AppSessionTimeoutException);
    EXPECT_TRUE(server().requestsTo(QStringLiteral("/web/session/authenticate")).empty());
    EXPECT_FALSE(odoo().loggedIn().value());
    EXPECT_FALSE(odoo().session().value().has_value());
    EXPECT_FALSE(odoo().loggedInPartner().value().has_value());
    // The move to the login page is queued, so it is counted after a turn of the loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(env->loginRoutePushes, 1);
    EXPECT_FALSE(PreferenceStore::instance().getString(QStringLiteral("odoo-session")).has_value());
}

TEST_F(OdooSessionTest, LogoutDestroysSessionAndForgetsEverything)
{
    ASSERT_TRUE(signIn());
    server().clearLog();
    // A temporary copy left by a killed write, holding the session.
    const QString leftover = env->preferenceFile() + QStringLiteral(".q7Rt2k");
    {
        // The inner scope closes the file, so its content is on disk before the sign-out looks for
        // leftovers.
        QFile copy(leftover);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(PreferenceStore::instance().getString(QStringLiteral("odoo-session")).value_or(QString()).toUtf8());
    }
    EXPECT_TRUE(waitTask(odoo().logout()));
    EXPECT_FALSE(QFile::exists(leftover));
    // Several turns, since handling one queued event can queue the next.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server().requestsTo(QStringLiteral("/web/session/destroy")).size(), 1u);
    EXPECT_FALSE(PreferenceStore::instance().getString(QStringLiteral("odoo-session")).has_value());
    EXPECT_FALSE(waitTask(credentialsStore().hasCredentials()));
    EXPECT_FALSE(odoo().loggedIn().value());
    EXPECT_TRUE(settings().backendUrl().value().isEmpty());
    EXPECT_TRUE(settings().backendDb().value().isEmpty());
    // The settings entry outlives the sign-out with all six members present; the backend address
    // and database in it are emptied, not removed.
    const auto doc = PreferenceStore::instance().getString(QStringLiteral("settings"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(keysOf(Json::parse(doc->toStdString())),
              (std::vector<std::string>{"darkMode", "backendUrl", "backendDb", "backendUser", "backendPass",
                                        "userType"}));
}

// A secret store that answers writes only when told, as one with no service behind it
// answers only at its time-out.
class GatedSecretStore : public SecretStore {
public:
    // Reads and removals pass straight through; only writes are held. A sign-out that did not wait
    // could therefore clear first and have the late save put the credentials back.
    QCoro::Task<std::optional<QString>> read(QString key) override { return memory.read(key); }
    // Key and value are taken by value, so the coroutine owns them while it is suspended.
    QCoro::Task<void> write(QString key, QString value) override
    {
        // Counted before the first suspension, so a caller sees the held write as soon as write()
        // returns.
        ++waiting;
        // A timer that was never started sends no timeout, so the write stays here until the test
        // starts the gate.
        co_await qCoro(&gate, &QTimer::timeout);
        --waiting;
        // Decided after the wait, so the failure comes as late as a success would.
        if (fail)
            throw SecretStoreError("Secret store write timed out");
        co_await memory.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { return memory.remove(key); }

    QTimer gate; // running, it lets the writes through
    int waiting = 0;
    bool fail = false;
    MemorySecretStore memory;
};

// Sign-in never waits for the secret store; a sign-out waits for the save before clearing.
TEST_F(OdooSessionTest, SignInDoesNotWaitForTheSecretStore)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "the save fails" : "the save succeeds late");
        // The old environment must be gone before the next is built; a plain assignment would
        // build the new one while the old still exists.
        env.reset();
        env = AppTestEnv::started(server().baseUrl());
        auto owned = std::make_unique<GatedSecretStore>();
        // Ownership moves on to the credentials store; this pointer is kept to watch and steer the
        // store from outside.
        GatedSecretStore *store = owned.get();
        store->fail = fail;
        // A lambda holding the unique_ptr itself could not be copied, so it holds a shared pointer
        // to it. The factory moves the store out, which makes it good for one call.
        auto credentials = std::make_shared<std::unique_ptr<GatedSecretStore>>(std::move(owned));
        qorb::ServiceLocator::instance().registerLazySingleton<SecureCredentialsStore>(
            [credentials] { return std::make_unique<SecureCredentialsStore>(std::move(*credentials)); });
        ASSERT_TRUE(signIn());
        EXPECT_TRUE(odoo().loggedIn().value());
        // Exactly one write has begun and not ended, so sign-in returned while its save was still
        // held.
        EXPECT_EQ(store->waiting, 1) << "signed in while the store still works";

        // A sign-out meanwhile clears after the late save, never before it.
        bool out = false;
        // The lambda captures nothing and gets the flag as an argument. Captures would live in the
        // lambda object, which is gone after this statement, while an argument is copied into the
        // coroutine and lasts until it ends.
        auto logout = [](bool *done) -> QCoro::Task<void> { *done = co_await odoo().logout(); }(&out);
        // Gives the sign-out a turn while the save is still held; one that did not wait would
        // clear here.
        QCoreApplication::processEvents();
        // A repeating timer of 0 ms fires on each turn of the loop, so writes that come one after
        // another are let through in turn.
        store->gate.start(0);
        ASSERT_TRUE(waitUntil([&] { return out; }));
        store->gate.stop();
        // Empty in both rounds: a failed save stored nothing, and a late one was cleared after it
        // landed.
        EXPECT_TRUE(store->memory.entries().empty());
    }
}

TEST_F(OdooSessionTest, FailedLoginLeavesNoSessionBehind)
{
    // A good session comes first, so the test shows that a failed sign-in also removes the one
    // before it.
    ASSERT_TRUE(signIn());
    QCoreApplication::processEvents();
    EXPECT_FALSE(signIn(kLogin, QStringLiteral("wrong")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(odoo().loggedIn().value());
    EXPECT_FALSE(odoo().session().value().has_value());
    EXPECT_FALSE(PreferenceStore::instance().getString(QStringLiteral("odoo-session")).has_value());
    EXPECT_EQ(env->events.back().second["error_type"], "odoo_error");
}

// Hostile or broken replies end in the failure path, never a crash or a hang.
TEST_F(OdooSessionTest, BadRepliesGiveTheFailurePath)
{
    struct Case {
        const char *kind;
        const char *where; // "call" or "login"
    };
    const Case cases[] = {
        {"garbage", "call"},        {"html", "call"},      {"truncated", "call"},
        {"drop", "call"},           {"error_no_data", "call"}, {"bad_cookie", "call"},
        {"no_session_cookie", "login"}, {"garbage", "login"}, {"drop", "login"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + c.where);
        // Also removes the fault of the case before.
        server().reset();
        if (std::string(c.where) == "call") {
            ASSERT_TRUE(signIn());
            // Set after the sign-in, because signing in reads the partner through the same path
            // and would meet the fault itself.
            server().fault({{"path", "/web/dataset/call_kw"}, {"kind", c.kind}});
            env->events.clear();
            EXPECT_EQ(waitTask(odoo().getTemporalAccessToken()), QString());
            ASSERT_FALSE(env->events.empty());
            EXPECT_EQ(env->events.back().first, "rpc_error");
        } else {
            server().fault({{"path", "/web/session/authenticate"}, {"kind", c.kind}});
            EXPECT_FALSE(signIn());
            EXPECT_FALSE(odoo().loggedIn().value());
        }
    }
}

TEST_F(OdooSessionTest, ServerThatNeverAnswersDoesNotFreezeSignIn)
{
    // Cuts the wait for the hanging request to 1.5 s. The setting is static and would carry over
    // into later tests, so it is put back below.
    BackendRpcClient::setRequestTimeoutForTesting(std::chrono::milliseconds(1500));
    server().fault({{"path", "/web/session/authenticate"}, {"kind", "hang"}});
    EXPECT_FALSE(signIn());
    BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout);
    server().reset();
}

TEST_F(OdooSessionTest, ReachabilityProbeFollowsStatus)
{
    struct Case {
        const char *name;
        Json fault;
        bool reachable;
    };
    // A braced list of pairs that each begin with a string becomes a JSON object, so the faults
    // need no explicit type. The null Json of the first case means no fault. Status 204 counts as
    // unreachable although it is a success code.
    const Case cases[] = {
        {"ok", Json(), true},
        {"no content", {{"path", "/web"}, {"kind", "status"}, {"status", 204}}, false},
        {"server error", {{"path", "/web"}, {"kind", "status"}, {"status", 500}}, false},
        // Connected at once; only the connection has the short limit, not the answer.
        {"answer after 3.5 s", {{"path", "/web"}, {"kind", "delay"}, {"delay_ms", 3500}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        if (!c.fault.is_null())
            server().fault(c.fault);
        EXPECT_EQ(waitTask(odoo().checkBackendConnectivity()), c.reachable);
        // The error flag must be the exact opposite of the returned value, so a good probe also
        // clears what a bad one set.
        EXPECT_EQ(odoo().backendConnectivityError().value(), !c.reachable);
    }
}

} // namespace

namespace {

TEST_F(OdooSessionTest, KeepAliveFollowsItsSettingAndInitAddsNoSecondListener)
{
    // The setting is in minutes and the timer in milliseconds: 3 becomes 3 * 60 * 1000 = 180000.
    auto &interval = firebase().sessionKeepaliveInterval();
    odoo().init();
    odoo().init();
    EXPECT_EQ(interval.listenerCount(), 1u);

    interval.set(3); // signed out: nothing starts
    EXPECT_FALSE(odoo().keepaliveRunning());

    // The value set while signed out is picked up at sign-in.
    ASSERT_TRUE(signIn());
    EXPECT_EQ(odoo().keepaliveIntervalMs(), 3 * 60 * 1000);
    // Zero turns the timer off although the user is signed in; the next positive value starts it
    // again at the new interval.
    interval.set(0);
    EXPECT_FALSE(odoo().keepaliveRunning());
    interval.set(2);
    EXPECT_EQ(odoo().keepaliveIntervalMs(), 2 * 60 * 1000);
    EXPECT_TRUE(waitTask(odoo().logout()));
    EXPECT_FALSE(odoo().keepaliveRunning());
}

} // namespace
