/*
 * Checks the JSON-RPC client that talks to the backend: the request envelope, cookies, how replies
 * change the held session, and which error each kind of bad reply ends in. Requests go to a
 * FakeHttpServer, or to a RawHttpServer where the HTTP exchange itself must be broken. run()
 * awaits a call and turns its exception into an Outcome, so that tables can list failures as plain
 * values. A StreamRecorder attached before the call collects the events to compare afterwards.
 */
#include "logic/session/backend_errors.h"
#include "logic/session/backend_rpc_client.h"
#include "platform/network_timeouts.h"

#include "fake_http_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkReply>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One value per error type the tests tell apart; `other` stands for an exception nobody expected
// and never matches a case.
enum class Failure { none, expired, backend, transport, decode, invalidArgument, other };

const char *name(Failure f)
{
    switch (f) {
    case Failure::none: return "none";
    case Failure::expired: return "SessionExpiredError";
    case Failure::backend: return "BackendRpcError";
    case Failure::transport: return "RpcTransportError";
    case Failure::decode: return "RpcDecodeError";
    case Failure::invalidArgument: return "invalid_argument";
    case Failure::other: return "other";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

struct Outcome {
    Failure failure = Failure::none;
    std::string text; // the failure's text
    Json result;
};

// Rethrows the stored exception to sort it by type. Handlers are tried from top to bottom, so a
// type derived from another listed one has to stand before its base. For `other` the text stays as
// it was.
Failure classify(const std::exception_ptr &error, std::string &text)
{
    try {
        std::rethrow_exception(error);
    } catch (const SessionExpiredError &e) {
        text = e.what();
        return Failure::expired;
    } catch (const BackendRpcError &e) {
        text = e.what();
        return Failure::backend;
    } catch (const RpcTransportError &e) {
        text = e.what();
        return Failure::transport;
    } catch (const RpcDecodeError &e) {
        text = e.what();
        return Failure::decode;
    } catch (const std::invalid_argument &e) {
        text = e.what();
        return Failure::invalidArgument;
    } catch (...) {
        return Failure::other;
    }
}

template<typename T>
Outcome run(QCoro::Task<T> task)
{
    Outcome outcome;
    try {
        // Only a call that yields Json has a result worth keeping; for other task types the value,
        // if any, is dropped and `result` stays null.
        if constexpr (std::is_same_v<T, Json>)
            outcome.result = awaitBounded(std::move(task), 10s);
        else
            awaitBounded(std::move(task), 10s);
    } catch (...) {
        outcome.failure = classify(std::current_exception(), outcome.text);
    }
    // Runs pending events before returning, because the tests look at their recorders and at the
    // server right after this.
    drainEvents();
    return outcome;
}

std::string okReply(const Json &result)
{
    return qorb::json::dump(Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", result}}).toStdString();
}

std::string errorReply(const Json &error)
{
    return qorb::json::dump(Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", error}}).toStdString();
}

// The reply that means the session is over; code 100 is what sets it apart from the other errors
// used here, which carry 200 or 404.
const std::string kExpired = errorReply(
    Json::parse(R"({"code": 100, "message": "Odoo Session Expired", "data": {"name": "odoo.http.SessionExpiredException"}})"));

std::string loginReply(const char *id)
{
    Json result = Json::parse(R"({"uid": 7, "partner_id": 42, "username": "ana", "name": "Ana",
        "user_context": {"lang": "es_ES", "tz": false}, "is_system": false, "db": "bcqi-fhsw",
        "server_version_info": [17, 0]})");
    // The id is set separately so that a case can leave it empty and let the cookie supply it.
    result["id"] = id;
    return okReply(result);
}

// The session the client should hold after loginReply with the same id. Two fields are converted
// on the way: a "tz" of false becomes "UTC", and the version list [17, 0] becomes "17". A change
// to one of the two functions needs the same change in the other.
BackendSession sessionWithId(const char *id)
{
    BackendSession s;
    s.id = id;
    s.userId = 7;
    s.partnerId = 42;
    s.userLogin = "ana";
    s.userName = "Ana";
    s.userLang = "es_ES";
    s.userTz = "UTC";
    s.dbName = "bcqi-fhsw";
    s.serverVersion = "17";
    return s;
}

// Collects everything the client's three streams deliver.
struct StreamRecorder {
    // The listeners capture `this`, so a recorder has to stay where it was built.
    explicit StreamRecorder(BackendRpcClient &client)
        : loginSub(client.loginEvents().listen([this](const LoginEvent &e) { login.push_back(e); }))
        , sessionSub(client.sessionChanges().listen([this](const BackendSession &s) { sessions.push_back(s); }))
        , activitySub(client.requestActivity().listen([this](const bool &a) { activity.push_back(a); }))
    {
    }
    std::vector<LoginEvent> login;
    std::vector<BackendSession> sessions;
    std::vector<bool> activity;
    // Declared after the vectors: members are built in this order and destroyed in reverse, so the
    // vectors exist before a listener can run and outlive the subscriptions.
    qorb::Subscription loginSub, sessionSub, activitySub;
};

class BackendRpcClientTest : public ::testing::Test {
protected:
    // The timeout is a static setting shared by all clients, so a shortened one would carry over
    // into later tests.
    void TearDown() override { BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout); }

    std::unique_ptr<BackendRpcClient> makeClient(std::optional<BackendSession> session = std::nullopt,
                                                 const QString &base = {})
    {
        // An empty base means the fixture's fake server; tests that need another address pass
        // their own.
        return std::make_unique<BackendRpcClient>(base.isEmpty() ? server.baseUrl() : base, std::move(session));
    }

    static Json callParams()
    {
        return Json::parse(R"({"model": "res.partner", "method": "app_search_read",
            "args": [[["id", "=", 42]]], "kwargs": {"fields": ["name", "id"], "limit": 1}})");
    }

    FakeHttpServer server;
};

TEST_F(BackendRpcClientTest, RequestEnvelopeKeepsKeyOrderAndHashesTheTime)
{
    server.replyJson("/web/dataset/call_kw", okReply(Json::array({1, 2})));
    auto client = makeClient(sessionWithId("sid"));
    // Taken just before and after the call, these times bound the moment of sending, from which
    // the request id is derived.
    const QDateTime before = QDateTime::currentDateTime();
    const Outcome outcome = run(client->callModelMethod(callParams()));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(outcome.failure, Failure::none) << outcome.text;
    EXPECT_EQ(outcome.result, Json::array({1, 2}));

    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/web/dataset/call_kw");
    EXPECT_EQ(request.header("Content-type"), "application/json");
    const Json body = Json::parse(request.body);
    std::vector<std::string> keys;
    for (const auto &item : body.items())
        keys.push_back(item.key());
    // The order is part of the check: the four keys must appear as listed, not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"jsonrpc", "method", "params", "id"}));
    EXPECT_EQ(body["jsonrpc"], "2.0");
    EXPECT_EQ(body["method"], "call");
    EXPECT_EQ(body["params"].dump(), callParams().dump()); // unchanged, order included
    // The id is the SHA-1 of the local time of sending, to the millisecond.
    const QByteArray id = QByteArray::fromStdString(body["id"].get<std::string>());
    bool matched = false;
    // The exact millisecond is unknown, so every one between the two times is hashed until one
    // matches the id. This is why the times enclose nothing but the call.
    for (QDateTime t = before; t <= after && !matched; t = t.addMSecs(1)) {
        const QByteArray text = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        matched = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex() == id;
    }
    EXPECT_TRUE(matched) << id.constData();
}

TEST_F(BackendRpcClientTest, SignInSendsCredentialsWithoutCookie)
{
    server.replyJson("/web/session/authenticate", loginReply("sid-1"));
    // The client starts with an old session and gets a language below, so the missing cookie
    // header shows that a sign-in sends neither.
    auto client = makeClient(sessionWithId("old"));
    client->setFrontendLanguage("de_DE");
    ASSERT_EQ(run(client->signIn("ana", "pa\"ss")).failure, Failure::none);

    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.path, "/web/session/authenticate");
    EXPECT_FALSE(request.hasHeader("Cookie"));
    // The quote in the password must arrive escaped, and the compared text also fixes the key
    // order.
    EXPECT_EQ(Json::parse(request.body)["params"].dump(), R"({"db":"bcqi-fhsw","login":"ana","password":"pa\"ss"})");
    // The whole session comes from the reply, and nothing of the old one remains.
    EXPECT_EQ(client->currentSession(), sessionWithId("sid-1"));
}

