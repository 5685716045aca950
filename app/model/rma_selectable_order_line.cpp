/*
 * Reads the order lines offered for a return, where product and sale line are nested objects
 * instead of id and name pairs. fromJson flattens both into prefixed fields, and toJson nests them
 * again under the same keys.
 */
#include "model/rma_selectable_order_line.h"

#include "model/model_utils.h"

RmaSelectableOrderLine RmaSelectableOrderLine::fromJson(const Json &json)
{
    const RowReader row("RmaSelectableOrderLine", json);
    RmaSelectableOrderLine l;
    // This second reader looks up keys inside the product object, so the "id" below is the
    // product's. The line has no id of its own.
    const RowReader product = row.readObject("product_id");
    l.productId = product.readInt("id");
    l.productName = product.readText("name");
    l.productDisplayName = product.readText("display_name");
    l.productImage256 = product.readText("image_256");
    l.maxQuantity = row.readDouble("max_quantity");
    l.uomId = row.readInt("uom_id");
    l.uomName = row.readText("uom_name");
    const RowReader saleLine = row.readObject("sale_line_id");
    l.saleLineId = saleLine.readInt("id");
    l.saleLineName = saleLine.readText("name");
    // Picking and move may each be `false`, so they are optionals and a caller has to test them
    // before use.
    l.pickingId = row.readIntOrFalse("picking_id");
    l.moveId = row.readIntOrFalse("move_id");
    return l;
}

QList<RmaSelectableOrderLine> RmaSelectableOrderLine::fromJsonArray(const Json &rows)
{
    return readRecordList<RmaSelectableOrderLine>("RmaSelectableOrderLine", rows, &RmaSelectableOrderLine::fromJson);
}

Json RmaSelectableOrderLine::toJson() const
{
    // Both nested objects are filled before the outer one, then moved into it because they are not
    // used again. The picking and move ids are not written.
    Json product = Json::object();
    product["id"] = productId;
    product["name"] = ModelUtils::json(productName);
    product["display_name"] = ModelUtils::json(productDisplayName);
    product["image_256"] = ModelUtils::json(productImage256);
    Json saleLine = Json::object();
    saleLine["id"] = saleLineId;
    saleLine["name"] = ModelUtils::json(saleLineName);

    Json j = Json::object();
    j["product_id"] = std::move(product);
    j["max_quantity"] = maxQuantity;
    j["uom_id"] = uomId;
    j["uom_name"] = ModelUtils::json(uomName);
    j["sale_line_id"] = std::move(saleLine);
    return j;
}
