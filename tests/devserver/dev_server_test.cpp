/*
 * Drives the backend over real HTTP and checks sessions, model calls, injected faults, the request
 * log, plain pages, the order flow and the demo data. Most tests sign in, send requests through
 * the fixture and compare the JSON replies; the control routes arrange faults, expire sessions or
 * reset the server between steps. A JSON-RPC failure usually arrives with HTTP status 200 and its
 * own code in the body, so the tests keep the two apart: 100 stands for a missing or expired
 * session, 200 for other errors. A reset forgets the sessions, so a test has to sign in again
 * after one.
 */
#include "dev_server_fixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

using namespace devserver_test;

// Follows a session from sign-in through a check and a forced expiry to its destruction. The
// sign-in uses post() instead of login(), because the test needs the full body and the raw cookie
// header.
TEST_F(DevServerTest, SessionLifecycle)
{
    const auto res = post("/web/session/authenticate",
                          Json{{"db", "bcqi-fhsw"}, {"login", "demo@qorb.example"}, {"password", "demo"}});
    ASSERT_TRUE(res);
    const Json reply = Json::parse(res->body);
    const Json &info = reply["result"];
    // The reply repeats the id that envelope() put into the request.
    EXPECT_EQ(reply["id"], "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(info["uid"], 6);
    EXPECT_EQ(info["partner_id"], 10);
    EXPECT_EQ(info["username"], "demo@qorb.example");
    EXPECT_EQ(info["user_context"]["lang"], "en_US");
    EXPECT_EQ(info["server_version_info"], Json::parse(R"([17, 0, 0, "final", 0, ""])"));
    // The session id travels in the cookie alone; the body must not repeat it under either name.
    EXPECT_FALSE(info.contains("session_id"));
    EXPECT_FALSE(info.contains("id"));
    const std::string cookie = res->get_header_value("Set-Cookie");
    // regex_match has to cover the whole header, so an added or missing attribute fails as well.
    // Max-Age is one week: 7 times 86400 seconds gives 604800.
    EXPECT_TRUE(std::regex_match(cookie,
                                 std::regex("session_id=[0-9a-f]{40}; Expires=(Mon|Tue|Wed|Thu|Fri|Sat|Sun), "
                                            "\\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT; "
                                            "Max-Age=604800; HttpOnly; Path=/")))
        << cookie;
    // The prefix session_id= is 11 characters long, and the 40 hexadecimal digits follow it.
    const std::string sid = cookie.substr(11, 40);

    // A live session is answered with a result of null, so the whole reply is compared; looking at
    // the result alone would not show that the key is really there.
    EXPECT_EQ(postJson("/web/session/check", Json::object(), sid), Json::parse(R"({"jsonrpc": "2.0",
        "id": "0123456789abcdef0123456789abcdef01234567", "result": null})"));
    EXPECT_EQ(errorCode(postJson("/web/session/check", Json::object())), 100);
    EXPECT_EQ(errorCode(call("", "customer.status", "search_read", Json::array({Json::array()}))), 100);

    // Expiry through the control route hits both the check and model calls.
    const std::string other = login("clinic2@qorb.example", "demo2");
    // Needed for the last check of this block: with an empty id no cookie would be sent, and the
    // code 100 would say nothing about expiry.
    ASSERT_FALSE(other.empty());
    // Ends both sessions at once; one is then tried on the check route and the other on a model
    // call.
    control("/__control/expire_sessions");
    const Json expired = postJson("/web/session/check", Json::object(), sid);
    EXPECT_EQ(expired["error"]["message"], "Odoo Session Expired");
    EXPECT_EQ(expired["error"]["data"]["name"], "odoo.http.SessionExpiredException");
    EXPECT_EQ(errorCode(call(other, "res.partner", "search", Json::array({Json::array()}))), 100);

    // A fresh login works again; destroy forgets it.
    const std::string again = login();
    EXPECT_EQ(errorCode(postJson("/web/session/check", Json::object(), again)), 0);
    EXPECT_EQ(postJson("/web/session/destroy", Json::object(), again)["result"], nullptr);
    // The same id that passed two requests earlier is now refused, so the refusal comes from the
    // destroy call.
    EXPECT_EQ(errorCode(postJson("/web/session/check", Json::object(), again)), 100);
}

// Each refused sign-in gives the same AccessDenied error, so the reply does not tell whether the
// login, the password or the database was wrong.
TEST_F(DevServerTest, RefusedSignIns)
{
    struct Case {
        const char *what;
        const char *db;
        const char *login;
        const char *password;
    };
    const Case cases[] = {
        {"wrong password", "bcqi-fhsw", "demo@qorb.example", "nope"},
        {"other user's password", "bcqi-fhsw", "demo@qorb.example", "demo2"},
        {"unknown login", "bcqi-fhsw", "ghost@qorb.example", "demo"},
        {"wrong database", "other", "admin", "admin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto res = post("/web/session/authenticate",
                              Json{{"db", c.db}, {"login", c.login}, {"password", c.password}});
        ASSERT_TRUE(res);
        // A refusal must not hand out a session, so there is no cookie at all, not even an empty
        // one.
        EXPECT_FALSE(res->has_header("Set-Cookie"));
        const Json error = Json::parse(res->body)["error"];
        EXPECT_EQ(error["code"], 200);
        EXPECT_EQ(error["message"], "Odoo Server Error");
        EXPECT_EQ(error["data"]["name"], "odoo.exceptions.AccessDenied");
        EXPECT_EQ(error["data"]["arguments"], Json::array({"Access Denied"}));
    }
    // The same login and password were refused above for the wrong database. That they work here
    // shows the database name was the reason.
    EXPECT_FALSE(login("admin", "admin").empty());
}

// Checks how values look in the replies: links as pairs, unset text as false, empty lists as
// arrays and numbers with a decimal part. It then takes one device record through create, write,
// search and count.
TEST_F(DevServerTest, ModelCallsAnswerOdooStyle)
{
    const std::string sid = login();
    const Json partner = call(sid, "res.partner", "app_search_read", Json::parse(R"([[["id", "=", 10]]])"),
                              Json::parse(R"({"fields": ["name", "parent_id", "vat", "child_ids",
                                  "partner_latitude", "commercial_partner_id", "country_id"], "limit": 1})"))["result"];
    ASSERT_EQ(partner.size(), 1u);
    const Json &row = partner[0];
    // Json keeps the members in the order they were received, so this sees that the id comes
    // first, although the request did not name it.
    EXPECT_EQ(row.begin().key(), "id");
    EXPECT_EQ(row["parent_id"], Json::parse(R"([9, "Clínica Norte S.L."])"));
    EXPECT_EQ(row["vat"], false);
    EXPECT_EQ(row["child_ids"], Json::array());
    EXPECT_TRUE(row["partner_latitude"].is_number_float());
    // Contact 10 belongs to company 9, so its commercial partner is the company and not the
    // contact itself.
    EXPECT_EQ(row["commercial_partner_id"][0], 9);
    EXPECT_EQ(call(sid, "res.partner", "read", Json::parse("[[9], [\"child_ids\"]]"))["result"][0]["child_ids"],
              Json::parse("[10, 11]"));

    // Translated names follow the context language, falling back to English.
    const Json kwargs = Json::parse(R"({"fields": ["code", "name"], "order": "sequence desc", "limit": 2,
        "context": {"lang": "es_ES"}})");
    const Json statuses = call(sid, "customer.status", "search_read", Json::array({Json::array()}), kwargs);
    EXPECT_EQ(statuses["result"], Json::parse(R"([{"id": 5, "code": "shipped", "name": "Enviado"},
        {"id": 4, "code": "production", "name": "En producción"}])"));

    // Create, app_write, search with a domain and count.
    const Json values = Json::parse(R"({"device_id": "other", "os_family": "windows", "app_user_id": 6,
        "firebase_messaging_token": null})");
    // The null token in these values is read back as false below, the same as a field that was
    // never set.
    const Json created = call(sid, "app.device", "app_create", Json::array({values}));
    ASSERT_TRUE(created["result"].is_number_integer()) << created.dump();
    const int id = created["result"];
    // Takes the bare id as its first argument, where read takes a list of ids.
    EXPECT_EQ(call(sid, "app.device", "app_write", Json::array({id, Json{{"os_family", "linux"}}}))["result"], true);
    // Here the domain is a named argument and the positional list is empty; the calls above pass
    // it by position. Both forms have to work.
    const Json found = call(sid, "app.device", "app_search_read", Json::array(),
                            Json::parse(R"({"domain": [["device_id", "=", "other"]],
                                "fields": ["os_family", "app_user_id", "firebase_messaging_token"], "limit": 1})"));
    // The new id is not fixed in the test, so it is spliced into the expected text. The link to
    // user 6 comes back with its name although only the number was written.
    EXPECT_EQ(found["result"], Json::parse(R"([{"id": )" + std::to_string(id) + R"(, "os_family": "linux",
        "app_user_id": [6, "Ana García"], "firebase_messaging_token": false}])"));
    // The device was created with windows and then changed to linux, so a count of 0 shows that
    // the search sees the new value and not the old one.
    EXPECT_EQ(call(sid, "app.device", "search_count", Json::parse(R"([[["os_family", "=", "windows"]]])"))["result"], 0);
    // An unset number field reads as 0.0, not false.
    const Json line = call(sid, "sale.order.line", "create", Json::parse(R"([{"order_id": 1, "product_id": 1}])"));
    ASSERT_TRUE(line["result"].is_number_integer()) << line.dump();
    const Json lineRow = call(sid, "sale.order.line", "read",
                              Json::array({Json::array({line["result"]}), Json::array({"price_unit", "price_total"})}));
    EXPECT_EQ(lineRow["result"][0]["price_unit"], 0.0);
    EXPECT_TRUE(lineRow["result"][0]["price_total"].is_number_float());

    EXPECT_TRUE(call(sid, "acceso.temporal", "get_token", Json::array())["result"].is_string());
    // An unknown model and an unknown method end in the same error, inside a normal JSON-RPC
    // reply.
    for (const auto &[model, method] : {std::pair{"no.such.model", "search_read"},
                                        std::pair{"res.partner", "no_such_method"}}) {
        SCOPED_TRACE(std::string(model) + "." + method);
        const Json reply = call(sid, model, method, Json::array());
        EXPECT_EQ(reply["error"]["code"], 200);
        EXPECT_EQ(reply["error"]["data"]["name"], "builtins.AttributeError");
    }
}

