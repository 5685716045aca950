/*
 * Drives the HTTP client against local servers and checks replies, failures, time limits, size
 * caps and connection reuse. Most tests register handlers on the fixture's server, start a
 * request, and wait for its task with awaitBounded, whose own limit keeps a request that never
 * ends from hanging the run. Failures arrive as PlainHttpError, whose status and connectionFailure
 * tell a refused reply from a missing one. Tests that need a server to stay silent, refuse
 * connections or count them use raw sockets instead.
 */
#include "platform/plain_http_client.h"

#include "fake_http_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using qorb::PlainHttpClient;
using qorb::PlainHttpError;
using qorb::PlainHttpOptions;
using qorb::PlainHttpResponse;

namespace {

// A loopback port whose accept queue is full: new connections never complete.
class UnacceptingPort {
public:
    // The address has port 0, so the system picks a free one and getsockname reads it back. A
    // backlog of 0 keeps the queue minimal, and four connections are started to fill it.
    UnacceptingPort()
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(_listener, 0) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        _port = ntohs(address.sin_port);
        // Fill the queue with connections nobody accepts.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because once the queue is full a blocking connect would stall the
            // constructor itself.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), length);
            _fillers.push_back(filler);
        }
    }
    ~UnacceptingPort()
    {
        for (int fd : _fillers)
            ::close(fd);
        ::close(_listener);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

private:
    int _listener = -1;
    int _port = 0;
    std::vector<int> _fillers;
};

class PlainHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The body is UTF-8 with a two-byte character and its content type names no charset, so
        // the test also covers how the text is decoded.
        server.on("GET", "/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("h\xc3\xa9llo", "text/plain");
        });
        server.on("GET", "/empty", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
        server.on("GET", "/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        // /chain/N redirects N times before answering 200.
        for (int n = 0; n <= 6; ++n) {
            // n is captured by value since the handler is called after the loop has ended.
            server.on("GET", "/chain/" + std::to_string(n), [n](const httplib::Request &, httplib::Response &res) {
                if (n == 0)
                    res.set_content("end", "text/plain");
                else
                    res.set_redirect("/chain/" + std::to_string(n - 1));
            });
        }
    }

    QUrl url(const char *path) const { return QUrl(server.baseUrl() + QString::fromUtf8(path)); }

    // Declared before the client, so it is destroyed after it and outlives the client's use of it.
    FakeHttpServer server;
    PlainHttpClient client;
};

TEST_F(PlainHttpClientTest, AnswersAndFailures)
{
    PlainHttpOptions returning;
    returning.throwOnErrorStatus = false;
    struct Case {
        const char *path;
        PlainHttpOptions options;
        int status;      // expected status (of the reply or of the failure)
        const char *text; // expected body text; nullptr: expects PlainHttpError
    };
    // The redirect limit sits between the two chains. /chain/5 needs five redirects and reaches
    // "end"; /chain/6 needs a sixth, and the failure carries the 302 that was not followed.
    const Case cases[] = {
        {"/ok", {}, 200, "h\xc3\xa9llo"},
        {"/empty", {}, 204, ""},
        {"/missing", {}, 404, nullptr},
        {"/missing", returning, 404, "gone"},
        {"/chain/5", {}, 200, "end"},
        {"/chain/6", {}, 302, nullptr},
        {"/chain/6", returning, 302, nullptr}, // too many redirects fails whatever the option
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.options.throwOnErrorStatus ? " throwing" : " returning"));
        // Either outcome is checked against the case: a reply where text is null fails the test,
        // and so does an exception where text is set.
        try {
            const PlainHttpResponse r = awaitBounded(client.get(url(c.path), c.options), 10s);
            ASSERT_NE(c.text, nullptr) << "expected a failure, got status " << r.status;
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.text, QString::fromUtf8(c.text));
        } catch (const PlainHttpError &e) {
            ASSERT_EQ(c.text, nullptr) << "unexpected failure: " << e.what();
            EXPECT_EQ(e.status, c.status) << e.what();
            EXPECT_FALSE(e.connectionFailure);
        }
    }
}

TEST_F(PlainHttpClientTest, NoConnectionIsAConnectionFailure)
{
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/web").arg(unusedLocalPort()));
    try {
        awaitBounded(client.get(closed), 10s);
        FAIL() << "expected a failure";
    } catch (const PlainHttpError &e) {
        EXPECT_TRUE(e.connectionFailure);
        // No reply arrived, so there is no HTTP status to report.
        EXPECT_EQ(e.status, 0);
    }
}