TEST_F(BackendRpcClientTest, CookieHeaderCarriesSessionAndLanguage)
{
    struct Case {
        const char *label;
        std::optional<BackendSession> session;
        const char *language;
        const char *cookie; // nullptr: no header at all
    };
    // No session and an emptied session differ: the first leaves session_id out, the second sends
    // it without a value. When neither session nor language is present, there is no header at all.
    const Case cases[] = {
        {"no session, no language", std::nullopt, "", nullptr},
        {"language only", std::nullopt, "fr_FR", "frontend_lang=fr_FR"},
        {"emptied session", BackendSession{}, "", "session_id="},
        {"emptied session and language", BackendSession{}, "it_IT", "session_id=; frontend_lang=it_IT"},
        {"session and language", sessionWithId("abc"), "es_ES", "session_id=abc; frontend_lang=es_ES"},
    };
    server.replyJson("/web/session/check", okReply(nullptr));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto client = makeClient(c.session);
        client->setFrontendLanguage(QString::fromUtf8(c.language));
        ASSERT_EQ(run(client->verifySession()).failure, Failure::none);
        const RecordedRequest request = server.lastRequest();
        EXPECT_EQ(request.path, "/web/session/check");
        // A check without arguments still sends "params" as an empty object instead of leaving it
        // out.
        EXPECT_EQ(request.body.find(R"("params":{})") != std::string::npos, true) << request.body;
        if (c.cookie) {
            EXPECT_EQ(request.header("Cookie"), c.cookie);
        } else {
            EXPECT_FALSE(request.hasHeader("Cookie")) << request.header("Cookie");
        }
    }
}

