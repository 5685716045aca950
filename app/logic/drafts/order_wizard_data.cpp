#include "logic/drafts/order_wizard_data.h"

namespace {
const char *const workStateNames[] = {
    "selected", "preparing", "uploading", "reconciling", "retryWait", "needsReselect", "failed"};
} // namespace

const char *toString(OrderProcessUploadWorkState state)
{
    return workStateNames[int(state)];
}
