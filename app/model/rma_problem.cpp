/*
 * Maps selectable return problems between backend rows and RmaProblem. Their text sits under
 * description, not name, and is read as plain text without accepting `false`.
 */
#include "model/rma_problem.h"

#include "model/model_utils.h"

RmaProblem RmaProblem::fromJson(const Json &json)
{
    const RowReader row("RmaProblem", json);
    RmaProblem r;
    r.id = row.readInt("id");
    r.description = row.readText("description");
    return r;
}

QList<RmaProblem> RmaProblem::fromJsonArray(const Json &rows)
{
    return readRecordList<RmaProblem>("RmaProblem", rows, &RmaProblem::fromJson);
}

Json RmaProblem::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["description"] = ModelUtils::json(description);
    return j;
}
