/*
 * Names upload work states and tells whether a draft still holds upload work, from its work
 * records or its photos' statuses.
 */
#include "logic/drafts/order_wizard_data.h"

namespace {
// Must follow the enum's values, which toString uses as indexes: retryWait is 4, the fifth name.
const char *const workStateNames[] = {
    "selected", "preparing", "uploading", "reconciling", "retryWait", "needsReselect", "failed"};
} // namespace

const char *toString(OrderProcessUploadWorkState state)
{
    return workStateNames[int(state)];
}

bool OrderWizardData::holdsUploadWork() const
{
    // A record counts whatever its state, even failed.
    if (!orderProcessUploadWork.isEmpty())
        return true;
    for (const auto &step : steps) {
        for (const auto &media : step.medias) {
            if (media.status == MediaStatus::upload_pending || media.status == MediaStatus::uploading)
                return true;
        }
    }
    return false;
}
