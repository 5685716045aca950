/*
 * Runs sign-in, session restore, orders and returns against servers that hang, stall, cut off or
 * garble their answers. Each test sets the static request bound of BackendRpcClient, builds an
 * AppTestEnv on a server address, initialises the Odoo manager and waits for tasks, then checks
 * the stored session or the kind of exception. The bound is shared by the whole process, so the
 * usual value is put back at the end. DevServer answers for real with injected faults, while
 * FakeHttpServer plays scripted replies.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "fake_http_server.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "logic/session/backend_errors.h"
#include "logic/session/backend_rpc_client.h"
#include "logic/session/backend_session.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/network_timeouts.h"
#include "platform/preference_store.h"

#include <QElapsedTimer>

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kSessionKey = QStringLiteral("odoo-session");

// Tells only that a value exists under the key, not that it parses or is still valid.
bool sessionStored()
{
    return PreferenceStore::instance().getString(kSessionKey).has_value();
}

// Gives a test an 800 ms request bound. TearDown also runs after a failed assertion, so the usual
// bound returns for the tests that follow.
class ShortBounds : public ::testing::Test {
protected:
    void SetUp() override { BackendRpcClient::setRequestTimeoutForTesting(800ms); }
    void TearDown() override { BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout); }
};

} // namespace

// Only the backend can end a stored session; a failed or broken check keeps it, and the
// next try restores it. Only the check that never gets an answer runs under the short bound:
// every other call has the usual one, so that a slow machine cannot turn an answer into a
// time-out.
TEST_F(ShortBounds, RestoreKeepsTheStoredSessionUnlessTheBackendRejectsIt)
{
    // kept drives every check of a round: the stored value survives, the connectivity error is set
    // and the event reads network_error, or all three turn the other way.
    struct Case {
        const char *kind;
        bool kept;
    } cases[] = {
        {"hang", true}, {"drop", true}, {"garbage", true}, {"truncated", true}, {"html", true},
        {"expired", false}, {"rpc_error", false},
    };
    const auto bound = [](bool shortBound) {
        BackendRpcClient::setRequestTimeoutForTesting(shortBound ? 800ms : qorb::kRpcRequestTimeout);
    };
    DevServer &server = DevServer::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // SetUp left the short bound in force, so the usual one must be set before the login.
        bound(false);
        server.reset();
        AppTestEnv env(server.baseUrl());
        waitTask(settings().load());
        odoo().init();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
        QCoreApplication::processEvents();

        // The login above has to run without the fault; the restore below then works from the
        // session it stored.
        env.restart();
        waitTask(settings().load());
        odoo().init();
        server.fault({{"path", "/web/session/check"}, {"kind", c.kind}});
        // Drops earlier events, so that back() below belongs to the restore.
        env.events.clear();
        // string_view compares characters, where == on two const char pointers would compare
        // addresses.
        bound(std::string_view(c.kind) == "hang");
        EXPECT_FALSE(waitTask(odoo().restoreLogin(), 120000));
        bound(false);
        QCoreApplication::processEvents();
        EXPECT_EQ(sessionStored(), c.kept);
        EXPECT_EQ(odoo().backendConnectivityError().value(), c.kept) << "the no-connection page offers Retry";
        ASSERT_FALSE(env.events.empty());
        EXPECT_EQ(env.events.back().second["error_type"], c.kept ? "network_error" : "validation_error");
        if (c.kept) {
            // No reset comes before this retry, so it passes only if the first check has used up
            // the fault.
            EXPECT_TRUE(waitTask(odoo().restoreLogin(), 120000)) << "Retry restores the kept session";
        }
    }
}

// One byte now and then must not keep a sign-in or restore busy past the overall bound.
TEST_F(ShortBounds, TrickleEndsSignInAndRestoreByTheDeadline)
{
    FakeHttpServer server;
    // Pieces 150 ms apart fall well inside 800 ms, so a timer restarted by each arrival would not
    // fire; only a bound on the whole request ends it. The body is incomplete JSON, so it cannot
    // pass for an answer.
    server.on("POST", "/web/session/authenticate", FakeHttpServer::trickle(R"({"result": )", 150ms));
    server.on("POST", "/web/session/check", FakeHttpServer::trickle(R"({"result": )", 150ms));
    AppTestEnv env(server.baseUrl());
    waitTask(settings().load());
    odoo().init();

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waitTask(odoo().login(nullptr, QStringLiteral("pw"), QStringLiteral("user")), 10000));
    // Leaves slack above the 800 ms bound for a slow machine, yet stays far below the 10000 ms
    // given to waitTask.
    EXPECT_LT(clock.elapsed(), 3000);

    // The sign-in above failed, so the session is written straight into the store for restoreLogin
    // to find.
    BackendSession stored;
    stored.id = QStringLiteral("stored");
    stored.userId = 2;
    PreferenceStore::instance().setString(kSessionKey, qorb::json::dumpString(stored.toJson()));
    clock.restart();
    EXPECT_FALSE(waitTask(odoo().restoreLogin(), 10000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(sessionStored()) << "a time-out says nothing about the session";
}

// A foreign cookie at start-up must not throw the valid stored session away.
TEST_F(ShortBounds, ForeignCookieKeepsTheStoredSessionAtStart)
{
    FakeHttpServer server;
    // The comma inside the Expires date and the space in the second value make these cookies
    // awkward to parse. The reply carries no error, and its null result counts as a session that
    // is still valid.
    server.replyJson("/web/session/check", R"({"jsonrpc": "2.0", "id": null, "result": null})",
                     {"lb=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "route=a b; Path=/"});
    AppTestEnv env(server.baseUrl());
    waitTask(settings().load());
    odoo().init();
    BackendSession stored;
    stored.id = QStringLiteral("stored");
    stored.userId = 2;
    PreferenceStore::instance().setString(kSessionKey, qorb::json::dumpString(stored.toJson()));

    EXPECT_TRUE(waitTask(odoo().restoreLogin(), 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sessionStored());
    EXPECT_TRUE(odoo().loggedIn().value());
}

// A write that runs past its bound may still have happened: the caller gets BackendTimeout,
// never a default that reads as a plain failure. Reads keep their defaults.
TEST(WriteTimeouts, ReachTheCallerAsTheirOwnKind)
{
    // A plain TEST has no fixture to restore the bound, hence the matching call at the end.
    BackendRpcClient::setRequestTimeoutForTesting(1000ms, 1000ms);
    // method picks the server call to delay and call triggers it through the app; the two must
    // match or the fault never strikes.
    struct Case {
        const char *method;
        std::function<void()> call;
    } cases[] = {
        {"confirm_app_order", [] { waitTask(orderManager().confirmAppOrder(7), 10000); }},
        {"app_create_rma",
         [] {
             QList<QVariantMap> lines{{{"order_id", 7}, {"product_uom_qty", 1}}};
             waitTask(rmaManager().createRma(lines, 7), 10000);
         }},
        {"app_create",
         [] {
             Json values = Json::object();
             waitTask(orderManager().create(values), 10000);
         }},
        {"app_search_read", [] { EXPECT_TRUE(waitTask(rmaManager().getRmaOperations(), 10000).isEmpty()); }},
    };
    DevServer &server = DevServer::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        server.reset();
        AppTestEnv env(server.baseUrl());
        waitTask(settings().load());
        odoo().init();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
        // The answer comes after 2500 ms, past the 1000 ms bound, so the client gives up while the
        // server may still carry out the write. Matching on the method leaves other calls
        // undelayed.
        server.fault({{"path", "/web/dataset/call_kw"}, {"method", c.method}, {"kind", "delay"}, {"delay_ms", 2500}});
        const bool write = std::string(c.method) != "app_search_read";
        // A write must end in the catch block and the read must not, so each branch holds one
        // expectation. An exception of another type is not caught here and fails the test.
        try {
            c.call();
            EXPECT_FALSE(write) << "a timed-out write passed for an outcome";
        } catch (const BackendTimeout &e) {
            EXPECT_TRUE(write) << e.what();
            EXPECT_TRUE(e.write);
        }
    }
    BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout);
}
