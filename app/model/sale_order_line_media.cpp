/*
 * Reads the capture items of an order line, with the process step each belongs to and any retake
 * request, and writes back just a reference. Reading and writing are not symmetric: the JSON
 * written cannot rebuild the item.
 */
#include "model/sale_order_line_media.h"

#include "model/model_utils.h"

SaleOrderLineMedia SaleOrderLineMedia::fromJson(const Json &json)
{
    const RowReader row("SaleOrderLineMedia", json);
    SaleOrderLineMedia m;
    m.id = row.readInt("id");
    m.saleOrderLineId = row.readMany2oneId("sale_order_line_id");
    // The backend sends false for an empty relation. That case is caught before the many2one read
    // and stored as -1, so callers can tell an item without a step-media definition from one with
    // a real id.
    m.orderProcessDefinitionStepMediaId = row.isFalse("order_process_definition_step_media_id")
        ? -1
        : row.readMany2oneId("order_process_definition_step_media_id");
    m.mediaFile = row.readSafeText("media_file");
    m.orderProcessDefinitionId = row.readInt("order_process_definition_id");
    m.orderProcessDefinitionStepId = row.readInt("order_process_definition_step_id");
    m.orderProcessDefinitionStepCode = row.readText("order_process_definition_step_code");
    m.orderProcessDefinitionStepStep = row.readInt("order_process_definition_step_step");
    m.orderProcessDefinitionStepTitle = row.readText("order_process_definition_step_title");
    m.orderProcessDefinitionStepMediaTitle = row.readTextOrFalse("order_process_definition_step_media_title");
    m.status = row.readText("status");
    m.retakeReasonIds = row.readIntList("retake_reason_ids");
    m.retakeAdditionalInfo = row.readTextOrFalse("retake_additional_info");
    return m;
}

QList<SaleOrderLineMedia> SaleOrderLineMedia::fromJsonArray(const Json &rows)
{
    return readRecordList<SaleOrderLineMedia>("SaleOrderLineMedia", rows, &SaleOrderLineMedia::fromJson);
}

// Carries the id alone; changes made to status or the retake fields do not travel through here.
Json SaleOrderLineMedia::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    return j;
}
