#pragma once

#include "json_types.h"

#include <string>

namespace devserver {

// Renders the demo data's "feed" section as a Sparkle appcast. An item's
// "file" becomes an enclosure url inside `releasesUrl` (which ends with "/").
std::string renderAppcast(const Json &feed, const std::string &releasesUrl);

// Text made safe for XML content and attribute values.
std::string escapeXml(const std::string &text);

} // namespace devserver
