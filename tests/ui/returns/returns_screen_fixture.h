#pragma once

#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "logic/odoo_manager.h"
#include "logic/service_registry.h"
#include "logic/settings_manager.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

// The return screens in a themed 1280×720 navigator over the devserver's demo data, signed in.
class ReturnsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppTheme::install(*qApp);
        server().reset();
        env = std::make_unique<AppTestEnv>(server().baseUrl());
        QCoro::waitFor(settings().load());
        odoo().init();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
    }
    void TearDown() override
    {
        PageLinks::resetBuilders();
        QTest::qWait(200);
        navigator.reset();
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    // A new navigator with the named route pushed; the page on top.
    QWidget *openRoute(const QString &route, const QVariant &argument)
    {
        server().clearLog();
        navigator = std::make_unique<Navigator>(AppRoutes::table());
        navigator->setHome(new QWidget);
        navigator->resize(1280, 720);
        navigator->show();
        EXPECT_TRUE(navigator->pushNamed(route, argument));
        return navigator->currentPage();
    }

    // Model-call parameters the devserver logged, for one model and method.
    std::vector<Json> calls(const char *model, const char *method)
    {
        std::vector<Json> out;
        for (const Json &entry : server().requestsTo(QStringLiteral("/web/dataset/call_kw"))) {
            const Json &params = entry["json"]["params"];
            if (params["model"] == model && params["method"] == method)
                out.push_back(params);
        }
        return out;
    }

    static QString screenshotPath(const char *file)
    {
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        return folder + QStringLiteral("/") + QString::fromLatin1(file);
    }

    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<Navigator> navigator;
};