// The connection limit covers connecting only; the overall bound covers everything else.
TEST_F(PlainHttpClientTest, SilentServerFailsByItsBound)
{
    struct Case {
        const char *label;
        bool accepts; // false: the connection itself never completes
        std::chrono::milliseconds connect, overall;
        const char *failure;
        // Lower bound on the elapsed time, set a little under the limit that should fire to leave
        // room for timer precision.
        std::chrono::milliseconds atLeast;
    };
    // In the second case the 200 ms connect limit passes while the request is still waiting;
    // ending no sooner than 600 ms shows that only the 700 ms overall bound stopped it. A connect
    // limit of 0 ms means none, since the third case lasts to its overall bound.
    const Case cases[] = {
        {"never connected: connect limit", false, 200ms, 60s, "Connection timed out", 0ms},
        {"connected, never answering: overall bound", true, 200ms, 700ms, "Request timed out", 600ms},
        {"no connect limit: overall bound", true, 0ms, 300ms, "Request timed out", 250ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        RawHttpServer silent(RawHttpServer::Mode::hang);
        UnacceptingPort full;
        const QString base = c.accepts ? silent.baseUrl() : full.baseUrl();
        PlainHttpOptions options;
        options.connectTimeout = c.connect;
        options.overallTimeout = c.overall;
        QElapsedTimer clock;
        clock.start();
        try {
            // The watchdog is far below the 60 s that a missing bound would take.
            awaitBounded(client.get(QUrl(base + "/web"), options), 5s);
            FAIL() << "expected a time-out";
        } catch (const PlainHttpError &e) {
            // Running out of time counts as a connection failure even when the connection itself
            // was made.
            EXPECT_TRUE(e.connectionFailure);
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8(c.failure)), -1) << e.what();
        }
        EXPECT_GE(clock.elapsed(), c.atLeast.count());
        // Exactly one connection where the server accepts, so a timed-out request is not tried
        // again.
        EXPECT_EQ(silent.connections(), c.accepts ? 1 : 0);
    }
}

TEST_F(PlainHttpClientTest, SlowAnswerOnAQuickConnectionIsAReply)
{
    // The answer takes 600 ms, three times the connect limit but well within the overall 5 s. A
    // connect timer left running after the connection was made would fail this request.
    server.on("GET", "/slow", FakeHttpServer::delayed(600ms, [](const httplib::Request &, httplib::Response &res) {
                  res.set_content("late", "text/plain");
              }));
    PlainHttpOptions options;
    options.connectTimeout = 200ms;
    options.overallTimeout = 5s;
    EXPECT_EQ(awaitBounded(client.get(url("/slow"), options), 10s).text, "late");
}

// The cap or a broken body ends a reply, not the deadline: the deadline is far off and would
// fail with a message of its own, however slow the machine.
TEST_F(PlainHttpClientTest, BodiesStopAtTheCap)
{
    // One byte apart around the 4096 cap: a body of exactly the cap is accepted, one byte more is
    // refused.
    server.on("GET", "/exact", FakeHttpServer::sized(4096));
    server.on("GET", "/over", FakeHttpServer::sized(4097));
    server.on("GET", "/endless", FakeHttpServer::endless());
    server.on("GET", "/endless-compressed", FakeHttpServer::endless(true));
    struct Case {
        const char *path;
        qint64 maxBytes;
        const char *error; // nullptr: accepted
        const char *otherError = nullptr;
    } cases[] = {
        {"/exact", 4096, nullptr},
        {"/over", 4096, "larger than 4096 bytes"},
        {"/endless", 4096, "larger than 4096 bytes"},
        // The network layer refuses to unpack past some size of its own; either ends the reply.
        {"/endless-compressed", 4096, "larger than 4096 bytes", "Decompression failed"},
        {"/endless-compressed", 256 << 20, "Decompression failed"},
    };
    // Shared by all cases; only maxBytes changes between them.
    PlainHttpOptions options;
    options.overallTimeout = 120s;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " capped at " + std::to_string(c.maxBytes));
        options.maxBytes = c.maxBytes;
        try {
            // The watchdog is twice the client's own 120 s limit, so a request that did run out of
            // time would end with the client's message.
            const PlainHttpResponse r = awaitBounded(client.get(url(c.path), options), 240s);
            EXPECT_EQ(c.error, nullptr);
            // Only /exact is accepted, hence the fixed size.
            EXPECT_EQ(r.body.size(), 4096);
        } catch (const PlainHttpError &e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            const std::string text = e.what();
            EXPECT_TRUE(text.find(c.error) != std::string::npos
                        || (c.otherError && text.find(c.otherError) != std::string::npos))
                << text;
        }
    }
}

TEST_F(PlainHttpClientTest, ClientMayGoAwayWhileARequestRuns)
{
    auto owned = std::make_unique<PlainHttpClient>();
    QCoro::Task<PlainHttpResponse> task = owned->get(url("/ok"));
    // The task was started but not awaited, so the client is destroyed while its request may still
    // be running; the task must not depend on the client any more.
    owned.reset();
    EXPECT_EQ(awaitBounded(std::move(task), 10s).status, 200);
}

// Requests of one client after another go over the connection the first one opened: no new
// connection (and no new network thread) per request.
TEST_F(PlainHttpClientTest, ClientsInARowShareTheConnection)
{
    // Content-Length marks where the body ends without closing the connection, which is what
    // allows the next request to reuse it.
    RawHttpServer keeping(RawHttpServer::Mode::keepAlive, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    for (int i = 0; i < 3; ++i) {
        // Built and destroyed in each round, so a single connection at the end means it is kept by
        // something that outlives the individual client.
        PlainHttpClient own;
        EXPECT_EQ(awaitBounded(own.get(QUrl(keeping.baseUrl() + "/web")), 10s).text, "ok");
    }
    EXPECT_EQ(keeping.connections(), 1);
}

} // namespace
