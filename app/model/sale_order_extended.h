#pragma once

#include "model/order_states.h"
#include "model/sale_order_line_extended.h"

#include <QList>
#include <QString>

#include <optional>

// One order in detail (sale.order), and the order the order wizard builds.
struct SaleOrderExtended {
    qint64 id = -1;
    QString name;
    QString dateOrder;
    // The customer's id.
    qint64 partnerId = -1;
    QString serialNumber;
    QString state;
    QString qorbState;
    QString qorbStateDisplay;
    QString qorbPreviousState;
    QString clientOrderRef;
    QString patientReference;
    QString cpo;
    std::optional<QString> accessToken;
    bool showMockups = false;
    bool editableMockups = false;
    QList<qint64> orderLine;
    // Set by the order manager, or by the order wizard for a new order.
    std::optional<QList<SaleOrderLineExtended>> lines;

    bool neverConfirmed() const { return OrderStates::neverConfirmed(state); }
    bool isDraft() const { return OrderStates::isDraft(state); }

    static SaleOrderExtended fromJson(const Json &row);
    // An order not yet on the backend; unknown values are -1 / "-1", which toJson leaves out.
    static SaleOrderExtended placeholder(qint64 id = -1, qint64 partnerId = -1);
    Json toJson() const;
};
