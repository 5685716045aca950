/*
 * Lists orders page by page and keeps the rows current. The constructor binds the paging
 * controller to a delegate that draws the rows and to a function that gives their texts. Arriving
 * statuses only refresh the shown rows, while changed orders mark the list stale, and
 * _reloadIfStale then refreshes it once the page is visible. Pages come either from a fixed domain
 * or from the header's search text.
 */
#include "ui/pages/orders/orders_page.h"

#include "logic/activity_tracker.h"
#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/orders/order_row_delegate.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/paged_list_model.h"
#include "ui/widgets/paged_list/paged_list_view.h"

#include "ui/widgets/paged_list/row_list_view.h"
#include <QLoggingCategory>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcOrdersPage, "qorb.ui.orders")

OrdersPage::OrdersPage(std::optional<Json> domain, QWidget *parent)
    : PagedListPage(new ListHeader(qorb::tr(QStringLiteral("My Orders")),
                                   qorb::tr(QStringLiteral("Search by Order #, Serial #, Your Reference or Patient")),
                                   QStringLiteral("orders"), !domain),
                    QStringLiteral("order page"), parent),
      _domain(std::move(domain))
{
    setObjectName(QStringLiteral("ordersPage"));
    activityTracker().trackScreenView(QStringLiteral("OrdersPage"), QStringLiteral("orders_list"));
    _showRows(
        &_paging,
        [this](int row) {
            // A draft with serial 123 gives "S/N: 123, Draft" as its second text, and without a
            // serial just "Draft", with no stray comma.
            const SaleOrder &order = _paging.items().at(row);
            const QString serial = OrderRowStatus::serialText(order);
            const QString status = OrderRowStatus::of(order).text;
            return PagedListModel::Texts{order.name, serial.isEmpty() ? status : serial + QStringLiteral(", ") + status};
        },
        new OrderRowDelegate(_paging, this));

    // Statuses arriving after the rows change what the rows say, drawn and read aloud.
    _repaints.push_back(customerStatus().customerStatus().listen(
        [list = QPointer<PagedListView>(list())](const auto &) {
            if (!list)
                return;
            // The model's texts and the painted rows are separate: the delegate works out the
            // status while painting, so the viewport needs its own repaint.
            list->model()->textsChanged();
            list->view()->viewport()->update();
        }));
    // Runs from the event loop after construction, and is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [] {
        qorb::runDetached(customerStatus().getOrderCustomerStatus(), QStringLiteral("customer status"));
    });
    _ordersChanged = orderManager().ordersChanged().listen([self = QPointer<OrdersPage>(this)](const quint64 &) {
        if (!self)
            return;
        // The flag is set even while the page is visible, because _reloadIfStale does nothing
        // without it. Several changes while hidden end in one refresh at the next show event.
        self->_stale = true;
        if (self->isVisible())
            self->_reloadIfStale();
    });
}

void OrdersPage::showEvent(QShowEvent *event)
{
    PagedListPage::showEvent(event);
    _reloadIfStale();
}

void OrdersPage::_reloadIfStale()
{
    // Cleared before the refresh starts, so a change arriving during the load marks the list stale
    // again.
    if (!std::exchange(_stale, false))
        return;
    _paging.refresh();
}

QCoro::Task<void> OrdersPage::_fetchPage(int offset, quint64 generation)
{
    const QString search = header()->searchText();
    qCDebug(lcOrdersPage).noquote() << "Solicitando página " + QString::number(offset) + " strBusqueda = " + search
                                           + " domain = "
                                           + (_domain ? QString::fromStdString(_domain->dump()) : QStringLiteral("null"));
    // The domain replaces the search: the search text is logged above but not sent with this
    // request.
    if (_domain)
        return _land(_paging, orderManager().getOrdersByDomain(*_domain, offset, pageSize), generation);
    return _land(_paging, orderManager().getOrders(offset, search), generation);
}

void OrdersPage::_open(int row)
{
    PageLinks::openOrder(this, _paging.items().at(row));
}
