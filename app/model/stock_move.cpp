/*
 * Reads and writes stock moves. Of the picking pair only the id is kept, with 0 for none; the
 * picking record itself stays unset after reading and is not written.
 */
#include "model/stock_move.h"

#include "model/model_utils.h"

StockMove StockMove::fromJson(const Json &json)
{
    const RowReader row("StockMove", json);
    StockMove m;
    m.id = row.readInt("id");
    m.name = row.readText("name");
    m.pickingId = row.readPairOrZero("picking_id").id;
    return m;
}

QList<StockMove> StockMove::fromJsonArray(const Json &rows)
{
    return readRecordList<StockMove>("StockMove", rows, &StockMove::fromJson);
}

Json StockMove::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    j["picking_id"] = pickingId;
    return j;
}
