/*
 * Maps return operations between backend rows and RmaOperation, using the same id and name keys
 * both ways. Lists go through the shared reader, which is given fromJson for the rows.
 */
#include "model/rma_operation.h"

#include "model/model_utils.h"

RmaOperation RmaOperation::fromJson(const Json &json)
{
    const RowReader row("RmaOperation", json);
    RmaOperation r;
    r.id = row.readInt("id");
    r.name = row.readText("name");
    return r;
}

QList<RmaOperation> RmaOperation::fromJsonArray(const Json &rows)
{
    return readRecordList<RmaOperation>("RmaOperation", rows, &RmaOperation::fromJson);
}

Json RmaOperation::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    return j;
}