// Arms one fault at a time and checks what a client would receive. The first part runs through the
// kinds of fault on a model call, the second looks at the repeat count and at a sign-in that gives
// no cookie.
TEST_F(DevServerTest, InjectedFaults)
{
    struct Case {
        const char *what;
        const char *fault;
        // The HTTP status, which says little about the fault itself: an rpc_error or an expired
        // session still arrives with 200, while html comes with 500.
        int status;
        std::function<void(const httplib::Response &)> check;
    };
    const Case cases[] = {
        {"rpc error", R"({"kind": "rpc_error"})", 200,
         [](const auto &r) { EXPECT_EQ(Json::parse(r.body)["error"]["code"], 200); }},
        {"error without data", R"({"kind": "error_no_data"})", 200,
         [](const auto &r) {
             // The error object is there but has no data member, so a client that reads the
             // exception name from it must cope without one.
             const Json e = Json::parse(r.body)["error"];
             EXPECT_TRUE(e.contains("message"));
             EXPECT_FALSE(e.contains("data"));
         }},
        {"expired", R"({"kind": "expired"})", 200,
         [](const auto &r) { EXPECT_EQ(Json::parse(r.body)["error"]["code"], 100); }},
        {"garbage", R"({"kind": "garbage"})", 200,
         [](const auto &r) { EXPECT_EQ(r.body, "this is not json"); }},
        {"html page", R"({"kind": "html"})", 500,
         [](const auto &r) { EXPECT_NE(r.body.find("<html>"), std::string::npos); }},
        {"truncated", R"({"kind": "truncated"})", 200,
         [](const auto &r) { EXPECT_TRUE(Json::parse(r.body, nullptr, false).is_discarded()); }},
        {"bare status", R"({"kind": "status", "status": 502})", 502,
         [](const auto &r) { EXPECT_TRUE(r.body.empty()); }},
        {"bad cookie", R"({"kind": "bad_cookie"})", 200,
         [](const auto &r) {
             // Only the cookie is spoiled. Its value contains a space and is not a 40-digit id,
             // while the body still carries the normal result.
             EXPECT_EQ(r.get_header_value("Set-Cookie"), "session_id=bad value; Path=/");
             EXPECT_TRUE(Json::parse(r.body).contains("result"));
         }},
        {"delay answers normally", R"({"kind": "delay", "delay_ms": 20})", 200,
         [](const auto &r) { EXPECT_TRUE(Json::parse(r.body).contains("result")); }},
        {"only the named method", R"({"kind": "rpc_error", "model": "customer.status", "method": "search"})", 200,
         [](const auto &r) { EXPECT_TRUE(Json::parse(r.body).contains("result")); }},
    };
    // Sent with post() rather than call(), so the model and the method have to be spelled out
    // here. The last case depends on them: its fault names the method search, and the request for
    // search_read must pass untouched.
    const Json params = Json::parse(R"({"model": "customer.status", "method": "search_read",
        "args": [[]], "kwargs": {"fields": ["code"]}})");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Signs in before the fault is armed and does so anew in every round.
        const std::string sid = login(); // a reset forgets sessions
        Json fault = Json::parse(c.fault);
        // Shorter than the path requested below, which goes on with the model and the method. A
        // fault thus also applies to longer paths that begin with its own.
        fault["path"] = "/web/dataset/call_kw";
        control("/__control/fault", fault);
        const auto res = post("/web/dataset/call_kw/customer.status/search_read", params, sid);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        c.check(*res);
        // Comes after the checks and ends the round, because it also drops the session the request
        // used.
        control("/__control/reset");
    }

    // count: the fault hits exactly N requests, then normal answers resume.
    control("/__control/fault", Json{{"path", "/web/session/check"}, {"kind", "expired"}, {"count", 2}});
    const std::string fresh = login();
    EXPECT_EQ(errorCode(postJson("/web/session/check", Json::object(), fresh)), 100);
    EXPECT_EQ(errorCode(postJson("/web/session/check", Json::object(), fresh)), 100);
    EXPECT_EQ(errorCode(postJson("/web/session/check", Json::object(), fresh)), 0);

    control("/__control/fault", Json{{"path", "/web/session/authenticate"}, {"kind", "no_session_cookie"}});
    const auto noCookie = post("/web/session/authenticate",
                               Json{{"db", "bcqi-fhsw"}, {"login", "admin"}, {"password", "admin"}});
    ASSERT_TRUE(noCookie);
    EXPECT_FALSE(noCookie->has_header("Set-Cookie"));
    // The sign-in succeeds as far as the body tells, with the uid of the admin user; just the
    // cookie is missing.
    EXPECT_EQ(Json::parse(noCookie->body)["result"]["uid"], 2);

}

