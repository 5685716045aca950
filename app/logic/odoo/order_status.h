#pragma once

#include "model/sale_order.h"
#include "model/sale_order_customer_status.h"
#include "model/sale_order_extended.h"

#include <QString>

#include <optional>

class OdooOrderCustomerStatusManager;

// How an order's status reads wherever it is shown: the order list's row, the home's card,
// the order page's header and its timeline.
struct OrderStatus {
    enum class Kind { draft, cancelled, stage };

    Kind kind = Kind::stage;
    // "Draft", "Cancelled", or the customer stage's name ("(not found)" when no stage covers
    // the state, also before the stages are loaded).
    QString text;
    char32_t glyph = 0;
    // The stage covering the order's backend state and, for a locked order, the stage of its
    // previous state, in which it was locked.
    std::optional<SaleOrderCustomerStatus> stage;
    std::optional<SaleOrderCustomerStatus> lockedIn;
    // The order stands in a customer stage: false for a quotation never confirmed ("draft",
    // "sent") and for a cancelled order, whose timeline marks no stage even when its status
    // names one.
    bool reached = false;

    static OrderStatus of(const OdooOrderCustomerStatusManager &statuses, const QString &state,
                          const QString &qorbState, const QString &qorbPreviousState);
    // Through the registry's customer statuses.
    static OrderStatus of(const SaleOrder &order);
    static OrderStatus of(const SaleOrderExtended &order);
};
