#pragma once

#include "json_types.h"

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

// Every request the server answers (control routes excepted), kept in memory
// and appended to an owner-only file as one JSON line each. Session cookie values and
// passwords are replaced by "<hidden>".
class RequestLog
{
public:
    explicit RequestLog(const std::string &path = {});

    // `headers` is a name -> value object; `body` the raw text as received.
    void add(const std::string &method, const std::string &path, const Json &headers,
             const std::string &body);
    Json entries() const;
    void clear();

private:
    mutable std::mutex _mutex;
    std::vector<Json> _entries;
    std::ofstream _file;
};

} // namespace devserver
