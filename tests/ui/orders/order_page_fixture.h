/*
 * Runs an order page inside a real navigator against a shared development server that is reset
 * before each test. A test calls open() to push the page by its route, then waitLoaded() before it
 * reads widgets, because loading is asynchronous. open() empties the request log, so called()
 * answers only for requests made since then. Retake counts emitted by the page gather in one
 * vector, which open() leaves as it is.
 */
#pragma once

#include "app_test_env.h"
#include "ui/accessible_nodes.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/orders/order_page.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

inline QString dumpText(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// The order page in a navigator over the devserver's demo data, signed in.
class OrderPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fonts, icons and style as the program shows them.
        AppTheme::install(*qApp);
        // The reset precedes both the start of the environment and the login, so the session is
        // made on fresh demo data.
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
    }
    void TearDown() override
    {
        PageLinks::resetBuilders();
        // Lets pending events run while the page and the managers it listens to still exist; the
        // navigator then goes before the environment.
        QTest::qWait(300);
        navigator.reset();
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    OrderPage *open(const QVariant &argument, int width = 1280)
    {
        server().clearLog();
        // The assignment destroys the navigator of an earlier open(), so page pointers from that
        // call must not be used afterwards.
        navigator = std::make_unique<Navigator>(AppRoutes::table());
        navigator->setHome(new QWidget);
        navigator->resize(width, 720);
        navigator->show();
        EXPECT_TRUE(navigator->pushNamed(QStringLiteral("/order"), argument));
        auto *page = qobject_cast<OrderPage *>(navigator->currentPage());
        if (page)
            QObject::connect(page, &OrderPage::retakeCountChanged, page, [this](int n) { retakeCounts.push_back(n); });
        return page;
    }

    bool waitLoaded(OrderPage *page)
    {
        // The comma expression grants another 150 ms of events after success only; a timeout
        // returns false at once.
        return waitUntil([page] {
            return !page->isLoading() && page->view() != OrderPage::View::waiting
                   && !customerStatus().customerStatus().value().value_or(OdooOrderCustomerStatusManager::StatusList{})
                           .isEmpty();
        }) && (QTest::qWait(150), true);
    }

    std::vector<Json> calls()
    {
        std::vector<Json> out;
        for (const Json &entry : server().requestsTo(QStringLiteral("/web/dataset/call_kw")))
            out.push_back(entry["json"]["params"]);
        return out;
    }
    bool called(const char *model, const char *method, const char *fragment)
    {
        for (const Json &call : calls()) {
            // The fragment is compared with dumped text, so it must be written without blanks, as
            // in [["id","=",3]].
            if (call["model"] == model && call["method"] == method && dumpText(call).contains(QLatin1String(fragment)))
                return true;
        }
        return false;
    }

    QString labelText(OrderPage *page, const QString &name)
    {
        auto *label = page->findChild<QLabel *>(name);
        // A missing label yields a visible marker, so a comparison fails with a readable text
        // instead of a null dereference.
        return label ? label->text() : QStringLiteral("<none>");
    }

    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<Navigator> navigator;
    std::vector<int> retakeCounts;
};


