#pragma once

#include <nlohmann/json.hpp>

namespace devserver {

// Keeps key order and tells 12 from 12.0, like the client does.
using Json = nlohmann::ordered_json;

} // namespace devserver