TEST_F(BackendRpcClientTest, SessionIdFollowsRepliesByMode)
{
    struct Case {
        const char *label;
        std::optional<BackendSession> initial;
        bool signIn;
        std::string body;
        std::vector<std::string> cookies;
        Failure failure;
        std::optional<QString> finalId; // nullopt: the client holds no session
        std::vector<LoginEvent> loginEvents;
        size_t sessionEvents;
    };
    using enum LoginEvent;
    const std::string ok = okReply(true);
    // In a call, a cookie may replace a non-empty id, but it neither revives an emptied one nor
    // creates a session. After a sign-in it may do both, and it wins over the id in the reply:
    // reply "a" with cookie "b" ends at "b". The dates in Expires contain commas, which must not
    // be taken for the end of a cookie.
    const Case cases[] = {
        {"call: cookie replaces a valid id", sessionWithId("old"), false, ok, {"session_id=new; Path=/"},
         Failure::none, "new", {}, 1},
        {"call: cookie cannot revive an emptied id", BackendSession{}, false, ok, {"session_id=new"}, Failure::none,
         "", {}, 0},
        {"call: cookie without a session", std::nullopt, false, ok, {"session_id=new"}, Failure::none, std::nullopt,
         {}, 0},
        {"call: same id", sessionWithId("old"), false, ok, {"session_id=old"}, Failure::none, "old", {}, 0},
        {"call: other cookies only", sessionWithId("old"), false, ok, {"frontend_lang=de_DE; Path=/", "tz=UTC"},
         Failure::none, "old", {}, 0},
        {"call: dated cookie before the session cookie", sessionWithId("old"), false, ok,
         {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Path=/",
          "session_id=new; Expires=Thu, 22 Oct 2026 07:28:00 GMT; Max-Age=604800; HttpOnly; Path=/"},
         Failure::none, "new", {}, 1},
        {"call: code 100 empties the session", sessionWithId("old"), false, kExpired, {}, Failure::expired, "",
         {loggedOut}, 1},
        {"call: code 100 on an emptied session", BackendSession{}, false, kExpired, {}, Failure::expired, "", {}, 0},
        {"call: cookie applies before the body's error", sessionWithId("old"), false,
         errorReply({{"code", 200}, {"message", "x"}}), {"session_id=new"}, Failure::backend, "new", {}, 1},
        {"call: unparsable cookie fails a good result", sessionWithId("old"), false, ok, {"session_id"},
         Failure::backend, "old", {}, 0},
        {"sign-in: cookie fills an empty reply id", std::nullopt, true, loginReply(""), {"session_id=sid-9; Path=/"},
         Failure::none, "sid-9", {loggedIn}, 1},
        {"sign-in: cookie revives an emptied session", BackendSession{}, true, loginReply(""), {"session_id=sid-9"},
         Failure::none, "sid-9", {loggedIn}, 1},
        {"sign-in: cookie equal to the reply id", std::nullopt, true, loginReply("sid-9"), {"session_id=sid-9"},
         Failure::none, "sid-9", {}, 0},
        {"sign-in: reply id without cookie", std::nullopt, true, loginReply("sid-9"), {}, Failure::none, "sid-9", {},
         0},
        {"sign-in: no id anywhere", std::nullopt, true, loginReply(""), {}, Failure::none, "", {}, 0},
        {"sign-in: cookie replaces the reply id", std::nullopt, true, loginReply("a"), {"session_id=b"},
         Failure::none, "b", {}, 1},
        {"sign-in: refused credentials", sessionWithId("old"), true, okReply({{"uid", false}}), {"session_id=new"},
         Failure::backend, "old", {}, 0},
        {"sign-in: code 100 ignores the cookies", sessionWithId("old"), true, kExpired, {"session_id=new"},
         Failure::expired, "", {loggedOut}, 1},
        {"sign-in: other error", sessionWithId("old"), true, errorReply({{"code", 200}}), {}, Failure::backend, "old",
         {}, 0},
        {"sign-in: reply of the wrong shape", std::nullopt, true, okReply({{"uid", 7}}), {}, Failure::invalidArgument,
         std::nullopt, {}, 0},
        {"sign-in: unparsable cookie", sessionWithId("old"), true, loginReply(""), {"session_id=a b"},
         Failure::backend, "old", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = c.signIn ? "/web/session/authenticate" : "/web/dataset/call_kw";
        server.replyJson(path, c.body, c.cookies);
        auto client = makeClient(c.initial);
        // Listening begins after the client has its initial session, so the counts cover just the
        // one request below.
        StreamRecorder events(*client);

        const Outcome outcome = c.signIn ? run(client->signIn("ana", "secret")) : run(client->callModelMethod(callParams()));

        EXPECT_EQ(outcome.failure, c.failure) << name(outcome.failure) << ": " << outcome.text;
        // An ASSERT, because the checks that follow read the optional session.
        ASSERT_EQ(client->currentSession().has_value(), c.finalId.has_value());
        if (c.finalId) {
            EXPECT_EQ(client->currentSession()->id, *c.finalId);
            // Applies to cases where an existing id was wiped: the user, language and database
            // must be cleared with it, not the id alone.
            if (c.finalId->isEmpty() && c.initial && !c.initial->id.isEmpty()) {
                EXPECT_EQ(*client->currentSession(), BackendSession{}); // ints 0, texts empty
            }
        }
        // loggedIn is expected only where a cookie fills an id that was empty, and loggedOut only
        // where code 100 ends a session that had one.
        EXPECT_EQ(events.login, c.loginEvents);
        ASSERT_EQ(events.sessions.size(), c.sessionEvents);
        if (c.sessionEvents > 0) {
            // The last session delivered must equal the one now held, so listeners are not left
            // with an outdated state.
            EXPECT_EQ(events.sessions.back(), *client->currentSession());
        }
    }
}

// Ending the session is a local decision: the session is cleared and the logout reported whether
// or not the server can be reached, and the caller sees no error.
TEST_F(BackendRpcClientTest, EndSessionEmptiesTheIdEvenWhenTheServerFails)
{
    struct Case {
        const char *label;
        bool reachable;
    };
    const Case cases[] = {{"server answers", true}, {"server unreachable", false}};
    server.replyJson("/web/session/destroy", okReply(nullptr));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString base = c.reachable ? server.baseUrl()
                                         : QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort());
        auto client = makeClient(sessionWithId("abc"), base);
        StreamRecorder events(*client);
        // The server and its request list are shared by the cases, so the new request is counted
        // from here.
        const size_t before = server.requests().size();

        EXPECT_EQ(run(client->endSession()).failure, Failure::none);

        EXPECT_EQ(client->currentSession(), BackendSession{});
        EXPECT_EQ(events.login, std::vector<LoginEvent>{LoginEvent::loggedOut});
        EXPECT_EQ(events.sessions.size(), 1u);
        EXPECT_EQ(events.activity, (std::vector<bool>{true, false}));
        if (c.reachable) {
            ASSERT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(server.lastRequest().path, "/web/session/destroy");
            // The request must still carry the old id, which means that it is built before the
            // session is emptied.
            EXPECT_EQ(server.lastRequest().header("Cookie"), "session_id=abc");
        }
    }
}

