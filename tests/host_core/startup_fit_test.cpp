/*
 * Checks the startup measurement, which compares the window frame with the work area of the
 * monitor that holds it. Fake windows and monitors supply rectangles and DPI values, and the
 * result is a map in one of two forms: measured sizes with "fits" or "mismatch", or "unverified"
 * with a reason. The table goes through the preflight channel, the later tests call the builder
 * and MeasureStartupFit directly. The last one changes the process-wide C locale for a while and
 * restores it before its final check.
 */
#include "host_fakes.h"

#include "host/core/preflight_channel_handler.h"
#include "host/core/startup_fit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qorb;
using namespace qorb::host;
using namespace qorb::host::testing;

namespace {

// Builds the expected measured form. The parameter types matter because the comparison includes
// integer kinds: screen and work sizes are 64-bit, frame sizes 32-bit. The order of the entries is
// part of the expectation too.
EncodableMap measured(const char *fit, std::int64_t screenW, std::int64_t screenH, std::int64_t workW,
                      std::int64_t workH, std::int32_t frameW, std::int32_t frameH, const char *scale)
{
    return EncodableMap{{"fit", fit},           {"screenPxW", screenW}, {"screenPxH", screenH},
                        {"workPxW", workW},     {"workPxH", workH},     {"framePxW", frameW},
                        {"framePxH", frameH},   {"systemScale", scale}};
}

// Rectangles hold left, top, right and bottom edges, not a size: {15, 15, 1935, 1095} is 1920 x
// 1080.
const SystemRect kFullHd{0, 0, 1920, 1080};
const SystemRect kFullHdWork{0, 0, 1920, 1040}; // taskbar at the bottom

} // namespace

