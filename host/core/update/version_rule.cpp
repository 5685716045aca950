/*
 * Builds the version texts from the own version's constants and decides whether an offered version
 * is newer. IsNewerVersion sends both the offered text and the own text through
 * ParseThreePartVersion, then compares the numbers part by part, so "1.1.9" ranks below "1.1.22"
 * although it sorts after it as text.
 */
#include "host/core/update/version_rule.h"

#include <limits>

namespace qorb::host {

namespace {

std::u16string decimal(std::uint32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

std::u16string CurrentAppVersion()
{
    return decimal(kOwnVersionMajor) + u"." + decimal(kOwnVersionMinor) + u"." + decimal(kOwnVersionPatch);
}

std::u16string BuildVersionText()
{
    return CurrentAppVersion() + u"." + decimal(kBuildNumber);
}

ParsedVersion ParseThreePartVersion(std::u16string_view text)
{
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    ParsedVersion parsed;
    std::uint32_t *parts[] = {&parsed.major, &parsed.minor, &parsed.patch};
    std::size_t pos = 0;
    for (int index = 0; index < 3; ++index) {
        std::uint32_t &part = *parts[index];
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            const std::uint32_t digit = text[pos] - u'0';
            // Tested before multiplying, because unsigned arithmetic would wrap silently. After
            // 429496729, a digit 5 still passes (the limit is 429496729) and gives 4294967295; a
            // digit 6 lowers the limit to 429496728 and is refused.
            if (part > (kMax - digit) / 10)
                return {};
            part = part * 10 + digit;
            ++pos;
        }
        const std::size_t digits = pos - start;
        // Refuses an empty part, as in "1..2", and "01", but accepts "0".
        if (digits == 0 || (digits > 1 && text[start] == u'0'))
            return {};
        if (index < 2) {
            if (pos >= text.size() || text[pos] != u'.')
                return {};
            ++pos;
        }
    }
    if (pos != text.size())
        return {};
    parsed.wellFormed = true;
    return parsed;
}

bool IsNewerVersion(std::u16string_view text)
{
    const ParsedVersion offered = ParseThreePartVersion(text);
    const ParsedVersion own = ParseThreePartVersion(CurrentAppVersion());
    if (!offered.wellFormed || !own.wellFormed)
        return false;
    // The first part that differs decides: 1.2.0 is newer than 1.1.22 despite its smaller patch.
    if (offered.major != own.major)
        return own.major < offered.major;
    if (offered.minor != own.minor)
        return own.minor < offered.minor;
    if (offered.patch != own.patch)
        return own.patch < offered.patch;
    return false;
}

} // namespace qorb::host
