/*
 * Finds the monitor a window belongs to and works out where a prompt goes. CollectMonitors()
 * widens the system's rectangles to 64 bits; PromptPlacementArea() compares the owner's frame with
 * whole monitors but returns the work area of the chosen one, and CenterWindowInRect() computes a
 * top-left corner inside an area. The functions keep no state.
 */
#include "host/core/monitor_choice.h"

#include <algorithm>
#include <limits>

namespace qorb::host {

std::vector<MonitorRecord> CollectMonitors(MonitorSource &source)
{
    std::vector<MonitorRecord> records;
    for (const MonitorInfo &info : source.EnumerateMonitors())
        records.push_back({info.handle, Rect64::From(info.monitor), Rect64::From(info.work)});
    return records;
}

// The largest overlap wins, then the smallest distance; on a full tie the earlier monitor stays.
// An empty list gives 0, so callers must check the index against the size.
std::size_t SelectBestMonitorIndex(const Rect64 &target, std::span<const Rect64> rects)
{
    // Edges come from 32-bit system rectangles, so an area fits in 64 unsigned bits.
    std::uint64_t bestArea = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect64 &r = rects[i];
        const std::int64_t width = std::min(target.right, r.right) - std::max(target.left, r.left);
        const std::int64_t height = std::min(target.bottom, r.bottom) - std::max(target.top, r.top);
        // Both sides are clamped first, because two negative overlaps would otherwise multiply to
        // a positive area.
        const std::uint64_t area = std::uint64_t(std::max<std::int64_t>(width, 0))
                                   * std::uint64_t(std::max<std::int64_t>(height, 0));

        std::int64_t gapX = 0;
        if (target.right < r.left)
            gapX = r.left - target.right;
        else if (r.right < target.left)
            gapX = target.left - r.right;
        std::int64_t gapY = 0;
        if (target.bottom < r.top)
            gapY = r.top - target.bottom;
        else if (r.bottom < target.top)
            gapY = target.top - r.bottom;
        // The squared distance is enough for comparing: gaps of 30 and 40 give 2500. Rectangles
        // that touch or overlap on an axis have a gap of 0 there.
        const double distance = double(gapX) * double(gapX) + double(gapY) * double(gapY);

        if (i == 0 || area > bestArea || (area == bestArea && distance < bestDistance)) {
            bestArea = area;
            bestDistance = distance;
            bestIndex = i;
        }
    }
    return bestIndex;
}

std::int64_t ClampedSpan(std::int32_t start, std::int32_t end)
{
    // Widened before subtracting, since -1 to 2147483647 spans 2147483648, which overflows 32
    // bits.
    const std::int64_t span = std::int64_t(end) - std::int64_t(start);
    return span > 0 ? span : 0;
}

CenteredPosition CenterWindowInRect(const Rect64 &window, const Rect64 &area)
{
    const std::int64_t w = window.right - window.left;
    const std::int64_t h = window.bottom - window.top;
    // A width of 800 in an area from 0 to 1920 gives left 560. A window wider than the area
    // overhangs both sides: 1200 in 0 to 1000 gives -100.
    return {static_cast<std::int32_t>(area.left + (area.right - w - area.left) / 2),
            static_cast<std::int32_t>(area.top + (area.bottom - h - area.top) / 2)};
}

std::optional<Rect64> PromptPlacementArea(const std::optional<Rect64> &ownerFrame,
                                          std::span<const MonitorRecord> monitors,
                                          const std::optional<Rect64> &nearestMonitorWork)
{
    if (ownerFrame) {
        std::vector<Rect64> rects;
        for (const MonitorRecord &m : monitors)
            rects.push_back(m.monitor);
        const std::size_t index = SelectBestMonitorIndex(*ownerFrame, rects);
        // Fails only for an empty monitor list, which then falls through to the nearest monitor's
        // work area.
        if (index < monitors.size())
            return monitors[index].work;
    }
    return nearestMonitorWork;
}

} // namespace qorb::host
