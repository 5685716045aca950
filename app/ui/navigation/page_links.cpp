/*
 * Opens screens on behalf of a widget that knows neither the navigator nor the page class. Each
 * function picks a route name and a builder, has the page built from its arguments, and puts it on
 * the navigator that encloses the calling widget. Most return at once with whether a page was
 * opened, while the coroutine ones wait until the opened route ends. The builders live in one
 * shared set that is filled from AppRoutes on first use and can be changed or restored at run
 * time. Named routes bypass that set and go through the navigator's own table.
 */
#include "ui/navigation/page_links.h"

#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPageLinks, "qorb.ui.links")

namespace {

// Builds the page only when a navigator holds `from`; logs when either is missing.
template<typename Builder, typename... Args>
QWidget *buildPage(QWidget *from, const Builder &builder, const QString &name, Args &&...args)
{
    // Both checks come before the builder runs, so no page is created that no navigator would take
    // over.
    if (!Navigator::of(from) || !builder) {
        qCInfo(lcPageLinks).noquote() << "Cannot open" << name;
        return nullptr;
    }
    QWidget *page = builder(std::forward<Args>(args)...);
    if (!page)
        qCInfo(lcPageLinks).noquote() << "No page for" << name;
    return page;
}

// The arguments go to the page's builder alone. The route is pushed with just its name, so
// Navigator::routeOf() gives such a page empty arguments.
template<typename Builder, typename... Args>
bool pushPage(QWidget *from, const Builder &builder, const QString &name, Args &&...args)
{
    QWidget *page = buildPage(from, builder, name, std::forward<Args>(args)...);
    if (!page)
        return false;
    Navigator::of(from)->push(page, name);
    return true;
}

} // namespace

// The set is created on the first call and returned by reference, so assigning to one of its
// members changes what later links open.
PageLinks::Builders &PageLinks::builders()
{
    static Builders b = AppRoutes::pageBuilders();
    return b;
}

void PageLinks::resetBuilders()
{
    // Assigns into the existing object, so references from earlier calls to builders() stay valid
    // and see the restored set.
    builders() = AppRoutes::pageBuilders();
}

// Return 7 opened from order 12 gives "tagRma712", and without an order filter "tagRma7null", so
// the same return has different tags in the two lists.
QString PageLinks::returnTag(qint64 id, std::optional<qint64> orderFilter)
{
    return QStringLiteral("tagRma") + QString::number(id)
           + (orderFilter ? QString::number(*orderFilter) : QStringLiteral("null"));
}

bool PageLinks::openOrders(QWidget *from, std::optional<Json> domain)
{
    return pushPage(from, builders().orders, QStringLiteral("orders_list"), std::move(domain));
}

// The tag comes from the id, so order 42 gives "tagOrder42". The route name is the same as in
// openOrderById, so a check by name treats both alike.
bool PageLinks::openOrder(QWidget *from, const SaleOrder &order)
{
    const QString tag = QStringLiteral("tagOrder") + QString::number(order.id);
    return pushPage(from, builders().order, QStringLiteral("order_detail"), order, tag);
}

bool PageLinks::openOrderById(QWidget *from, qint64 orderId, const QString &tag)
{
    return pushPage(from, builders().orderById, QStringLiteral("order_detail"), orderId, tag);
}

bool PageLinks::openProducts(QWidget *from)
{
    return pushPage(from, builders().products, QStringLiteral("products_list"));
}

bool PageLinks::openCategory(QWidget *from, const ProductCategory &category)
{
    const QString tag = QStringLiteral("tagCat") + QString::number(category.id);
    return pushPage(from, builders().category, QStringLiteral("product_category"), category, tag);
}

bool PageLinks::openProduct(QWidget *from, const Product &product)
{
    const QString tag = QStringLiteral("tagProd") + QString::number(product.id);
    return pushPage(from, builders().product, QStringLiteral("product_detail"), product, tag);
}

bool PageLinks::openOrderWizard(QWidget *from, const ProductExtended &product, const QString &key)
{
    return pushPage(from, builders().orderWizard, QStringLiteral("order_wizard"), product, key);
}

bool PageLinks::openOrderReturns(QWidget *from, qint64 orderId)
{
    return pushPage(from, builders().orderReturns, QStringLiteral("rma_list"), orderId);
}

