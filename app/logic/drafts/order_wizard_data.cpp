#include "logic/drafts/order_wizard_data.h"

namespace {
const char *const statusNames[] = {"pending", "upload_pending", "uploading", "error", "done"};
const char *const workStateNames[] = {
    "selected", "preparing", "uploading", "reconciling", "retryWait", "needsReselect", "failed"};
} // namespace

const char *toString(StepStatus status)
{
    return statusNames[int(status)];
}

const char *toString(MediaStatus status)
{
    return statusNames[int(status)];
}

const char *toString(OrderProcessUploadWorkState state)
{
    return workStateNames[int(state)];
}
