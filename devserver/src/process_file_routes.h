#pragma once

#include "json_types.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace devserver {

// The order-process upload endpoints: execution snapshots of order lines and the slot
// state machine (prepare gives a token and a generation, upload needs both).
class ProcessFileRoutes
{
public:
    using Answer = std::function<void(httplib::Response &)>;
    // Runs `answer` through the server's logging and faults; `loggedBody` replaces the body in the log.
    using Serve = std::function<void(const httplib::Request &, httplib::Response &, const Answer &answer,
                                     const std::string *loggedBody)>;
    using SignedIn = std::function<bool(const httplib::Request &)>;
    // The execution of a line that has none yet (null: none), as a new order line gets one.
    using NewExecution = std::function<Json(long long lineId)>;

    // The demo data's "order_process_executions": [{"line_id", "state", "steps": [...]}].
    void load(const Json &executions);
    // Replaces (or adds) one line's execution, as `load` reads it; false for one without "line_id".
    bool put(const Json &execution);
    void install(httplib::Server &server, Serve serve, SignedIn signedIn, NewExecution newExecution);

private:
    void retrieve(const httplib::Request &req, httplib::Response &res);
    void prepare(const httplib::Request &req, httplib::Response &res);
    void upload(const httplib::Request &req, httplib::Response &res);
    // The slot and its execution; nullptr when unknown.
    Json *findSlot(long long slotId, Json **execution);
    // The slot the route names; nullptr after answering 400 or 404.
    Json *requestedSlot(const httplib::Request &req, httplib::Response &res, long long &slotId, Json **execution);

    std::mutex _mutex;
    std::map<long long, Json> _executions; // by line id
    std::map<long long, std::string> _tokens; // slot id -> token of its last prepare
    SignedIn _signedIn;
    NewExecution _newExecution;
};

} // namespace devserver
