#include "ui/widgets/video_player_widget.h"

#include "fake_http_server.h"
#include "wait_until.h"

#include "ui/backend_screen_fixture.h"

#include "logic/drafts/order_wizard_data.h"
#include "ui/media/media_module.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <fstream>
#include <functional>

namespace {

std::string testVideo()
{
    QFile file(QStringLiteral(QORB_SOURCE_DIR) + QStringLiteral("/tests/data/loop_160x90.webm"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

class VideoPlayerWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string video = testVideo();
        server.on("GET", "/loop.webm", [video](const httplib::Request &, httplib::Response &res) {
            res.set_content(video, "video/webm");
        });
    }
    FakeHttpServer server;
};

TEST_F(VideoPlayerWidgetTest, PlaysOurVideoInALoopWithItsAspectRatio)
{
    VideoPlayerWidget view(server.baseUrl() + "/loop.webm");
    view.resize(640, 360);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 10000));
    ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
    ASSERT_NE(view.player(), nullptr);
    EXPECT_TRUE(view.player()->isPlaying());
    EXPECT_TRUE(view.controlsVisible());

    // It starts again from the beginning after reaching its end (one second long).
    qint64 furthest = 0;
    bool restarted = false;
    ASSERT_TRUE(waitUntil([&] {
        const qint64 at = view.player()->position();
        restarted = restarted || (furthest > 500 && at < furthest - 300);
        furthest = std::max(furthest, at);
        return restarted;
    }, 8000)) << "furthest position " << furthest;
    EXPECT_NEAR(view.aspectRatio(), 16.0 / 9.0, 0.01);
    EXPECT_EQ(view.heightForWidth(640), 360);
    EXPECT_TRUE(waitUntil([&] {
        return view.player()->isPlaying() && view.player()->position() > 200;
    }, 8000)) << "it plays on after starting again";
    EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready);
}

TEST_F(VideoPlayerWidgetTest, ControlsOfferTheSpeedsAndHideWhenIdle)
{
    EXPECT_EQ(VideoPlayerWidget::speeds(), (QList<double>{0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2}));
    VideoPlayerWidget view(server.baseUrl() + "/loop.webm");
    view.setControlsHideDelay(std::chrono::milliseconds(200));
    view.resize(640, 360);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.state() == VideoPlayerWidget::State::ready; }, 10000));
    EXPECT_TRUE(view.controlsVisible());
    EXPECT_TRUE(waitUntil([&] { return !view.controlsVisible(); }, 2000));
    QTest::mouseMove(&view, QPoint(100, 100));
    EXPECT_TRUE(view.controlsVisible());
}

TEST_F(VideoPlayerWidgetTest, UnplayableAddressesShowTheNotice)
{
    RawHttpServer hanging(RawHttpServer::Mode::hang);
    struct Case {
        const char *what;
        QString url;
    };
    const Case cases[] = {
        {"empty", ""},
        {"unparsable", "http://exa mple.com/%zz"},
        {"hanging server", hanging.baseUrl() + "/video.webm"},
        {"not a video", server.baseUrl() + "/missing.webm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VideoPlayerWidget view(c.url, nullptr, std::chrono::milliseconds(600));
        view.resize(640, 360);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 5000));
        EXPECT_EQ(view.state(), VideoPlayerWidget::State::failed);
        auto *text = view.findChild<QLabel *>(QStringLiteral("videoNoticeText"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->text(), QStringLiteral("Video not available"));
        EXPECT_FALSE(view.controlsVisible());
    }
}

TEST_F(VideoPlayerWidgetTest, ClosingWhileLoadingChangesNothingLater)
{
    RawHttpServer hanging(RawHttpServer::Mode::hang);
    QWidget window;
    auto *view = new VideoPlayerWidget(hanging.baseUrl() + "/video.webm", &window, std::chrono::milliseconds(300));
    QPointer<qorb::media::VideoSource> player = view->player();
    ASSERT_FALSE(player.isNull());
    window.show();
    QTest::qWait(50);
    delete view;
    EXPECT_TRUE(player.isNull()) << "the player goes with the view";
    QTest::qWait(500); // past the time-out: nothing fires
    EXPECT_TRUE(window.findChildren<QWidget *>().isEmpty());
}

// Waits until `view` has started its video again `times` times.
bool loops(VideoPlayerWidget &view, int times)
{
    int restarts = 0;
    qint64 furthest = 0;
    return waitUntil([&] {
        const qint64 at = view.player() ? view.player()->position() : 0;
        if (furthest > 300 && at < furthest - 200) {
            ++restarts;
            furthest = at;
        }
        furthest = std::max(furthest, at);
        return restarts >= times;
    }, 30000);
}

// The demo's guide video, on the block's video screen and in "View video", plays in a loop
// from one download.
class GuideVideoDownloadTest : public BackendScreenTest {};

TEST_F(GuideVideoDownloadTest, TheDemoGuideVideoLoopsFromOneDownload)
{
    std::ifstream in(QORB_DEVSERVER_DATA);
    const Json data = Json::parse(in);
    Json front;
    for (const Json &step : data["models"]["order.process.definition.step"]["records"])
        if (step["code"] == "photo_front")
            front = step;
    ASSERT_TRUE(front.is_object());
    OrderWizardDataStep block;
    block.title = QStringLiteral("Prosthesis from the front");
    block.guideVideo = qorb::json::toQString(front["guide_video"].get<std::string>());
    block.guideInfoUrlVideo = qorb::json::toQString(front["guide_info_url_video"].get<std::string>());
    const struct {
        const char *name;
        std::function<QWidget *()> make;
        QString path;
    } cases[] = {
        {"the block's video screen", [&] { return new CaptureVideoScreen(block, {}); }, *block.guideVideo},
        {"View video", [&] { return new GuideVideoView(QStringLiteral("Prosthesis from the front Video"), *block.guideInfoUrlVideo); },
         *block.guideInfoUrlVideo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server().clearLog();
        std::unique_ptr<QWidget> screen(c.make());
        screen->resize(1280, 720);
        screen->show();
        auto *video = screen->findChild<VideoPlayerWidget *>();
        ASSERT_TRUE(video);
        ASSERT_TRUE(waitUntil([&] { return video->state() != VideoPlayerWidget::State::loading; }, 15000));
        ASSERT_EQ(video->state(), VideoPlayerWidget::State::ready);
        ASSERT_TRUE(loops(*video, 3)) << "it plays on in a loop";
        EXPECT_EQ(server().requestsTo(c.path).size(), 1u) << "one download, however often it loops";
        EXPECT_EQ(video->state(), VideoPlayerWidget::State::ready);
    }
}

TEST_F(VideoPlayerWidgetTest, Screenshot)
{
    AppTheme::install(*qApp);
    VideoPlayerWidget view("", nullptr);
    view.resize(1280, 720);
    view.show();
    QTest::qWait(50);
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/video_notice.png")));
}

} // namespace
