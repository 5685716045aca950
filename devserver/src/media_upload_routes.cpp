/*
 * Takes in photo uploads and records what arrived, without keeping file contents.
 * MediaUpload::read first turns the request body into a list of parts; MediaUploads::answer then
 * checks them, fills the response and adds an entry under the "res_id". summary gives the log a
 * line for the same upload. The record is shared between requests, so answer, arrived and clear
 * each take the mutex.
 */
#include "media_upload_routes.h"

namespace devserver {

namespace {

// Bytes of a text field that are kept; its size still counts everything.
constexpr size_t kTextFieldLimit = 4096;

// The first part of that name wins when a name is repeated. The pointer is into `parts` and holds
// only while that vector isn't changed.
const FormPart *findPart(const std::vector<FormPart> &parts, const std::string &name)
{
    for (const auto &p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// Always gives nullopt, so that answer can set the response and return in one statement.
std::optional<long long> badRequest(httplib::Response &res, const std::string &why)
{
    res.status = 400;
    res.set_content(Json{{"error", why}}.dump(), "application/json");
    return std::nullopt;
}

} // namespace

MediaUpload MediaUpload::read(const httplib::Request &req, const httplib::ContentReader &reader)
{
    MediaUpload upload;
    upload.knownContentLength = req.get_header_value("Known-Content-Length");
    upload.multipart = req.is_multipart_form_data();
    if (!upload.multipart) {
        // The body is read to its end and dropped, so `complete` also tells here whether it came
        // whole.
        upload.complete = reader([](const char *, size_t) { return true; });
        return upload;
    }
    upload.complete = reader(
        [&](const httplib::MultipartFormData &header) {
            FormPart part;
            part.name = header.name;
            part.filename = header.filename;
            // Either a filename or a content type makes it a file, so a text field sent with its
            // own content type counts as a file too.
            part.isFile = !header.filename.empty() || !header.content_type.empty();
            part.contentType = header.content_type;
            upload.parts.push_back(std::move(part));
            return true;
        },
        [&](const char *data, size_t length) {
            // The parser calls this after the header of the same part, possibly several times, so
            // the last part is the one the data belongs to.
            FormPart &part = upload.parts.back();
            part.size += length;
            // Chunks of 3000 and 3000 bytes keep 3000 and then 1096 of them, while the size
            // reaches 6000.
            if (!part.isFile && part.value.size() < kTextFieldLimit)
                part.value.append(data, std::min(length, kTextFieldLimit - part.value.size()));
            return true;
        });
    return upload;
}

std::string MediaUpload::summary() const
{
    if (!multipart)
        return "(not multipart)";
    std::string out = "multipart/form-data:";
    for (const auto &p : parts) {
        out += " " + p.name + "=";
        // Text is written as a JSON string, which keeps line breaks out of the log line. Invalid
        // UTF-8, such as a character cut by the limit, is replaced, because dump would otherwise
        // throw.
        if (p.isFile)
            out += "<file " + p.filename + ", " + p.contentType + ", " + std::to_string(p.size) + " bytes>";
        else
            out += Json(p.value).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    if (!complete)
        out += " (cut short)";
    return out;
}

std::optional<long long> MediaUploads::answer(const MediaUpload &upload, bool signedIn, httplib::Response &res)
{
    if (!signedIn) {
        // As the backend does for pages that need a login.
        res.status = 303;
        res.set_header("Location", "/web/login?redirect=%2Fweb%2Fapp%2Forder_line_media%2Fupload");
        return std::nullopt;
    }
    if (!upload.multipart || !upload.complete)
        return badRequest(res, "expected a multipart/form-data body");
    const FormPart *resId = findPart(upload.parts, "res_id");
    const FormPart *file = findPart(upload.parts, "ufile");
    // A "res_id" sent as a file has no value kept, and a "ufile" sent as text is no photo, so the
    // kind of each part is checked as well.
    if (!resId || resId->isFile || !file || !file->isFile)
        return badRequest(res, "expected the fields \"res_id\" and \"ufile\"");
    long long id = 0;
    try {
        size_t used = 0;
        id = std::stoll(resId->value, &used);
        // stoll accepts "12abc" as 12; the throw sends such text to the same answer as text that
        // is no number or is out of range.
        if (used != resId->value.size())
            throw std::invalid_argument("trailing text");
    } catch (const std::exception &) {
        return badRequest(res, "\"res_id\" is not an integer");
    }

    Json entry = Json::object();
    entry["parts"] = Json::array();
    // Names in the order of arrival, repeated ones included, so a test can check the order of the
    // form.
    for (const auto &p : upload.parts)
        entry["parts"].push_back(p.name);
    entry["filename"] = file->filename;
    entry["content_type"] = file->contentType;
    entry["size"] = file->size;
    const FormPart *retake = findPart(upload.parts, "retake_mode");
    // Null means the field wasn't sent, as distinct from an empty text.
    entry["retake_mode"] = retake ? Json(retake->value) : Json(nullptr);
    entry["known_content_length"] = upload.knownContentLength;
    {
        // The entry is built before the lock is taken, so the lock covers only the change to the
        // map.
        std::lock_guard lock(_mutex);
        Json &slot = _arrived[id];
        // A "res_id" seen for the first time gives a null slot, which gets its starting shape
        // here.
        if (slot.is_null())
            slot = Json{{"count", 0}, {"uploads", Json::array()}};
        slot["count"] = slot["count"].get<int>() + 1;
        slot["uploads"].push_back(std::move(entry));
    }
    res.status = 200;
    res.set_content(Json{{"id", id}}.dump(), "application/json");
    // Other uploads are recorded and answered with 200 as well, but give no id back.
    if (retake && retake->value == "1")
        return id;
    return std::nullopt;
}

Json MediaUploads::arrived() const
{
    std::lock_guard lock(_mutex);
    Json out = Json::object();
    // JSON object keys are text, so the numeric ids are converted; they come out in ascending
    // numeric order.
    for (const auto &[id, slot] : _arrived)
        out[std::to_string(id)] = slot;
    return out;
}

void MediaUploads::clear()
{
    std::lock_guard lock(_mutex);
    _arrived.clear();
}

} // namespace devserver
