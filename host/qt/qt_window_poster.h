#pragma once

#include "host/core/update/desktop_update_session.h"

#include <functional>
#include <memory>

namespace qorb::host {

// Carries the update session's wake-ups to the GUI thread as queued calls.
// Create it and call Detach on the GUI thread; the callbacks run there only,
// and not at all once detached.
class QtWindowPoster : public IWindowPoster, public std::enable_shared_from_this<QtWindowPoster> {
public:
    QtWindowPoster(std::function<void()> onEventsPending, std::function<void()> onClose);

    void PostUpdateEventsPending() override;
    void PostClose() override;
    void Detach();

private:
    void _post(std::function<void()> QtWindowPoster::*target);

    std::function<void()> _onEventsPending;
    std::function<void()> _onClose;
};

} // namespace qorb::host
