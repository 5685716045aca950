#pragma once

#include "json_types.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace devserver {

enum class FaultKind {
    RpcError,
    ErrorNoData,
    Expired,
    Garbage,
    Html,
    Truncated,
    Drop,
    Delay,
    Hang,
    BadCookie,
    NoSessionCookie,
    Status,
    Reply,
    Rewrite,
    NoLength,
    Flood,
};

struct Fault {
    std::string path;
    std::string model;  // empty: any
    std::string method; // empty: any
    FaultKind kind = FaultKind::RpcError;
    int count = 1; // -1: until reset
    int delayMs = 0;
    int status = 500;
    // Kinds "reply" (answered in place of the request) and "rewrite" (served as usual, then
    // its answer replaced): the raw reply body and its content type.
    std::string body;
    std::string contentType = "application/json";
    // Declared length of that body; when longer than the body, the connection closes after it.
    // Kind "flood": the whole length sent, the body followed by filler.
    int contentLength = -1;
    // Sent as the Content-Encoding of that body; "gzip" and "deflate" also code the body so.
    std::string contentEncoding;
    // Kind "flood": whether the length is declared (else the answer is chunked).
    bool declareLength = true;

    // Parses the control body; throws std::invalid_argument on a bad one.
    static Fault fromJson(const Json &description);
};

// Armed faults; the first one matching a request is consumed by it.
class FaultList
{
public:
    void add(Fault fault);
    void clear();
    std::optional<Fault> take(const std::string &path, const std::string &model,
                              const std::string &method);

private:
    std::mutex _mutex;
    std::vector<Fault> _faults;
};

} // namespace devserver
