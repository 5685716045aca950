#pragma once

// Usage:
//   PageLinks::openOrder(this, order);                       // push and forget
//   if (co_await PageLinks::openRetakeWizard(this, order))    // waits until it closes
//       reload();
// Each open* pushes its page on the navigator holding `from`, with the route name and
// hero tag the screens agree on. The page comes from PageLinks::builders(), filled in
// app_routes.cpp; while a screen has no builder, opening it is logged and does nothing.
// Tests swap a builder in builders() and call resetBuilders() afterwards.

#include "logic/drafts/order_wizard_data.h"
#include "model/product.h"
#include "model/product_category.h"
#include "model/product_extended.h"
#include "model/rma.h"
#include "model/sale_order.h"
#include "model/sale_order_extended.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

// What the return page is opened with: the return itself or only its id, and a hero tag.
struct ReturnPageInput {
    qint64 rmaId = 0;
    std::optional<Rma> rma;
    QString tag;
};

class PageLinks {
public:
    struct Builders {
        // Order list, optionally filtered by a backend domain ("orders_list").
        std::function<QWidget *(std::optional<Json> domain)> orders;
        std::function<QWidget *(const SaleOrder &order, const QString &tag)> order;       // "order_detail"
        std::function<QWidget *(qint64 orderId, const QString &tag)> orderById;           // "order_detail"
        std::function<QWidget *()> products;                                                // "products_list"
        std::function<QWidget *(const ProductCategory &category, const QString &tag)> category; // "product_category"
        std::function<QWidget *(const Product &product, const QString &tag)> product;     // "product_detail"
        std::function<QWidget *(const ProductExtended &product, const QString &key)> orderWizard; // "order_wizard"
        std::function<QWidget *(const SaleOrderExtended &order)> retakeWizard;              // "retake_wizard"
        std::function<QWidget *(qint64 orderId)> orderReturns;                              // "rma_list"
        std::function<QWidget *(qint64 orderId, const QString &orderName)> returnWizard;    // "rma_wizard"
        std::function<QWidget *(const ReturnPageInput &input)> returnPage;                  // "rma_detail"
        // Titled with the return's name, " - " and its operation's name.
        std::function<QWidget *(const Rma &rma)> repairChat;                                // "rma_repair_chat"
        // Titled "{order_id} - Chat" with the order's name.
        std::function<QWidget *(qint64 orderId, const QString &orderName)> orderChat;       // "order_chat"
        // Titled "Mockup {cover_name}" with the cover line's product name.
        std::function<QWidget *(const SaleOrderExtended &order, qint64 lineId, const QString &coverName)>
            orderMockup;                                                                      // "order_mockup"
        // The photo page for a capture step, with the steps it walks through.
        std::function<QWidget *(const OrderWizardDataStep &step, const QList<OrderWizardDataStep> &steps)>
            orderStepMedia;                                                                   // "order_step_media"
        // The retake photo page for a retake step, with the steps it walks through.
        std::function<QWidget *(const OrderWizardDataStep &step, const QList<OrderWizardDataStep> &steps)>
            orderStepMediaRetake;                                                             // "order_step_media_retake"
    };
    // The builders in use (the application's own until a test swaps one).
    static Builders &builders();
    static void resetBuilders();

    // Each pushes its page route on the navigator holding `from`; false when it could not.
    static bool openOrders(QWidget *from, std::optional<Json> domain = std::nullopt);
    static bool openOrder(QWidget *from, const SaleOrder &order);
    // The order page for an order id only, with the opener's tag.
    static bool openOrderById(QWidget *from, qint64 orderId, const QString &tag);
    static bool openProducts(QWidget *from);
    static bool openCategory(QWidget *from, const ProductCategory &category);
    static bool openProduct(QWidget *from, const Product &product);
    static bool openOrderWizard(QWidget *from, const ProductExtended &product, const QString &key);
    static bool openOrderReturns(QWidget *from, qint64 orderId);
    static bool openReturnWizard(QWidget *from, qint64 orderId, const QString &orderName);
    static bool openOrderChat(QWidget *from, qint64 orderId, const QString &orderName);
    static bool openOrderMockup(QWidget *from, const SaleOrderExtended &order, qint64 lineId,
                                const QString &coverName);
    // The return page with a return (or only its id), tagged "tagRma" + tagId + the list's
    // order filter ("null" without one).
    static bool openReturn(QWidget *from, const Rma &rma, std::optional<qint64> orderFilter);
    static bool openReturnById(QWidget *from, qint64 rmaId, qint64 tagId, std::optional<qint64> orderFilter);
    static bool openRepairChat(QWidget *from, const Rma &rma);
    // Completes when the retake wizard's route has ended (whatever its result); false at
    // once when it could not be opened.
    static QCoro::Task<bool> openRetakeWizard(QWidget *from, SaleOrderExtended order);
    // Waits until the photo page closes; false at once when it could not be opened.
    static QCoro::Task<bool> openOrderStepMedia(QWidget *from, OrderWizardDataStep step,
                                                QList<OrderWizardDataStep> steps);
    // Waits until the retake photo page closes; false at once when it could not be opened.
    static QCoro::Task<bool> openOrderStepMediaRetake(QWidget *from, OrderWizardDataStep step,
                                                      QList<OrderWizardDataStep> steps);
    // Replaces the route holding `from` by the retake photo page of another step.
    static bool replaceWithOrderStepMediaRetake(QWidget *from, const OrderWizardDataStep &step,
                                                const QList<OrderWizardDataStep> &steps);
    // A route of the root view's table; false when it is not registered.
    static bool openNamed(QWidget *from, const QString &route, const QVariant &argument = {});

    static QString returnTag(qint64 id, std::optional<qint64> orderFilter);
};
