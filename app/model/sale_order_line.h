/*
 * Holds a line's id with its product's id, for use where the details aren't needed.
 */
#pragma once

#include "platform/json.h"

#include <QList>

// A line reference (sale.order.line).
struct SaleOrderLine {
    qint64 id = 0;
    qint64 productId = 0;

    static SaleOrderLine fromJson(const Json &row);
    static QList<SaleOrderLine> fromJsonArray(const Json &rows);
    Json toJson() const;
};
