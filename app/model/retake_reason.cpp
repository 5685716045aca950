/*
 * Reads retake reasons from backend rows, singly or as a list through the shared list reader. A
 * description sent as `false` is accepted, but the name must be text.
 */
#include "model/retake_reason.h"

#include "model/model_utils.h"

RetakeReason RetakeReason::fromJson(const Json &json)
{
    const RowReader row("RetakeReason", json);
    RetakeReason r;
    r.id = row.readInt("id");
    r.name = row.readText("name");
    r.description = row.readTextOrFalse("description");
    return r;
}

QList<RetakeReason> RetakeReason::fromJsonArray(const Json &rows)
{
    return readRecordList<RetakeReason>("RetakeReason", rows, &RetakeReason::fromJson);
}
