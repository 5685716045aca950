/*
 * Converts positions by scaling their distance from a screen's top-left corner, which itself stays
 * fixed. A ScreenScale fits only the screen it was taken from.
 */
#include "host/qt/screen_geometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace qorb::host {
namespace {
std::int32_t scaled(int value, int origin, double ratio)
{
    // With origin 1920 and ratio 1.5, a value of 2020 becomes 1920 + 100 * 1.5 = 2070.
    return static_cast<std::int32_t>(std::lround(origin + (value - origin) * ratio));
}
} // namespace

ScreenScale scaleOf(const QScreen &screen)
{
    return {screen.geometry().topLeft(), screen.devicePixelRatio()};
}

// Edges are rounded, not sizes, so adjoining rectangles still meet: at origin 0 and ratio 1.25,
// left 1 and width 1 give edges 1 and 3, and a neighbour starting at 2 also begins at 3.
SystemRect toDeviceRect(const QRect &logical, const ScreenScale &scale)
{
    // QRect's right() and bottom() are inclusive; the core's edges are exclusive.
    return {scaled(logical.left(), scale.origin.x(), scale.pixelRatio),
            scaled(logical.top(), scale.origin.y(), scale.pixelRatio),
            scaled(logical.left() + logical.width(), scale.origin.x(), scale.pixelRatio),
            scaled(logical.top() + logical.height(), scale.origin.y(), scale.pixelRatio)};
}

QPoint toLogicalPoint(std::int64_t x, std::int64_t y, const ScreenScale &scale)
{
    // Keeps the divisions below from dividing by zero.
    const double ratio = scale.pixelRatio > 0 ? scale.pixelRatio : 1.0;
    return {static_cast<int>(std::lround(scale.origin.x() + (x - scale.origin.x()) / ratio)),
            static_cast<int>(std::lround(scale.origin.y() + (y - scale.origin.y()) / ratio))};
}

std::uint32_t screenDpi(double logicalDpi, double pixelRatio)
{
    const double base = logicalDpi > 0 ? logicalDpi : 96.0;
    const double ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    return static_cast<std::uint32_t>(std::lround(base * ratio));
}

std::uint32_t screenDpi(const QScreen &screen)
{
    return screenDpi(screen.logicalDotsPerInch(), screen.devicePixelRatio());
}

QScreen *screenAtDevicePoint(std::int64_t x, std::int64_t y)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const SystemRect r = toDeviceRect(screen->geometry(), scaleOf(*screen));
        // Right and bottom edges are excluded, so a point on the border of two adjoining screens,
        // such as x = 1920, belongs to the one that starts there.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return screen;
    }
    return nullptr;
}

} // namespace qorb::host
