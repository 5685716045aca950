#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// An order line the return wizard offers; its product and sale line arrive as objects.
struct RmaSelectableOrderLine {
    // From the object under product_id.
    qint64 productId = 0;
    QString productName;
    QString productDisplayName;
    QString productImage256;
    double maxQuantity = 0;
    qint64 uomId = 0;
    QString uomName;
    // From the object under sale_line_id.
    qint64 saleLineId = 0;
    QString saleLineName;
    std::optional<qint64> pickingId;
    std::optional<qint64> moveId;

    static RmaSelectableOrderLine fromJson(const Json &row);
    static QList<RmaSelectableOrderLine> fromJsonArray(const Json &rows);
    Json toJson() const;
};
