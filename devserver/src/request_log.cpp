#include "request_log.h"

namespace devserver {

RequestLog::RequestLog(const std::string &path)
{
    if (!path.empty())
        _file.open(path, std::ios::out | std::ios::app);
}

void RequestLog::add(const std::string &method, const std::string &path, const Json &headers,
                     const std::string &body)
{
    Json entry = Json::object();
    entry["method"] = method;
    entry["path"] = path;
    entry["headers"] = headers;
    entry["body"] = body;
    std::lock_guard lock(_mutex);
    if (_file.is_open()) {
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
