/*
 * Turns an order's backend states into the kind, text, glyph and stages shown for it. The
 * overloads for orders only fetch the registry's statuses and pass on three state strings; the
 * first overload decides. Cancelled is tested before draft, and other states show a customer
 * stage.
 */
#include "logic/odoo/order_status.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/service_registry.h"
#include "model/order_states.h"
#include "platform/translations.h"

namespace {

constexpr char32_t kBlock = 0xF05E;
constexpr char32_t kPenToSquare = 0xF044;

} // namespace

OrderStatus OrderStatus::of(const OdooOrderCustomerStatusManager &statuses, const QString &state,
                            const QString &qorbState, const QString &qorbPreviousState)
{
    OrderStatus status;
    status.stage = statuses.getFromQorbState(qorbState);
    // The previous state counts only for a locked order; otherwise lockedIn stays empty.
    if (qorbState == QLatin1String("locked"))
        status.lockedIn = statuses.getFromQorbState(qorbPreviousState);
    // Set apart from the kind, so a cancelled order can carry a stage and still not have reached
    // it.
    status.reached = !OrderStates::neverConfirmed(state) && state != QLatin1String("cancel");
    if (state == QLatin1String("cancel")) {
        status.kind = Kind::cancelled;
        status.text = qorb::tr(QStringLiteral("Cancelled"));
        status.glyph = kBlock;
    } else if (OrderStates::isDraft(state)) {
        status.kind = Kind::draft;
        status.text = qorb::tr(QStringLiteral("Draft"));
        status.glyph = kPenToSquare;
    } else {
        // A locked order reads as the stage it was locked in.
        const auto &shown = status.stage ? status.stage : status.lockedIn;
        status.text = shown ? shown->name : QStringLiteral("(not found)");
        // Without a stage, or with one that has no icon, the glyph is 0.
        status.glyph = shown && shown->iconCodePoint ? char32_t(*shown->iconCodePoint) : 0;
    }
    return status;
}

OrderStatus OrderStatus::of(const SaleOrder &order)
{
    return of(customerStatus(), order.state, order.qorbState, order.qorbPreviousState);
}

OrderStatus OrderStatus::of(const SaleOrderExtended &order)
{
    return of(customerStatus(), order.state, order.qorbState, order.qorbPreviousState);
}
