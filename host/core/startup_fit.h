#pragma once

#include "host/core/host_services.h"
#include "platform/codec/encodable_value.h"

#include <string>

namespace qorb::host {

inline constexpr char kReasonFrameUnavailable[] = "frame_unavailable";
inline constexpr char kReasonSelectedMonitorUnavailable[] = "selected_monitor_unavailable";
inline constexpr char kReasonCoordinateComparabilityUnverified[] = "coordinate_comparability_unverified";
inline constexpr char kReasonFitGeometryUnavailable[] = "fit_geometry_unavailable";

// {"fit": "unverified", "reason", the six sizes -1 (int32), "systemScale": "unknown"}.
EncodableMap BuildUnverifiedMeasurement(const std::string &reason);

// Whether the main window's frame lies inside the work area of the monitor
// holding most of it. Measured form: {"fit": "fits"|"mismatch", "screenPxW",
// "screenPxH", "workPxW", "workPxH" (int64), "framePxW", "framePxH" (int32),
// "systemScale": window DPI / 96 with six decimals}; otherwise the unverified
// form. Never fails; reads everything afresh on each call.
EncodableMap MeasureStartupFit(WindowFrameSource &window, MonitorSource &monitors);

} // namespace qorb::host
