/*
 * Checks the arithmetic between Qt's logical coordinates and device pixels, and the DPI worked out
 * for a screen. Both are tested from tables of plain numbers, so no real screen is involved.
 */
#include "host/qt/screen_geometry.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

struct DeviceRectCase {
    const char *name;
    QRect logical;
    ScreenScale scale;
    SystemRect expected;
};

TEST(ScreenGeometry, LogicalRectanglesScaleAroundTheScreenOrigin)
{
    // Only the distance from the screen's origin is scaled: 1930 on the screen at 1920 with scale
    // 2 gives 1920 + 10 * 2 = 1940. Halves round up, so 10 * 1.25 = 12.5 becomes 13. The right
    // edge is left plus width, not QRect::right().
    const DeviceRectCase cases[] = {
        {"unscaled", QRect(10, 10, 1280, 720), {{0, 0}, 1.0}, {10, 10, 1290, 730}},
        {"150 percent", QRect(10, 10, 1280, 720), {{0, 0}, 1.5}, {15, 15, 1935, 1095}},
        {"125 percent", QRect(10, 10, 1280, 720), {{0, 0}, 1.25}, {13, 13, 1613, 913}},
        {"second screen keeps its origin", QRect(1930, 10, 100, 50), {{1920, 0}, 2.0}, {1940, 20, 2140, 120}},
        {"screen left of the primary", QRect(-1280, 0, 1280, 1024), {{-1280, 0}, 1.0}, {-1280, 0, 0, 1024}},
        {"empty rectangle", QRect(5, 5, 0, 0), {{0, 0}, 2.0}, {10, 10, 10, 10}},
    };
    for (const DeviceRectCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SystemRect r = toDeviceRect(c.logical, c.scale);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        // Back to logical coordinates lands on the same corner.
        EXPECT_EQ(toLogicalPoint(r.left, r.top, c.scale), c.logical.topLeft());
    }
}

TEST(ScreenGeometry, DpiIsLogicalDpiTimesPixelRatio)
{
    struct Case {
        double logicalDpi;
        double ratio;
        std::uint32_t dpi;
    };
    // A logical DPI of zero or below counts as 96, so 0 at 1.5 gives 144; a ratio of 0 counts as
    // 1.
    const Case cases[] = {
        {96, 1.0, 96}, {96, 1.25, 120}, {96, 1.5, 144}, {96, 2.0, 192},
        {120, 1.0, 120}, {0, 1.5, 144}, {-1, 1.0, 96}, {96, 0, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.logicalDpi << " x " << c.ratio);
        EXPECT_EQ(screenDpi(c.logicalDpi, c.ratio), c.dpi);
    }
}

} // namespace
} // namespace qorb::host
