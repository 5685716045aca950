#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorb::host {

// UTF-8 form of a UTF-16 text; empty for an empty or invalid text (an
// unpaired surrogate).
std::string Utf8FromUtf16(std::u16string_view text);

// UTF-16 form of a UTF-8 text; nothing for an empty text or invalid UTF-8
// (bad or truncated sequences, overlong forms, encoded surrogates, code
// points above U+10FFFF).
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

// The entry point's arguments: every command-line argument after the program
// name, as UTF-8, in order; one that cannot be converted becomes "".
std::vector<std::string> EntryPointArguments(std::span<const std::u16string> commandLine);

} // namespace qorb::host
