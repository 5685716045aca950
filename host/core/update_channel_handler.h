#pragma once

#include "host/core/channel_handler.h"

namespace qorb::host {

// The host's end of "com.qorb.app/desktop_updates" (method "install"). The
// update session behind it is built separately; the window drives it through
// these two calls.
class UpdateChannelHandler : public ChannelHandler {
public:
    // Runs on the window thread when the updater has queued events.
    virtual void ProcessPendingEvents() = 0;
    // The window is closing: a pending install is answered with the error
    // "update_cancelled", "The application window is closing.".
    virtual void ReleaseForWindowClose() = 0;
};

} // namespace qorb::host
