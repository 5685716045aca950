#pragma once

#include "record_store.h"

namespace devserver {

// A new order line of a product whose category's process definition has
// "line_medias_on_create" gets one sale.order.line.media per item of each camera step of
// that definition, as the backend does.
void createLineMedias(RecordStore &store, int lineId);

} // namespace devserver
