#include "model/order_wizard_data_step.h"

namespace {
const char *const statusNames[] = {"pending", "upload_pending", "uploading", "error", "done"};
} // namespace

const char *toString(StepStatus status)
{
    return statusNames[int(status)];
}

const char *toString(MediaStatus status)
{
    return statusNames[int(status)];
}
