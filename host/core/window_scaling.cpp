/*
 * Converts logical window coordinates and sizes to physical pixels, with 96 dpi as scale 1.
 */
#include "host/core/window_scaling.h"

namespace qorb::host {

WindowPoint ScaleWindowOrigin(WindowPoint logical, std::uint32_t dpi)
{
    const double scale = dpi / 96.0;
    return {static_cast<std::int32_t>(logical.x * scale), static_cast<std::int32_t>(logical.y * scale)};
}

WindowSize ScaleWindowSize(WindowSize logical, std::uint32_t dpi)
{
    // Adding half the divisor rounds to nearest: 720 at 125 dpi is 937.5 and gives 938.
    const auto scaled = [dpi](std::int32_t v) {
        return static_cast<std::int32_t>((static_cast<std::int64_t>(v) * dpi + 48) / 96);
    };
    return {scaled(logical.width), scaled(logical.height)};
}

UnsignedWindowSize DpiChangedWindowSize(WindowSize logical, std::uint32_t dpi)
{
    // Agrees with ScaleWindowSize while v is not negative and v × dpi + 48 fits in 32 bits.
    const auto scaled = [dpi](std::int32_t v) { return (static_cast<std::uint32_t>(v) * dpi + 48) / 96; };
    return {scaled(logical.width), scaled(logical.height)};
}

} // namespace qorb::host
