/*
 * Runs an HTTP server on its own thread that answers like an Odoo server, using demo data read
 * from a file. The routes registered here outside the control paths go through serve, which logs
 * the request, asks for a matching fault and then runs the normal handler, alters its answer or
 * replaces it. Control routes bypass that path and steer the rest: they set faults, expire
 * sessions, replace the feed or reload the data. Requests run in parallel on a thread pool, so the
 * store, users and sessions are guarded by one mutex. Starting loads the data before the port is
 * bound, and stopping wakes paused requests before it shuts the server down.
 */
#include "dev_server.h"

#include "call_context.h"
#include "asset_routes.h"
#include "content_routes.h"
#include "domain.h"
#include "faults.h"
#include "json_rpc.h"
#include "lagging_receipts.h"
#include "process_file_routes.h"
#include "media_upload_routes.h"
#include "platform/json_nesting.h"
#include "line_medias.h"
#include "record_store.h"
#include "request_log.h"
#include "update_feed.h"

#include <algorithm>
#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <zlib.h>
#include <thread>

namespace devserver {

namespace {

// Sent to the client as the cookie's lifetime. The server keeps no login time, so on its side a
// session lasts until it is destroyed, marked expired or cleared by a reload.
constexpr int kSessionMaxAge = 604800; // one week
// Upper bound for a hanging request, which occupies a pool thread meanwhile. Stopping the server
// ends the wait early.
constexpr auto kHangLimit = std::chrono::minutes(10);

const char kLoginPage[] = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Login | Odoo</title></head>\n"
                          "<body><form class=\"oe_login_form\" method=\"post\" action=\"/web/login\">\n"
                          "<label for=\"login\">Email</label><input type=\"text\" name=\"login\" id=\"login\"/>\n"
                          "<label for=\"password\">Password</label><input type=\"password\" name=\"password\" id=\"password\"/>\n"
                          "<button type=\"submit\">Log in</button></form></body></html>\n";

// Body of the Html fault: a client expecting JSON gets a web page with status 500.
const char kErrorPage[] = "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
                          "<body><h1>Internal Server Error</h1><p>The server encountered an internal error "
                          "and was unable to complete your request.</p></body></html>\n";

// Used for session ids, where 40 digits hold 160 random bits. The generator is per thread, so pool
// threads do not share its state.
std::string randomHex(size_t length)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += digits[rng() % 16];
    return out;
}

// Formats the time for the cookie's Expires attribute; the epoch itself gives "Thu, 01 Jan 1970
// 00:00:00 GMT".
std::string httpDate(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Fixed English names, because strftime would take day and month names from the process
    // locale.
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// Splits the Cookie header at semicolons and takes the first pair whose name matches exactly. Only
// the first equals sign separates name from value, so "a=1; session_id=x=y" gives "x=y" for
// session_id. A missing cookie gives an empty string, which sessionUser treats as no session.
std::string cookieValue(const httplib::Request &req, const std::string &name)
{
    std::istringstream in(req.get_header_value("Cookie"));
    std::string part;
    while (std::getline(in, part, ';')) {
        const auto b = part.find_first_not_of(' ');
        if (b == std::string::npos)
            continue;
        part = part.substr(b);
        const auto eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == name)
            return part.substr(eq + 1);
    }
    return {};
}

// Covers the whole 127 block, the IPv6 loopback and IPv4 loopback mapped into IPv6, which is how a
// dual-stack socket reports an IPv4 peer. Comparing rfind from position 0 with 0 is a test for a
// prefix.
bool isLoopback(const std::string &addr)
{
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

Json headersOf(const httplib::Request &req)
{
    Json headers = Json::object();
    for (const auto &[name, value] : req.headers) {
        // Entries that httplib itself puts among the headers; they are skipped so the log shows
        // what the client sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR"
            || name == "LOCAL_PORT")
            continue;
        // A repeated header is joined with a comma, since a JSON object would otherwise keep just
        // one of the values.
        if (headers.contains(name))
            headers[name] = headers[name].get<std::string>() + ", " + value;
        else
            headers[name] = value;
    }
    return headers;
}

// RPC errors also go out with the default status 200, because JSON-RPC reports them in the body.
void sendJson(httplib::Response &res, const Json &body, int status = 200)
{
    res.status = status;
    // Invalid UTF-8 is replaced while dumping; the default handler would throw instead and no
    // answer would be built.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// Sends nothing and closes the connection.
void dropConnection(httplib::Response &res)
{
    // The provider fails on its first call, so none of the announced 64 body bytes follow and
    // httplib gives up the connection.
    res.set_content_provider(64, "application/json",
                             [](size_t, size_t, httplib::DataSink &) { return false; });
}

// `text` compressed as a gzip (windowBits 16 + 15) or zlib (15) stream.
std::string zlibCoded(const std::string &text, int windowBits)
{
    // Zeroed allocator fields make zlib use its own allocation functions.
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // Asked after deflateInit2, so the bound includes the gzip or zlib wrapper. A buffer of that
    // size lets the single deflate call below finish the stream, and the text is then trimmed to
    // what was written.
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The answer of a "reply" or "rewrite" fault; a declared length beyond the body leaves the
// answer cut short.
void sendFaultReply(httplib::Response &res, const Fault &fault)
{
    res.status = fault.status;
    std::string body = fault.body;
    // An encoding other than gzip and deflate is announced, but the body stays as it is.
    if (!fault.contentEncoding.empty()) {
        res.set_header("Content-Encoding", fault.contentEncoding);
        if (fault.contentEncoding == "gzip")
            body = zlibCoded(body, 16 + MAX_WBITS);
        else if (fault.contentEncoding == "deflate")
            body = zlibCoded(body, MAX_WBITS);
    }
    // Compared with the body after compression. A negative length means none was asked for, and
    // one that the body already fills is ignored in favour of the real size.
    if (fault.contentLength < 0 || size_t(fault.contentLength) <= body.size()) {
        res.set_content(body, fault.contentType);
        return;
    }
    // With a body of 10 bytes and a length of 100, the header announces 100, ten bytes are written
    // and the provider then fails. The body is captured by value because the provider runs after
    // this function has returned.
    res.set_content_provider(size_t(fault.contentLength), fault.contentType,
                             [body](size_t, size_t, httplib::DataSink &sink) {
                                 sink.write(body.data(), body.size());
                                 return false;
                             });
}

// `size` letters and digits in no pattern a compressor finds, the same for the same `seed`.
std::string randomText(size_t seed, size_t size)
{
    // Has 64 characters, so six bits always pick a valid one.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::mt19937_64 random(seed);
    std::string text(size, ' ');
    // One draw of 64 bits serves eight characters and uses 48 of them. For a size of 20 there are
    // three draws, and the last one fills four places.
    for (size_t at = 0; at < size; at += 8) {
        const uint64_t bits = random();
        for (size_t i = 0; i < 8 && at + i < size; ++i)
            text[at + i] = kAlphabet[(bits >> (6 * i)) & 63];
    }
    return text;
}

// The answer of a "flood" fault: the body, then filler up to the whole length, in
// socket-sized writes, with or without a declared length. The filler does not compress: a
// flood coded on the way decodes to as many bytes as were sent, never to a decompression bomb.
void sendFlood(httplib::Response &res, const Fault &fault)
{
    res.status = fault.status;
    const size_t total = size_t(fault.contentLength);
    // Writes the piece that starts at `offset`; answers its size, 0 once the peer is gone.
    auto piece = [body = fault.body, total](size_t offset, httplib::DataSink &sink) -> size_t {
        if (offset < body.size()) {
            // A body longer than the whole length is cut at that length.
            const size_t n = std::min(body.size(), total) - offset;
            return sink.write(body.data() + offset, n) ? n : 0;
        }
        // Seeding with the offset gives each piece its own text without keeping a generator
        // between calls. With a body of 100 bytes and a total of 200000, the pieces are 100, three
        // times 65536 and finally 3292 bytes.
        const std::string filler = randomText(offset, std::min<size_t>(64 * 1024, total - offset));
        return sink.write(filler.data(), filler.size()) ? filler.size() : 0;
    };
    if (fault.declareLength) {
        // With a declared length httplib tracks the offset and calls again until the total is
        // reached.
        res.set_content_provider(total, fault.contentType, [piece](size_t offset, size_t, httplib::DataSink &sink) {
            return piece(offset, sink) > 0;
        });
        return;
    }
    // The chunked provider has to know when to end, so it counts for itself. The count is shared
    // because the lambda is copied into the response and outlives this function.
    auto sent = std::make_shared<size_t>(0);
    res.set_chunked_content_provider(fault.contentType, [piece, sent, total](size_t, httplib::DataSink &sink) {
        if (*sent >= total) {
            // done() writes the closing chunk; without it the client would not see a complete
            // answer.
            sink.done();
            return true;
        }
        const size_t n = piece(*sent, sink);
        *sent += n;
        return n > 0;
    });
}

// An expired session stays in the map, but sessionUser refuses it just like an unknown id.
struct Session {
    int uid = 0;
    bool expired = false;
};

// The parts of a JSON-RPC call that the routes need. The defaults stand for a request without such
// a call: plain GET routes pass one, so their faults are looked up with no model or method.
struct RpcRequest {
    Json id = nullptr;
    Json params = Json::object();
    bool valid = false;
    std::string model;
    std::string method;
};

// Never throws on a malformed body. Members of the wrong type keep their defaults, so params is an
// object in all cases and can be searched directly.
RpcRequest parseRpc(const httplib::Request &req)
{
    RpcRequest r;
    // Depth is judged on the raw text before a tree is built, because code that walks the tree,
    // such as dump(), recurses once per level.
    if (qorb::json::nestingExceeds(req.body))
        return r;
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return r;
    // Set only once the body proved to be an object. The call_kw route refuses a request without
    // it, and the id stays null in that answer.
    r.valid = true;
    if (body.contains("id"))
        r.id = body["id"];
    if (body.contains("params") && body["params"].is_object())
        r.params = body["params"];
    if (r.params.contains("model") && r.params["model"].is_string())
        r.model = r.params["model"].get<std::string>();
    if (r.params.contains("method") && r.params["method"].is_string())
        r.method = r.params["method"].get<std::string>();
    return r;
}

// What a retaken photo's "media_file" holds: a base64 text as long as the file's encoding.
std::string retakenPhotoData(const MediaUpload &upload)
{
    // The length follows base64, four characters for each started group of three bytes: 10 bytes
    // give (10 + 2) / 3 * 4 = 16. An empty or missing file still gives 4, so the field is not
    // empty. With several file parts the last one counts.
    size_t size = 0;
    for (const auto &p : upload.parts) {
        if (p.isFile)
            size = p.size;
    }
    return std::string(std::max<size_t>(4, (size + 2) / 3 * 4), 'A');
}

} // namespace

// State shared by the pool threads, together with the handlers working on it.
struct DevServer::Impl {
    DevServerOptions options;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Also guards the feed override and the lagging receipts. It is not recursive: sessionUser
    // expects the caller to hold it, while loadData, authenticate, callKw, acceptOrder, appcast
    // and controlFeed lock it themselves and must be called without it.
    std::mutex dataMutex; // store, demo data, sessions, users
    RecordStore store;
    Json demo;
    std::vector<SessionUser> users;
    // Parallel to users: the password at an index belongs to the user at the same index.
    std::vector<std::string> passwords;
    std::map<std::string, Session> sessions;
    std::optional<std::string> feedOverride; // raw appcast set by the control route
    LaggingReceipts laggingReceipts;

    RequestLog log;
    FaultList faults;
    ProcessFileRoutes processFiles;
    MediaUploads mediaUploads;

    // Separate from dataMutex, so a paused request does not block others that need the data.
    std::mutex waitMutex;
    std::condition_variable waitCv;
    bool stopping = false;

    // Members are initialised in the order of their declaration, so options must stay declared
    // before log, which reads the path from it.
    explicit Impl(DevServerOptions o) : options(std::move(o)), log(options.logPath) {}

    void loadData();
    void routes();
    // Waits up to `duration`; false when the server is stopping.
    bool pause(std::chrono::milliseconds duration);

    using Normal = std::function<void(httplib::Response &, bool sendSessionCookie)>;
    // `loggedBody`: what the request log keeps instead of the raw body.
    void serve(const httplib::Request &req, httplib::Response &res, const RpcRequest &rpcReq,
               const Normal &normal, const std::string *loggedBody = nullptr);

    // The pointer leads into users, so it holds only while dataMutex stays locked; a reload
    // replaces that vector.
    const SessionUser *sessionUser(const httplib::Request &req);
    void authenticate(const RpcRequest &r, httplib::Response &res, bool sendCookie);
    void callKw(const httplib::Request &req, const RpcRequest &r, httplib::Response &res);
    void acceptOrder(const httplib::Request &req, const RpcRequest &r, httplib::Response &res);
    void appcast(const httplib::Request &req, httplib::Response &res);
    void controlFeed(const httplib::Request &req, httplib::Response &res);
    void control(const httplib::Request &req, httplib::Response &res);
};

// Builds the new store and user lists aside and takes the lock only to swap them in. An unreadable
// file, broken JSON or a user without a required key throws before that, and the running server
// keeps its old data.
void DevServer::Impl::loadData()
{
    std::ifstream in(options.dataPath);
    if (!in)
        throw std::runtime_error("cannot read demo data " + options.dataPath);
    Json data = Json::parse(in);
    RecordStore fresh;
    fresh.load(data.value("models", Json::object()));
    std::vector<SessionUser> freshUsers;
    std::vector<std::string> freshPasswords;
    for (const auto &u : data.value("users", Json::array())) {
        SessionUser user;
        // at() throws for a missing key, so id, login, name, partner and password are required;
        // the fields read with value() have defaults.
        user.uid = u.at("id").get<int>();
        user.login = u.at("login").get<std::string>();
        user.name = u.at("name").get<std::string>();
        user.lang = u.value("lang", "en_US");
        user.tz = u.value("tz", Json(false));
        user.partnerId = u.at("partner_id").get<int>();
        user.companyId = u.value("company_id", 1);
        user.isSystem = u.value("is_system", false);
        freshUsers.push_back(user);
        freshPasswords.push_back(u.at("password").get<std::string>());
    }
    std::lock_guard lock(dataMutex);
    store = std::move(fresh);
    users = std::move(freshUsers);
    passwords = std::move(freshPasswords);
    // Must come before the move below, which empties data.
    processFiles.load(data.value("order_process_executions", Json::array()));
    demo = std::move(data);
    // Logs everyone out, since the stored user ids refer to the replaced user list.
    sessions.clear();
    feedOverride.reset();
}

bool DevServer::Impl::pause(std::chrono::milliseconds duration)
{
    // The predicate covers both a spurious wake-up and a stop that came before the wait began.
    // wait_for returns its final value, hence the negation.
    std::unique_lock lock(waitMutex);
    return !waitCv.wait_for(lock, duration, [this] { return stopping; });
}

void DevServer::Impl::serve(const httplib::Request &req, httplib::Response &res,
                            const RpcRequest &r, const Normal &normal, const std::string *loggedBody)
{
    // Logged before the fault is chosen, so requests that are dropped or left hanging appear in
    // the log as well.
    log.add(req.method, req.path, headersOf(req), loggedBody ? *loggedBody : req.body);
    const auto fault = faults.take(req.path, r.model, r.method);
    if (!fault) {
        normal(res, true);
        return;
    }
    // Whether the request takes effect depends on the kind. Rewrite, BadCookie, NoSessionCookie
    // and NoLength run the normal handler and change what is sent; Delay runs it after the wait.
    // The other kinds never run it, so neither the store nor the sessions change.
    switch (fault->kind) {
    case FaultKind::RpcError:
        sendJson(res, rpc::error(r.id, rpc::serverError("odoo.exceptions.UserError",
                                                        "Injected failure")));
        return;
    case FaultKind::ErrorNoData: {
        // Carries just a code and a message, without the data member that names the exception.
        Json e = Json::object();
        e["code"] = 200;
        e["message"] = "Odoo Server Error";
        sendJson(res, rpc::error(r.id, e));
        return;
    }
    case FaultKind::Expired:
        sendJson(res, rpc::error(r.id, rpc::sessionExpired()));
        return;
    case FaultKind::Garbage:
        res.status = 200;
        res.set_content("this is not json", "application/json");
        return;
    case FaultKind::Html:
        res.status = 500;
        res.set_content(kErrorPage, "text/html; charset=utf-8");
        return;
    case FaultKind::Truncated: {
        // A valid result cut in half. Its Content-Length fits the shortened text, so the transfer
        // succeeds and only parsing the JSON fails.
        const std::string full = rpc::result(r.id, Json{{"id", 1}, {"name", "cut short"}}).dump();
        res.status = 200;
        res.set_content(full.substr(0, full.size() / 2), "application/json");
        return;
    }
    case FaultKind::Drop:
        dropConnection(res);
        return;
    case FaultKind::Hang:
        // The result is ignored because the connection is dropped both after the limit and when
        // the server stops.
        pause(kHangLimit);
        dropConnection(res);
        return;
    case FaultKind::Status:
        res.status = fault->status;
        res.body.clear();
        return;
    case FaultKind::Reply:
        sendFaultReply(res, *fault);
        return;
    case FaultKind::Rewrite:
        // Runs for its effects, and headers it sets, such as the login cookie, remain. Status and
        // body are then replaced.
        normal(res, true);
        // httplib's set_header adds to the headers instead of replacing, so the provider path of
        // sendFaultReply would leave two content types.
        res.headers.erase("Content-Type");
        sendFaultReply(res, *fault);
        return;
    case FaultKind::Delay:
        // When the server stops during the delay, the request is dropped without having taken
        // effect.
        if (!pause(std::chrono::milliseconds(fault->delayMs))) {
            dropConnection(res);
            return;
        }
        normal(res, true);
        return;
    case FaultKind::BadCookie:
        normal(res, true);
        // Added beside any cookie already set, so a login answer carries the good one and then
        // this one, whose value contains a space.
        res.set_header("Set-Cookie", "session_id=bad value; Path=/");
        return;
    case FaultKind::NoSessionCookie:
        // The login still creates the session on the server; only its cookie is held back.
        normal(res, false);
        return;
    case FaultKind::NoLength:
        normal(res, true);
        // Works on the body the normal handler has just set, so it must come second.
        sendWithoutLength(res, fault->delayMs);
        return;
    case FaultKind::Flood:
        sendFlood(res, *fault);
        return;
    }
}

// The caller must hold dataMutex for the call and for as long as it uses the result. A missing
// cookie, an unknown or expired session and a session whose user no longer exists all give null.
const SessionUser *DevServer::Impl::sessionUser(const httplib::Request &req)
{
    const std::string sid = cookieValue(req, "session_id");
    const auto it = sessions.find(sid);
    if (sid.empty() || it == sessions.end() || it->second.expired)
        return nullptr;
    for (const auto &u : users) {
        if (u.uid == it->second.uid)
            return &u;
    }
    return nullptr;
}

void DevServer::Impl::authenticate(const RpcRequest &r, httplib::Response &res, bool sendCookie)
{
    // A missing or non-string parameter reads as an empty text, so it takes the same path as a
    // wrong one.
    auto text = [&](const char *key) {
        return r.params.contains(key) && r.params[key].is_string()
                   ? r.params[key].get<std::string>()
                   : std::string();
    };
    std::lock_guard lock(dataMutex);
    // A wrong database, login or password ends in the same access-denied error. The loop does not
    // stop at a match, so of two identical entries the later one is used.
    const SessionUser *user = nullptr;
    if (text("db") == demo.value("database", "")) {
        for (size_t i = 0; i < users.size(); ++i) {
            if (users[i].login == text("login") && passwords[i] == text("password"))
                user = &users[i];
        }
    }
    if (!user) {
        sendJson(res, rpc::error(r.id, rpc::accessDenied()));
        return;
    }
    const std::string sid = randomHex(40);
    // Each login adds a session of its own; earlier ones of the same user stay valid.
    sessions[sid] = Session{user->uid, false};

    Json info = Json::object();
    info["uid"] = user->uid;
    info["is_system"] = user->isSystem;
    info["is_admin"] = user->isSystem;
    info["user_context"] = Json{{"lang", user->lang}, {"tz", user->tz}, {"uid", user->uid}};
    info["db"] = demo.value("database", "");
    info["server_version"] = "17.0";
    info["server_version_info"] = Json::array({17, 0, 0, "final", 0, ""});
    info["name"] = user->name;
    info["username"] = user->login;
    // Demo data without partners is allowed, and the user's own name then stands in.
    info["partner_display_name"] = store.hasModel("res.partner")
                                       ? store.displayName("res.partner", user->partnerId, user->lang)
                                       : user->name;
    info["partner_id"] = user->partnerId;
    info["company_id"] = user->companyId;
    sendJson(res, rpc::result(r.id, info));
    if (sendCookie) {
        // Expires and Max-Age state the same lifetime, once as a date and once in seconds.
        const auto expires = std::chrono::system_clock::now() + std::chrono::seconds(kSessionMaxAge);
        res.set_header("Set-Cookie", "session_id=" + sid + "; Expires=" + httpDate(expires)
                                         + "; Max-Age=" + std::to_string(kSessionMaxAge)
                                         + "; HttpOnly; Path=/");
    }
}

void DevServer::Impl::callKw(const httplib::Request &req, const RpcRequest &r,
                             httplib::Response &res)
{
    // Held for the whole call, so model methods run one at a time and user stays valid until the
    // answer is written.
    std::lock_guard lock(dataMutex);
    const SessionUser *user = sessionUser(req);
    if (!user) {
        sendJson(res, rpc::error(r.id, rpc::sessionExpired()));
        return;
    }
    CallContext ctx{store, demo, *user, r.model, r.method};
    if (r.params.contains("args") && r.params["args"].is_array())
        ctx.args = r.params["args"];
    if (r.params.contains("kwargs") && r.params["kwargs"].is_object())
        ctx.kwargs = r.params["kwargs"];
    // A language in the call's context wins over the user's: for an en_US user a context with
    // fr_FR gives fr_FR.
    ctx.lang = user->lang;
    if (ctx.kwargs.contains("context") && ctx.kwargs["context"].is_object()
        && ctx.kwargs["context"].contains("lang") && ctx.kwargs["context"]["lang"].is_string())
        ctx.lang = ctx.kwargs["context"]["lang"].get<std::string>();
    // A missing active_test counts as true; only an explicit false turns the filter off.
    if (ctx.kwargs.contains("context") && ctx.kwargs["context"].is_object()
        && ctx.kwargs["context"].value("active_test", true) == false)
        ctx.activeTest = false;
    // Receipts that are due are written before the method reads the store, and its answer is
    // counted afterwards. A receipt that becomes due through this answer is therefore visible at
    // the next call at the earliest.
    const bool lineMedias = r.model == "sale.order.line.media";
    if (lineMedias)
        laggingReceipts.writeDue(store);
    // Failures become RPC errors under status 200. Json::exception also covers a handler that
    // reads a value as the wrong type. Nothing here undoes what a method wrote before it threw.
    try {
        Json answer = callMethod(ctx);
        if (lineMedias)
            laggingReceipts.countRead(answer);
        expandBaseAddresses(answer, req.get_header_value("Host"));
        sendJson(res, rpc::result(r.id, answer));
    } catch (const StoreError &e) {
        sendJson(res, rpc::error(r.id, rpc::serverError(e.name, e.what())));
    } catch (const DomainError &e) {
        sendJson(res, rpc::error(r.id, rpc::serverError("builtins.ValueError", e.what())));
    } catch (const Json::exception &e) {
        sendJson(res, rpc::error(r.id, rpc::serverError("builtins.TypeError", e.what())));
    }
}

// Portal purchase-order confirmation: the order's access token and a signature.
void DevServer::Impl::acceptOrder(const httplib::Request &req, const RpcRequest &r,
                                  httplib::Response &res)
{
    std::lock_guard lock(dataMutex);
    const std::string idText = req.matches[1];
    int orderId = 0;
    // The route admits digits only, so the failure met here is overflow: 99999999999 does not fit
    // an int and is answered with 400.
    const auto [end, failure] = std::from_chars(idText.data(), idText.data() + idText.size(), orderId);
    if (failure != std::errc() || end != idText.data() + idText.size()) {
        sendJson(res, Json{{"error", "order id out of range"}}, 400);
        return;
    }
    if (!store.hasModel("sale.order") || !store.exists("sale.order", orderId)) {
        sendJson(res, rpc::error(r.id, rpc::serverError("odoo.exceptions.MissingError",
                                                        "This document does not exist.")));
        return;
    }
    const Json token = store.value("sale.order", orderId, "access_token");
    const Json given = r.params.value("access_token", Json(nullptr));
    // A signed-in user needs no token. The stored one must be a string, because a null token would
    // otherwise equal the null that stands for a request without one.
    if (!sessionUser(req) && (!token.is_string() || token != given)) {
        sendJson(res, rpc::error(r.id, rpc::serverError("odoo.exceptions.AccessError",
                                                        "Invalid access token")));
        return;
    }
    const Json name = r.params.value("name", Json(nullptr));
    const Json signature = r.params.value("signature", Json(nullptr));
    // An incomplete signature is reported inside a normal result, under "error", and not as an RPC
    // error. A missing name gives the same text.
    if (!name.is_string() || name.get<std::string>().empty() || !signature.is_string()
        || signature.get<std::string>().empty()) {
        sendJson(res, rpc::result(r.id, Json{{"error", "Signature is missing."}}));
        return;
    }
    Json values = Json::object();
    values["signed_by"] = name;
    values["signature"] = signature;
    values["cpo"] = "signed";
    store.write("sale.order", {orderId}, values);
    Json reply = Json::object();
    reply["force_refresh"] = true;
    reply["redirect_url"] = "/my/orders/" + std::to_string(orderId) + "?message=sign_ok";
    sendJson(res, rpc::result(r.id, reply));
}

// The update feed: the control route's raw text when set, else the demo feed.
void DevServer::Impl::appcast(const httplib::Request &req, httplib::Response &res)
{
    std::lock_guard lock(dataMutex);
    if (feedOverride) {
        res.set_content(*feedOverride, "application/xml; charset=utf-8");
        return;
    }
    std::string host = req.get_header_value("Host");
    // A request may come without a Host header, as HTTP/1.0 allows; the configured host and the
    // bound port then serve.
    if (host.empty())
        host = options.host + ":" + std::to_string(port);
    // Release addresses follow the requested path: /updates/dev/windows/appcast.xml leads to
    // /updates/dev/windows/releases/.
    const std::string folder = req.path.substr(0, req.path.rfind('/') + 1);
    res.set_content(renderAppcast(demo.value("feed", Json::object()), "http://" + host + folder + "releases/"),
                    "application/xml; charset=utf-8");
}

// Stores the given text unparsed, so a malformed feed can be served too. A reset wins when both
// members are present. A body nested too deep turns into null and, like one that does not parse,
// ends in the 400 answer.
void DevServer::Impl::controlFeed(const httplib::Request &req, httplib::Response &res)
{
    const Json body = qorb::json::nestingExceeds(req.body) ? Json(nullptr) : Json::parse(req.body, nullptr, false);
    std::lock_guard lock(dataMutex);
    if (body.is_object() && body.value("reset", false) == true) {
        feedOverride.reset();
    } else if (body.is_object() && body.contains("xml") && body["xml"].is_string()) {
        feedOverride = body["xml"].get<std::string>();
    } else {
        sendJson(res, Json{{"ok", false}, {"error", R"(expected {"xml": "<text>"} or {"reset": true})"}}, 400);
        return;
    }
    sendJson(res, Json{{"ok", true}});
}

// These requests do not pass through serve, so they neither appear in the log nor use up a fault.
void DevServer::Impl::control(const httplib::Request &req, httplib::Response &res)
{
    // Other machines get a bare 403, even when the server listens on an outside address.
    if (!isLoopback(req.remote_addr)) {
        res.status = 403;
        return;
    }
    const Json ok = Json{{"ok", true}};
    const std::string &path = req.path;
    if (req.method == "GET" && path == "/__control/log") {
        sendJson(res, log.entries());
    } else if (req.method == "POST" && path == "/__control/log/clear") {
        log.clear();
        sendJson(res, ok);
    } else if (req.method == "POST" && path == "/__control/reset") {
        faults.clear();
        log.clear();
        mediaUploads.clear();
        {
            // The lock has to end with this block: loadData takes the same mutex, and locking it
            // twice on one thread would hang.
            std::lock_guard lock(dataMutex);
            laggingReceipts.clear();
        }
        // If the reload fails, the faults, log and uploads are already cleared.
        try {
            loadData();
            sendJson(res, ok);
        } catch (const std::exception &e) {
            sendJson(res, Json{{"ok", false}, {"error", e.what()}}, 500);
        }
    } else if (req.method == "POST" && path == "/__control/expire_sessions") {
        // Affects the sessions that exist now; a new login works at once.
        std::lock_guard lock(dataMutex);
        for (auto &[sid, s] : sessions)
            s.expired = true;
        sendJson(res, ok);
    } else if (req.method == "POST" && path == "/__control/receipt_lag") {
        const Json body = qorb::json::nestingExceeds(req.body) ? Json() : Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("reads") || !body["reads"].is_number_integer()) {
            sendJson(res, Json{{"ok", false}, {"error", R"(expected {"reads": <whole number>})"}}, 400);
            return;
        }
        std::lock_guard lock(dataMutex);
        // Clamped as a long long before the cast, so the value fits an int: -5 becomes 0 and
        // 5000000 becomes 1000000.
        laggingReceipts.setLag(int(std::clamp<long long>(body["reads"].get<long long>(), 0, 1000000)));
        sendJson(res, ok);
    } else if (req.method == "GET" && path == "/__control/media_uploads") {
        sendJson(res, mediaUploads.arrived());
    } else if (req.method == "POST" && path == "/__control/feed") {
        controlFeed(req, res);
    } else if (req.method == "POST" && path == "/__control/execution") {
        // An unusable body is passed on as a null or discarded value, and put's refusal leads to
        // the 400 below.
        const Json execution = qorb::json::nestingExceeds(req.body) ? Json() : Json::parse(req.body, nullptr, false);
        if (processFiles.put(execution))
            sendJson(res, ok);
        else
            sendJson(res, Json{{"ok", false}, {"error", "an execution needs \"line_id\" and \"steps\""}}, 400);
    } else if (req.method == "POST" && path == "/__control/fault") {
        try {
            if (qorb::json::nestingExceeds(req.body))
                throw std::invalid_argument("fault description nested too deep");
            // Parsed in throwing mode, unlike the other control bodies, so the reason for the
            // failure reaches the caller in the 400 answer.
            faults.add(Fault::fromJson(Json::parse(req.body)));
            sendJson(res, ok);
        } catch (const std::exception &e) {
            sendJson(res, Json{{"ok", false}, {"error", e.what()}}, 400);
        }
    } else {
        sendJson(res, Json{{"ok", false}, {"error", "unknown control route"}}, 404);
    }
}

// httplib tries patterns in the order they are registered and takes the first match, so the
// catch-all routes must stay last. The lambdas given to serve may capture by reference, since
// serve calls them before it returns.
void DevServer::Impl::routes()
{
    // A hanging or delayed request holds its thread, so the pool is larger than the number of
    // requests expected to wait. httplib takes ownership of the object.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };

    server.Get(R"(/__control/.*)", [this](const auto &req, auto &res) { control(req, res); });
    server.Post(R"(/__control/.*)", [this](const auto &req, auto &res) { control(req, res); });

    server.Post("/web/session/authenticate", [this](const auto &req, auto &res) {
        const RpcRequest r = parseRpc(req);
        serve(req, res, r, [&](httplib::Response &out, bool cookie) { authenticate(r, out, cookie); });
    });
    server.Post("/web/session/check", [this](const auto &req, auto &res) {
        const RpcRequest r = parseRpc(req);
        serve(req, res, r, [&](httplib::Response &out, bool) {
            std::lock_guard lock(dataMutex);
            if (sessionUser(req))
                sendJson(out, rpc::result(r.id, nullptr));
            else
                sendJson(out, rpc::error(r.id, rpc::sessionExpired()));
        });
    });
    server.Post("/web/session/destroy", [this](const auto &req, auto &res) {
        const RpcRequest r = parseRpc(req);
        serve(req, res, r, [&](httplib::Response &out, bool) {
            std::lock_guard lock(dataMutex);
            // Erasing an unknown or missing session does nothing, so the answer is a success
            // either way.
            sessions.erase(cookieValue(req, "session_id"));
            sendJson(out, rpc::result(r.id, nullptr));
        });
    });
    // The rest of the path does not select the method; model and method come from the body. The
    // full path still serves to find a fault.
    server.Post(R"(/web/dataset/call_kw(/.*)?)", [this](const auto &req, auto &res) {
        const RpcRequest r = parseRpc(req);
        serve(req, res, r, [&](httplib::Response &out, bool) {
            if (!r.valid)
                sendJson(out, rpc::error(r.id, rpc::serverError("werkzeug.exceptions.BadRequest",
                                                                "Invalid JSON-RPC request")));
            else
                callKw(req, r, out);
        });
    });
    server.Post(R"(/my/orders/(\d+)/accept)", [this](const auto &req, auto &res) {
        const RpcRequest r = parseRpc(req);
        serve(req, res, r, [&](httplib::Response &out, bool) { acceptOrder(req, r, out); });
    });
    // Attachments: the session cookie or a temporary token from acceso.temporal.get_token.
    server.Get(R"(/web/content/(\d+))", [this](const auto &req, auto &res) {
        serve(req, res, RpcRequest{}, [&](httplib::Response &out, bool) {
            std::lock_guard lock(dataMutex);
            // Either proof is enough; without one, answerContent still serves attachments marked
            // public.
            const bool allowed = sessionUser(req) || isTemporalToken(store, req.get_param_value("token"));
            answerContent(store, req.matches[1], allowed, out);
        });
    });
    // Guide documents, overlays and videos of the process definitions; no session needed.
    server.Get(R"(/app_assets/(.+))", [this](const auto &req, auto &res) {
        serve(req, res, RpcRequest{}, [&](httplib::Response &out, bool) {
            // The folder lies beside the data file: data/demo.json leads to data/assets.
            const std::string folder =
                (std::filesystem::path(options.dataPath).parent_path() / "assets").string();
            answerAsset(folder, req.matches[1], out);
        });
    });
    server.Get("/web", [this](const auto &req, auto &res) {
        serve(req, res, RpcRequest{}, [](httplib::Response &out, bool) {
            out.set_content(kLoginPage, "text/html; charset=utf-8");
        });
    });
    server.Get(R"(/app/trans/([^/]+)/([^/]+))", [this](const auto &req, auto &res) {
        serve(req, res, RpcRequest{}, [&](httplib::Response &out, bool) {
            // The two path parts form the key: /app/trans/fr/FR looks up fr_FR.
            const std::string locale = std::string(req.matches[1]) + "_" + std::string(req.matches[2]);
            std::lock_guard lock(dataMutex);
            const Json translations = demo.value("translations", Json::object());
            if (!translations.contains(locale)) {
                out.status = 404;
                out.set_content("Not Found", "text/plain");
                return;
            }
            sendJson(out, translations[locale]);
        });
    });
    server.Get(R"(/updates/(dev/)?windows/appcast\.xml)", [this](const auto &req, auto &res) {
        serve(req, res, RpcRequest{}, [&](httplib::Response &out, bool) { appcast(req, out); });
    });
    server.Post("/web/app/order_line_media/upload",
                [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                    // With a content reader httplib does not fill req.body, so the upload is read
                    // here, before serve and whatever fault may follow. The log gets the summary
                    // in place of the body.
                    const MediaUpload upload = MediaUpload::read(req, reader);
                    const std::string summary = upload.summary();
                    serve(req, res, RpcRequest{}, [&](httplib::Response &out, bool) {
                        // The session is checked under a short lock, released before the upload is
                        // answered, so that the lock further down can be taken.
                        bool signedIn = false;
                        {
                            std::lock_guard lock(dataMutex);
                            signedIn = sessionUser(req) != nullptr;
                        }
                        if (const auto retaken = mediaUploads.answer(upload, signedIn, out)) {
                            // A retaken photo replaces the refused one.
                            std::lock_guard lock(dataMutex);
                            // The round trip through int refuses ids that do not fit: 4294967297
                            // would become 1 and must not touch that record. When hold takes the
                            // values, they are not written here but by writeDue on a later media
                            // call.
                            const int id = int(*retaken);
                            Json values = Json{{"status", "done"}, {"media_file", retakenPhotoData(upload)}};
                            if (*retaken == id && store.hasModel("sale.order.line.media")
                                && store.exists("sale.order.line.media", id) && !laggingReceipts.hold(id, values))
                                store.write("sale.order.line.media", {id}, values);
                        }
                    }, &summary);
                });
    // Passes in three functions: one to answer through serve, one to check the session and one to
    // build an execution for an order line. The last two lock dataMutex themselves, so they must
    // not be called while it is held, as it is during processFiles.load.
    processFiles.install(
        server,
        [this](const httplib::Request &req, httplib::Response &res, const ProcessFileRoutes::Answer &answer,
               const std::string *loggedBody) {
            serve(req, res, RpcRequest{}, [&](httplib::Response &out, bool) { answer(out); }, loggedBody);
        },
        [this](const httplib::Request &req) {
            std::lock_guard lock(dataMutex);
            return sessionUser(req) != nullptr;
        },
        [this](long long lineId) {
            std::lock_guard lock(dataMutex);
            // An id beyond int or an unknown line gives null instead of an execution.
            const int id = int(lineId);
            if (id != lineId || !store.hasModel("sale.order.line") || !store.exists("sale.order.line", id))
                return Json();
            return newExecution(store, id);
        });
    // Goes through serve as well, so unknown paths are logged and can be given faults.
    auto notFound = [this](const httplib::Request &req, httplib::Response &res) {
        serve(req, res, RpcRequest{}, [](httplib::Response &out, bool) {
            out.status = 404;
            out.set_content("<!DOCTYPE html><html><body><h1>404: Not Found</h1></body></html>",
                            "text/html; charset=utf-8");
        });
    };
    server.Get(R"(.*)", notFound);
    server.Post(R"(.*)", notFound);
}

DevServer::DevServer(DevServerOptions options) : _d(std::make_unique<Impl>(std::move(options))) {}

// Joins the listening thread before the state it uses is destroyed.
DevServer::~DevServer()
{
    stop();
}

// Returns the port actually bound. Bad demo data or a port that cannot be bound throws here, in
// the caller's thread, before the listening thread exists.
int DevServer::start()
{
    _d->loadData();
    _d->routes();
    // Small replies go out at once instead of waiting for the peer's delayed ACK.
    _d->server.set_tcp_nodelay(true);
    const auto &o = _d->options;
    // Port 0 lets the system choose a free one, which is then kept for port() and the feed's
    // addresses.
    if (o.port == 0) {
        _d->port = _d->server.bind_to_any_port(o.host);
        if (_d->port < 0)
            throw std::runtime_error("cannot bind " + o.host);
    } else {
        if (!_d->server.bind_to_port(o.host, o.port))
            throw std::runtime_error("cannot bind " + o.host + ":" + std::to_string(o.port));
        _d->port = o.port;
    }
    // listen_after_bind blocks until the server stops, so it needs its own thread. The loop after
    // it waits up to about five seconds, in steps of a millisecond, for it to run.
    _d->thread = std::thread([this] { _d->server.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    for (int i = 0; i < 5000 && !_d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return _d->port;
}

// Can be called again, since a joined thread is no longer joinable; the destructor relies on this
// after an explicit stop.
void DevServer::stop()
{
    {
        // Setting the flag under the mutex keeps a request from missing it between testing the
        // flag and going to sleep.
        std::lock_guard lock(_d->waitMutex);
        _d->stopping = true;
    }
    // Wakes paused requests before the server is stopped. Otherwise the join would wait for a
    // hanging request, up to ten minutes.
    _d->waitCv.notify_all();
    _d->server.stop();
    if (_d->thread.joinable())
        _d->thread.join();
}

// Is 0 until start() has bound a port.
int DevServer::port() const
{
    return _d->port;
}

} // namespace devserver
