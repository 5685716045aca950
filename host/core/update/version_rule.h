#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorb::host {

inline constexpr std::uint32_t kOwnVersionMajor = 1;
inline constexpr std::uint32_t kOwnVersionMinor = 1;
inline constexpr std::uint32_t kOwnVersionPatch = 22;
inline constexpr std::uint32_t kBuildNumber = 64;

struct ParsedVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    bool wellFormed = false;
};

// The own version, "1.1.22".
std::u16string CurrentAppVersion();
// The own version, "." and the build number: "1.1.22.64".
std::u16string BuildVersionText();

// Exactly three dot-separated decimal numbers, each without a leading zero
// (unless it is "0") and at most 4294967295; nothing else around them.
ParsedVersion ParseThreePartVersion(std::u16string_view text);

// True when text is a well-formed three-part version strictly newer than the
// own version.
bool IsNewerVersion(std::u16string_view text);

} // namespace qorb::host
