/*
 * Feeds one deeply nested JSON text to five places that parse outside JSON: two session replies, a
 * translation map, a stored preference and a request to the devserver. For each case the loop sets
 * up a new fake server and app environment; the case then plants the text, triggers the parse and
 * checks how the refusal shows. On the test's side the text stays a string, so the test never
 * builds the nested value itself.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "fake_http_server.h"

#include "i18n/qorb_odoo_asset_loader.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/backend_session.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/preference_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// About 200 KB nested 100,000 levels: copying or dumping it as a value overflows the stack.
std::string deeplyNested(const std::string &key)
{
    constexpr int levels = 100'000;
    // For the key "error" this gives 200,000 brackets and 11 other characters. The brackets
    // balance, so the text is well-formed and only its depth is a reason to refuse it.
    return "{\"" + key + "\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// Runs before restoreLogin, so that a false result stems from the reply and not from having no
// session to restore.
void storeSession()
{
    BackendSession session;
    session.id = QStringLiteral("stored-session");
    session.userId = 2;
    session.partnerId = 3;
    PreferenceStore::instance().setString(QStringLiteral("odoo-session"), qorb::json::dumpString(session.toJson()));
}

} // namespace

// Every parse of outside JSON refuses deep nesting before a copy or dump can recurse.
TEST(HostileJson, DeepNestingIsRefusedWhereverItArrives)
{
    const std::string nested = deeplyNested("error");
    struct Case {
        const char *name;
        std::function<void(FakeHttpServer &)> run;
    } cases[] = {
        {"sign-in reply",
         [&](FakeHttpServer &server) {
             server.replyJson("/web/session/authenticate", nested);
             EXPECT_FALSE(waitTask(odoo().login(nullptr, QStringLiteral("pw"), QStringLiteral("user")), 30000));
             EXPECT_FALSE(odoo().loggedIn().value());
         }},
        {"restore reply",
         [&](FakeHttpServer &server) {
             server.replyJson("/web/session/check", nested);
             storeSession();
             EXPECT_FALSE(waitTask(odoo().restoreLogin(), 30000));
         }},
        {"translation map",
         [&](FakeHttpServer &server) {
             server.on("GET", "/app/trans/es/ES", [&](const httplib::Request &, httplib::Response &res) {
                 res.set_content(nested, "application/json");
             });
             // A refused map comes out as an empty object, not as an exception.
             EXPECT_EQ(waitTask(QorbOdooAssetLoader::load(AppManager::translationBackend(), "assets/", QLocale("es_ES")), 30000), Json::object());
         }},
        {"preference value",
         [&](FakeHttpServer &) {
             PreferenceStore::instance().setString(QStringLiteral("settings"), QString::fromStdString(nested));
             try {
                 // Unlike the replies above, a bad stored document throws. The loop does not load
                 // the settings, so this load comes after the text is planted.
                 waitTask(settings().load());
                 ADD_FAILURE() << "a nested settings document loaded";
             } catch (const std::exception &e) {
                 EXPECT_NE(std::string(e.what()).find("not JSON"), std::string::npos) << e.what();
             }
         }},
        {"devserver request",
         [&](FakeHttpServer &) {
             // Here the devserver does the parsing and the fake server goes unused. The second
             // request shows that the process still answers, which a stack overflow would have
             // ended.
             DevServer &devserver = DevServer::shared();
             httplib::Client client("127.0.0.1", devserver.port());
             const auto answer = client.Post("/web/dataset/call_kw", nested, "application/json");
             ASSERT_TRUE(answer);
             EXPECT_NE(answer->body.find("Invalid JSON-RPC request"), std::string::npos);
             const auto after = client.Get("/web");
             ASSERT_TRUE(after) << "the devserver survived";
             EXPECT_EQ(after->status, 200);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first because the environment needs its address; locals are destroyed in
        // reverse, so the environment goes before the server it talks to.
        FakeHttpServer server;
        AppTestEnv env(server.baseUrl());
        odoo().init();
        c.run(server);
    }
}
