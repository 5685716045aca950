/*
 * Describes a delivery or pickup as plain values; the date stays text as received, so it must be
 * parsed before any date arithmetic.
 */
#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// A delivery or pickup (stock.picking).
struct StockPicking {
    qint64 id = 0;
    QString name;
    QString scheduledDate;
    QString carrierTrackingRef;
    QString state;

    static StockPicking fromJson(const Json &row);
    static QList<StockPicking> fromJsonArray(const Json &rows);
    Json toJson() const;
};
