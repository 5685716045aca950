#include "ui/navigation/app_routes.h"

#include "logic/odoo_manager.h"
#include "logic/service_registry.h"
#include "logic/settings_manager.h"
#include "ui/main_app.h"
#include "ui/pages/backend_connection_error_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/onboarding_main_page.h"
#include "ui/pages/orders/order_page.h"
#include "ui/pages/returns/wizard/rma_wizard.h"
#include "ui/widget_ui_context.h"

namespace AppRoutes {

RouteTable table()
{
    RouteTable table;
    table.insert(QStringLiteral("/"), [](const RouteSettings &) -> QWidget * {
        return new StartupGate(settings().userType().value(), odoo().backendConnectivityError().value());
    });
    table.insert(QStringLiteral("/onboarding"), [](const RouteSettings &) -> QWidget * {
        return new OnboardingMainPage;
    });
    table.insert(QStringLiteral("/login"), [](const RouteSettings &) -> QWidget * { return new LoginPage; });
    table.insert(QStringLiteral("/error_no_connection"), [](const RouteSettings &) -> QWidget * {
        auto *page = new BackendConnectionErrorPage({});
        // The retry runs with the page's own context, bound once the page exists.
        page->setOnRetry(MainApp::startupRetry(WidgetUiContext::of(page)));
        return page;
    });
    // The order id comes from the route argument.
    table.insert(QStringLiteral("/order"), [](const RouteSettings &) -> QWidget * { return new OrderPage; });
    return table;
}

PageLinks::Builders pageBuilders()
{
    PageLinks::Builders builders;
    builders.order = [](const SaleOrder &order, const QString &tag) -> QWidget * {
        return new OrderPage(order, std::nullopt, tag);
    };
    builders.returnWizard = [](qint64 orderId, const QString &orderName) -> QWidget * {
        return new RmaWizard(orderId, orderName);
    };
    return builders;
}

} // namespace AppRoutes
