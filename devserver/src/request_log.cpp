/*
 * Builds a JSON entry for each request, keeps it in memory and appends it to a file. add() runs
 * the cookie header and the body through the masking helpers on its own copies before it takes the
 * mutex, so the file and the memory list receive the same entry. entries() and clear() take that
 * mutex too; clear() empties only the memory list, and the file keeps its lines. When the file is
 * not open, entries still collect in memory.
 */
#include "request_log.h"

#include "platform/json_nesting.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devserver {

namespace {

const char kHidden[] = "<hidden>";

// "session_id=abc; frontend_lang=es" -> "session_id=<hidden>; frontend_lang=es".
std::string hideSessionCookie(const std::string &cookies)
{
    std::string out;
    std::size_t start = 0;
    // The <= gives a trailing ';' one more pass with an empty part, so "a=1;" comes back
    // unchanged.
    while (start <= cookies.size()) {
        std::size_t end = cookies.find(';', start);
        if (end == std::string::npos)
            end = cookies.size();
        std::string part = cookies.substr(start, end - start);
        const std::size_t name = part.find_first_not_of(' ');
        // 11 is the length of "session_id=". Comparing at the first non-space character keeps the
        // leading space and leaves a name such as "my_session_id" alone.
        if (name != std::string::npos && part.compare(name, 11, "session_id=") == 0)
            part = part.substr(0, name + 11) + kHidden;
        out += part;
        if (end == cookies.size())
            break;
        out += ';';
        start = end + 1;
    }
    return out;
}

// Replaces every "password" member's value; true when one was found.
bool hidePasswords(Json &value, int depth = 0)
{
    if (depth > qorb::json::kMaxNestingDepth)
        return false;
    bool found = false;
    if (value.is_object()) {
        for (auto &[key, member] : value.items()) {
            if (key == "password") {
                member = kHidden;
                found = true;
            } else {
                // The recursive call stands before || so that it still runs once found is true;
                // the other way round, later members would be skipped.
                found = hidePasswords(member, depth + 1) || found;
            }
        }
    } else if (value.is_array()) {
        for (auto &item : value)
            found = hidePasswords(item, depth + 1) || found;
    }
    return found;
}

std::string hideBodyPasswords(const std::string &body)
{
    if (body.find("password") == std::string::npos || qorb::json::nestingExceeds(body))
        return body;
    // With exceptions off, text that is not JSON gives a discarded value, and the body is kept as
    // received.
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !hidePasswords(parsed))
        return body;
    return parsed.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

RequestLog::RequestLog(const std::string &path)
{
    if (path.empty())
        return;
    // Created owner-only before the stream opens it; an older file is narrowed too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    _file.open(path, std::ios::out | std::ios::app);
}

void RequestLog::add(const std::string &method, const std::string &path, const Json &headers,
                     const std::string &body)
{
    Json entry = Json::object();
    entry["method"] = method;
    entry["path"] = path;
    entry["headers"] = headers;
    for (auto &[name, value] : entry["headers"].items()) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (value.is_string() && lower == "cookie")
            value = hideSessionCookie(value.get<std::string>());
    }
    entry["body"] = hideBodyPasswords(body);
    std::lock_guard lock(_mutex);
    if (_file.is_open()) {
        // The compact dump keeps an entry on one line, since line breaks inside strings are
        // escaped. The replace handler substitutes invalid UTF-8, on which dump() would otherwise
        // throw.
        _file << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        _file.flush();
    }
    _entries.push_back(std::move(entry));
}

Json RequestLog::entries() const
{
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    for (const auto &e : _entries)
        out.push_back(e);
    return out;
}

void RequestLog::clear()
{
    std::lock_guard lock(_mutex);
    _entries.clear();
}

} // namespace devserver
