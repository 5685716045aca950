/*
 * Reads detailed order lines, sorting their localized product attributes into measurements,
 * colours and the rest, and writes lines back for the backend. The attributes arrive as JSON
 * inside a text field, so they are parsed a second time after the row itself. The option codes
 * passed to the readers decide the sorting. Lines built locally mark unknown values with -1 or
 * "-1", which the writer leaves out.
 */
#include "model/sale_order_line_extended.h"

#include "platform/json_parse.h"

namespace {

const char kRecord[] = "SaleOrderLineExtended";
const char kAttributes[] = "product_attributes_localized";

// Fills the three attribute objects of the line. A missing field, a non-text value, text that does
// not parse and JSON that is not an object are each reported through row.fail with what was found
// instead.
void splitAttributes(const RowReader &row, const ProductOptionCodes &codes, SaleOrderLineExtended &line)
{
    const Json *v = row.find(kAttributes);
    // The code below relies on fail not returning, because v is dereferenced right after.
    if (!v || !v->is_string())
        row.fail(kAttributes, "a text holding a JSON object", v);
    const std::string &text = v->get_ref<const std::string &>();
    Json decoded;
    try {
        // fromRawData does not copy the bytes; they belong to the row's JSON, which outlives this
        // parse.
        decoded = qorb::json::parse(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    } catch (const qorb::json::ParseError &e) {
        row.fail(kAttributes, std::string("expected a text holding a JSON object, got text that is ") + e.what());
    }
    if (!decoded.is_object())
        row.fail(kAttributes, std::string("expected a text holding a JSON object, got ")
                                  + qorb::json::kindName(decoded));
    for (auto &[key, value] : decoded.items()) {
        const QString code = ModelUtils::text(key);
        // The two tests are independent: a code listed in both sets lands in both objects, and one
        // listed in neither goes to otherAttributes, so no attribute is dropped.
        const bool measurement = codes.measurementCodes.contains(code);
        const bool color = codes.colorCodes.contains(code);
        if (measurement)
            line.measurementAttributes[key] = value;
        if (color)
            line.colorAttributes[key] = value;
        if (!measurement && !color)
            line.otherAttributes[key] = value;
    }
}

} // namespace

SaleOrderLineExtended SaleOrderLineExtended::fromJson(const Json &json, const ProductOptionCodes &codes)
{
    const RowReader row(kRecord, json);
    SaleOrderLineExtended l;
    l.id = row.readInt("id");
    l.orderId = row.readMany2oneId("order_id");
    l.productId = row.readMany2oneId("product_id");
    qCDebug(lcModel).nospace() << "json['product_id'] vale " << l.productId;
    l.name = row.readMany2oneNameOrEmpty("product_id");
    l.productUomQty = row.readDouble("product_uom_qty");
    l.productUom = row.readMany2oneName("product_uom");
    l.priceUnit = row.readDouble("price_unit");
    l.discount = row.readDouble("discount");
    l.priceTotal = row.readDouble("price_total");
    l.customerLead = row.readDouble("customer_lead");
    l.validProcessTypes = row.readCommaList("valid_process_types");
    l.directUploadExtensions = row.readCommaList("direct_upload_extensions");
    l.isCover = row.readFlag("is_cover");
    l.mediaIds = UncheckedIdList(row.readListOrFalse("media_ids"), "SaleOrderLineExtended.media_ids");
    l.orderProcessDefinitionId = row.readMany2oneIdOrFalse("order_process_definition_id");
    splitAttributes(row, codes, l);
    return l;
}

QList<SaleOrderLineExtended> SaleOrderLineExtended::fromJsonArray(const Json &rows, const ProductOptionCodes &codes)
{
    return readRecordList<SaleOrderLineExtended>(kRecord, rows,
                                                 [&codes](const Json &row) { return fromJson(row, codes); });
}

// Only the two texts need setting, since the numeric unknowns are already -1 by default; the
// quantity starts at 1.
SaleOrderLineExtended SaleOrderLineExtended::placeholder()
{
    SaleOrderLineExtended l;
    l.name = QStringLiteral("-1");
    l.productUom = QStringLiteral("-1");
    return l;
}

// Leaves out order_id, the media and the attributes. product_id is written even when it is still
// -1.
Json SaleOrderLineExtended::toJson() const
{
    Json j = Json::object();
    if (id != -1)
        j["id"] = id;
    j["product_id"] = productId;
    if (name != QLatin1String("-1"))
        j["name"] = ModelUtils::json(name);
    j["product_uom_qty"] = productUomQty;
    if (productUom != QLatin1String("-1"))
        j["product_uom"] = ModelUtils::json(productUom);
    // Compares with exactly -1, so a discount of 0 is written while an untouched discount of -1 is
    // skipped.
    const auto putKnown = [&j](const char *key, double value) {
        if (value != -1.0)
            j[key] = value;
    };
    putKnown("price_unit", priceUnit);
    putKnown("discount", discount);
    putKnown("price_total", priceTotal);
    putKnown("customer_lead", customerLead);
    j["process_type"] = ModelUtils::json(processType);
    // A line without a process definition sends an explicit null, so the key is present either
    // way.
    j["order_process_definition_id"] = orderProcessDefinitionId ? Json(*orderProcessDefinitionId) : Json(nullptr);
    return j;
}
