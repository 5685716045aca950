#pragma once

#include "host/core/host_services.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qorb::host {

struct Rect64 {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    static Rect64 From(const SystemRect &r) { return {r.left, r.top, r.right, r.bottom}; }
    friend bool operator==(const Rect64 &, const Rect64 &) = default;
};

struct MonitorRecord {
    MonitorHandle handle = 0;
    Rect64 monitor;
    Rect64 work;
};

// The monitors in the system's order, widened.
std::vector<MonitorRecord> CollectMonitors(MonitorSource &source);

// Index of the rectangle holding the largest part of target; on equal area
// the smaller squared gap wins, on a full tie the earlier rectangle. An
// empty list gives 0, which callers treat as no monitor. Edges must be
// widened 32-bit values.
std::size_t SelectBestMonitorIndex(const Rect64 &target, std::span<const Rect64> rects);

// end − start when positive, else 0.
std::int64_t ClampedSpan(std::int32_t start, std::int32_t end);

// Top-left corner that centres a window of the given outer rectangle in area
// (each division truncating toward zero).
struct CenteredPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const CenteredPosition &, const CenteredPosition &) = default;
};
CenteredPosition CenterWindowInRect(const Rect64 &window, const Rect64 &area);

// The area a prompt is centred on: the work rectangle of the monitor holding
// the larger part of the owner's frame; when the frame is unknown or no
// monitor was found, the nearest monitor's work rectangle; else nothing.
std::optional<Rect64> PromptPlacementArea(const std::optional<Rect64> &ownerFrame,
                                          std::span<const MonitorRecord> monitors,
                                          const std::optional<Rect64> &nearestMonitorWork);

} // namespace qorb::host
