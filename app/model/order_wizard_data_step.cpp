/*
 * Gives both status enums their names from one shared table.
 */
#include "model/order_wizard_data_step.h"

#include "platform/translation_key.h"

namespace {
// Also the texts shown for a status.
const char *const statusNames[] = {QORB_TR_KEY("pending"), QORB_TR_KEY("upload_pending"), QORB_TR_KEY("uploading"),
                                   QORB_TR_KEY("error"), QORB_TR_KEY("done")};
} // namespace

// The enumerator's value is the table index, so both enums and the table must keep the same order.
const char *toString(StepStatus status)
{
    return statusNames[int(status)];
}

const char *toString(MediaStatus status)
{
    return statusNames[int(status)];
}
