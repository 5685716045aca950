#pragma once

#include "platform/json.h"

#include <string>
#include <vector>

// Keys of a JSON object, in order.
inline std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

// `row` with `key` set to `value`, or left out when `value` is discarded.
inline Json with(Json row, const char *key, Json value)
{
    if (value.is_discarded())
        row.erase(key);
    else
        row[key] = std::move(value);
    return row;
}

inline Json absent() { return Json(Json::value_t::discarded); }
