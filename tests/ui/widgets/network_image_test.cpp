/*
 * Loads pictures over HTTP from a local server that records its requests, and checks both what the
 * view ends up with and what was sent. The fixture empties the picture cache and registers the
 * routes before each test; load() then drives a view until it leaves the loading state. Tests
 * compare the state, image and progress of the view with the recorded requests.
 */
#include "ui/widgets/network_image.h"

#include "app_test_env.h"
#include "fake_http_server.h"
#include "wait_until.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>

namespace {

// Encodes a plain red picture in memory, so the tests need no image file; the size is what a test
// can recognise after decoding.
std::string pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class NetworkImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is shared by all views and outlives them, so a picture kept from an earlier
        // test could otherwise stand in for a request.
        NetworkImage::clearCache();
        const std::string png = pngBytes(QSize(30, 20));
        server.on("GET", "/a.png", [png](const httplib::Request &, httplib::Response &res) { res.set_content(png, "image/png"); });
        server.on("GET", "/text", [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
        server.on("GET", "/huge", [](const httplib::Request &, httplib::Response &res) {
            // This is 52428800 bytes sent under an image type, so the declared type alone gives no
            // ground for refusing it.
            res.set_content(std::string(50 * 1024 * 1024, 'x'), "image/png");
        });
    }
    // Loads and waits until the view settles.
    NetworkImage::State load(NetworkImage &view, const QString &url)
    {
        view.setUrl(url);
        // If the view is still loading after 5 seconds the wait gives up and loading is returned,
        // which fails the caller's comparison.
        waitUntil([&] { return view.state() != NetworkImage::State::loading; }, 5000);
        return view.state();
    }
    int requestsFor(const std::string &path) const
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path == path;
        return n;
    }
    FakeHttpServer server;
};

TEST_F(NetworkImageTest, LoadsOnceThenFromMemory)
{
    NetworkImage view;
    QSignalSpy progress(&view, &NetworkImage::progressChanged);
    ASSERT_EQ(load(view, server.baseUrl() + "/a.png"), NetworkImage::State::loaded);
    EXPECT_EQ(view.image().size(), QSize(30, 20));
    EXPECT_EQ(view.progress(), 100);

    NetworkImage again;
    ASSERT_EQ(load(again, server.baseUrl() + "/a.png"), NetworkImage::State::loaded);
    // Two views loaded the same address but the server saw one request, so the second picture came
    // from the cache.
    EXPECT_EQ(requestsFor("/a.png"), 1);
}

TEST_F(NetworkImageTest, BadAnswersLeaveThePlaceholder)
{
    RawHttpServer hanging(RawHttpServer::Mode::hang);
    struct Case {
        const char *what;
        QString url;
    };
    const Case cases[] = {
        {"never answering", hanging.baseUrl() + "/slow.png"},
        {"50 MB", server.baseUrl() + "/huge"},
        {"not a picture", server.baseUrl() + "/text"},
        {"missing", server.baseUrl() + "/nope.png"},
        {"local file", "file:///etc/passwd"},
        {"empty", ""},
        {"nothing listens", QStringLiteral("http://127.0.0.1:%1/a.png").arg(unusedLocalPort())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NetworkImage view;
        // Far below the 5 seconds load() waits, so the server that hangs ends in failed and not in
        // a view still loading.
        view.setTimeout(std::chrono::milliseconds(300));
        EXPECT_EQ(load(view, c.url), NetworkImage::State::failed);
        EXPECT_TRUE(view.image().isNull());
        view.resize(60, 40);
        EXPECT_FALSE(view.grab().isNull()) << "the placeholder paints";
    }
    // One case uses this server, so a second connection would mean the view had retried after its
    // timeout.
    EXPECT_EQ(hanging.connections(), 1);
}

TEST_F(NetworkImageTest, UnknownSizeShowsNoProgressUntilDone)
{
    const std::string png = pngBytes(QSize(400, 400));
    server.on("GET", "/chunked.png", [png](const httplib::Request &, httplib::Response &res) {
        // Chunked answers carry no total length. The provider is called again with the offset
        // reached so far, sends at most 1024 bytes each time, and ends the answer once the offset
        // equals the size.
        res.set_chunked_content_provider("image/png", [png](size_t offset, httplib::DataSink &sink) {
            if (offset < png.size())
                sink.write(png.data() + offset, std::min<size_t>(1024, png.size() - offset));
            else
                sink.done();
            return true;
        });
    });
    NetworkImage view;
    QList<int> seen;
    QObject::connect(&view, &NetworkImage::progressChanged, [&](int p) { seen << p; });
    ASSERT_EQ(load(view, server.baseUrl() + "/chunked.png"), NetworkImage::State::loaded);
    ASSERT_FALSE(seen.isEmpty());
    seen.removeLast(); // the end of the answer tells its size
    for (int p : seen)
        EXPECT_EQ(p, 0) << "no total known: 0 %";
    EXPECT_EQ(view.progress(), 100);
}

TEST_F(NetworkImageTest, SessionCookieGoesOnlyToTheBackend)
{
    AppTestEnv env(server.baseUrl());
    QCoro::waitFor(settings().load());
    odoo().init();
    BackendSession session;
    session.id = QStringLiteral("s3cr3t");
    odoo().session().set(session);

    // The same server and port under another host name: the request still arrives and is recorded,
    // but its host is not the backend's.
    const QString otherHost = QStringLiteral("http://localhost:%1").arg(server.port());
    struct Case {
        const char *what;
        QString url;
        bool askCookie;
        bool expectCookie;
    };
    const Case cases[] = {
        {"backend, asked", server.baseUrl() + "/a.png", true, true},
        {"backend, not asked", server.baseUrl() + "/a.png", false, false},
        {"another host, asked", otherHost + "/a.png", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases share one address; with a filled cache the second would send
        // nothing, and lastRequest() would still show the first one's cookie.
        NetworkImage::clearCache();
        NetworkImage view;
        // Has to be set before load(), which hands over the address and so starts the request.
        view.setSessionCookie(c.askCookie);
        ASSERT_EQ(load(view, c.url), NetworkImage::State::loaded);
        const RecordedRequest last = server.lastRequest();
        EXPECT_EQ(last.hasHeader("Cookie"), c.expectCookie);
        if (c.expectCookie) {
            EXPECT_EQ(last.header("Cookie"), "session_id=s3cr3t");
        }
    }
}

} // namespace
