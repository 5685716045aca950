/*
 * Turns an order's state into timeline steps and keeps them matched to the shared status list. The
 * constructor subscribes to the list, builds the steps from what is already there and then queues
 * a load. A change of the list runs _rebuild(), which computes the steps again from the stored
 * order.
 */
#include "ui/widgets/timeline/order_timeline_widget.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/order_status.h"
#include "logic/service_registry.h"
#include "ui/widgets/timeline/status_timeline_view.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOrderTimeline, "qorb.ui.order_timeline")

namespace {

// The constructor's timer drops the returned task, so a std::exception is caught and logged here,
// where it can still be reported.
QCoro::Task<> loadStatuses()
{
    try {
        co_await customerStatus().getOrderCustomerStatus();
    } catch (const std::exception &error) {
        qCWarning(lcOrderTimeline).noquote() << "Customer statuses not loaded:" << error.what();
    }
}

} // namespace

OrderTimelineWidget::OrderTimelineWidget(SaleOrderExtended order, std::optional<double> width, bool fixed,
                                         QWidget *parent)
    : QWidget(parent), _order(std::move(order)), _width(width), _fixed(fixed), _row(new StatusTimelineView(this))
{
    setObjectName(QStringLiteral("orderTimeline"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_row);
    _row->setRowWidth(_width);
    _watch = customerStatus().customerStatus().listen([this](const auto &) { _rebuild(); });
    _rebuild();
    // After the first frame: every timeline asks for the list again.
    QTimer::singleShot(0, this, [] { loadStatuses(); });
}

TimelineSteps OrderTimelineWidget::buildSteps(OdooOrderCustomerStatusManager &statuses,
                                              const SaleOrderExtended &order)
{
    // An order never confirmed has entered none of the customer stages.
    const OrderStatus status = OrderStatus::of(statuses, order.state, order.qorbState, order.qorbPreviousState);
    // While status.reached is false both stay empty, so the loop below marks no step as current or
    // locked.
    const auto own = status.reached ? status.stage : std::nullopt;
    const auto previous = status.reached ? status.lockedIn : std::nullopt;
    qCDebug(lcOrderTimeline).noquote() << "Customer Status = " + (own ? own->name : QStringLiteral("(not found)"));
    TimelineSteps result;
    // Without a list the result has no steps, and _rebuild() then hides the row in the fixed form.
    const auto &list = statuses.customerStatus().value();
    if (!list)
        return result;
    for (int i = 0; i < list->size(); ++i) {
        const SaleOrderCustomerStatus &row = list->at(i);
        TimelineStatusInfo step;
        // The loop runs on after a match, so a later one overwrites current: with own at index 1
        // and previous at index 3, current ends as 3 and step 3 is locked. A row matching both
        // counts as own and is not locked.
        if (own && row.code == own->code) {
            result.current = i;
        } else if (previous && row.code == previous->code) {
            result.current = i;
            step.locked = true;
        }
        step.name = row.name;
        // A status without an icon gets code point 0.
        step.iconCodePoint = char32_t(row.iconCodePoint.value_or(0));
        result.steps << step;
    }
    return result;
}

void OrderTimelineWidget::_rebuild()
{
    _steps = buildSteps(customerStatus(), _order);
    _row->setSteps(_steps);
    // The fixed form shows nothing at all without steps.
    _row->setVisible(!(_fixed && _steps.steps.isEmpty()));
}
