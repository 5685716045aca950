/*
 * Reads pickings from backend rows and writes them back under the same keys. The id and name go
 * through the plain readers, while date, tracking reference and state use the safe text reader.
 */
#include "model/stock_picking.h"

#include "model/model_utils.h"

StockPicking StockPicking::fromJson(const Json &json)
{
    const RowReader row("StockPicking", json);
    StockPicking p;
    p.id = row.readInt("id");
    p.name = row.readText("name");
    p.scheduledDate = row.readSafeText("scheduled_date");
    p.carrierTrackingRef = row.readSafeText("carrier_tracking_ref");
    p.state = row.readSafeText("state");
    return p;
}

QList<StockPicking> StockPicking::fromJsonArray(const Json &rows)
{
    return readRecordList<StockPicking>("StockPicking", rows, &StockPicking::fromJson);
}

// Writes all five fields whatever they hold; there is no unknown marker here.
Json StockPicking::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    j["scheduled_date"] = ModelUtils::json(scheduledDate);
    j["carrier_tracking_ref"] = ModelUtils::json(carrierTrackingRef);
    j["state"] = ModelUtils::json(state);
    return j;
}
