/*
 * Connects screens to navigation through two sets of factories. One maps route names to functions
 * that build a page from the route's settings; the other fills the typed builders that PageLinks
 * calls with domain objects, ids and tags. Both only store functions, so no page exists until a
 * navigator or a link asks for one. Every builder returns a new page without a parent, and the
 * navigator's stacked widget adopts it when it is pushed.
 */
#include "ui/navigation/app_routes.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/main_app.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/pages/backend_connection_error_page.h"
#include "ui/pages/catalogue/category_page.h"
#include "ui/pages/catalogue/product_page.h"
#include "ui/pages/catalogue/products_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/onboarding_main_page.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/orders/conversation/order_chat_widget.h"
#include "ui/pages/orders/conversation/order_mockup_widget.h"
#include "ui/pages/orders/order_page.h"
#include "ui/pages/orders/orders_page.h"
#include "ui/pages/retakes/order_step_media_retake_page.h"
#include "ui/pages/retakes/retake_wizard.h"
#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rma_repair_chat.h"
#include "ui/pages/returns/rmas_page.h"
#include "ui/pages/returns/wizard/rma_wizard.h"
#include "ui/widget_ui_context.h"

namespace AppRoutes {

// The lambdas capture nothing, so the table can be copied into a navigator and outlive this call.
// Each one receives the name and arguments given to pushNamed, and ignores them when its page
// takes no constructor argument.
RouteTable table()
{
    RouteTable table;
    // User type and connectivity error are read when the gate is built, not when the table is
    // made, so a later push of "/" sees their values at that moment.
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
    table.insert(QStringLiteral("/products"), [](const RouteSettings &) -> QWidget * { return new ProductsPage; });
    // This route and "/product_detail" hand the page the raw QVariant argument, while the matching
    // entries in pageBuilders() pass a typed object and a tag. A change to what these pages need
    // has to cover both ways in.
    table.insert(QStringLiteral("/product_category"), [](const RouteSettings &route) -> QWidget * {
        return new CategoryPage(route.arguments);
    });
    table.insert(QStringLiteral("/product_detail"), [](const RouteSettings &route) -> QWidget * {
        return new ProductPage(route.arguments);
    });
    table.insert(QStringLiteral("/rma"), [](const RouteSettings &) -> QWidget * { return new RmaPage; });
    table.insert(QStringLiteral("/returns"), [](const RouteSettings &) -> QWidget * { return new RmasPage; });
    return table;
}

// PageLinks keeps the returned set and calls this again to restore it after a reset. Each lambda's
// parameters must accept what the matching PageLinks function passes, in the same order.
PageLinks::Builders pageBuilders()
{
    PageLinks::Builders builders;
    // OrderPage takes an optional order and an optional id. This builder fills the first and
    // orderById the second, so exactly one is set in either case.
    builders.order = [](const SaleOrder &order, const QString &tag) -> QWidget * {
        return new OrderPage(order, std::nullopt, tag);
    };
    builders.orderById = [](qint64 orderId, const QString &tag) -> QWidget * {
        return new OrderPage(std::nullopt, orderId, tag);
    };
    // The input may hold a full return or just its id: openReturn sets both, openReturnById leaves
    // the return empty.
    builders.returnPage = [](const ReturnPageInput &input) -> QWidget * {
        return new RmaPage(input.rma, input.rmaId, input.tag);
    };
    builders.orderReturns = [](qint64 orderId) -> QWidget * { return new RmasPage(orderId); };
    builders.repairChat = [](const Rma &rma) -> QWidget * { return new RmaRepairChatPage(rma); };
    builders.orderChat = [](qint64 orderId, const QString &orderName) -> QWidget * {
        return OrderChatWidget::page(orderId, orderName);
    };
    builders.orderMockup = [](const SaleOrderExtended &order, qint64 lineId, const QString &coverName) -> QWidget * {
        return OrderMockupWidget::page(order, lineId, coverName);
    };
    builders.returnWizard = [](qint64 orderId, const QString &orderName) -> QWidget * {
        return new RmaWizard(orderId, orderName);
    };
    // An empty domain is passed on as it is, so OrdersPage has to handle the case without a
    // filter.
    builders.orders = [](std::optional<Json> domain) -> QWidget * { return new OrdersPage(std::move(domain)); };
    builders.products = []() -> QWidget * { return new ProductsPage; };
    builders.category = [](const ProductCategory &category, const QString &tag) -> QWidget * {
        return new CategoryPage(category, tag);
    };
    builders.product = [](const Product &product, const QString &tag) -> QWidget * {
        return new ProductPage(product, tag);
    };
    builders.orderWizard = [](const ProductExtended &product, const QString &) -> QWidget * {
        return new OrderWizard(product);
    };
    builders.orderStepMedia = [](const OrderWizardDataStep &step, const QList<OrderWizardDataStep> &steps) -> QWidget * {
        return new OrderStepMediaPage(step, steps);
    };
    builders.retakeWizard = [](const SaleOrderExtended &order) -> QWidget * { return new RetakeWizard(order); };
    builders.orderStepMediaRetake = [](const OrderWizardDataStep &step,
                                       const QList<OrderWizardDataStep> &steps) -> QWidget * {
        return new OrderStepMediaRetakePage(step, steps);
    };
    return builders;
}

} // namespace AppRoutes
