/*
 * Builds capture steps from backend rows through RowReader, one field at a time. The choice of
 * read method decides what `false` or a missing key means for that field, and the first bad field
 * throws, so no partly read step is returned. The media list stays empty here.
 */
#include "model/order_process_definition_step.h"

#include "model/model_utils.h"

OrderProcessDefinitionStep OrderProcessDefinitionStep::fromJson(const Json &json)
{
    const RowReader row("OrderProcessDefinitionStep", json);
    OrderProcessDefinitionStep s;
    s.id = row.readInt("id");
    s.orderProcessDefinitionId = row.readMany2oneId("order_process_definition_id");
    s.code = row.readText("code");
    s.step = row.readInt("step");
    s.title = row.readText("title");
    s.subtitle = row.readTextOr("subtitle", QString());
    s.description = row.readTextOrFalse("description");
    s.adquisitionMode = row.readTextOr("adquisition_mode", QString());
    // Only `false` becomes "steps"; a row without the key fails.
    s.forProcessType = row.readTextOr("for_process_type", QStringLiteral("steps"));
    s.angle = row.readOptionalInt("angle");
    s.angleRequired = row.readFlag("angle_required");
    s.inclination = row.readOptionalInt("inclination");
    s.inclinationRequired = row.readFlag("inclination_required");
    // The guide texts stay optional, so "not given" remains distinct from an empty text.
    s.guideInfoHtml = row.readOptionalText("guide_info_html");
    s.guideInfoImage = row.readOptionalText("guide_info_image");
    s.guideInfoUrlManual = row.readOptionalText("guide_info_url_manual");
    s.guideInfoUrlVideo = row.readOptionalText("guide_info_url_video");
    s.guideHtml = row.readOptionalText("guide_html");
    s.guideVideo = row.readOptionalText("guide_video");
    return s;
}

QList<OrderProcessDefinitionStep> OrderProcessDefinitionStep::fromJsonArray(const Json &rows)
{
    // A bad title in the third row is reported as "OrderProcessDefinitionStep[2].title".
    return readRecordList<OrderProcessDefinitionStep>("OrderProcessDefinitionStep", rows,
                                                      &OrderProcessDefinitionStep::fromJson);
}

// Writes the id alone, so the result is a reference to the step and fromJson would refuse it.
Json OrderProcessDefinitionStep::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    return j;
}
