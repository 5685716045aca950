#pragma once

#include <httplib.h>

#include <string>

namespace devserver {

// Answers GET /app_assets/<path> with the file under `folder` (the "assets" folder beside
// the demo data): PDF guides, overlay pictures and guide videos. Paths of other characters
// than letters, digits, "_", "-", "." and "/", or holding "..", are 404.
void answerAsset(const std::string &folder, const std::string &path, httplib::Response &res);

} // namespace devserver
