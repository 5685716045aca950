#pragma once

#include "model/order_states.h"
#include "platform/json.h"

#include <QList>
#include <QString>

// One row of the order list (sale.order).
struct SaleOrder {
    qint64 id = 0;
    QString name;
    QString dateOrder;
    // The customer's display name.
    QString partnerId;
    QString serialNumber;
    QString state;
    QString qorbState;
    QString qorbStateDisplay;
    QString qorbPreviousState;
    // Display name of the customer status; "(unknow)" when the order has none.
    QString customerStatusId;
    QString clientOrderRef;
    QString patientReference;
    QList<qint64> orderLine;

    bool neverConfirmed() const { return OrderStates::neverConfirmed(state); }
    bool isDraft() const { return OrderStates::isDraft(state); }

    static SaleOrder fromJson(const Json &row);
    static QList<SaleOrder> fromJsonArray(const Json &rows);
    Json toJson() const;
};
