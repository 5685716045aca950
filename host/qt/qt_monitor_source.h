#pragma once

#include "host/core/host_services.h"

class QScreen;

namespace qorb::host {

// The monitors as Qt's screens, in Qt's order. A monitor handle is the
// screen's address; a handle whose screen is gone reads as unavailable.
class QtMonitorSource : public MonitorSource {
public:
    std::vector<MonitorInfo> EnumerateMonitors() override;
    std::optional<SystemRect> ReadMonitorRect(MonitorHandle monitor) override;
    std::uint32_t EngineMonitorDpi(MonitorHandle monitor) override;

    static MonitorHandle handleOf(const QScreen *screen);
    // The live screen behind a handle, or nullptr.
    static QScreen *screenOf(MonitorHandle monitor);
};

} // namespace qorb::host