bool PageLinks::openReturnWizard(QWidget *from, qint64 orderId, const QString &orderName)
{
    return pushPage(from, builders().returnWizard, QStringLiteral("rma_wizard"), orderId, orderName);
}

bool PageLinks::openOrderChat(QWidget *from, qint64 orderId, const QString &orderName)
{
    return pushPage(from, builders().orderChat, QStringLiteral("order_chat"), orderId, orderName);
}

bool PageLinks::openOrderMockup(QWidget *from, const SaleOrderExtended &order, qint64 lineId, const QString &coverName)
{
    return pushPage(from, builders().orderMockup, QStringLiteral("order_mockup"), order, lineId, coverName);
}

bool PageLinks::openReturn(QWidget *from, const Rma &rma, std::optional<qint64> orderFilter)
{
    // The id is filled in beside the full return, so the page can rely on rmaId however it was
    // opened.
    const ReturnPageInput input{rma.id, rma, returnTag(rma.id, orderFilter)};
    return pushPage(from, builders().returnPage, QStringLiteral("rma_detail"), input);
}

// The tag is built from tagId, not rmaId: with rmaId 5, tagId 9 and no filter it is "tagRma9null".
bool PageLinks::openReturnById(QWidget *from, qint64 rmaId, qint64 tagId, std::optional<qint64> orderFilter)
{
    const ReturnPageInput input{rmaId, std::nullopt, returnTag(tagId, orderFilter)};
    return pushPage(from, builders().returnPage, QStringLiteral("rma_detail"), input);
}

bool PageLinks::openRepairChat(QWidget *from, const Rma &rma)
{
    return pushPage(from, builders().repairChat, QStringLiteral("rma_repair_chat"), rma);
}

// The order is taken by value because the coroutine suspends while the wizard is open, and a
// reference could dangle by then. The widget pointer is not used after the await, so the caller's
// widget may be gone when this resumes.
QCoro::Task<bool> PageLinks::openRetakeWizard(QWidget *from, SaleOrderExtended order)
{
    const QString name = QStringLiteral("retake_wizard");
    QWidget *page = buildPage(from, builders().retakeWizard, name, order);
    if (!page)
        co_return false;
    co_await Navigator::of(from)->pushAndAwait(page, name);
    co_return true;
}

QCoro::Task<bool> PageLinks::openOrderStepMedia(QWidget *from, OrderWizardDataStep step,
                                                QList<OrderWizardDataStep> steps)
{
    const QString name = QStringLiteral("order_step_media");
    QWidget *page = buildPage(from, builders().orderStepMedia, name, step, steps);
    if (!page)
        co_return false;
    co_await Navigator::of(from)->pushAndAwait(page, name);
    // True means that the page was opened and its route has ended. The value it was popped with is
    // dropped, so leaving by Esc also gives true.
    co_return true;
}

QCoro::Task<bool> PageLinks::openOrderStepMediaRetake(QWidget *from, OrderWizardDataStep step,
                                                      QList<OrderWizardDataStep> steps)
{
    const QString name = QStringLiteral("order_step_media_retake");
    QWidget *page = buildPage(from, builders().orderStepMediaRetake, name, step, steps);
    if (!page)
        co_return false;
    co_await Navigator::of(from)->pushAndAwait(page, name);
    co_return true;
}

// Takes the place of the current top route instead of stacking on it, and does not wait. If that
// route was being awaited, its caller resumes with no value while the new page is showing.
bool PageLinks::replaceWithOrderStepMediaRetake(QWidget *from, const OrderWizardDataStep &step,
                                                const QList<OrderWizardDataStep> &steps)
{
    const QString name = QStringLiteral("order_step_media_retake");
    QWidget *page = buildPage(from, builders().orderStepMediaRetake, name, step, steps);
    if (!page)
        return false;
    Navigator::of(from)->replace(page, name);
    return true;
}

// Here the argument travels in the route's settings, where the page can read it through
// Navigator::routeOf(). False covers both a widget outside a navigator and a name the table does
// not have.
bool PageLinks::openNamed(QWidget *from, const QString &route, const QVariant &argument)
{
    Navigator *navigator = Navigator::of(from);
    if (!navigator || !navigator->pushNamed(route, argument)) {
        qCInfo(lcPageLinks).noquote() << "Route not available:" << route;
        return false;
    }
    return true;
}
