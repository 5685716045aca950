/*
 * Checks device registration end to end: the app runs against the shared dev server, and the tests
 * read that server's request log to see which app.device calls were sent, in which order and with
 * what payload. The fixture resets the server and builds a new app environment for each test. A
 * test signs in if it needs a session, clears the log, awaits createOrUpdateDevice and compares
 * the logged calls.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"

#include "logic/device/device_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"

#include <gtest/gtest.h>

namespace {

class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
    }
    void TearDown() override
    {
        odoo().stopKeepalive();
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    // The "app.device" calls since the log was cleared: their params.
    std::vector<Json> deviceCalls()
    {
        std::vector<Json> calls;
        // The endpoint serves other models too, so the calls are filtered by model; one that names
        // no model reads as an empty string and is skipped.
        for (const Json &e : server().requestsTo("/web/dataset/call_kw")) {
            const Json &params = e["json"]["params"];
            if (params.value("model", std::string()) == "app.device")
                calls.push_back(params);
        }
        return calls;
    }

    std::unique_ptr<AppTestEnv> env;
};

std::vector<std::string> methods(const std::vector<Json> &calls)
{
    std::vector<std::string> names;
    for (const auto &c : calls)
        names.push_back(c["method"].get<std::string>());
    return names;
}

} // namespace

TEST_F(DeviceManagerTest, WithoutSessionNothingIsSent)
{
    server().clearLog();
    waitTask(deviceManager().createOrUpdateDevice());
    EXPECT_TRUE(deviceCalls().empty());
}

TEST_F(DeviceManagerTest, CreatesOnceThenUpdatesTheSameRecord)
{
    ASSERT_TRUE(waitTask(odoo().login(nullptr, "demo", "demo@qorb.example")));
    const qint64 userId = odoo().session().value()->userId;
    // Cleared after the login so that only the calls of the registration are counted.
    server().clearLog();

    waitTask(deviceManager().createOrUpdateDevice());
    auto calls = deviceCalls();
    ASSERT_EQ(methods(calls), (std::vector<std::string>{"app_search_read", "app_create"}));
    // Compared as dumped text, so the order of the keys matters as well as their values.
    EXPECT_EQ(qorb::json::dumpString(calls[0]["args"]), "[]");
    EXPECT_EQ(qorb::json::dumpString(calls[0]["kwargs"]),
              R"({"domain":[["device_id","=","other"]],"fields":["id"],"limit":1})");
    const QString values = QStringLiteral(R"({"device_id":"other","os_family":"windows","device_name":"other",)"
                                          R"("device_model":"other","app_user_id":%1,"firebase_messaging_token":null})")
                               .arg(userId);
    EXPECT_EQ(qorb::json::dumpString(calls[1]["args"]), QStringLiteral("[%1]").arg(values));
    EXPECT_EQ(qorb::json::dumpString(calls[1]["kwargs"]), "{}");

    // The search now finds the record made above, so the same values go out as a write.
    server().clearLog();
    waitTask(deviceManager().createOrUpdateDevice());
    calls = deviceCalls();
    ASSERT_EQ(methods(calls), (std::vector<std::string>{"app_search_read", "app_write"}));
    // The backend assigns the id, so only its type is checked.
    ASSERT_TRUE(calls[1]["args"][0].is_number_integer());
    EXPECT_EQ(qorb::json::dumpString(calls[1]["args"][1]), values);
}

TEST_F(DeviceManagerTest, FailedCallsAreOnlyLogged)
{
    ASSERT_TRUE(waitTask(odoo().login(nullptr, "demo", "demo@qorb.example")));
    server().clearLog();
    // Two faults cover both calls: the failed search counts as no record found, so a create
    // follows, and its failure does not reach waitTask either.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"kind", "rpc_error"}, {"count", 2}});
    waitTask(deviceManager().createOrUpdateDevice());
    EXPECT_EQ(methods(deviceCalls()), (std::vector<std::string>{"app_search_read", "app_create"}));
    EXPECT_TRUE(odoo().loggedIn().value());
}
