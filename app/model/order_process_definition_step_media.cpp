/*
 * Builds the media items of capture steps from backend rows and stops at the first field that
 * breaks its rule.
 */
#include "model/order_process_definition_step_media.h"

#include "model/model_utils.h"

OrderProcessDefinitionStepMedia OrderProcessDefinitionStepMedia::fromJson(const Json &json)
{
    const RowReader row("OrderProcessDefinitionStepMedia", json);
    OrderProcessDefinitionStepMedia m;
    m.id = row.readInt("id");
    m.orderProcessDefinitionStepId = row.readMany2oneId("order_process_definition_step_id");
    m.code = row.readText("code");
    m.step = row.readInt("step");
    m.title = row.readTextOrFalse("title");
    m.description = row.readTextOrFalse("description");
    m.mediaType = row.readText("media_type");
    // Must be an integer in the row: unlike the step's own angle, `false` or an absent key fails
    // here. The inclination is as strict.
    m.angle = row.readInt("angle");
    m.angleRequired = row.readFlag("angle_required");
    m.inclination = row.readInt("inclination");
    m.inclinationRequired = row.readFlag("inclination_required");
    // `false` gives an empty text, so an empty overlay URL means there is none.
    m.overlayLeftUrl = row.readTextOrFalse("overlay_left_url");
    m.overlayRightUrl = row.readTextOrFalse("overlay_right_url");
    return m;
}

QList<OrderProcessDefinitionStepMedia> OrderProcessDefinitionStepMedia::fromJsonArray(const Json &rows)
{
    return readRecordList<OrderProcessDefinitionStepMedia>("OrderProcessDefinitionStepMedia", rows,
                                                           &OrderProcessDefinitionStepMedia::fromJson);
}

// Only the id is written, which is not enough for fromJson to read back.
Json OrderProcessDefinitionStepMedia::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    return j;
}
