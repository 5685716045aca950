/*
 * Reads the summary form of sale orders and writes it back as JSON. Linked records are kept as
 * display text, not as ids, while the order lines are kept as ids only, so line details have to be
 * fetched separately.
 */
#include "model/sale_order.h"

#include "model/model_utils.h"

SaleOrder SaleOrder::fromJson(const Json &json)
{
    const RowReader row("SaleOrder", json);
    SaleOrder o;
    o.id = row.readInt("id");
    o.name = row.readText("name");
    o.dateOrder = row.readText("date_order");
    // Holds the partner's name despite the field's name, so it cannot serve to look up the
    // partner.
    o.partnerId = row.readMany2oneName("partner_id");
    o.serialNumber = row.readTextOrFalse("serial_number");
    o.state = row.readText("state");
    o.qorbState = row.readText("qorb_state");
    o.qorbStateDisplay = row.readText("qorb_state_display");
    o.qorbPreviousState = row.readTextOrFalse("qorb_previous_state");
    // Also a display text. A status of `false` gets a fixed label, tested first so that the
    // many2one reader is called only for a set status.
    o.customerStatusId = row.isFalse("customer_status_id") ? QStringLiteral("(unknow)")
                                                           : row.readMany2oneName("customer_status_id");
    o.clientOrderRef = row.readTextOrFalse("client_order_ref");
    o.patientReference = row.readTextOrFalse("patient_reference");
    o.orderLine = row.readIntList("order_line");
    return o;
}

QList<SaleOrder> SaleOrder::fromJsonArray(const Json &rows)
{
    return readRecordList<SaleOrder>("SaleOrder", rows, &SaleOrder::fromJson);
}

Json SaleOrder::toJson() const
{
    // The customer status is left out of the output, including its fallback label.
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    j["date_order"] = ModelUtils::json(dateOrder);
    // The partner's name goes out under partner_id as plain text, not as the pair that fromJson
    // reads.
    j["partner_id"] = ModelUtils::json(partnerId);
    j["serial_number"] = ModelUtils::json(serialNumber);
    j["state"] = ModelUtils::json(state);
    j["qorb_state"] = ModelUtils::json(qorbState);
    j["qorb_state_display"] = ModelUtils::json(qorbStateDisplay);
    j["qorb_previous_state"] = ModelUtils::json(qorbPreviousState);
    j["client_order_ref"] = ModelUtils::json(clientOrderRef);
    j["patient_reference"] = ModelUtils::json(patientReference);
    j["order_line"] = ModelUtils::idListJson(orderLine);
    return j;
}
