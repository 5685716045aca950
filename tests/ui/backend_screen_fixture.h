#pragma once

// Signed-in demo customer against the devserver, with a navigator of the application's
// routes over an empty home, for tests of one pushed screen.

#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

class BackendScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        env = AppTestEnv::started(backendUrl());
        // Styled as the application styles its screens.
        AppTheme::install(*qApp);
        settings().userType().set(QStringLiteral("b2b"));
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
        navigator = std::make_unique<Navigator>(AppRoutes::table());
        navigator->resize(1280, 720);
        auto *home = new QWidget;
        home->setObjectName(QStringLiteral("testHome"));
        navigator->setHome(home);
        navigator->show();
        QApplication::setActiveWindow(navigator.get());
        server().clearLog();
    }
    void TearDown() override
    {
        PageLinks::resetBuilders();
        QTest::qWait(300); // answers still on their way land before the managers go
        navigator.reset();
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }
    // Where the program reaches its backend: the devserver, or something in front of it.
    virtual QString backendUrl() const { return server().baseUrl(); }

    // The call_kw parameters sent so far.
    std::vector<Json> calls(const std::string &model = {}, const std::string &method = {})
    {
        std::vector<Json> out;
        for (const Json &entry : server().requestsTo(QStringLiteral("/web/dataset/call_kw"))) {
            const Json &params = entry["json"]["params"];
            if ((model.empty() || params.value("model", std::string()) == model)
                && (method.empty() || params.value("method", std::string()) == method))
                out.push_back(params);
        }
        return out;
    }

    template<typename Page>
    Page *current() const
    {
        return qobject_cast<Page *>(navigator->currentPage());
    }

    // Esc as the user presses it, on the focused widget of the top route.
    void pressEscape()
    {
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : navigator->currentPage(), Qt::Key_Escape);
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Presses Tab until the focused widget passes `wanted` (at most `limit` presses); that widget or nullptr.
    QWidget *tabUntil(const std::function<bool(QWidget *)> &wanted, int limit = 40)
    {
        for (int i = 0; i < limit; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && wanted(focus))
                return focus;
            QTest::keyClick(focus ? focus : navigator->currentPage(), Qt::Key_Tab);
        }
        QWidget *focus = QApplication::focusWidget();
        return focus && wanted(focus) ? focus : nullptr;
    }
    template<typename W>
    W *tabTo()
    {
        return qobject_cast<W *>(tabUntil([](QWidget *w) { return qobject_cast<W *>(w) != nullptr; }));
    }

    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<Navigator> navigator;
};