// Every row goes through the real channel: encode the call, handle it,
// decode the reply envelope, and compare the map including integer kinds
// and key order.
TEST(MeasureStartupFit, AnswersMeasuredOrUnverifiedForms)
{
    struct Case {
        const char *name;
        std::optional<SystemRect> frame;
        // Has to equal the monitor's DPI and be non-zero, with aware true; otherwise frame and
        // monitor coordinates cannot be compared and the answer is unverified.
        std::uint32_t windowDpi;
        bool aware;
        // Bounds, work area and DPI, in enumeration order, which decides ties. The optional fourth
        // member makes reading the chosen monitor fail.
        std::vector<FakeMonitor> monitors;
        EncodableMap expected;
    };
    // A fit needs all four frame edges inside the work area, so size alone is not enough: a 1920 x
    // 1040 frame fits at top 0 but not at top 1. In the 60/40 row the frame spans 1400 to 2400, so
    // 600 of its 1000 pixels lie on the monitor ending at 2000, which wins although it is listed
    // second. In the nearest row the frame starts at 5000, 2000 pixels from the monitor ending at
    // 3000 and 3000 from the other.
    const Case cases[] = {
        {"150 % on a full HD monitor does not fit", SystemRect{15, 15, 1935, 1095}, 144, true,
         {{kFullHd, kFullHdWork, 144}}, measured("mismatch", 1920, 1080, 1920, 1040, 1920, 1080, "1.500000")},
        {"100 % fits", SystemRect{10, 10, 1290, 730}, 96, true, {{kFullHd, kFullHdWork, 96}},
         measured("fits", 1920, 1080, 1920, 1040, 1280, 720, "1.000000")},
        {"frame equal to the work area fits", SystemRect{0, 0, 1920, 1040}, 120, true,
         {{kFullHd, kFullHdWork, 120}}, measured("fits", 1920, 1080, 1920, 1040, 1920, 1040, "1.250000")},
        {"one pixel beyond the bottom", SystemRect{0, 1, 1920, 1041}, 96, true, {{kFullHd, kFullHdWork, 96}},
         measured("mismatch", 1920, 1080, 1920, 1040, 1920, 1040, "1.000000")},
        {"one pixel beyond the left", SystemRect{-1, 0, 1000, 500}, 96, true, {{kFullHd, kFullHdWork, 96}},
         measured("mismatch", 1920, 1080, 1920, 1040, 1001, 500, "1.000000")},
        {"60/40 split goes to the monitor holding 60 %", SystemRect{1400, 0, 2400, 500}, 96, true,
         {{{2000, 0, 4000, 1000}, {2000, 0, 4000, 900}, 96}, {{0, 0, 2000, 1000}, {0, 0, 2000, 1000}, 96}},
         measured("mismatch", 2000, 1000, 2000, 1000, 1000, 500, "1.000000")},
        {"even split goes to the monitor enumerated first", SystemRect{1500, 0, 2500, 500}, 96, true,
         {{{2000, 0, 4000, 1000}, {2000, 0, 4000, 900}, 96}, {{0, 0, 2000, 1000}, {0, 0, 2000, 1000}, 96}},
         measured("mismatch", 2000, 1000, 2000, 900, 1000, 500, "1.000000")},
        {"outside every monitor goes to the nearest", SystemRect{5000, 0, 6000, 500}, 96, true,
         {{{0, 0, 2000, 1000}, {0, 0, 2000, 1000}, 96}, {{2000, 0, 3000, 800}, {2000, 0, 3000, 760}, 96}},
         measured("mismatch", 1000, 800, 1000, 760, 1000, 500, "1.000000")},
        {"no window frame", std::nullopt, 96, true, {{kFullHd, kFullHdWork, 96}},
         BuildUnverifiedMeasurement("frame_unavailable")},
        {"no monitor", SystemRect{10, 10, 1290, 730}, 96, true, {},
         BuildUnverifiedMeasurement("selected_monitor_unavailable")},
        {"monitor unreadable after the fit", SystemRect{10, 10, 1290, 730}, 96, true,
         {{kFullHd, kFullHdWork, 96, true}}, BuildUnverifiedMeasurement("selected_monitor_unavailable")},
        {"engine DPI differs from the window's", SystemRect{10, 10, 1290, 730}, 96, true,
         {{kFullHd, kFullHdWork, 144}}, BuildUnverifiedMeasurement("coordinate_comparability_unverified")},
        {"not per-monitor aware", SystemRect{10, 10, 1290, 730}, 96, false, {{kFullHd, kFullHdWork, 96}},
         BuildUnverifiedMeasurement("coordinate_comparability_unverified")},
        {"window DPI 0", SystemRect{10, 10, 1290, 730}, 0, true, {{kFullHd, kFullHdWork, 0}},
         BuildUnverifiedMeasurement("coordinate_comparability_unverified")},
        {"empty frame", SystemRect{10, 10, 10, 730}, 96, true, {{kFullHd, kFullHdWork, 96}},
         BuildUnverifiedMeasurement("fit_geometry_unavailable")},
        {"inverted work area", SystemRect{10, 10, 1290, 730}, 96, true, {{kFullHd, {0, 1040, 1920, 0}, 96}},
         BuildUnverifiedMeasurement("fit_geometry_unavailable")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        window.frame = c.frame;
        window.dpi = c.windowDpi;
        window.perMonitorAware = c.aware;
        FakeMonitors monitors;
        monitors.monitors = c.monitors;
        FakePrompts prompts;
        FakeExit exit;
        PreflightChannelHandler handler(window, monitors, prompts, exit);
        ChannelClient client(handler, kPreflightChannelName);

        // Arguments of "measure" are ignored.
        const MethodResponse response = client.call("measure", EncodableList{1, 2});
        ASSERT_TRUE(response.isSuccess());
        EXPECT_EQ(response.value, EncodableValue(c.expected));
        // Measuring alone must not show the user a prompt, even on a mismatch.
        EXPECT_TRUE(prompts.shown.empty());
    }
}

// The unverified form keeps the size keys, so a reader finds them in both forms, but here all six
// are 32-bit, unlike the measured form.
TEST(MeasureStartupFit, UnverifiedFormCarriesInt32MinusOnesAndUnknownScale)
{
    const EncodableMap map = BuildUnverifiedMeasurement("frame_unavailable");
    std::vector<std::string> keys;
    for (const auto &[key, value] : map)
        keys.push_back(key.asString());
    // The reason sits directly after "fit"; the measured form has no such key.
    EXPECT_EQ(keys, (std::vector<std::string>{"fit", "reason", "screenPxW", "screenPxH", "workPxW", "workPxH",
                                              "framePxW", "framePxH", "systemScale"}));
    for (const char *size : {"screenPxW", "screenPxH", "workPxW", "workPxH", "framePxW", "framePxH"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(map.at(size).isInt32());
        EXPECT_EQ(map.at(size).asInt32(), -1);
    }
    EXPECT_EQ(map.at("fit").asString(), "unverified");
    EXPECT_EQ(map.at("reason").asString(), "frame_unavailable");
    EXPECT_EQ(map.at("systemScale").asString(), "unknown");
}

// A comma-decimal C locale, compiled into a private folder so the machine needs none installed.
TEST(MeasureStartupFit, ScaleTextIgnoresACommaDecimalLocale)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("startup-fit-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string compile = "localedef -c -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // Just a failure to start the command counts here. With -c, localedef can write the locale and
    // still exit non-zero because of warnings, so the setlocale result below decides.
    ASSERT_NE(std::system(compile.c_str()), -1);
    ::setenv("LOCPATH", dir.c_str(), 1);
    // Copied into a string because the next setlocale call may overwrite the text it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char *german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ::unsetenv("LOCPATH");
    ASSERT_NE(german, nullptr) << "could not compile the de_DE locale (package locales)";
    // Proves that the comma locale is active; without it the scale check below would pass for the
    // wrong reason.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");

    FakeWindow window;
    window.frame = SystemRect{10, 10, 1290, 730};
    window.dpi = 120;
    window.perMonitorAware = true;
    FakeMonitors monitors;
    monitors.monitors = {{kFullHd, kFullHdWork, 120}};
    const EncodableMap map = MeasureStartupFit(window, monitors);

    // The locale belongs to the whole process, so leaving it set would affect tests that run
    // later.
    std::setlocale(LC_ALL, previous.c_str());
    std::filesystem::remove_all(dir);
    // 120 / 96 = 1.25. Formatting that follows the C locale would have given "1,250000".
    EXPECT_EQ(map.at("systemScale").asString(), "1.250000");
}
