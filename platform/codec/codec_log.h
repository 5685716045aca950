#pragma once

#include <functional>
#include <string_view>

namespace qorb {

// Warnings of the codec and channel layer (plain C++, so not a Qt category).
// Without a sink they go to standard error. Never pass message payloads here.
using CodecWarningSink = std::function<void(std::string_view text)>;

void setCodecWarningSink(CodecWarningSink sink);
void codecWarning(std::string_view text);

} // namespace qorb
