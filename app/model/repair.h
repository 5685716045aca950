#pragma once

#include "model/repair_refuse_reason.h"
#include "model/sale_order_extended.h"

#include <QList>
#include <QString>

#include <optional>

// The repair order of a return (repair.order).
struct Repair {
    qint64 id = 0;
    QString name;
    QList<qint64> saleOrderIds;
    bool requireCustomerConfirmation = false;
    // The return the repair belongs to, and its name.
    std::optional<qint64> rmaId;
    std::optional<QString> rmaName;
    bool acceptedUnderWarranty = false;
    QList<qint64> repairRefuseReasonIds;
    // Assigned by the return queries: the quotation order (first of saleOrderIds)
    // and the refusal reasons.
    std::optional<SaleOrderExtended> order;
    std::optional<QList<RepairRefuseReason>> refuseReasons;

    static Repair fromJson(const Json &row);
    static QList<Repair> fromJsonArray(const Json &rows);
    Json toJson() const;
};
