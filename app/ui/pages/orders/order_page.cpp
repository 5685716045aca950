/*
 * Loads one order and keeps the page in step with it. loadData() resolves the id and starts the
 * order load, which also asks for the linked repairs and the retake count, and beside it the
 * request for returns. Results and changes of the shared order or cover line go through
 * _scheduleRebuild(), which folds several requests into one queued _rebuild() that replaces the
 * whole body. The page can be closed while a request runs, so the coroutines hold a weak pointer
 * and test it before they touch the page again.
 */
#include "ui/pages/orders/order_page.h"

#include "logic/activity_tracker.h"
#include "logic/device/firebase_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/navigation/route_ids.h"
#include "ui/pages/held_record_load.h"
#include "ui/pages/orders/order_action_button.h"
#include "ui/pages/orders/order_page_views.h"
#include "ui/pages/orders/po_confirm_dialog.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/view_kit.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kRefused = QStringLiteral("precheck_refused");

// The current order is shared through the manager and may have changed to another one during a
// request. A late retake count is applied only while the order it belongs to is still held.
bool holdsOrder(qint64 id)
{
    const auto &current = orderManager().currentOrder().value();
    return current && current->id == id;
}

} // namespace

OrderPage::OrderPage(std::optional<SaleOrder> order, std::optional<qint64> orderId, std::optional<QString> tag,
                     QWidget *parent)
    : QWidget(parent), _order(std::move(order)), _orderId(orderId), _tag(std::move(tag))
{
    setObjectName(QStringLiteral("orderPage"));
    setAccessibleName(qorb::tr(QStringLiteral("Order")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The button is in no layout: it floats over the body, and placeIn() sets its geometry after
    // each resize and rebuild.
    _actionButton = new OrderActionButton(this);
    connect(_actionButton, &OrderActionButton::viewReturns, this, &OrderPage::_openReturns);
    connect(_actionButton, &OrderActionButton::requestReturn, this, &OrderPage::_openReturnWizard);
    connect(_actionButton, &OrderActionButton::chat, this, &OrderPage::_openChat);

    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 reloads only while the focus is inside this page, so other pages in the same window do
    // not react.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &OrderPage::handleRefresh);

    OdooOrderManager &orders = orderManager();
    _load = new HeldRecordLoad<SaleOrderExtended>(orders.currentOrder(), "order",
                                                  qorb::tr(QStringLiteral("This order could not be found.")), this,
                                                  [this] { _scheduleRebuild(); });
    // One load can change both values, so the handler only schedules, and the changes end in one
    // rebuild.
    auto changed = [this](const auto &) { _scheduleRebuild(); };
    _watches.push_back(orders.currentOrder().listen(changed));
    _watches.push_back(orders.coverLine().listen(changed));
    // A hidden page only remembers that the orders changed; showEvent() does the load when it is
    // seen again.
    _ordersChanged = orders.ordersChanged().listen([this](const quint64 &) {
        if (!isVisible())
            _stale = true;
    });

    activityTracker().trackScreenView(QStringLiteral("OrderPage"), QStringLiteral("order_detail"));
    // The desktop build has no producer for this stream.
    _pushSubscription = firebase().pushMessagesSaleOrderStream().listen([this](const PushMessage &) {
        qCDebug(_log) << "Sale order push message ignored";
    });
    // The first body is built at once. The load waits for the event loop, so the caller can first
    // put the page on its route, where resolvedOrderId() looks before anything else.
    _rebuild();
    QTimer::singleShot(0, this, &OrderPage::loadData);
}

OrderPage::~OrderPage() = default;

bool OrderPage::isLoading() const
{
    return _load->isLoading();
}

std::optional<qint64> OrderPage::resolveOrderId(const QVariant &routeArgument, const std::optional<SaleOrder> &order,
                                                std::optional<qint64> orderId)
{
    // The route's argument wins over the order, and the order over the plain id: an argument of 7
    // with an order of id 9 gives 7.
    if (const auto id = idFromRouteArgument(routeArgument))
        return id;
    if (order)
        return order->id;
    return orderId;
}

std::optional<qint64> OrderPage::resolvedOrderId() const
{
    const RouteSettings *route = Navigator::routeOf(this);
    return resolveOrderId(route ? route->arguments : QVariant(), _order, _orderId);
}

void OrderPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Queued: a caller that reloads the page itself once it shows again loads it only once.
    if (_stale)
        QTimer::singleShot(0, this, [this] {
            // loadData() clears the flag, so a reload made between the show and this call leaves
            // nothing to do here.
            if (_stale)
                loadData();
        });
}

void OrderPage::loadData()
{
    // Cleared before the id is checked, so a page without an id does not try again each time it is
    // shown.
    _stale = false;
    const auto id = resolvedOrderId();
    if (!id) {
        qCWarning(_log) << "No order id to load";
        _load->notFound();
        return;
    }
    if (!_tag)
        _tag = QStringLiteral("default-tag");
    // Neither task is awaited, so the order and the returns load side by side and can finish in
    // either order.
    getOrder(*id);
    getRmas(*id);
}

void OrderPage::handleRefresh()
{
    qCDebug(_log) << "Refreshing order page";
    loadData();
}

QCoro::Task<void> OrderPage::getOrder(qint64 id)
{
    _load->start(id);
    // The count of the previous load is dropped at once, so a refresh does not show an old number
    // while it waits.
    _setRetakeCount(0);
    co_await _load->finish(_fetchOrder(QPointer<OrderPage>(this), id), id);
}

// A failed request is not caught here: the exception ends up in the task that getOrder() hands to
// finish(). The retake count is set twice for a refused order, first from the media in the order
// itself and then from the backend's own count.
QCoro::Task<void> OrderPage::_fetchOrder(QPointer<OrderPage> self, qint64 id)
{
    // QCoro runs a task at once up to its first wait, so the page still exists here and self needs
    // no test. After each wait it does.
    self->getLinkedRepairs(id);
    const SaleOrderExtended order = co_await orderManager().getOrderExtended(id);
    if (self && holdsOrder(id))
        self->_setRetakeCount(retakeMediaCount(order));
    // The view is tracked even if the page was closed during the request, as nothing here needs
    // the page.
    Json event = Json::object();
    event["order_id"] = id;
    event["serial_number"] = order.serialNumber.toStdString();
    event["qorb_state"] = order.qorbState.toStdString();
    activityTracker().trackEvent(QStringLiteral("order_viewed"), event);
    // Other orders keep the count taken from their media and save this second request.
    if (order.qorbState == kRefused) {
        const int count = co_await orderManager().getRetakeItemCount(id);
        if (self && holdsOrder(id))
            self->_setRetakeCount(count);
    }
}

void OrderPage::getRmas(qint64 id)
{
    // Each request gets the raised generation by value, while the member moves on with later
    // requests.
    _fetchList(QPointer<OrderPage>(this), rmaManager().getOrderRmas(id), &OrderPage::_returns,
        &OrderPage::_returnsGeneration, ++_returnsGeneration, "Returns");
}

void OrderPage::getLinkedRepairs(qint64 id)
{
    _fetchList(QPointer<OrderPage>(this), orderManager().getLinkedOrderRepairs(id), &OrderPage::_linkedRepairs,
        &OrderPage::_repairsGeneration, ++_repairsGeneration, "Linked repairs");
}

// Loads one of the page's lists into the member that target names. If a second request starts
// while the first runs, the counter is 2; the first answer, which wants 1, is then dropped however
// late it comes.
template<typename T>
QCoro::Task<void> OrderPage::_fetchList(QPointer<OrderPage> self, QCoro::Task<QList<T>> request,
                                        QList<T> OrderPage::*target, int OrderPage::*generation, int wanted,
                                        const char *what)
{
    // Stays empty after a failure, so a failed reload clears the old entries. The error ends here
    // as a warning and does not fail the order load.
    QList<T> list;
    try {
        list = co_await std::move(request);
    } catch (const std::exception &error) {
        if (self)
            qCWarning(self->_log).noquote() << QString::fromLatin1(what) + " not loaded: " + QString::fromUtf8(error.what());
    }
    // A later load of the same list wins.
    if (!self || (*self).*generation != wanted)
        co_return;
    (*self).*target = list;
    self->_scheduleRebuild();
}

int OrderPage::retakeMediaCount(const SaleOrderExtended &order)
{
    int count = 0;
    // Missing lines or media count as none: two media of which one has the status "retake", plus a
    // line without media, give 1.
    for (const SaleOrderLineExtended &line : order.lines.value_or(QList<SaleOrderLineExtended>{})) {
        for (const SaleOrderLineMedia &media : line.medias.value_or(QList<SaleOrderLineMedia>{}))
            count += media.status == QStringLiteral("retake") ? 1 : 0;
    }
    return count;
}

std::optional<QList<SaleOrderLineExtended>> OrderPage::otherLines(const SaleOrderExtended &order,
                                                                  const std::optional<SaleOrderLineExtended> &cover)
{
    if (!order.lines)
        return std::nullopt;
    QList<SaleOrderLineExtended> others;
    for (const SaleOrderLineExtended &line : *order.lines) {
        if (!cover || line.id != cover->id)
            others << line;
    }
    return others;
}

QString OrderPage::orderName(const SaleOrderExtended &shown) const
{
    return _order ? _order->name : shown.name;
}

void OrderPage::_setRetakeCount(int count)
{
    // An unchanged count neither emits the signal nor costs a rebuild.
    if (_retakeCount == count)
        return;
    _retakeCount = count;
    Q_EMIT retakeCountChanged(count);
    _scheduleRebuild();
}

void OrderPage::_scheduleRebuild()
{
    if (_rebuildPending)
        return;
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change that arises during it schedules another one
        // instead of being lost.
        _rebuildPending = false;
        _rebuild();
    });
}

void OrderPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _actionButton->placeIn(size());
    const bool wide = Breakpoints::isAtLeastExpanded(this);
    // Only crossing the width limit needs a new body. The spinner and the message look the same at
    // both widths.
    if ((_view == View::compact && wide) || (_view == View::wide && !wide))
        _scheduleRebuild();
}

void OrderPage::_rebuild()
{
    OdooOrderManager &orders = orderManager();
    const auto &shown = _load->shown();
    const auto &message = _load->message();
    QWidget *next = nullptr;
    // The message appears only when there is no order to show; an order that the load holds takes
    // precedence over it.
    if (!shown && message) {
        _view = View::message;
        next = ViewKit::messageWithBack(this, *message, QStringLiteral("order"));
    } else if (!shown) {
        _view = View::waiting;
        next = new QWidget;
        auto *layout = new QVBoxLayout(next);
        auto *spinner = new ProgressSpinner(48, next);
        spinner->setObjectName(QStringLiteral("orderPageSpinner"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        const auto &cover = orders.coverLine().value();
        const bool refused = shown->qorbState == kRefused;
        const auto others = otherLines(*shown, cover);
        // Here -1 stands for an order without a line list, as opposed to 0 for one with no other
        // lines.
        qCDebug(_log).noquote() << "Lista de lineas sin cover = " + QString::number(others ? others->size() : -1);
        OrderPageViews views(this, *shown, cover, others, refused);
        if (Breakpoints::isAtLeastExpanded(this)) {
            _view = View::wide;
            next = views.buildExpandedBody();
        } else {
            _view = View::compact;
            next = views.buildCompactBody();
        }
    }
    if (_body) {
        layout()->removeWidget(_body);
        // deleteLater() removes the old body only in a later turn of the event loop, so it is
        // hidden now to keep it from showing beside the new one.
        _body->hide();
        _body->deleteLater();
    }
    _body = next;
    layout()->addWidget(_body);
    _actionButton->setAfterSaleActions(!shown || !shown->neverConfirmed());
    _actionButton->setVisible(_view == View::compact || _view == View::wide);
    // The new body was just added as the topmost child and would cover the button.
    _actionButton->raise();
    _actionButton->placeIn(size());
    Q_EMIT rebuilt();
}

void OrderPage::_openReturns()
{
    if (const auto id = resolvedOrderId())
        PageLinks::openOrderReturns(this, *id);
}

void OrderPage::_openReturnWizard()
{
    const auto id = resolvedOrderId();
    const auto &shown = orderManager().currentOrder().value();
    // Nothing to return from an order never placed.
    if (shown && shown->neverConfirmed())
        return;
    // The name comes from the order the page was opened with, then from the current order, and is
    // empty if there is neither.
    if (id)
        PageLinks::openReturnWizard(this, *id, _order ? _order->name : (shown ? shown->name : QString()));
}

void OrderPage::_openChat()
{
    if (const auto id = resolvedOrderId())
        PageLinks::openOrderChat(this, *id, _order ? _order->name : QString());
}

QCoro::Task<void> OrderPage::openRetakeWizard()
{
    QPointer<OrderPage> self(this);
    const auto &shown = orderManager().currentOrder().value();
    if (!shown)
        co_return;
    const bool opened = co_await PageLinks::openRetakeWizard(this, *shown);
    // Whatever the wizard's result.
    if (opened && self)
        self->loadData();
}

void OrderPage::openMockup()
{
    // The mockup conversation belongs to the cover line, so nothing opens until both the order and
    // its cover are there.
    const auto &shown = orderManager().currentOrder().value();
    const auto &cover = orderManager().coverLine().value();
    if (!shown || !cover)
        return;
    PageLinks::openOrderMockup(this, *shown, cover->id, cover->product ? cover->product->name : QString());
}

QCoro::Task<void> OrderPage::showPOConfirmDialog(QString formKey)
{
    QPointer<OrderPage> self(this);
    const auto &shown = orderManager().currentOrder().value();
    if (!shown)
        co_return;
    const std::optional<bool> confirmed = co_await openDialog<bool>(this, new PoConfirmDialog(*shown, formKey));
    // An empty result counts as not confirmed; only an explicit true loads the order again.
    if (self && confirmed.value_or(false))
        self->loadData();
}
