#pragma once

#include <cstddef>
#include <string_view>

namespace qorb::json {

// Deepest nesting of arrays and objects accepted in outside JSON. Copying and dumping a value
// recurse once per level, so deeper text is refused before it becomes a value.
inline constexpr int kMaxNestingDepth = 256;

// True when the text opens more than `limit` arrays or objects inside each other. One pass,
// no allocation; exact for valid JSON (brackets inside strings do not count).
inline bool nestingExceeds(std::string_view text, int limit = kMaxNestingDepth)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace qorb::json
