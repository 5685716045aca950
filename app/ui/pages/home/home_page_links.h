#pragma once

#include "model/product_category.h"
#include "model/sale_order.h"
#include "platform/json.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

// The catalogue and order screens the home opens. Their builders are installed by the
// screens' own module; until then a tap is logged and opens nothing.
class HomePageLinks {
public:
    // Order list, optionally filtered by a backend domain.
    using OrdersPageBuilder = std::function<QWidget *(std::optional<Json> domain)>;
    using OrderPageBuilder = std::function<QWidget *(const SaleOrder &order, const QString &tag)>;
    using ProductsPageBuilder = std::function<QWidget *()>;
    using CategoryPageBuilder = std::function<QWidget *(const ProductCategory &category, const QString &tag)>;

    static void setOrdersPageBuilder(OrdersPageBuilder builder);
    static void setOrderPageBuilder(OrderPageBuilder builder);
    static void setProductsPageBuilder(ProductsPageBuilder builder);
    static void setCategoryPageBuilder(CategoryPageBuilder builder);

    // Each pushes its page route on the navigator holding `from`; false when it could not.
    static bool openOrders(QWidget *from, std::optional<Json> domain = std::nullopt);
    static bool openOrder(QWidget *from, const SaleOrder &order);
    static bool openProducts(QWidget *from);
    static bool openCategory(QWidget *from, const ProductCategory &category);
    // A route of the root view's table; false when it is not registered.
    static bool openNamed(QWidget *from, const QString &route, const QVariant &argument = {});
};
