#include "platform/plain_http_client.h"

#include "fake_http_server.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using qorb::PlainHttpClient;
using qorb::PlainHttpError;
using qorb::PlainHttpOptions;
using qorb::PlainHttpResponse;

namespace {

class PlainHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
            server.on("GET", "/chain/" + std::to_string(n), [n](const httplib::Request &, httplib::Response &res) {
                if (n == 0)
                    res.set_content("end", "text/plain");
                else
                    res.set_redirect("/chain/" + std::to_string(n - 1));
            });
        }
    }

    QUrl url(const char *path) const { return QUrl(server.baseUrl() + QString::fromUtf8(path)); }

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
        EXPECT_EQ(e.status, 0);
    }
}

TEST_F(PlainHttpClientTest, SilentServerFailsByItsBound)
{
    struct Case {
        const char *label;
        std::chrono::milliseconds connect, overall;
    };
    const Case cases[] = {
        {"connect time-out", 200ms, 60s},
        {"overall bound", 0ms, 300ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        RawHttpServer silent(RawHttpServer::Mode::hang);
        PlainHttpOptions options;
        options.connectTimeout = c.connect;
        options.overallTimeout = c.overall;
        try {
            // The watchdog is far below the 60 s that a missing bound would take.
            awaitBounded(client.get(QUrl(silent.baseUrl() + "/web"), options), 5s);
            FAIL() << "expected a time-out";
        } catch (const PlainHttpError &e) {
            EXPECT_TRUE(e.connectionFailure);
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf("timed out"), -1) << e.what();
        }
        EXPECT_EQ(silent.connections(), 1);
    }
}

TEST_F(PlainHttpClientTest, ClientMayGoAwayWhileARequestRuns)
{
    auto owned = std::make_unique<PlainHttpClient>();
    QCoro::Task<PlainHttpResponse> task = owned->get(url("/ok"));
    owned.reset();
    EXPECT_EQ(awaitBounded(std::move(task), 10s).status, 200);
}

} // namespace
