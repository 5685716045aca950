// The overlay a step names by network address: read under a size cap and a deadline, and
// decoded off the UI thread at the size it is shown within a pixel bound, whatever the
// server sends.
#include "qorb_camera/src/view/media_viewport.h"

#include "camera_test_support.h"
#include "event_loop_gap_probe.h"
#include "fake_http_server.h"
#include "peak_memory.h"
#include "wait_until.h"

#include "platform/off_thread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSemaphore>

#include <memory>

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
        ASSERT_TRUE(waitUntil([&] { return !replyOpen(viewport) && !viewport.overlayLoading(); }, 40'000))
            << "the reply ends";
        // Only the deadline ends the trickle (its bytes keep the transfer time-out away).
        EXPECT_LT(clock.elapsed(), 35'000);
        const QImage &shown = viewport.overlay()->image();
        EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), c.shown);
        EXPECT_LT(peak.growth(), 96LL * 1024 * 1024);
        EXPECT_LT(gap.longestBusyMs(), 500);
    }
}

TEST(MediaViewportOverlay, PicturesAreDecodedOffTheUiThreadAndDroppedWhenTheViewportWent)
{
    FakeHttpServer server;
    server.on("GET", "/overlay.png", bytes(picture({1600, 1200}, "png")));
    // Every thread that decodes waits at the gate: a picture decoded on the UI thread would
    // be shown without them.
    QSemaphore gate;
    const int threads = qorb::offThreadPool().maxThreadCount();
    QList<QFuture<void>> held;
    for (int i = 0; i < threads; ++i)
        held.append(qorb::runOffThread([&gate] { gate.acquire(); }));
    MediaViewport viewport;
    viewport.resize(640, 480);
    viewport.show();
    auto gone = std::make_unique<MediaViewport>();
    gone->resize(640, 480);
    gone->show();
    viewport.setOverlay(server.baseUrl() + "/overlay.png", true);
    gone->setOverlay(server.baseUrl() + "/overlay.png", true);
    const bool answered = waitUntil([&] { return !replyOpen(viewport) && !replyOpen(*gone); }, 20'000);
    const bool shownAtOnce = !viewport.overlay()->image().isNull();
    const bool loading = viewport.overlayLoading();
    gone.reset();
    gate.release(threads);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(shownAtOnce) << "decoded on the UI thread";
    EXPECT_TRUE(loading);
    ASSERT_TRUE(waitUntil([&] { return !viewport.overlayLoading(); }, 20'000));
    EXPECT_FALSE(viewport.overlay()->image().isNull());
    for (QFuture<void> &f : held)
        f.waitForFinished();
}

} // namespace
