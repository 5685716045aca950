#pragma once

#include "host/core/host_services.h"

namespace qorb::host {

// Ends the event loop with code 0 once the current channel call has returned
// (and its reply has gone out).
class QtAppExit : public AppExit {
public:
    void PostQuitAfterDecline() override;
};

} // namespace qorb::host
