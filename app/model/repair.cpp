/*
 * Reads repair orders from backend rows and writes a reduced JSON form. Most keys go through a
 * single reader call, but the confirmation flag and the return link are inspected by hand because
 * their empty forms need their own treatment. The quotation order and refusal reasons are not
 * filled here.
 */
#include "model/repair.h"

#include "model/model_utils.h"

Repair Repair::fromJson(const Json &json)
{
    const RowReader row("Repair", json);
    Repair r;
    r.id = row.readInt("id");
    r.name = row.readText("name");
    r.saleOrderIds = row.readIntList("sale_order_ids");
    // When find yields nothing the flag keeps its default of false; a value that is found but is
    // not a boolean is reported through fail.
    if (const Json *v = row.find("require_customer_confirmation")) {
        if (!v->is_boolean())
            row.fail("require_customer_confirmation", "a boolean", v);
        r.requireCustomerConfirmation = v->get<bool>();
    }
    const Json *rma = row.find("rma_id");
    // Only `false` or [] leaves the return unset. When find yields nothing the branch is still
    // entered, so the many2one reader deals with the missing key.
    if (!(rma && (qorb::json::isFalse(*rma) || (rma->is_array() && rma->empty())))) {
        r.rmaId = row.readMany2oneId("rma_id");
        r.rmaName = row.readMany2oneName("rma_id");
    }
    r.acceptedUnderWarranty = row.readFlag("accepted_under_warranty");
    r.repairRefuseReasonIds = row.readIntListOrAbsent("repair_refuse_reason_ids");
    return r;
}

QList<Repair> Repair::fromJsonArray(const Json &rows)
{
    return readRecordList<Repair>("Repair", rows, &Repair::fromJson);
}

Json Repair::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    // No orders gives null, whereas an empty list of refusal reasons below still goes through
    // idListJson.
    j["sale_order_ids"] = saleOrderIds.isEmpty() ? Json(nullptr) : ModelUtils::idListJson(saleOrderIds);
    j["require_customer_confirmation"] = requireCustomerConfirmation;
    j["accepted_under_warranty"] = acceptedUnderWarranty;
    j["repair_refuse_reason_ids"] = ModelUtils::idListJson(repairRefuseReasonIds);
    return j;
}
