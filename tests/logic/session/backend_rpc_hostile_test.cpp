#include "logic/session/backend_errors.h"
#include "logic/session/backend_rpc_client.h"
#include "platform/network_timeouts.h"

#include "fake_http_server.h"
#include "peak_memory.h"

#include <QElapsedTimer>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

std::string okReply(const Json &result)
{
    return qorb::json::dump(Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", result}}).toStdString();
}

Json modelCall(const char *method)
{
    return Json{{"model", "sale.order"}, {"method", method}, {"args", Json::array()}, {"kwargs", Json::object()}};
}

BackendSession session()
{
    BackendSession s;
    s.id = QStringLiteral("live");
    s.userId = 7;
    return s;
}

class BackendRpcHostileTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout);
        BackendRpcClient::setReplyCapForTesting(0);
    }

    std::unique_ptr<BackendRpcClient> client() { return std::make_unique<BackendRpcClient>(server.baseUrl(), session()); }

    FakeHttpServer server;
};

} // namespace

TEST_F(BackendRpcHostileTest, CallsThatWriteGetTheLongerBound)
{
    struct Case {
        const char *name;
        QString path;
        Json params;
        bool write;
    } cases[] = {
        {"order creation", "/web/dataset/call_kw", modelCall("app_create"), true},
        {"order write", "/web/dataset/call_kw", modelCall("app_write"), true},
        {"order confirmation", "/web/dataset/call_kw", modelCall("confirm_app_order"), true},
        {"return creation", "/web/dataset/call_kw", modelCall("app_create_rma"), true},
        {"retake closing", "/web/dataset/call_kw", modelCall("retake_done"), true},
        {"mockup answer", "/web/dataset/call_kw", modelCall("accept_mockup_images"), true},
        {"message posting", "/web/dataset/call_kw", modelCall("app_create_customer_message"), true},
        {"purchase-order acceptance", "/my/orders/12/accept", Json::object(), true},
        {"read", "/web/dataset/call_kw", modelCall("app_search_read"), false},
        {"order state read", "/web/dataset/call_kw", modelCall("read"), false},
        {"medium read", "/web/dataset/call_kw", modelCall("get_app_medium_id"), false},
        {"sign-in", "/web/session/authenticate", Json::object(), false},
        {"session check", "/web/session/check", Json::object(), false},
        {"write method on another route", "/web/session/check", modelCall("app_create"), false},
        {"method not text", "/web/dataset/call_kw", Json{{"method", 5}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackendRpcClient::isWriteCall(c.path, c.params), c.write);
        EXPECT_EQ(BackendRpcClient::requestBound(c.path, c.params),
                  c.write ? qorb::kRpcWriteTimeout : qorb::kRpcRequestTimeout);
    }
}

// The bound counts from the start of the request: a byte now and then does not extend it,
// and a time-out is its own kind so that a write's outcome can be called unknown.
TEST_F(BackendRpcHostileTest, SlowAnswersEndByTheOverallBound)
{
    BackendRpcClient::setRequestTimeoutForTesting(600ms, 2500ms);
    server.on("POST", "/web/session/check", FakeHttpServer::trickle(R"({"result": null)", 100ms));
    server.on("POST", "/web/dataset/call_kw",
              FakeHttpServer::delayed(1200ms, [](const httplib::Request &, httplib::Response &res) {
                  res.set_content(okReply(41), "application/json");
              }));
    struct Case {
        const char *name;
        QString path;
        Json params;
        bool timesOut;
        std::chrono::milliseconds atMost;
    } cases[] = {
        // The trickle goes on for 4 s; only a bound counted from the start ends it sooner.
        {"trickle against a read", "/web/session/check", Json::object(), true, 3000ms},
        {"slow read", "/web/dataset/call_kw", modelCall("app_search_read"), true, 5000ms},
        {"slow write within its bound", "/web/dataset/call_kw", modelCall("app_create"), false, 5000ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rpc = client();
        QElapsedTimer clock;
        clock.start();
        try {
            const Json result = awaitBounded(rpc->callPath(c.path, c.params), 10s);
            EXPECT_FALSE(c.timesOut) << "answered " << result.dump();
            EXPECT_EQ(result, 41);
        } catch (const BackendTimeout &e) {
            EXPECT_TRUE(c.timesOut) << e.what();
            EXPECT_EQ(e.networkError, QNetworkReply::TimeoutError);
        }
        EXPECT_LT(clock.elapsed(), c.atMost.count());
        EXPECT_EQ(rpc->currentSession(), session()) << "a time-out leaves the session alone";
    }
}

// The cap, not the deadline, ends an oversized reply, and what is held stays near the cap.
// The deadline is far off and would end the call as a time-out, however slow the machine.
TEST_F(BackendRpcHostileTest, OversizedRepliesStopAtTheCapWithMemoryBounded)
{
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    constexpr qint64 cap = 2 << 20;
    BackendRpcClient::setReplyCapForTesting(cap);
    BackendRpcClient::setRequestTimeoutForTesting(120s);
    struct Case {
        const char *name;
        FakeHttpServer::Handler answer;
        qint64 slack; // beyond the cap: buffers of the network layer
        const char *otherStop = nullptr;
    } cases[] = {
        {"100 MB declared", FakeHttpServer::sized(100u << 20), 16 << 20},
        {"endless fast stream", FakeHttpServer::endless(), 16 << 20},
        // The unpacker works in large steps and may refuse to go on before the cap is reached.
        {"endless compressed stream", FakeHttpServer::endless(true), 64 << 20, "Decompression failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/web/session/check", c.answer);
        auto rpc = client();
        const PeakMemory peak;
        try {
            awaitBounded(rpc->verifySession(), 240s);
            ADD_FAILURE() << "an oversized reply was accepted";
        } catch (const RpcTransportError &e) {
            const std::string text = e.what();
            EXPECT_TRUE(text.find("larger than 2097152 bytes") != std::string::npos
                        || (c.otherStop && text.find(c.otherStop) != std::string::npos))
                << text;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "failed otherwise: " << e.what();
        }
        // An unbounded read of a fast stream takes hundreds of MB within a few seconds. Under
        // AddressSanitizer freed blocks stay in its quarantine, so the peak says nothing there.
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LT(peak.growth(), cap + c.slack) << "peak grew by " << peak.growth() / 1024 / 1024 << " MiB";
#endif
        EXPECT_EQ(rpc->currentSession(), session());
    }
}

// A load balancer's own cookie must not end calls or the session.
TEST_F(BackendRpcHostileTest, ForeignCookiesNeverEndACall)
{
    struct Case {
        const char *name;
        std::vector<std::string> setCookies;
        const char *sessionId;
    } cases[] = {
        {"two headers, the first ending in an Expires date",
         {"lb=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "session_id=renewed; Path=/"}, "renewed"},
        {"foreign cookie with a space", {"lb=has space; Path=/"}, "live"},
        {"foreign cookie with a non-ASCII character", {"lb=caf\xc3\xa9"}, "live"},
        {"foreign cookie of 60 KB", {"lb=" + std::string(60 * 1024, 'x')}, "live"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.replyJson("/web/dataset/call_kw", okReply(5), c.setCookies);
        auto rpc = client();
        EXPECT_EQ(awaitBounded(rpc->callModelMethod(modelCall("app_search_read")), 10s), 5);
        ASSERT_TRUE(rpc->currentSession());
        EXPECT_EQ(rpc->currentSession()->id, QString::fromUtf8(c.sessionId));
    }
}
