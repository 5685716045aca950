/*
 * Measures whether the window frame lies within the work area of its monitor and returns the
 * numbers as a map. Frame, monitor choice, DPI and geometry are checked in turn, and the first
 * check that fails ends the measurement with its own reason. Sizes are reported only when all
 * checks pass.
 */
#include "host/core/startup_fit.h"

#include "host/core/monitor_choice.h"

#include <charconv>
#include <vector>

namespace qorb::host {

namespace {

std::string scaleText(std::uint32_t dpi)
{
    // Never through printf: the C locale may use a decimal comma.
    char buffer[64];
    // For example, 144 DPI gives "1.500000". Even the largest 32-bit DPI needs only 15 characters,
    // so the buffer cannot overflow.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, dpi / 96.0, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

bool isProper(const Rect64 &r)
{
    return r.left < r.right && r.top < r.bottom;
}

} // namespace

EncodableMap BuildUnverifiedMeasurement(const std::string &reason)
{
    // The typed constant makes the sizes int32 values in the map.
    const std::int32_t unknown = -1;
    return EncodableMap{
        {"fit", "unverified"},  {"reason", reason},     {"screenPxW", unknown}, {"screenPxH", unknown},
        {"workPxW", unknown},   {"workPxH", unknown},   {"framePxW", unknown},  {"framePxH", unknown},
        {"systemScale", "unknown"},
    };
}

EncodableMap MeasureStartupFit(WindowFrameSource &window, MonitorSource &monitors)
{
    const std::optional<SystemRect> frameRect = window.ReadFrameRect();
    if (!frameRect)
        return BuildUnverifiedMeasurement(kReasonFrameUnavailable);
    const Rect64 frame = Rect64::From(*frameRect);

    const std::vector<MonitorRecord> records = CollectMonitors(monitors);
    // Same order as records, so the chosen index is valid for both lists.
    std::vector<Rect64> rects;
    for (const MonitorRecord &record : records)
        rects.push_back(record.monitor);
    const std::size_t index = SelectBestMonitorIndex(frame, rects);
    // Also catches an empty list, where index 0 is not below size 0.
    if (index >= records.size())
        return BuildUnverifiedMeasurement(kReasonSelectedMonitorUnavailable);
    const MonitorRecord &chosen = records[index];

    const std::uint32_t windowDpi = window.WindowDpi();
    const std::uint32_t monitorDpi = monitors.EngineMonitorDpi(chosen.handle);
    // Frame and monitor coordinates are compared only when window and monitor report the same
    // non-zero DPI in a per-monitor aware window.
    if (!window.IsPerMonitorDpiAware() || windowDpi == 0 || windowDpi != monitorDpi)
        return BuildUnverifiedMeasurement(kReasonCoordinateComparabilityUnverified);

    const Rect64 &work = chosen.work;
    if (!isProper(frame) || !isProper(work))
        return BuildUnverifiedMeasurement(kReasonFitGeometryUnavailable);

    // Shared edges count as fitting: with a work area ending at 1920, a frame ending at 1920 fits
    // and one ending at 1921 does not.
    const bool fits = frame.left >= work.left && frame.top >= work.top && frame.right <= work.right
                      && frame.bottom <= work.bottom;

    // The monitor is read again by handle, so one that can no longer be read gives the unverified
    // form here.
    const std::optional<SystemRect> screen = monitors.ReadMonitorRect(chosen.handle);
    if (!screen)
        return BuildUnverifiedMeasurement(kReasonSelectedMonitorUnavailable);

    return EncodableMap{
        {"fit", fits ? "fits" : "mismatch"},
        {"screenPxW", ClampedSpan(screen->left, screen->right)},
        {"screenPxH", ClampedSpan(screen->top, screen->bottom)},
        {"workPxW", work.right - work.left},
        {"workPxH", work.bottom - work.top},
        {"framePxW", static_cast<std::int32_t>(frame.right - frame.left)},
        {"framePxH", static_cast<std::int32_t>(frame.bottom - frame.top)},
        {"systemScale", scaleText(windowDpi)},
    };
}

} // namespace qorb::host