// The four bodies have no path, an unknown kind, a status outside the three-digit HTTP range and
// no JSON at all. They go out through the client directly, since control() takes parsed JSON and
// expects a 200.
TEST_F(DevServerTest, BadFaultSpecsAreRefused)
{
    for (const char *body : {R"({"kind": "rpc_error"})", R"({"path": "/web", "kind": "explode"})",
                             R"({"path": "/web", "kind": "status", "status": 42})", "not json"}) {
        SCOPED_TRACE(body);
        const auto res = client().Post("/__control/fault", body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
}

// Neither fault may give the client a usable answer. The hanging request needs a second thread,
// because the test itself has to stop the server while the request is still open.
TEST_F(DevServerTest, DroppedAndHangingRequestsGetNoAnswer)
{
    control("/__control/fault", Json{{"path", "/web/session/check"}, {"kind", "drop"}});
    const auto dropped = post("/web/session/check", Json::object());
    // Two outcomes count as dropped: no response at all, or one with an empty body.
    EXPECT_TRUE(!dropped || dropped->body.empty());

    control("/__control/fault", Json{{"path", "/web"}, {"kind", "hang"}});
    // Stays at -1 unless a response arrives, so the last check can tell silence from any status.
    int hungStatus = -1;
    // Works on a local variable by reference, so the thread has to be joined before the value is
    // read and before the test returns.
    std::thread waiter([&] {
        if (const auto res = client().Get("/web"))
            hungStatus = res->status;
    });
    // The request must be waiting inside the server before it stops.
    for (int i = 0; i < 500; ++i) {
        // Two entries mean that the dropped check and the hanging request have both reached the
        // server. Asking for the log does not add to it, since control routes are not logged. The
        // loop waits 10 ms between tries and gives up after 500, about 5 seconds.
        const auto log = client().Get("/__control/log");
        if (log && Json::parse(log->body).size() == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stopping comes before the join, because the waiter is still inside its request until the
    // connection ends or its read timeout passes.
    _server->stop();
    waiter.join();
    EXPECT_EQ(hungStatus, -1);
}

// Compares the log as the control route returns it with the file on disk. The body must be kept as
// the exact text that was sent, not as JSON that was parsed and written anew.
TEST_F(DevServerTest, RequestLogKeepsRawBodies)
{
    // The keys stand out of alphabetical order, zeta before alpha, so a log that sorted them would
    // be noticed.
    const std::string body = R"({"jsonrpc":"2.0","method":"call","params":{"zeta":1,"alpha":2},"id":"x"})";
    httplib::Headers headers{{"Cookie", "session_id=abc; frontend_lang=es_ES"}};
    ASSERT_TRUE(client().Post("/web/session/check", headers, body, "application/json"));
    ASSERT_TRUE(client().Get("/app/trans/es/ES"));
    // Sent only to show that it leaves no trace: the log must still have two entries afterwards.
    control("/__control/expire_sessions");

    const auto res = client().Get("/__control/log");
    ASSERT_TRUE(res);
    const Json log = Json::parse(res->body);
    ASSERT_EQ(log.size(), 2u) << "control routes are not logged";
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/web/session/check");
    EXPECT_EQ(log[0]["body"], body);
    // The logged body is a string inside the log's JSON, so it takes a second parse to look into
    // it.
    EXPECT_EQ(Json::parse(log[0]["body"].get<std::string>())["params"].begin().key(), "zeta");
    // Just the value of the session cookie is replaced; its name and the other cookie stay
    // readable.
    EXPECT_EQ(log[0]["headers"]["Cookie"], "session_id=<hidden>; frontend_lang=es_ES");
    // The client never sent this header, so it does not belong in the record of the request.
    EXPECT_FALSE(log[0]["headers"].contains("REMOTE_ADDR"));
    EXPECT_EQ(log[1]["method"], "GET");
    EXPECT_EQ(log[1]["path"], "/app/trans/es/ES");

    // The file holds one JSON object on each line, in the same order as the list from the control
    // route, so line n is compared with entry n.
    std::ifstream file((_dir.path() + QStringLiteral("/requests.log")).toStdString());
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        EXPECT_EQ(Json::parse(line), log[lines]);
        ++lines;
    }
    EXPECT_EQ(lines, 2);

    // Done last, once the file has been read and compared.
    control("/__control/log/clear");
    EXPECT_EQ(Json::parse(client().Get("/__control/log")->body), Json::array());
}

// The log is for tests and support: it never holds a password or a session id, and its file
// is readable by its owner only.
TEST_F(DevServerTest, RequestLogHidesSecrets)
{
    // This local name hides the fixture's login() for the rest of the test, which needs no valid
    // session.
    const std::string login
        = R"({"jsonrpc":"2.0","method":"call","params":{"db":"bcqi-fhsw","login":"demo@qorb.example","password":"demo"},"id":"x"})";
    ASSERT_TRUE(client().Post("/web/session/authenticate", login, "application/json"));
    // The session cookie comes second here and without a space after the semicolon, unlike in the
    // previous test, so hiding it must not depend on its position or on the spacing.
    httplib::Headers headers{{"Cookie", "frontend_lang=es_ES;session_id=secret-id"}};
    ASSERT_TRUE(client().Post("/web/session/check", headers, "{}", "application/json"));

    const std::string logged = client().Get("/__control/log")->body;
    std::ifstream file((_dir.path() + QStringLiteral("/requests.log")).toStdString());
    // The extra brackets around the first iterator keep this from being read as the declaration of
    // a function.
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const std::string &text : {logged, written}) {
        // The body is a string within JSON, so its quotes appear escaped in the text, and the
        // search looks for the password with a backslash before each quote. The login begins with
        // the same four letters but goes on with an at sign, so it does not match.
        EXPECT_EQ(text.find("\\\"demo\\\""), std::string::npos) << text;
        EXPECT_EQ(text.find("secret-id"), std::string::npos) << text;
    }
    const Json log = Json::parse(logged);
    const Json body = Json::parse(log[0]["body"].get<std::string>());
    EXPECT_EQ(body["params"]["password"], "<hidden>");
    EXPECT_EQ(body["params"]["login"], "demo@qorb.example");
    EXPECT_EQ(log[1]["headers"]["Cookie"], "frontend_lang=es_ES;session_id=<hidden>");
    // Qt reports the owner's rights and those of the current user separately, and here both are
    // the same account. The test is for equality, so a right for the group or for others would
    // fail it.
    EXPECT_EQ(QFile::permissions(_dir.path() + QStringLiteral("/requests.log")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// The id has 20 digits and is larger than a 64-bit integer can hold, signed or unsigned. It has to
// end in a 400 with a JSON error, not in a failed conversion that leaves the request unanswered.
TEST_F(DevServerTest, OrderIdsOutOfRangeAreABadRequest)
{
    const auto res = client().Post("/my/orders/99999999999999999999/accept", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(Json::parse(res->body).contains("error")) << res->body;
}

// These pages need no session, so no cookie is sent. Translations are served for exact pairs of
// language and country: es with ES is found, es with MX is not and does not fall back to the other
// Spanish one.
TEST_F(DevServerTest, PlainRoutes)
{
    struct Case {
        const char *path;
        int status;
    };
    const Case cases[] = {{"/web", 200},         {"/app/trans/en/US", 200}, {"/app/trans/es/ES", 200},
                          {"/app/trans/de/DE", 200}, {"/app/trans/fr/FR", 200}, {"/app/trans/it/IT", 200},
                          {"/app/trans/pt/BR", 404}, {"/app/trans/es/MX", 404}, {"/nowhere", 404}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto res = client().Get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // The start page is left out because the JSON check is meant for the translations. The
        // path becomes a std::string so that the text is compared and not the pointers.
        if (c.status == 200 && std::string(c.path) != "/web") {
            EXPECT_TRUE(Json::parse(res->body).is_object());
        }
    }
    EXPECT_EQ(Json::parse(client().Get("/app/trans/es/ES")->body)["Retry"], "Reintentar");

    // Without a count the fault applies to one request: the first answer is 503 and the second is
    // normal again.
    control("/__control/fault", Json{{"path", "/app/trans/es/ES"}, {"kind", "status"}, {"status", 503}});
    EXPECT_EQ(client().Get("/app/trans/es/ES")->status, 503);
    EXPECT_EQ(client().Get("/app/trans/es/ES")->status, 200);
}

TEST_F(DevServerTest, OrderFlowAndCatalogue)
{
    // The domain of the first search puts operators before their operands. The two leading ands
    // join the published test, the category test and the or, which itself joins the last two
    // conditions, so a template must be published, be a cover and match by code or by name.
    const std::string sid = login();
    // Published cover templates matching a text, in Spanish, by name.
    const Json products = call(sid, "product.template", "search_read",
                               Json::parse(R"([["&", "&", ["is_published", "=", "True"],
                                   ["categ_id.is_cover_category", "=", "True"],
                                   "|", ["default_code", "ilike", "%cv%"], ["name", "ilike", "%cv%"]]])"),
                               Json::parse(R"({"fields": ["name"], "order": "name", "context": {"lang": "es_ES"}})"));
    // The ids come as 2, 1, 5, which shows that the Spanish names decide the order and not the
    // ids.
    EXPECT_EQ(products["result"], Json::parse(R"([{"id": 2, "name": "Funda de brazo"},
        {"id": 1, "name": "Funda de pierna Clásica"}, {"id": 5, "name": "Funda de pierna Foto"}])"));
    // Archived variants only with active_test false.
    const Json archived = Json::parse(R"([[["id", "=", 7]]])");
    // The domain names the variant by its id and still finds nothing, because archived records are
    // hidden unless the context turns that off.
    EXPECT_EQ(call(sid, "product.product", "app_search_read", archived)["result"].size(), 0u);
    EXPECT_EQ(call(sid, "product.product", "app_search_read", archived,
                   Json::parse(R"({"fields": ["id"], "context": {"active_test": false}})"))["result"].size(), 1u);

    const Json medium = call(sid, "sale.order", "get_app_medium_id", Json::array())["result"];
    ASSERT_TRUE(medium.is_number_integer());
    // In the order_line list, [0, 0, values] is Odoo's command to create a new linked record from
    // those values.
    const Json values = Json::parse(R"({"partner_id": 10, "medium_id": )" + medium.dump()
                                    + R"(, "order_line": [[0, 0, {"product_id": 1}]]})");
    const int id = call(sid, "sale.order", "app_create", Json::array({values}))["result"];
    const Json order = call(sid, "sale.order", "read", Json::array({Json::array({id}),
        Json::parse(R"(["name", "qorb_state", "order_line", "serial_number"])")}))["result"][0];
    EXPECT_EQ(order["qorb_state"], "draft");
    EXPECT_EQ(order["serial_number"], false);
    ASSERT_EQ(order["order_line"].size(), 1u);
    // Confirming moves the order from draft to precheck. It is read again below, because the reply
    // itself is just true.
    EXPECT_EQ(call(sid, "sale.order", "confirm_app_order", Json::array({id}))["result"], true);
    EXPECT_EQ(call(sid, "sale.order", "read", Json::parse("[[" + std::to_string(id) + R"(], ["qorb_state"]])"))
                  ["result"][0]["qorb_state"], "precheck");

    const Json posted = call(sid, "sale.order", "app_create_customer_message",
                             Json::array({id, 10, "hi <b>there</b>"}))["result"];
    // The message is treated as plain text: the angle brackets sent by the customer come back
    // escaped, and the whole is wrapped in a paragraph.
    EXPECT_EQ(posted["body"], "<p>hi &lt;b&gt;there&lt;/b&gt;</p>");
    EXPECT_EQ(posted["author_id"], 10);
    const Json chat = call(sid, "sale.order", "get_customer_messages", Json::array({id}))["result"];
    // Exactly one message, so creating and confirming the order added none that the customer would
    // see.
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0]["id"], posted["id"]);

    const Json variant = call(sid, "product.template", "get_variant_for_combination",
                              Json::parse("[[1]]"), Json::parse(R"({"combination": [2, 4]})"))["result"];
    ASSERT_EQ(variant.size(), 1u);
    // Attribute values 2 and 4 of template 1 lead to variant 4. The request after this one
    // contains the unknown value 99 and gets an empty list, not an error.
    EXPECT_EQ(variant[0]["id"], 4);
    EXPECT_EQ(variant[0]["categ_id"][0], 2);
    EXPECT_EQ(call(sid, "product.template", "get_variant_for_combination", Json::parse("[[1]]"),
                   Json::parse(R"({"combination": [1, 99]})"))["result"], Json::array());

    // The portal confirmation takes the order's token; a wrong one is refused without a session.
    const Json params = Json::parse(R"({"order_id": 4, "access_token": "wrong", "name": "Ana", "signature": "iVBOR"})");
    // No session is sent in either request, so the token alone decides. The wrong one is tried
    // first, and the refusal does not keep the right one from working afterwards.
    EXPECT_EQ(postJson("/my/orders/4/accept", params)["error"]["data"]["name"], "odoo.exceptions.AccessError");
    Json good = params;
    good["access_token"] = "token-04-aaaaaaaaaaaaaaaaaaaaaaaa";
    EXPECT_EQ(postJson("/my/orders/4/accept", good)["result"]["force_refresh"], true);
}

// A new order line is set up from its product's category: a cover line or not, the process
// types and upload extensions of its definition, its line medias and, when first read, an
// execution of the definition's steps.
TEST_F(DevServerTest, NewOrderLinesTakeWhatTheirCategoryOffers)
{
    // One order is made with two products, so the line with a process definition and the line
    // without one can be compared side by side.
    const std::string sid = login();
    const Json values =
        Json::parse(R"({"partner_id": 10, "order_line": [[0, 0, {"product_id": 5}], [0, 0, {"product_id": 6}]]})");
    const int id = call(sid, "sale.order", "app_create", Json::array({values}))["result"];
    // Sorted by id so that the lines come in the order they were created: product 5 first, then
    // product 6.
    const Json lines = call(sid, "sale.order.line", "search_read",
        Json::array({Json::array({Json::array({"order_id", "=", id})})}),
        Json::parse(R"({"fields": ["is_cover", "valid_process_types", "direct_upload_extensions", "media_ids"],
                        "order": "id"})"))["result"];
    ASSERT_EQ(lines.size(), 2u);
    const Json &cover = lines[0];
    const Json &extra = lines[1];
    EXPECT_EQ(cover["is_cover"], true);
    EXPECT_EQ(cover["valid_process_types"], "steps,direct_upload");
    EXPECT_EQ(cover["direct_upload_extensions"], "stl,obj,pdf");
    EXPECT_EQ(cover["media_ids"].size(), 5u) << "one per photo of the camera steps";
    EXPECT_EQ(extra["is_cover"], false);
    EXPECT_EQ(extra["valid_process_types"], "steps") << "the default: its category has no definition";
    EXPECT_TRUE(extra["media_ids"].empty());

    // The process routes are plain HTTP and not JSON-RPC, so the test sets the cookie itself
    // instead of using post().
    httplib::Client c = client();
    const httplib::Headers cookie{{"Cookie", "session_id=" + sid}};
    const long long line = cover["id"].get<long long>();
    const std::string path = "/web/app/order_process_execution/" + std::to_string(line);
    const auto first = c.Get(path, cookie);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const Json execution = Json::parse(first->body);
    EXPECT_EQ(execution["state"], "active");
    // Gathers the slots of all steps in the order they are listed, for a single comparison of the
    // whole sequence.
    std::vector<long long> slotIds;
    for (const Json &step : execution["steps"]) {
        for (const Json &slot : step["slots"]) {
            slotIds.push_back(slot["id"].get<long long>());
            EXPECT_EQ(slot["state"], "pending");
        }
    }
    EXPECT_EQ(slotIds, (std::vector<long long>{line * 100 + 1, line * 100 + 2, line * 100 + 3}));
    // Kept: a prepared slot shows its generation on the next read.
    const auto prepared = c.Post("/web/app/order_process_slot/" + std::to_string(line * 100 + 1) + "/prepare",
                                 cookie, "", "application/json");
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->status, 200);
    const auto again = c.Get(path, cookie);
    ASSERT_TRUE(again);
    // The first slot of the first step is the one just prepared. A generation of 1 on a second
    // read shows that the execution was stored and not built afresh.
    EXPECT_EQ(Json::parse(again->body)["steps"][0]["slots"][0]["generation"], 1);
    const auto none = c.Get("/web/app/order_process_execution/" + std::to_string(extra["id"].get<long long>()), cookie);
    ASSERT_TRUE(none);
    // The extra's category has no definition, so there are no steps to run, and the answer is 404
    // rather than an empty execution.
    EXPECT_EQ(none->status, 404);
}

// A slot is one record: the demo executions list each slot id once. The execution control
// replaces a line's execution until the next reset and refuses one without a line.
TEST_F(DevServerTest, DemoSlotsAreListedOnceAndAnExecutionCanBeReplaced)
{
    // Reads the data file itself and not through the server, so the count covers what is written
    // there.
    std::ifstream in(QORB_DEVSERVER_DATA);
    const Json data = Json::parse(in);
    std::map<long long, int> listings;
    for (const Json &execution : data["order_process_executions"])
        for (const Json &step : execution["steps"])
            for (const Json &slot : step["slots"])
                ++listings[slot["id"].get<long long>()];
    // Without any slot the next loop would pass unseen.
    ASSERT_FALSE(listings.empty());
    for (const auto &[id, count] : listings)
        EXPECT_EQ(count, 1) << "slot " << id;

    const std::string sid = login();
    httplib::Client c = client();
    const httplib::Headers cookie{{"Cookie", "session_id=" + sid}};
    const Json replaced = Json::parse(R"({"line_id": 3, "state": "done", "steps": []})");
    const struct {
        const char *what;
        std::string body;
        int status;
        const char *state; // line 3's execution afterwards
    } cases[] = {
        {"no line", R"({"state": "done", "steps": []})", 400, "active"},
        {"no steps", R"({"line_id": 3, "state": "done"})", 400, "active"},
        {"not JSON", "{", 400, "active"},
        {"a whole execution", replaced.dump(), 200, "done"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const auto res = c.Post("/__control/execution", k.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status);
        // Read after every post, refused or not, to see that a 400 really changed nothing.
        const auto read = c.Get("/web/app/order_process_execution/3", cookie);
        ASSERT_TRUE(read);
        EXPECT_EQ(Json::parse(read->body)["state"], k.state);
    }
    ASSERT_TRUE(c.Post("/__control/reset", "", "application/json"));
    // The reset forgot the earlier session, so the old cookie would not do and a new sign-in
    // supplies the id.
    const auto again = c.Get("/web/app/order_process_execution/3", httplib::Headers{{"Cookie", "session_id=" + login()}});
    ASSERT_TRUE(again);
    EXPECT_EQ(Json::parse(again->body)["state"], "active") << "the demo's execution after a reset";
}

// A line made through the app reads its attributes as the stored demo lines do: one entry
// per attribute of its template, in the template's order, from its variant, the values it
// chose and its custom values (the last ones written), named in the session's language.
TEST_F(DevServerTest, NewLinesReadTheirAttributesAsTheStoredOnesDo)
{
    // Each case creates an order with one line, may write to that line, and then reads its
    // localized attributes back.
    const std::string sid = login();
    // Picture links in the expected text are absolute and contain the server's own port, which
    // differs from run to run, so they are put together here.
    const std::string base = "http://127.0.0.1:" + std::to_string(_port);
    const struct {
        const char *what;
        Json line;
        // In these lists [5, 0, 0] clears the links and [0, 0, values] adds a record. The leg
        // cover's list does this twice: value 219 is first 45 and ends as 47.5, value 220 is first
        // 52 and ends empty, which reads as false.
        Json write; // then written into the line, when not null
        const char *lang;
        // The j delimiter is needed because titles such as those ending in (cm) have a bracket
        // right before the closing quote, which would end a plain raw string.
        Json expected;
    } cases[] = {
        {"leg cover: variant and measurements, written twice",
         Json::parse(R"j({"product_id": 4, "product_no_variant_attribute_value_ids": [[6, false, [2, 4]]]})j"),
         Json::parse(R"j({"product_custom_attribute_value_ids": [[5, 0, 0],
             [0, 0, {"custom_product_template_attribute_value_id": 219, "custom_value": "45"}],
             [0, 0, {"custom_product_template_attribute_value_id": 220, "custom_value": "52"}],
             [5, 0, 0],
             [0, 0, {"custom_product_template_attribute_value_id": 219, "custom_value": "47.5"}],
             [0, 0, {"custom_product_template_attribute_value_id": 220, "custom_value": ""}]]})j"),
         "en_US",
         Json::parse(R"j({"GL": {"title": "Colour", "value": "Black", "value_image_url": ")j" + base
                     + R"j(/web/content/2"},
                         "SZ": {"title": "Width", "value": "80 cm"},
                         "MS": {"title": "Calf circumference (cm)", "value": "47.5"},
                         "LC": {"title": "Cover length (cm)", "value": false}})j")},
        {"arm cover: chosen values and colour pictures, in Spanish",
         Json::parse(R"j({"product_id": 5, "product_no_variant_attribute_value_ids": [[6, false, [202, 203, 213, 214, 210]]],
             "product_custom_attribute_value_ids": [
             [0, 0, {"custom_product_template_attribute_value_id": 216, "custom_value": "52.5"}]]})j"),
         nullptr, "es_ES",
         Json::parse(R"j({"LS": {"title": "Lado", "value": "Derecho"}, "FI": {"title": "Fijación", "value": "Velcro"},
                         "KX": {"title": "Costura", "value": "Doble"},
                         "GL": {"title": "Color del tejido", "value": "Navy", "value_image_url": ")j" + base
                     + R"j(/web/content/213"},
                         "FR": {"title": "Color del ribete", "value": "Black", "value_image_url": ")j" + base
                     + R"j(/web/content/214"},
                         "MC": {"title": "Circumference (cm)", "value": "52.5"}})j")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Json values = Json::object();
        values["partner_id"] = 10;
        // Wraps the case's line in the create command of the order's line list, which is how the
        // app adds lines.
        values["order_line"] = Json::array({Json::array({0, 0, c.line})});
        const int order = call(sid, "sale.order", "app_create", Json::array({values}))["result"];
        // app_create returns the id of the order and not of its line, so the line is looked up
        // through the order. Json::array is written out at each level, because a braced list with
        // a single element can be taken as a copy instead of a nested array.
        const Json byOrder = Json::array({Json::array({Json::array({"order_id", "=", order})})});
        const int line = call(sid, "sale.order.line", "search", byOrder)["result"][0];
        if (!c.write.is_null()) {
            ASSERT_EQ(call(sid, "sale.order.line", "app_write", Json::array({line, c.write}))["result"], true);
        }
        const Json rows = call(sid, "sale.order.line", "read", Json::array({Json::array({line})}),
            Json{{"fields", {"product_attributes_localized"}}, {"context", {{"lang", c.lang}}}})["result"];
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0]["product_attributes_localized"].is_string());
        // The field is text that contains JSON and has to be parsed once more. Json compares
        // members in sequence, so an attribute out of the template's order fails even when its
        // values are right.
        EXPECT_EQ(Json::parse(rows[0]["product_attributes_localized"].get<std::string>()), c.expected);
    }
    // The stored lines keep their text.
    const Json stored = call(sid, "sale.order.line", "read", Json::array({Json::array({1})}),
        Json{{"fields", {"product_attributes_localized"}}})["result"];
    EXPECT_EQ(Json::parse(stored[0]["product_attributes_localized"].get<std::string>())["SZ"]["value"], "80 cm");
}

// Every guide document, guide video and overlay picture that the demo data names is served.
TEST_F(DevServerTest, EveryAssetTheDemoDataNamesIsServed)
{
    std::ifstream in(QORB_DEVSERVER_DATA);
    const Json data = Json::parse(in);
    // A set, because several records may name the same document or picture and one request for
    // each is enough.
    std::set<std::string> paths;
    const Json &models = data["models"];
    for (const char *model : {"order.process.definition.step", "order.process.definition.step.media"}) {
        for (const Json &record : models[model]["records"]) {
            for (const char *field : {"guide_info_url_manual", "guide_info_url_video", "guide_video",
                                      "overlay_left_url", "overlay_right_url"}) {
                // A record may lack a field or hold something other than text in it, so both are
                // checked before the path is taken.
                if (record.contains(field) && record[field].is_string())
                    paths.insert(record[field].get<std::string>());
            }
        }
    }
    // Guards against passing on nothing: if the fields were renamed or the data became empty,
    // there would be no path left to request.
    ASSERT_GE(paths.size(), 6u);
    httplib::Client c = client();
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // Sent without a cookie, so the assets have to be available without a session.
        const auto res = c.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->body.empty());
    }
}
