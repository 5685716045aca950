/*
 * Flattens a return request row into an Rma and writes it out again in a partly different shape.
 * fromJson splits linked records into separate id and name fields, using 0 for an empty link where
 * the pair-or-zero readers are used. toJson writes most links as a bare id with the name under its
 * own key, and rebuilds a pair for three of them through linkJson. Records attached later by the
 * return queries play no part in either direction.
 */
#include "model/rma.h"

#include "model/model_utils.h"

namespace {
// [id, ""] for a linked record, false for none.
Json linkJson(qint64 id)
{
    // linkJson(42) gives [42, ""] and linkJson(0) gives false. The name slot is blank because only
    // the id is passed in.
    return id != 0 ? Json::array({id, ""}) : Json(false);
}
} // namespace

Rma Rma::fromJson(const Json &json)
{
    const RowReader row("Rma", json);
    Rma r;
    r.id = row.readInt("id");
    r.name = row.readText("name");
    r.sent = row.readFlag("sent");
    r.origin = row.readSafeText("origin");
    r.date = row.readText("date");
    r.issueDetectionDate = row.readSafeText("issue_detection_date");
    // The id and the name come from the same key, read twice; the partner links below keep only
    // their id.
    r.orderId = row.readMany2oneId("order_id");
    r.orderName = row.readMany2oneName("order_id");
    r.deadline = row.readSafeText("deadline");
    r.partnerId = row.readMany2oneId("partner_id");
    r.partnerShippingId = row.readMany2oneId("partner_shipping_id");
    r.partnerInvoiceId = row.readMany2oneId("partner_invoice_id");
    r.commercialPartnerId = row.readMany2oneId("commercial_partner_id");
    // An empty link is accepted here, and one read supplies both halves so that id and name stay
    // in step.
    const PairOrZero picking = row.readPairOrZero("picking_id");
    r.pickingId = picking.id;
    r.pickingName = picking.name;
    r.productId = row.readMany2oneId("product_id");
    r.productUom = row.readMany2oneId("product_uom");
    // A double, so fractional quantities survive.
    r.productUomQty = row.readDouble("product_uom_qty");
    const PairOrZero operation = row.readPairOrZero("operation_id");
    r.operationId = operation.id;
    r.operationName = operation.name;
    r.state = row.readText("state");
    r.description = row.readSafeText("description");
    // The main problem is read as a required link, while the secondary one further down may be
    // empty and then gives id 0 and an empty name.
    r.rmaProblemId = row.readMany2oneId("rma_problem_id");
    r.rmaProblemName = row.readMany2oneName("rma_problem_id");
    r.rmaProblemIdOther = row.readSafeText("rma_problem_id_other");
    const PairOrZero others = row.readPairOrZero("rma_problem_others_id");
    r.rmaProblemOthersId = others.id;
    r.rmaProblemOthersName = others.name;
    r.rmaProblemOthersOther = row.readSafeText("rma_problem_others_other");
    r.userReference = row.readSafeText("user_reference");
    r.warrantyEndDate = row.readSafeText("warranty_end_date");
    r.underWarranty = row.readFlag("under_warranty");
    r.canBeRefunded = row.readFlag("can_be_refunded");
    r.canBeReturned = row.readFlag("can_be_returned");
    r.canBeReplaced = row.readFlag("can_be_replaced");
    r.requirePickup = row.readFlag("require_pickup");
    // Only the id is kept, so toJson has no name to write for this link.
    r.repairOrderId = row.readPairOrZeroId("repair_order_id");
    const PairOrZero move = row.readPairOrZero("reception_move_id");
    r.receptionMoveId = move.id;
    r.receptionMoveName = move.name;
    // The key holds a list, but the field keeps a single id: the reader used for pairs takes the
    // first element.
    r.allowedPickingIds = row.readPairOrZeroId("allowed_picking_ids");
    // The presence check comes first so that a row without this key gives 0 instead of reaching
    // the reader.
    r.linkedOrderDeliveryMoveIds =
        row.has("linked_order_delivery_move_ids") ? row.readPairOrZeroId("linked_order_delivery_move_ids") : 0;
    r.linkedOrderDeliveryCount = row.readIntOr("linked_order_delivery_count", 0);
    return r;
}

QList<Rma> Rma::fromJsonArray(const Json &rows)
{
    return readRecordList<Rma>("Rma", rows, &Rma::fromJson);
}

Json Rma::toJson() const
{
    // The two linked-delivery values are read but not written, and neither are the attached
    // product, order, repair, stock move and picking.
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    j["sent"] = sent;
    j["origin"] = ModelUtils::json(origin);
    j["date"] = ModelUtils::json(date);
    j["issue_detection_date"] = ModelUtils::json(issueDetectionDate);
    // A bare number, where the backend row had an id and name together; the name follows under
    // order_name. Code that reads this output cannot expect the row's own layout.
    j["order_id"] = orderId;
    j["order_name"] = ModelUtils::json(orderName);
    j["deadline"] = ModelUtils::json(deadline);
    j["partner_id"] = partnerId;
    j["partner_shipping_id"] = partnerShippingId;
    j["partner_invoice_id"] = partnerInvoiceId;
    j["commercial_partner_id"] = commercialPartnerId;
    j["picking_id"] = pickingId;
    j["picking_name"] = ModelUtils::json(pickingName);
    j["product_id"] = productId;
    j["product_uom"] = productUom;
    j["product_uom_qty"] = productUomQty;
    j["operation_id"] = operationId;
    j["operation_name"] = ModelUtils::json(operationName);
    j["state"] = ModelUtils::json(state);
    j["description"] = ModelUtils::json(description);
    j["rma_problem_id"] = rmaProblemId;
    j["rma_problem_name"] = ModelUtils::json(rmaProblemName);
    j["rma_problem_id_other"] = ModelUtils::json(rmaProblemIdOther);
    j["rma_problem_others_id"] = rmaProblemOthersId;
    j["rma_problem_others_name"] = ModelUtils::json(rmaProblemOthersName);
    j["rma_problem_others_other"] = ModelUtils::json(rmaProblemOthersOther);
    j["user_reference"] = ModelUtils::json(userReference);
    j["warranty_end_date"] = ModelUtils::json(warrantyEndDate);
    j["under_warranty"] = underWarranty;
    j["can_be_refunded"] = canBeRefunded;
    j["can_be_returned"] = canBeReturned;
    j["can_be_replaced"] = canBeReplaced;
    j["require_pickup"] = requirePickup;
    // This link, the reception move and the allowed picking go out as a pair or `false`, unlike
    // the bare ids above. An id of 0 therefore becomes `false`, not the number 0.
    j["repair_order_id"] = linkJson(repairOrderId);
    j["reception_move_id"] = linkJson(receptionMoveId);
    // The pair above has a blank name, so the move's real name travels only here.
    j["reception_move_name"] = ModelUtils::json(receptionMoveName);
    j["allowed_picking_ids"] = linkJson(allowedPickingIds);
    return j;
}