TEST_F(BackendRpcClientTest, HostileRepliesEndInTheirErrorKind)
{
    // `fake` sends a well-formed HTTP answer with any body, `raw` sends the given bytes as they
    // are, and `drop` closes the connection without an answer.
    enum class Source { fake, raw, drop };
    struct Case {
        const char *label;
        Source source;
        std::string body; // fake: the body; raw: the whole HTTP answer
        int status;
        const char *contentType;
        std::vector<std::string> cookies;
        Failure failure;
        const char *resultOrText; // the result's JSON for success, a part of the text for failures
    };
    // The HTTP status does not decide the kind: an HTML page with 502 is a decode failure, while a
    // JSON error with 404 is a backend failure. The two cut-off replies differ in Content-Length.
    // `{"result": [` is 12 bytes long, so a length of 12 makes a complete answer with broken JSON,
    // and a length of 500 makes a transport failure.
    const Case cases[] = {
        {"garbage body", Source::fake, "not json at all", 200, "text/plain", {}, Failure::decode, ""},
        {"HTML error page", Source::fake, "<html><body>502 Bad Gateway</body></html>", 502, "text/html", {},
         Failure::decode, ""},
        {"empty body", Source::fake, "", 200, "application/json", {}, Failure::decode, ""},
        {"JSON but not an object", Source::fake, "[1,2]", 200, "application/json", {}, Failure::decode, ""},
        {"truncated JSON", Source::raw,
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
         "{\"result\": [",
         0, "", {}, Failure::decode, ""},
        {"connection closed mid-body", Source::raw,
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"result\": [", 0, "", {},
         Failure::transport, ""},
        {"connection dropped", Source::drop, "", 0, "", {}, Failure::transport, ""},
        {"error without data", Source::fake, errorReply({{"code", 200}, {"message", "Odoo Server Error"}}), 200,
         "application/json", {}, Failure::backend, "Odoo Server Error"},
        {"error that is only text", Source::fake, errorReply("boom"), 200, "application/json", {}, Failure::backend,
         "boom"},
        {"error with an HTTP error status", Source::fake, errorReply({{"code", 404}, {"message", "Not Found"}}), 404,
         "application/json", {}, Failure::backend, "Not Found"},
        {"Set-Cookie without a session id", Source::fake, okReply(5), 200, "application/json",
         {"frontend_lang=en_US; Path=/"}, Failure::none, "5"},
        {"foreign Set-Cookie with a bad name is ignored", Source::fake, okReply(5), 200, "application/json",
         {"a@b=1"}, Failure::none, "5"},
        {"session Set-Cookie with a bad value", Source::fake, okReply(5), 200, "application/json",
         {"session_id=a b"}, Failure::backend, ""},
        {"neither result nor error", Source::fake, R"({"jsonrpc":"2.0","id":null})", 200, "application/json", {},
         Failure::none, "null"},
        {"null error with a result", Source::fake, R"({"result":{"a":1},"error":null})", 200, "application/json", {},
         Failure::none, R"({"a":1})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Declared before the client, so the raw server is still there when the client is
        // destroyed at the end of the case.
        std::unique_ptr<RawHttpServer> raw;
        QString base = server.baseUrl();
        if (c.source == Source::fake) {
            server.replyJson("/web/dataset/call_kw", c.body, c.cookies, c.status, c.contentType);
        } else {
            raw = std::make_unique<RawHttpServer>(
                c.source == Source::raw ? RawHttpServer::Mode::bytes : RawHttpServer::Mode::drop,
                QByteArray::fromStdString(c.body));
            base = raw->baseUrl();
        }
        auto client = makeClient(sessionWithId("old"), base);
        StreamRecorder events(*client);

        const Outcome outcome = run(client->callModelMethod(callParams()));

        EXPECT_EQ(outcome.failure, c.failure) << name(outcome.failure) << ": " << outcome.text;
        if (c.failure == Failure::none) {
            // Compared as JSON text; a reply with neither result nor error counts as success with
            // the result null.
            EXPECT_EQ(outcome.result.dump(), c.resultOrText);
        } else {
            // An empty expectation matches every text, so those cases check just the kind of
            // failure.
            EXPECT_NE(outcome.text.find(c.resultOrText), std::string::npos) << outcome.text;
        }
        // However the request ends, activity must go back to false once, or a busy indicator would
        // stay on.
        EXPECT_EQ(events.activity, (std::vector<bool>{true, false}));
        // A reply that never arrived or could not be read says nothing about the session, so it
        // must be left as it was.
        if (c.failure == Failure::transport || c.failure == Failure::decode) {
            EXPECT_EQ(client->currentSession(), sessionWithId("old"));
        }
    }
}

TEST_F(BackendRpcClientTest, SilentServerFailsByTheRequestTimeout)
{
    // Set before the request starts; TearDown restores the usual timeout.
    BackendRpcClient::setRequestTimeoutForTesting(300ms);
    RawHttpServer silent(RawHttpServer::Mode::hang);
    auto client = makeClient(sessionWithId("old"), silent.baseUrl());
    StreamRecorder events(*client);
    // Awaited directly and not through run(), because Outcome does not keep the networkError
    // checked below.
    try {
        // The 5 s only limit the test; the 300 ms set above must end the request first.
        awaitBounded(client->verifySession(), 5s); // far below the production bound
        FAIL() << "expected a time-out";
    } catch (const RpcTransportError &e) {
        EXPECT_EQ(e.networkError, QNetworkReply::TimeoutError) << e.what();
    }
    drainEvents();
    EXPECT_EQ(events.activity, (std::vector<bool>{true, false}));
    EXPECT_EQ(client->currentSession(), sessionWithId("old"));
}

// Sends four requests that end differently: a result, an unreadable body, a refused sign-in, and a
// call on a closed client. Each must add exactly one true and one false, in that order.
TEST_F(BackendRpcClientTest, RequestActivityPairsEveryRequest)
{
    server.replyJson("/web/dataset/call_kw", okReply(1));
    server.replyJson("/web/session/check", "garbage");
    // A reply whose uid is false is how wrong credentials look: a normal result, not an error,
    // which the client itself has to turn into a failure.
    server.replyJson("/web/session/authenticate", okReply({{"uid", false}}));
    auto client = makeClient(sessionWithId("s"));
    StreamRecorder events(*client);

    EXPECT_EQ(run(client->callModelMethod(callParams())).failure, Failure::none);
    EXPECT_EQ(run(client->verifySession()).failure, Failure::decode);
    const Outcome refused = run(client->signIn("ana", "wrong"));
    EXPECT_EQ(refused.failure, Failure::backend);
    EXPECT_EQ(refused.text, "Authentication failed");
    client->close();
    // The closed client fails the call before sending, yet still reports the pair, so listeners
    // need no special case for it.
    EXPECT_EQ(run(client->callPath("/web/dataset/call_kw", Json::object())).failure, Failure::transport);

    EXPECT_EQ(events.activity, (std::vector<bool>{true, false, true, false, true, false, true, false}));
}

TEST_F(BackendRpcClientTest, ClosedClientSendsNothing)
{
    auto client = makeClient(sessionWithId("s"));
    EXPECT_FALSE(client->isClosed());
    client->close();
    EXPECT_TRUE(client->isClosed());
    EXPECT_EQ(run(client->verifySession()).failure, Failure::transport);
    EXPECT_EQ(run(client->signIn("ana", "pw")).failure, Failure::transport);
    // The failures above must come from the client itself, without any request reaching the
    // server.
    EXPECT_TRUE(server.requests().empty());
    // Closing is not a logout: the session stays readable and unchanged.
    EXPECT_EQ(client->currentSession(), sessionWithId("s"));
}

TEST_F(BackendRpcClientTest, DestroyedClientFailsItsRequestsInFlight)
{
    server.replyJson("/web/dataset/call_kw", okReply(1), {"session_id=new"});
    auto client = makeClient(sessionWithId("s"));
    // The call starts here while the client exists, and its task is kept so that it outlives the
    // client.
    QCoro::Task<Json> task = client->callModelMethod(callParams());
    // Destroyed before the test awaits the reply. The waiting task must then end with a transport
    // error instead of hanging or touching the client that is gone.
    client.reset();
    EXPECT_EQ(run(std::move(task)).failure, Failure::transport);
}

// The client appends its own paths, so it keeps just scheme, host and port of the address it is
// given.
TEST(BackendRpcClientAddress, KeepsOnlyTheOrigin)
{
    struct Case {
        const char *given;
        const char *origin; // nullptr: construction fails
    };
    // Path, query and fragment are cut off. Port 80 disappears because it is the default for http,
    // while 8443 stays. Addresses without a host or with a scheme other than http and https are
    // refused.
    const Case cases[] = {
        {"http://127.0.0.1:8069", "http://127.0.0.1:8069"},
        {"https://erp.example/web/login?x=1#top", "https://erp.example"},
        {"http://erp.example:80/", "http://erp.example"},
        {"https://erp.example:8443/odoo", "https://erp.example:8443"},
        {"", nullptr},
        {"ftp://erp.example", nullptr},
        {"erp.example:8069", nullptr},
        {"/web", nullptr},
        {"http://", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        if (!c.origin) {
            EXPECT_THROW(BackendRpcClient(QString::fromUtf8(c.given)), std::invalid_argument);
            // A refused address leaves no client whose base could be compared.
            continue;
        }
        EXPECT_EQ(BackendRpcClient(QString::fromUtf8(c.given)).baseAddress(), QString::fromUtf8(c.origin));
    }
}

} // namespace
