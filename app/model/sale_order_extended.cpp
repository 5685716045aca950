#include "model/sale_order_extended.h"

SaleOrderExtended SaleOrderExtended::fromJson(const Json &json)
{
    const RowReader row("SaleOrderExtended", json);
    SaleOrderExtended o;
    o.id = row.readInt("id");
    o.name = row.readText("name");
    o.dateOrder = row.readText("date_order");
    // Keeps the customer's id, unlike SaleOrder, whose field of the same name holds the display
    // name.
    o.partnerId = row.readMany2oneId("partner_id");
    o.serialNumber = row.readTextOrFalse("serial_number");
    o.state = row.readText("state");
    o.qorbState = row.readText("qorb_state");
    o.qorbStateDisplay = row.readText("qorb_state_display");
    o.qorbPreviousState = row.readTextOrFalse("qorb_previous_state");
    o.clientOrderRef = row.readTextOrFalse("client_order_ref");
    o.patientReference = row.readTextOrFalse("patient_reference");
    o.cpo = row.readTextOrFalse("cpo");
    o.accessToken = row.readOptionalText("access_token");
    o.showMockups = row.readFlag("show_mockups");
    o.editableMockups = row.readFlag("editable_mockups");
    o.orderLine = row.readIntList("order_line");
    return o;
}

// The texts must be "-1" and not empty: toJson compares with "-1", so an empty name would be
// written out.
SaleOrderExtended SaleOrderExtended::placeholder(qint64 id, qint64 partnerId)
{
    SaleOrderExtended o;
    o.id = id;
    o.name = QStringLiteral("-1");
    o.dateOrder = QStringLiteral("-1");
    o.partnerId = partnerId;
    o.serialNumber = QStringLiteral("-1");
    o.state = QStringLiteral("draft");
    o.qorbState = QStringLiteral("draft");
    o.qorbStateDisplay = QStringLiteral("Draft");
    return o;
}

// For placeholder(-1, 7) the result has partner_id 7 and the draft states, but no id, name,
// date_order or serial_number. Fields without an unknown marker are written even when empty.
Json SaleOrderExtended::toJson() const
{
    const QLatin1String unknown("-1");
    Json j = Json::object();
    if (id != -1)
        j["id"] = id;
    if (name != unknown)
        j["name"] = ModelUtils::json(name);
    if (dateOrder != unknown)
        j["date_order"] = ModelUtils::json(dateOrder);
    if (partnerId != -1)
        j["partner_id"] = partnerId;
    if (serialNumber != unknown)
        j["serial_number"] = ModelUtils::json(serialNumber);
    j["state"] = ModelUtils::json(state);
    j["qorb_state"] = ModelUtils::json(qorbState);
    j["qorb_state_display"] = ModelUtils::json(qorbStateDisplay);
    j["qorb_previous_state"] = ModelUtils::json(qorbPreviousState);
    j["client_order_ref"] = ModelUtils::json(clientOrderRef);
    j["patient_reference"] = ModelUtils::json(patientReference);
    j["cpo"] = ModelUtils::json(cpo);
    if (accessToken)
        j["access_token"] = ModelUtils::json(*accessToken);
    j["show_mockups"] = showMockups;
    j["editable_mockups"] = editableMockups;
    return j;
}
