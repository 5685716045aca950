/*
 * Maps refusal reasons between backend rows and RepairRefuseReason, using the same two keys in
 * both directions. The description is read as plain text, without the `false` alternative that
 * optional texts get in other models.
 */
#include "model/repair_refuse_reason.h"

#include "model/model_utils.h"

RepairRefuseReason RepairRefuseReason::fromJson(const Json &json)
{
    const RowReader row("RepairRefuseReason", json);
    RepairRefuseReason r;
    r.id = row.readInt("id");
    r.clientDescription = row.readText("client_description");
    return r;
}

QList<RepairRefuseReason> RepairRefuseReason::fromJsonArray(const Json &rows)
{
    return readRecordList<RepairRefuseReason>("RepairRefuseReason", rows, &RepairRefuseReason::fromJson);
}

Json RepairRefuseReason::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["client_description"] = ModelUtils::json(clientDescription);
    return j;
}
