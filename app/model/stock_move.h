#pragma once

#include "model/stock_picking.h"

#include <QList>
#include <QString>

#include <optional>

// The reception move of a return (stock.move).
struct StockMove {
    qint64 id = 0;
    QString name;
    // 0 when the move has no picking.
    qint64 pickingId = 0;
    // Assigned by the return queries when the picking is found.
    std::optional<StockPicking> picking;

    static StockMove fromJson(const Json &row);
    static QList<StockMove> fromJsonArray(const Json &rows);
    Json toJson() const;
};
