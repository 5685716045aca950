/*
 * Checks how the desktop update feed is fetched and which failures it reports: size, HTTP status,
 * encoding and time-out. Local servers play the feed host, and a failure arrives as an exception
 * whose message is compared word for word. The last test runs a whole update check in an app
 * environment and reads the event it records.
 */
#include "app_test_env.h"
#include "fake_http_server.h"
#include "peak_memory.h"

#include "flavors/flavor.h"
#include "logic/service_registry.h"
#include "logic/update/desktop_update_manager.h"

#include <gtest/gtest.h>

namespace {

// The 30 s wait is an outer bound. It exceeds the longest time-out passed explicitly (25 s), so
// the fetch's own time-out can fire first.
QString fetch(const QUrl &url, std::chrono::milliseconds timeout = DesktopUpdateManager::kFeedTimeout)
{
    return waitTask(DesktopUpdateManager::fetchFeedText(url, timeout), 30000);
}

// Success gives a text of its own, so a fetch that wrongly succeeds shows up as a mismatch.
QString failureOf(const QUrl &url, std::chrono::milliseconds timeout = DesktopUpdateManager::kFeedTimeout)
{
    try {
        fetch(url, timeout);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

} // namespace

TEST(DesktopUpdateFeed, ReadsUpToTheLimitAndRefusesTheRest)
{
    FakeHttpServer server;
    const std::string atLimit(kAppcastMaxBytes, 'a');
    server.on("GET", "/limit.xml", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(atLimit, "application/xml");
    });
    server.on("GET", "/over.xml", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(atLimit + "a", "application/xml");
    });
    server.on("GET", "/chunked.xml", [&](const httplib::Request &, httplib::Response &res) {
        // No length up front: the limit must hold while streaming.
        res.set_chunked_content_provider("application/xml", [&](size_t offset, httplib::DataSink &sink) {
            // The stream ends about three chunks past the limit, so the limit is crossed while
            // data is still coming.
            if (offset > kAppcastMaxBytes + 200'000) {
                sink.done();
                return true;
            }
            const std::string chunk(65536, 'b');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    server.on("GET", "/endless.xml", FakeHttpServer::endless());
    server.on("GET", "/missing.xml", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    server.on("GET", "/latin1.xml", [](const httplib::Request &, httplib::Response &res) {
        // 0xE9 opens a three-byte UTF-8 sequence, but `<` cannot continue one, so the text does
        // not decode.
        res.set_content(std::string("<rss>\xe9</rss>"), "application/xml");
    });
    const QString base = server.baseUrl();

    // The limit is inclusive: exactly kAppcastMaxBytes pass, one byte more is refused.
    EXPECT_EQ(fetch(QUrl(base + "/limit.xml")).size(), kAppcastMaxBytes);
    EXPECT_EQ(failureOf(QUrl(base + "/over.xml")), "Update feed is too large");
    EXPECT_EQ(failureOf(QUrl(base + "/chunked.xml")), "Update feed is too large");
    {
        // A fast stream that never ends is refused at the limit, not by the time-out: the
        // time-out would say so.
        const PeakMemory peak;
        EXPECT_EQ(failureOf(QUrl(base + "/endless.xml"), std::chrono::seconds(25)), "Update feed is too large");
        // 32 << 20 is 32 MiB. A fetch that kept buffering the endless body would grow past it.
        EXPECT_LT(peak.growth(), qint64(32) << 20) << "peak grew by " << (peak.growth() >> 20) << " MiB";
    }
    EXPECT_EQ(failureOf(QUrl(base + "/missing.xml")), "Update feed HTTP 404");
    EXPECT_EQ(failureOf(QUrl(base + "/latin1.xml")), "Update feed is not UTF-8");
}

TEST(DesktopUpdateFeed, AServerThatNeverAnswersTimesOut)
{
    RawHttpServer hang(RawHttpServer::Mode::hang);
    // A short time-out of 300 ms keeps the test quick; the server never replies.
    EXPECT_EQ(failureOf(QUrl(hang.baseUrl() + "/appcast.xml"), std::chrono::milliseconds(300)),
              "Update feed timed out");
}

TEST(DesktopUpdateFeed, DevelopmentBuildsReadTheFeedOfTheirBackend)
{
    FakeHttpServer server;
    server.on("GET", "/updates/windows/appcast.xml", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<rss><channel><title>QORB</title></channel></rss>", "application/xml");
    });
    AppTestEnv env(server.baseUrl());
    EXPECT_EQ(DesktopUpdateManager::_feed().toString(), server.baseUrl() + "/updates/windows/appcast.xml");
    waitTask(desktopUpdateManager().check(), 30000);
    ASSERT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(env.events.size(), 1u);
    // A feed with a channel but no items is reported as "clear".
    EXPECT_EQ(qorb::json::dumpString(env.events[0].second), R"({"result":"clear","platform":"windows","channel":"dev"})");
}
