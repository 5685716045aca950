/*
 * Turns JSON descriptions into faults and hands them out to matching requests. Parsing validates a
 * description completely before returning it, so the list itself checks nothing when a fault is
 * added. The list is shared state guarded by one mutex, and a lookup both finds a fault and uses
 * up one of its turns. Carrying out the fault is left to the caller.
 */
#include "faults.h"

#include <map>

namespace devserver {

namespace {

// The accepted spellings of "kind"; a FaultKind without an entry here cannot be requested through
// JSON. The map is built once, on first use.
const std::map<std::string, FaultKind> &kindNames()
{
    static const std::map<std::string, FaultKind> names = {
        {"rpc_error", FaultKind::RpcError},
        {"error_no_data", FaultKind::ErrorNoData},
        {"expired", FaultKind::Expired},
        {"garbage", FaultKind::Garbage},
        {"html", FaultKind::Html},
        {"truncated", FaultKind::Truncated},
        {"drop", FaultKind::Drop},
        {"delay", FaultKind::Delay},
        {"hang", FaultKind::Hang},
        {"bad_cookie", FaultKind::BadCookie},
        {"no_session_cookie", FaultKind::NoSessionCookie},
        {"status", FaultKind::Status},
        {"reply", FaultKind::Reply},
        {"rewrite", FaultKind::Rewrite},
        {"no_length", FaultKind::NoLength},
        {"flood", FaultKind::Flood},
    };
    return names;
}

// The slash added to the prefix keeps "/web/dataset/call_kwx" from matching; all other fault paths
// must be equal.
bool pathMatches(const std::string &faultPath, const std::string &path)
{
    if (faultPath == path)
        return true;
    // "/web/dataset/call_kw" also covers "/web/dataset/call_kw/<model>/<method>".
    return faultPath == "/web/dataset/call_kw" && path.rfind(faultPath + "/", 0) == 0;
}

} // namespace

Fault Fault::fromJson(const Json &description)
{
    if (!description.is_object())
        throw std::invalid_argument("fault must be an object");
    Fault f;
    // The contains test has to come first, because operator[] on a const Json must not be given a
    // missing key.
    if (!description.contains("path") || !description["path"].is_string())
        throw std::invalid_argument("fault needs a \"path\" text");
    f.path = description["path"].get<std::string>();
    if (!description.contains("kind") || !description["kind"].is_string())
        throw std::invalid_argument("fault needs a \"kind\" text");
    const auto it = kindNames().find(description["kind"].get<std::string>());
    if (it == kindNames().end())
        throw std::invalid_argument("unknown fault kind " + description["kind"].dump());
    f.kind = it->second;
    // A missing or non-text value becomes empty, which for model and method means no restriction.
    auto text = [&](const char *key) {
        return description.contains(key) && description[key].is_string() ? description[key].get<std::string>()
                                                           : std::string();
    };
    // Missing and null both give the fallback, while 1.5 or "3" is refused.
    auto integer = [&](const char *key, int fallback) {
        if (!description.contains(key) || description[key].is_null())
            return fallback;
        if (!description[key].is_number_integer())
            throw std::invalid_argument(std::string("\"") + key + "\" must be an integer");
        return description[key].get<int>();
    };
    f.model = text("model");
    f.method = text("method");
    f.count = integer("count", 1);
    f.delayMs = integer("delay_ms", 0);
    f.status = integer("status", 500);
    // Zero is refused because take() counts down only positive values, so a 0 would never run out.
    if (f.count == 0 || f.count < -1)
        throw std::invalid_argument("\"count\" must be positive or -1");
    f.body = text("body");
    // Assigned only when the key is present, so that the default type survives otherwise.
    if (description.contains("content_type"))
        f.contentType = text("content_type");
    f.contentLength = integer("content_length", -1);
    f.contentEncoding = text("content_encoding");
    if (f.contentLength < -1)
        throw std::invalid_argument("\"content_length\" must not be negative");
    if (description.contains("declare_length")) {
        if (!description["declare_length"].is_boolean())
            throw std::invalid_argument("\"declare_length\" must be a boolean");
        f.declareLength = description["declare_length"].get<bool>();
    }
    // The fallback of -1 fails here too, which makes the length mandatory for this kind.
    if (f.kind == FaultKind::Flood && f.contentLength <= 0)
        throw std::invalid_argument("a flood needs a positive \"content_length\"");
    // Only these kinds have their status range-checked; the default of 500 passes.
    const bool replies = f.kind == FaultKind::Status || f.kind == FaultKind::Reply || f.kind == FaultKind::Rewrite
        || f.kind == FaultKind::Flood;
    if (replies && (f.status < 100 || f.status > 599))
        throw std::invalid_argument("\"status\" must be an HTTP status");
    return f;
}

void FaultList::add(Fault fault)
{
    std::lock_guard lock(_mutex);
    _faults.push_back(std::move(fault));
}

void FaultList::clear()
{
    std::lock_guard lock(_mutex);
    _faults.clear();
}

// Faults are tried in the order they were added, so an earlier broad one wins over a later
// specific one. Searching and counting down under the same lock keeps two simultaneous requests
// from both using the last turn.
std::optional<Fault> FaultList::take(const std::string &path, const std::string &model,
                                     const std::string &method)
{
    std::lock_guard lock(_mutex);
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (!pathMatches(it->path, path))
            continue;
        if (!it->model.empty() && it->model != model)
            continue;
        if (!it->method.empty() && it->method != method)
            continue;
        // Copied before the erase destroys the element; the copy carries the count from before
        // this use.
        Fault hit = *it;
        // With a count of 2, the first hit leaves 1 and the second removes the fault; -1 is never
        // decremented and stays until clear().
        if (it->count > 0 && --it->count == 0)
            _faults.erase(it);
        return hit;
    }
    return std::nullopt;
}

} // namespace devserver
