#pragma once

#include <cstdint>

namespace qorb::host {

struct WindowPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const WindowPoint &, const WindowPoint &) = default;
};

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowSize &, const WindowSize &) = default;
};

inline constexpr char kMainWindowTitle[] = "QORB App";
inline constexpr WindowPoint kMainWindowOrigin{10, 10};
inline constexpr WindowSize kMainWindowSize{1280, 720};
inline constexpr std::uint32_t kBaseDpi = 96;

// Origin in physical pixels: each coordinate times dpi / 96, in double
// precision, truncated.
WindowPoint ScaleWindowOrigin(WindowPoint logical, std::uint32_t dpi);

// Outer size in physical pixels at creation: (size × dpi + 48) / 96 in
// 64-bit integers with truncating division.
WindowSize ScaleWindowSize(WindowSize logical, std::uint32_t dpi);

// Outer size after a DPI change: the same rounding in unsigned arithmetic.
struct UnsignedWindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const UnsignedWindowSize &, const UnsignedWindowSize &) = default;
};
UnsignedWindowSize DpiChangedWindowSize(WindowSize logical, std::uint32_t dpi);

} // namespace qorb::host
