/*
 * Checks the arithmetic that picks a monitor, centres a window, chooses the area for a prompt and
 * scales the main window by DPI. The functions work on plain rectangles and numbers, so no fakes
 * are needed. The inputs include ties, odd leftovers, negative coordinates and empty lists, where
 * rounding or order decides the result.
 */
#include "host/core/monitor_choice.h"
#include "host/core/window_scaling.h"

#include <gtest/gtest.h>

using namespace qorb::host;

TEST(MonitorChoice, SelectBestMonitorIndex)
{
    const Rect64 left{0, 0, 1000, 1000};
    const Rect64 right{1000, 0, 2000, 1000};
    const Rect64 farRight{3000, 0, 4000, 1000};
    struct Case {
        const char *name;
        Rect64 target;
        std::vector<Rect64> rects;
        std::size_t expected;
    };
    // The expected index refers to the row's own list. In the smallest-gap row the target spans
    // 2400 to 2500, 500 short of farRight and 400 past right, so index 2 wins. In the diagonal row
    // the first rectangle is 1000 away in x only and the second 50 away in y only.
    const Case cases[] = {
        {"empty list gives 0", {0, 0, 10, 10}, {}, 0},
        {"largest overlap wins over order", {900, 0, 1200, 10}, {left, right}, 1},
        {"equal overlap keeps the first", {900, 0, 1100, 10}, {right, left}, 0},
        {"no overlap: smallest squared gap", {2400, 0, 2500, 10}, {left, farRight, right}, 2},
        {"touching edge counts as gap 0", {2000, 0, 2100, 10}, {farRight, right}, 1},
        {"diagonal gap uses both axes", {1100, 1100, 1200, 1200}, {{0, 1150, 100, 1300}, {1150, 1250, 1300, 1300}}, 1},
        {"inverted target overlaps nothing", {500, 500, 400, 400}, {right, left}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectBestMonitorIndex(c.target, c.rects), c.expected);
    }
}

TEST(MonitorChoice, SpansCentringAndPromptArea)
{
    EXPECT_EQ(ClampedSpan(10, 30), 20);
    EXPECT_EQ(ClampedSpan(30, 10), 0);
    // The span is 4294967295, which does not fit a signed 32-bit integer, so the subtraction has
    // to be done in 64 bits.
    EXPECT_EQ(ClampedSpan(INT32_MIN, INT32_MAX), std::int64_t(UINT32_MAX));

    // Odd leftovers truncate toward zero, also for negative areas.
    EXPECT_EQ(CenterWindowInRect({0, 0, 401, 301}, {0, 0, 1920, 1040}), (CenteredPosition{759, 369}));
    // The leftover is halved before the area's offset is added: (1920 - 101) / 2 = 909 and -1920 +
    // 909 = -1011. Halving the whole sum, -2021, would give -1010.
    EXPECT_EQ(CenterWindowInRect({0, 0, 101, 101}, {-1920, -10, 0, 990}), (CenteredPosition{-1011, 439}));
    // A window larger than the area has a negative leftover: -2001 / 2 gives -1000 and -1 / 2
    // gives 0, where rounding down would give -1001 and -1.
    EXPECT_EQ(CenterWindowInRect({0, 0, 3001, 11}, {0, 0, 1000, 10}), (CenteredPosition{-1000, 0}));

    const std::vector<MonitorRecord> monitors{{1, {0, 0, 1000, 1000}, {0, 0, 1000, 960}},
                                              {2, {1000, 0, 3000, 1000}, {1000, 40, 3000, 1000}}};
    const Rect64 nearest{5, 5, 6, 6};
    // The frame covers 200 units of the first monitor's width and 500 of the second's, so the
    // second wins; the result is its work area, which starts at y = 40, not its full rectangle.
    EXPECT_EQ(PromptPlacementArea(Rect64{800, 0, 1500, 500}, monitors, nearest), (Rect64{1000, 40, 3000, 1000}));
    EXPECT_EQ(PromptPlacementArea(std::nullopt, monitors, nearest), nearest);
    EXPECT_EQ(PromptPlacementArea(Rect64{0, 0, 10, 10}, {}, nearest), nearest);
    EXPECT_EQ(PromptPlacementArea(std::nullopt, monitors, std::nullopt), std::nullopt);
}

TEST(WindowScaling, MainWindowAtCommonDpis)
{
    struct Case {
        std::uint32_t dpi;
        WindowPoint origin;
        WindowSize size;
    };
    // The sizes scale exactly at these DPIs, but the origin does not: 10 × 120 / 96 = 12.5 becomes
    // 12, and 10 × 72 / 96 = 7.5 becomes 7.
    const Case cases[] = {
        {96, {10, 10}, {1280, 720}},  {120, {12, 12}, {1600, 900}}, {144, {15, 15}, {1920, 1080}},
        {168, {17, 17}, {2240, 1260}}, {72, {7, 7}, {960, 540}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(ScaleWindowOrigin(kMainWindowOrigin, c.dpi), c.origin);
        EXPECT_EQ(ScaleWindowSize(kMainWindowSize, c.dpi), c.size);
        EXPECT_EQ(DpiChangedWindowSize(kMainWindowSize, c.dpi),
                  (UnsignedWindowSize{std::uint32_t(c.size.width), std::uint32_t(c.size.height)}));
    }
    // The +48 rounds half up: 1 × 144 / 96 = 1.5 → 2; 1 × 120 / 96 = 1.25 → 1.
    EXPECT_EQ(ScaleWindowSize({1, 1}, 144), (WindowSize{2, 2}));
    EXPECT_EQ(ScaleWindowSize({1, 1}, 120), (WindowSize{1, 1}));
    // The origin truncates instead: 1 × 1.5 → 1.
    EXPECT_EQ(ScaleWindowOrigin({1, 1}, 144), (WindowPoint{1, 1}));
}
