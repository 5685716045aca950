/*
 * Reads a line's retake state from a flat row in which each capture step has its own numbered
 * keys, and gathers them into arrays. The retake steps and rejected slots are not filled here.
 */
#include "model/sale_order_line_retake_info.h"

#include "model/model_utils.h"

#include <cstdio>

std::string SaleOrderLineRetakeInfo::stepKey(int number, const char *suffix)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", number);
    return std::string("step_") + digits + suffix;
}

SaleOrderLineRetakeInfo SaleOrderLineRetakeInfo::fromJson(const Json &json)
{
    const RowReader row("SaleOrderLineRetakeInfo", json);
    SaleOrderLineRetakeInfo r;
    r.id = row.readInt("id");
    // The backend sends a pair; a bare id is taken as well.
    const Json *order = row.find("order_id");
    r.orderId = (order && order->is_number_integer()) ? row.readInt("order_id") : row.readMany2oneId("order_id");
    // Array index and step number differ by one: i = 0 reads step_01_id and i = 9 reads
    // step_10_id.
    for (int i = 0; i < stepCount; ++i) {
        r.stepIds[i] = row.readOptionalInt(stepKey(i + 1, "_id").c_str());
        r.stepTitles[i] = row.readOptionalText(stepKey(i + 1, "_title").c_str());
        r.stepNeedRetakes[i] = row.readFlag(stepKey(i + 1, "_need_retake").c_str());
    }
    return r;
}

// Writes the two ids only; order_id goes out even when it is -1.
Json SaleOrderLineRetakeInfo::toJson() const
{
    Json j = Json::object();
    if (id != -1)
        j["id"] = id;
    j["order_id"] = orderId;
    return j;
}
