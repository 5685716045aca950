/*
 * Serves HTTP endpoints that show an order line's process execution and take files into its slots.
 * A client calls prepare for a token and a generation number, then sends both with the file to
 * upload, which marks the slot as uploaded and uses the token up. Executions are held as JSON by
 * line id and tokens by slot id, in memory and under one mutex. The handlers check the sign-in
 * first and answer errors as JSON with a short code. install has to run before requests arrive,
 * since it sets the callbacks they use.
 */
#include "process_file_routes.h"

#include <httplib.h>

#include <optional>
#include <random>

namespace devserver {

namespace {

void reply(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void error(httplib::Response &res, int status, const char *code)
{
    reply(res, status, Json{{"error", code}});
}

std::string randomToken()
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i)
        out += digits[rng() % 16];
    return out;
}

// Gives the text after the last dot in lower case: "Scan.tar.PDF" gives "pdf", and a name without
// a dot gives an empty string.
std::string lowerExtension(const std::string &name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// An execution as the endpoint shows it (the line id is not part of it).
Json snapshotOf(const Json &execution)
{
    Json out = Json::object();
    out["state"] = execution.value("state", "active");
    out["steps"] = execution.value("steps", Json::array());
    return out;
}

// The execution can still take a file into this slot.
bool takesFile(const Json &execution, const Json &slot)
{
    const std::string state = execution.value("state", "active");
    // An active execution takes a file into any slot, a finished one only into an optional slot
    // that is still pending; other states take none.
    return state == "active" ||
           (state == "done" && !slot.value("required", false) && slot.value("state", "pending") == "pending");
}

// A rejected upload does not count, so prepare can hand out a new token for its slot.
bool isAccepted(const Json &slot)
{
    return slot.value("state", "pending") == "uploaded" && slot.value("review_state", Json(false)) != "rejected";
}

// The decimal id of the route; nothing when it does not fit.
std::optional<long long> routeId(const httplib::Request &req)
{
    // The route pattern lets only digits through, so stoll can fail only by range, as with
    // 9223372036854775808.
    try {
        return std::stoll(std::string(req.matches[1]));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void ProcessFileRoutes::load(const Json &executions)
{
    std::lock_guard lock(_mutex);
    _executions.clear();
    _tokens.clear();
    if (!executions.is_array())
        return;
    for (const Json &e : executions)
        _executions[e.at("line_id").get<long long>()] = e;
}

bool ProcessFileRoutes::put(const Json &execution)
{
    // The steps have to be an array as well; a missing list reads as null here and is refused.
    if (!execution.is_object() || !execution.contains("line_id") || !execution["line_id"].is_number_integer()
        || !execution.value("steps", Json()).is_array())
        return false;
    std::lock_guard lock(_mutex);
    _executions[execution["line_id"].get<long long>()] = execution;
    return true;
}

// The caller must hold the mutex for as long as it uses the result, because the returned pointers
// lead into the stored executions.
Json *ProcessFileRoutes::requestedSlot(const httplib::Request &req, httplib::Response &res, long long &slotId,
                                       Json **execution)
{
    const std::optional<long long> id = routeId(req);
    if (!id) {
        error(res, 400, "invalid_request");
        return nullptr;
    }
    slotId = *id;
    Json *slot = findSlot(slotId, execution);
    if (!slot)
        error(res, 404, "not_found");
    return slot;
}

Json *ProcessFileRoutes::findSlot(long long slotId, Json **execution)
{
    // Takes the first match in line id order, so slot ids have to be unique across all lines. A
    // slot without an id counts as -1, which a digits-only route cannot ask for.
    for (auto &[line, e] : _executions) {
        for (Json &step : e["steps"]) {
            for (Json &slot : step["slots"]) {
                if (slot.value("id", -1LL) == slotId) {
                    *execution = &e;
                    return &slot;
                }
            }
        }
    }
    return nullptr;
}

void ProcessFileRoutes::retrieve(const httplib::Request &req, httplib::Response &res)
{
    if (!_signedIn(req))
        return error(res, 403, "forbidden");
    const std::optional<long long> lineId = routeId(req);
    if (!lineId)
        return error(res, 400, "invalid_request");
    // Made before taking the lock: the store is locked before the executions elsewhere.
    bool known = false;
    {
        std::lock_guard lock(_mutex);
        known = _executions.count(*lineId) > 0;
    }
    const Json made = known || !_newExecution ? Json() : _newExecution(*lineId);
    std::lock_guard lock(_mutex);
    // Looked up again because another request may have added the execution while the lock was
    // free; that one is then kept and the one made here is dropped.
    auto it = _executions.find(*lineId);
    if (it == _executions.end() && made.is_object())
        it = _executions.emplace(*lineId, made).first;
    if (it == _executions.end())
        return error(res, 404, "not_found");
    reply(res, 200, snapshotOf(it->second));
}

void ProcessFileRoutes::prepare(const httplib::Request &req, httplib::Response &res)
{
    if (!_signedIn(req))
        return error(res, 403, "forbidden");
    std::lock_guard lock(_mutex);
    long long slotId = 0;
    Json *execution = nullptr;
    Json *slot = requestedSlot(req, res, slotId, &execution);
    if (!slot)
        return;
    if (!takesFile(*execution, *slot) || isAccepted(*slot))
        return error(res, 409, "invalid_state");
    // Each prepare raises the number, starting at 1, and replaces the token, so an upload has to
    // use the latest pair: after two prepares of a fresh slot it must send generation 2.
    const long long generation = slot->value("generation", 0LL) + 1;
    (*slot)["generation"] = generation;
    const std::string token = randomToken();
    _tokens[slotId] = token;
    reply(res, 200, Json{{"token", token}, {"generation", generation}});
}

void ProcessFileRoutes::upload(const httplib::Request &req, httplib::Response &res)
{
    if (!_signedIn(req))
        return error(res, 403, "forbidden");
    if (!req.is_multipart_form_data() || !req.has_file("token") || !req.has_file("generation") ||
        !req.has_file("ufile"))
        return error(res, 400, "invalid_request");
    std::lock_guard lock(_mutex);
    long long slotId = 0;
    Json *execution = nullptr;
    Json *slot = requestedSlot(req, res, slotId, &execution);
    if (!slot)
        return;
    const auto token = _tokens.find(slotId);
    const std::string generation = req.get_file_value("generation").content;
    // The generation is compared as text, so "01" does not match 1. takesFile is asked again
    // because the execution may have changed since prepare.
    if (token == _tokens.end() || token->second != req.get_file_value("token").content ||
        generation != std::to_string(slot->value("generation", 0LL)) || !takesFile(*execution, *slot))
        return error(res, 409, "invalid_state");
    const auto file = req.get_file_value("ufile");
    const Json allowed = slot->value("allowed_extensions", Json(false));
    // No list, or an empty one, allows any extension. Entries must be in lower case and without a
    // dot, as they are compared with the lowered extension: "pdf" accepts "Scan.PDF".
    if (allowed.is_array() && !allowed.empty()) {
        bool ok = false;
        for (const Json &ext : allowed)
            ok = ok || (ext.is_string() && ext.get<std::string>() == lowerExtension(file.filename));
        if (!ok)
            return error(res, 422, "invalid_upload");
    }
    // Erased only once the checks have passed, so after a 422 another file can be sent with the
    // same token.
    _tokens.erase(token);
    (*slot)["state"] = "uploaded";
    (*slot)["review_state"] = "pending";
    (*slot)["file_name"] = file.filename;
    (*slot)["file_size"] = file.content.size();
    reply(res, 200, Json{{"state", "uploaded"}, {"generation", slot->value("generation", 0LL)}});
}

void ProcessFileRoutes::install(httplib::Server &server, Serve serve, SignedIn signedIn, NewExecution newExecution)
{
    _signedIn = std::move(signedIn);
    _newExecution = std::move(newExecution);
    // The handlers capture this object by pointer and serve by copy, so the object has to outlive
    // the server's use of its routes.
    server.Get(R"(/web/app/order_process_execution/(\d+))", [this, serve](const auto &req, auto &res) {
        serve(req, res, [&](httplib::Response &out) { retrieve(req, out); }, nullptr);
    });
    server.Post(R"(/web/app/order_process_slot/(\d+)/prepare)", [this, serve](const auto &req, auto &res) {
        serve(req, res, [&](httplib::Response &out) { prepare(req, out); }, nullptr);
    });
    server.Post(R"(/web/app/order_process_slot/(\d+)/upload)", [this, serve](const auto &req, auto &res) {
        // The log keeps the form's fields and the file's name and size, not its bytes.
        Json summary = Json::object();
        for (const auto &[name, part] : req.files) {
            if (part.filename.empty())
                summary[name] = part.content;
            else
                summary[name] = Json{{"filename", part.filename}, {"content_type", part.content_type},
                                     {"size", part.content.size()}};
        }
        const std::string logged = summary.dump();
        // The pointer leads to a local string and is valid only until this handler returns.
        serve(req, res, [&](httplib::Response &out) { upload(req, out); }, &logged);
    });
}

} // namespace devserver
