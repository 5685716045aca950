#pragma once

#include "record_store.h"

#include <string>

namespace devserver {

// "product_attributes_localized" of an order line the way the backend computes it: a JSON
// object text, one entry per attribute the line's product has, keyed by the attribute's code,
// in the order of the template's attribute lines. A chosen value reads {"title": attribute
// name, "value": value name} (names of several chosen values joined by ", "; a colour also
// gives "value_image_url"); a custom value reads {"title": value name, "value": the text
// entered}. Names in `lang`.
std::string lineAttributesLocalized(const RecordStore &store, int lineId, const std::string &lang);

} // namespace devserver
