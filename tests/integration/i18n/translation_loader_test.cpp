/*
 * Checks how QorbOdooAssetLoader fetches a translation table over HTTP and what it hands on when
 * the answer is unusable. The tests start a fake server or pick a closed port, build an AppTestEnv
 * that points there, and then load a locale. The env supplies the backend address the loader works
 * with, so it has to exist before a load.
 */
#include "app_test_env.h"
#include "fake_http_server.h"

#include "i18n/qorb_odoo_asset_loader.h"
#include "logic/app_manager.h"
#include "i18n/supported_locales.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/translations.h"

#include <gtest/gtest.h>

namespace {

Json load(const char *locale)
{
    return waitTask(QorbOdooAssetLoader::load(AppManager::translationBackend(), "assets/translations_1/", QLocale(locale)), 30000);
}

} // namespace

TEST(QorbOdooAssetLoader, MapsAnswersToTablesAndRaisesTheFlagOnlyWithoutConnection)
{
    struct Case {
        const char *name;
        int status;
        const char *body;
        const char *map;
        bool flag;
    } cases[] = {
        {"object", 200, R"({"Retry":"Reintentar","home":{"title":"Inicio"}})",
         R"({"Retry":"Reintentar","home":{"title":"Inicio"}})", false},
        {"list", 200, R"(["Retry"])", "{}", false},
        {"not JSON", 200, "<html>", "{}", false},
        {"not found", 404, "missing", "{}", false},
        {"server error", 500, "{}", "{}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Server and env are new for each case, so the request count and the flag start fresh. The
        // locale es_ES becomes the two path segments es/ES.
        FakeHttpServer server;
        server.on("GET", "/app/trans/es/ES", [&c](const httplib::Request &, httplib::Response &res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        AppTestEnv env(server.baseUrl());
        EXPECT_EQ(qorb::json::dumpString(load("es_ES")), c.map);
        // Even the 404 and 500 answers count as a connection: the table falls back to {} but the
        // flag stays down.
        EXPECT_EQ(odoo().backendConnectivityError().value(), c.flag);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
    }
}

TEST(QorbOdooAssetLoader, RefusedConnectionRaisesTheFlagAndNoAddressSendsNothing)
{
    {
        AppTestEnv env(QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort()));
        EXPECT_EQ(load("de_DE"), Json::object());
        EXPECT_TRUE(odoo().backendConnectivityError().value());
    }
    FakeHttpServer server;
    AppTestEnv env(server.baseUrl());
    // The address is emptied while the server still listens, so an empty request list shows that
    // the loader sent nothing.
    settings().backendUrl().set(QString());
    EXPECT_EQ(load("de_DE"), Json::object());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(odoo().backendConnectivityError().value());
}

TEST(QorbOdooAssetLoader, FeedsTheTranslationLayer)
{
    FakeHttpServer server;
    server.on("GET", "/app/trans/es/ES", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"Retry":"Reintentar"})", "application/json");
    });
    AppTestEnv env(server.baseUrl());
    auto &layer = qorb::Translations::instance();
    layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), "assets/translations_1/",
                    QorbOdooAssetLoader::loader(AppManager::translationBackend()));
    waitTask(layer.setLocale(QLocale("es_ES")), 30000);
    EXPECT_EQ(layer.tr("Retry"), "Reintentar");
    EXPECT_EQ(layer.tr("Working"), "Working");
    // instance() is shared by the whole process, so the loader and the Spanish table are removed;
    // otherwise later tests could still get Reintentar for Retry.
    layer.configure({}, qorb::fallbackLocale(), {}, {});
    layer.setTableForTesting(Json::object());
}
