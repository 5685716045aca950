/*
 * Serves attachments out of the record store and adjusts answers before they are sent. A download
 * passes the access check, the existence check and the base64 decoding in that order, each with
 * its own failure status. Two further functions change an answer already built: one puts the host
 * into placeholder addresses, the other turns a ready body into a chunked one, so it must run
 * after body and type are set.
 */
#include "content_routes.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace devserver {

// Strips trailing "=" and returns nothing on a character outside the alphabet, line breaks
// included. Empty text decodes to an empty string.
std::optional<std::string> decodeBase64(const std::string &text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '=')
        --end;
    for (size_t i = 0; i < end; ++i) {
        const int v = value(text[i]);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        // Each character adds 6 bits and a byte leaves once 8 are there: "TW" gives 19 and 22, so
        // 1238 in 12 bits; shifted right by 4 that is 77, "M".
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

bool isTemporalToken(const RecordStore &store, const std::string &token)
{
    if (token.empty() || !store.hasModel("acceso.temporal"))
        return false;
    const Json domain = Json::array({Json::array({"token", "=", token})});
    return !store.search("acceso.temporal", domain, "en_US").empty();
}

// Access is decided before existence, so without permission a missing id and a private one both
// give 403.
void answerContent(const RecordStore &store, const std::string &idText, bool allowed, httplib::Response &res)
{
    int id = 0;
    const auto [end, failure] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // The whole text must be a number: "12a" stops early and counts as not existing.
    const bool parsed = failure == std::errc() && end == idText.data() + idText.size();
    const bool exists = parsed && store.hasModel("ir.attachment") && store.exists("ir.attachment", id);
    // A public attachment (a colour swatch) needs no session.
    if (!allowed && !(exists && store.value("ir.attachment", id, "public") == true)) {
        res.status = 403;
        res.set_content("<!DOCTYPE html><html><body><h1>403: Forbidden</h1></body></html>", "text/html; charset=utf-8");
        return;
    }
    if (!exists) {
        res.status = 404;
        res.set_content("<!DOCTYPE html><html><body><h1>404: Not Found</h1></body></html>", "text/html; charset=utf-8");
        return;
    }
    const Json datas = store.value("ir.attachment", id, "datas");
    const Json mimetype = store.value("ir.attachment", id, "mimetype");
    // An attachment without string data is sent as an empty body; only undecodable text gives 500.
    const auto bytes = datas.is_string() ? decodeBase64(datas.get<std::string>()) : std::optional<std::string>("");
    if (!bytes) {
        res.status = 500;
        return;
    }
    res.set_content(*bytes, mimetype.is_string() ? mimetype.get<std::string>() : "application/octet-stream");
}

void expandBaseAddresses(Json &answer, const std::string &host)
{
    if (answer.is_string()) {
        const std::string &text = answer.get_ref<const std::string &>();
        if (text.rfind("$base/", 0) == 0) {
            answer = "http://" + host + text.substr(5);
        } else if (text.rfind("{", 0) == 0 && text.find("\"$base/") != std::string::npos) {
            // Addresses inside a JSON text (a line's localised attributes).
            std::string expanded = text;
            const std::string from = "\"$base/";
            const std::string to = "\"http://" + host + "/";
            // Resumes after the inserted text, so a replacement is never scanned again.
            for (auto at = expanded.find(from); at != std::string::npos; at = expanded.find(from, at + to.size()))
                expanded.replace(at, from.size(), to);
            answer = expanded;
        }
    } else if (answer.is_structured()) {
        // For an object this visits the values; keys stay unchanged.
        for (auto &item : answer)
            expandBaseAddresses(item, host);
    }
}

void sendWithoutLength(httplib::Response &res, int delayMs)
{
    const std::string body = std::move(res.body);
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    // Removed because the type is passed to the provider below.
    res.headers.erase("Content-Type");
    // The body is captured by value since the provider runs after this function has returned. The
    // delay comes before the first body byte.
    res.set_chunked_content_provider(type, [body, delayMs](size_t, httplib::DataSink &sink) {
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        sink.write(body.data(), body.size());
        sink.done();
        return true;
    });
}

} // namespace devserver
