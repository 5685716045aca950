/*
 * Reads the window's frame, DPI and work area through the screen Qt assigns to it. The window is
 * held by a QPointer, which turns null when it is destroyed, so reads then give no value or 0.
 */
#include "host/qt/qt_window_frame_source.h"

#include "host/qt/screen_geometry.h"

#include <QScreen>
#include <QWindow>

namespace qorb::host {

std::optional<SystemRect> QtWindowFrameSource::ReadFrameRect()
{
    // Without a native window there is no frame to read.
    if (!_window || !_window->windowHandle())
        return std::nullopt;
    QScreen *screen = _window->screen();
    if (!screen)
        return std::nullopt;
    return toDeviceRect(_window->frameGeometry(), scaleOf(*screen));
}

std::uint32_t QtWindowFrameSource::WindowDpi()
{
    if (!_window)
        return 0;
    QScreen *screen = _window->screen();
    return screen ? screenDpi(*screen) : 0;
}

// Unlike ReadFrameRect(), this needs no native window, so a prompt can be placed before the main
// window has one.
std::optional<SystemRect> QtWindowFrameSource::NearestMonitorWorkRect()
{
    if (!_window)
        return std::nullopt;
    QScreen *screen = _window->screen();
    if (!screen)
        return std::nullopt;
    return toDeviceRect(screen->availableGeometry(), scaleOf(*screen));
}

} // namespace qorb::host
