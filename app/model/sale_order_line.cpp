/*
 * Reads order line references, singly or as a list, and writes them back. The product arrives as a
 * many2one value but is written as its bare id.
 */
#include "model/sale_order_line.h"

#include "model/model_utils.h"

SaleOrderLine SaleOrderLine::fromJson(const Json &json)
{
    const RowReader row("SaleOrderLine", json);
    SaleOrderLine l;
    l.id = row.readInt("id");
    l.productId = row.readMany2oneId("product_id");
    return l;
}

QList<SaleOrderLine> SaleOrderLine::fromJsonArray(const Json &rows)
{
    return readRecordList<SaleOrderLine>("SaleOrderLine", rows, &SaleOrderLine::fromJson);
}

Json SaleOrderLine::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["product_id"] = productId;
    return j;
}
