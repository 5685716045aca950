/*
 * Lists Qt's screens as monitors and answers later questions about one of them by its handle.
 * Handles are looked up again among the current screens on each read, so one whose screen was
 * removed gives no rectangle and a DPI of 0.
 */
#include "host/qt/qt_monitor_source.h"

#include "host/qt/screen_geometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace qorb::host {

MonitorHandle QtMonitorSource::handleOf(const QScreen *screen)
{
    return reinterpret_cast<MonitorHandle>(screen);
}

QScreen *QtMonitorSource::screenOf(MonitorHandle monitor)
{
    if (monitor == 0)
        return nullptr;
    // The handle is only compared with live addresses, not followed, since its screen may already
    // be destroyed.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (handleOf(screen) == monitor)
            return screen;
    }
    return nullptr;
}

std::vector<MonitorInfo> QtMonitorSource::EnumerateMonitors()
{
    std::vector<MonitorInfo> monitors;
    for (QScreen *screen : QGuiApplication::screens()) {
        const ScreenScale scale = scaleOf(*screen);
        // Each screen is converted with its own scale, as pixel ratios can differ between
        // monitors.
        monitors.push_back(
            {handleOf(screen), toDeviceRect(screen->geometry(), scale), toDeviceRect(screen->availableGeometry(), scale)});
    }
    return monitors;
}

std::optional<SystemRect> QtMonitorSource::ReadMonitorRect(MonitorHandle monitor)
{
    QScreen *screen = screenOf(monitor);
    if (!screen)
        return std::nullopt;
    return toDeviceRect(screen->geometry(), scaleOf(*screen));
}

std::uint32_t QtMonitorSource::EngineMonitorDpi(MonitorHandle monitor)
{
    QScreen *screen = screenOf(monitor);
    return screen ? screenDpi(*screen) : 0;
}

} // namespace qorb::host
