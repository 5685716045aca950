#pragma once

#include "record_store.h"

namespace devserver {

// A new order line of a product whose category's process definition has
// "line_medias_on_create" gets one sale.order.line.media per item of each camera step of
// that definition, as the backend does.
void createLineMedias(RecordStore &store, int lineId);

// The product category of the line's product, and its process definition; 0 when none.
int lineCategory(const RecordStore &store, int lineId);
int lineDefinition(const RecordStore &store, int lineId);

// A new order line takes its definition's "valid_process_types" and "direct_upload_extensions"
// when it has them, "is_cover" from its category, and its line medias (createLineMedias).
void setUpNewLine(RecordStore &store, int lineId);

// The execution of a line that has none yet, made from its definition's "execution_steps"
// (steps with their slots, ids given here); null when the definition has none.
Json newExecution(const RecordStore &store, int lineId);

} // namespace devserver
