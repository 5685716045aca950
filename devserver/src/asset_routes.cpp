/*
 * Answers a request with one file from a folder, read whole into memory and labelled by its
 * extension.
 */
#include "asset_routes.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace devserver {

namespace {

// Looks only at what follows the last dot, case-sensitively: "a.PNG" gets the general binary type.
std::string typeOf(const std::string &path)
{
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (ext == "pdf")
        return "application/pdf";
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "webm")
        return "video/webm";
    return "application/octet-stream";
}

} // namespace

void answerAsset(const std::string &folder, const std::string &path, httplib::Response &res)
{
    // The first character can't be "." or "/".
    static const std::regex safe(R"(^[A-Za-z0-9_\-][A-Za-z0-9_\-./]*$)");
    std::ifstream in;
    if (std::regex_match(path, safe) && path.find("..") == std::string::npos)
        in.open(folder + "/" + path, std::ios::binary);
    // A stream never opened also tests false, so refused paths and missing files get the same 404.
    if (!in) {
        res.status = 404;
        res.set_content("<!DOCTYPE html><html><body><h1>404: Not Found</h1></body></html>", "text/html; charset=utf-8");
        return;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    res.set_content(bytes.str(), typeOf(path));
}

} // namespace devserver
