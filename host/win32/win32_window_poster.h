#pragma once

#include "host/core/update/desktop_update_session.h"

#include <windows.h>

namespace qorb::host {

// Posts the update session's messages to the main window; posting to a window
// that is gone does nothing.
class Win32WindowPoster : public IWindowPoster {
public:
    explicit Win32WindowPoster(HWND window) : _window(window) {}
    void PostUpdateEventsPending() override { PostMessageW(_window, kUpdateEventsPendingMessage, 0, 0); }
    void PostClose() override { PostMessageW(_window, WM_CLOSE, 0, 0); }

private:
    HWND _window;
};

} // namespace qorb::host
