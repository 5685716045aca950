#pragma once

#include "json_types.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// One part of a multipart/form-data body; file contents are counted, not kept.
struct FormPart {
    std::string name;
    std::string filename; // empty for a text field
    bool isFile = false;
    std::string contentType;
    std::string value; // text fields only
    size_t size = 0;
};

// A photo upload as it arrived.
struct MediaUpload {
    bool multipart = false;
    bool complete = false; // the body was read to its end
    std::vector<FormPart> parts;
    std::string knownContentLength;

    // Reads the body through the server's multipart parser, parts in order.
    static MediaUpload read(const httplib::Request &req, const httplib::ContentReader &reader);
    // One line for the request log instead of the body.
    std::string summary() const;
};

// Photo uploads of order lines: what arrived per "res_id", for tests.
class MediaUploads
{
public:
    // Answers one upload; `signedIn` tells whether its Cookie names a live session.
    // Gives the "res_id" of an accepted retake upload ("retake_mode" "1").
    std::optional<long long> answer(const MediaUpload &upload, bool signedIn, httplib::Response &res);
    // {"<res_id>": {"count": n, "uploads": [{"parts", "filename", "content_type", "size",
    // "retake_mode", "known_content_length"}]}}
    Json arrived() const;
    void clear();

private:
    mutable std::mutex _mutex;
    std::map<long long, Json> _arrived;
};

} // namespace devserver
