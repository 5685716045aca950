/*
 * Opens the order and product pages of the home without knowing their classes, as each page comes
 * from a builder function installed at run time. The setters and the open calls share one store of
 * builders. An open call asks its builder for a page and hands it to a common push step, which
 * looks up the navigator for the calling widget; named routes go to the navigator directly. When a
 * page cannot be opened, the call logs a line and returns false.
 */
#include "ui/pages/home/home_page_links.h"

#include "ui/navigation/navigator.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHomeLinks, "qorb.ui.home.links")

namespace {

struct Builders {
    HomePageLinks::OrdersPageBuilder orders;
    HomePageLinks::OrderPageBuilder order;
    HomePageLinks::ProductsPageBuilder products;
    HomePageLinks::CategoryPageBuilder category;
};

Builders &builders()
{
    static Builders b;
    return b;
}

bool pushPage(QWidget *from, QWidget *page, const QString &name, const QVariant &argument = {})
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator || !page) {
        // Nobody owns the page yet, so it is freed here when there is no navigator; deleting null
        // is harmless when the builder was the missing part.
        delete page;
        qCInfo(lcHomeLinks).noquote() << "Cannot open" << name;
        return false;
    }
    navigator->push(page, name, argument);
    return true;
}

} // namespace

void HomePageLinks::setOrdersPageBuilder(OrdersPageBuilder builder) { builders().orders = std::move(builder); }
void HomePageLinks::setOrderPageBuilder(OrderPageBuilder builder) { builders().order = std::move(builder); }
void HomePageLinks::setProductsPageBuilder(ProductsPageBuilder builder) { builders().products = std::move(builder); }
void HomePageLinks::setCategoryPageBuilder(CategoryPageBuilder builder) { builders().category = std::move(builder); }

bool HomePageLinks::openOrders(QWidget *from, std::optional<Json> domain)
{
    // Calling an empty std::function throws, so a missing builder becomes a null page that
    // pushPage reports.
    QWidget *page = builders().orders ? builders().orders(std::move(domain)) : nullptr;
    return pushPage(from, page, QStringLiteral("orders_list"));
}

bool HomePageLinks::openOrder(QWidget *from, const SaleOrder &order)
{
    const QString tag = QStringLiteral("tagOrder") + QString::number(order.id);
    QWidget *page = builders().order ? builders().order(order, tag) : nullptr;
    return pushPage(from, page, QStringLiteral("order_detail"));
}

bool HomePageLinks::openProducts(QWidget *from)
{
    QWidget *page = builders().products ? builders().products() : nullptr;
    return pushPage(from, page, QStringLiteral("products_list"));
}

bool HomePageLinks::openCategory(QWidget *from, const ProductCategory &category)
{
    const QString tag = QStringLiteral("tagCat") + QString::number(category.id);
    QWidget *page = builders().category ? builders().category(category, tag) : nullptr;
    return pushPage(from, page, QStringLiteral("product_category"));
}

bool HomePageLinks::openNamed(QWidget *from, const QString &route, const QVariant &argument)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator || !navigator->pushNamed(route, argument)) {
        qCInfo(lcHomeLinks).noquote() << "Route not available:" << route;
        return false;
    }
    return true;
}
