// The overlay a step names by network address: read under a size cap and a deadline, and
// decoded at the size it is shown within a pixel bound, whatever the server sends.
#include "qorb_camera/src/view/media_viewport.h"

#include "camera_test_support.h"
#include "event_loop_gap_probe.h"
#include "fake_http_server.h"
#include "peak_memory.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkReply>

using namespace std::chrono_literals;
using qorb::camera::MediaViewport;

namespace {

QByteArray picture(QSize size, const char *format)
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(90);
    return camera_test::encoded(image, format);
}

FakeHttpServer::Handler bytes(QByteArray body)
{
    const std::string data = body.toStdString();
    return [data](const httplib::Request &, httplib::Response &res) { res.set_content(data, "image/png"); };
}

bool replyOpen(const MediaViewport &viewport)
{
    return !viewport.findChildren<QNetworkReply *>().isEmpty();
}

TEST(MediaViewportOverlay, HostileAnswersEndAndLargePicturesStayWithinTheirBound)
{
    FakeHttpServer server;
    server.on("GET", "/small.png", bytes(picture({400, 300}, "png")));
    server.on("GET", "/huge.jpg", bytes(picture({5600, 5600}, "jpeg")));
    server.on("GET", "/huge.png", bytes(picture({5600, 5600}, "png")));
    server.on("GET", "/endless", FakeHttpServer::endless());
    // A head, then the same bytes again as a body without end, a byte every 30 ms.
    RawHttpServer trickle(RawHttpServer::Mode::trickle, "HTTP/1.1 200 OK\r\n\r\n");
    const struct {
        const char *name;
        QString address;
        QSize shown; // invalid: nothing shown
    } cases[] = {
        {"a small picture, as it is", server.baseUrl() + "/small.png", {400, 300}},
        {"a large JPEG, scaled while decoded", server.baseUrl() + "/huge.jpg", {1024, 1024}},
        {"a large PNG that would be decoded whole", server.baseUrl() + "/huge.png", {}},
        {"an endless answer", server.baseUrl() + "/endless", {}},
        {"an answer that trickles without end", trickle.baseUrl() + "/overlay.png", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PeakMemory peak;
        MediaViewport viewport;
        viewport.resize(640, 480);
        viewport.show();
        const EventLoopGapProbe gap;
        QElapsedTimer clock;
        clock.start();
        viewport.setOverlay(c.address, true);
        ASSERT_TRUE(waitUntil([&] { return !replyOpen(viewport); }, 40'000)) << "the reply ends";
        // Only the deadline ends the trickle (its bytes keep the transfer time-out away).
        EXPECT_LT(clock.elapsed(), 35'000);
        waitUntil([] { return false; }, 50);
        const QImage &shown = viewport.overlay()->image();
        EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), c.shown);
        EXPECT_LT(peak.growth(), 96LL * 1024 * 1024);
        EXPECT_LT(gap.longestBusyMs(), 500);
    }
}

} // namespace
