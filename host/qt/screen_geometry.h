#pragma once

// Qt keeps each screen's top-left corner in native coordinates and scales
// everything inside a screen by its device pixel ratio. These helpers turn
// Qt's logical rectangles into the physical pixels the host core works in,
// and back.

#include "host/core/host_services.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

class QScreen;

namespace qorb::host {

// What the conversions need of one screen.
struct ScreenScale {
    QPoint origin;            // the screen's top-left corner (the same in both systems)
    double pixelRatio = 1.0;  // device pixels per logical pixel
};

ScreenScale scaleOf(const QScreen &screen);

// A logical rectangle of that screen in physical pixels (edges rounded).
SystemRect toDeviceRect(const QRect &logical, const ScreenScale &scale);

// A physical point of that screen in logical coordinates (rounded).
QPoint toLogicalPoint(std::int64_t x, std::int64_t y, const ScreenScale &scale);

// The DPI the host reports for a screen: logical DPI times the pixel ratio,
// 96 times the pixel ratio when the logical DPI is unknown; rounded.
std::uint32_t screenDpi(double logicalDpi, double pixelRatio);
std::uint32_t screenDpi(const QScreen &screen);

// The screen whose physical rectangle holds the point; nullptr when none does.
QScreen *screenAtDevicePoint(std::int64_t x, std::int64_t y);

} // namespace qorb::host
