#include "ui/widgets/video_player_widget.h"

#include "busy_processors.h"
#include "fake_http_server.h"
#include "log_capture.h"
#include "peak_memory.h"
#include "wait_until.h"

#include "ui/backend_screen_fixture.h"

#include "flavors/flavor.h"
#include "logic/drafts/order_wizard_data.h"
#include "logic/utils/app_storage_paths.h"
#include "logic/utils/video_download.h"
#include "ui/media/media_module.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTransform>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

std::string testVideo(const char *name = "loop_160x90.webm")
{
    QFile file(QStringLiteral(QORB_SOURCE_DIR "/tests/data/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

// A moment on one of this process's threads: the steady clock, and how long the thread had run
// so far and waited for a processor while it could run, as the scheduler counts them.
struct Moment {
    double ms = 0;
    double runningMs = 0;
    double processorWaitMs = 0;

    static Moment of(pid_t tid)
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
        long long running = 0;
        long long waiting = 0;
        stat >> running >> waiting;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return {std::chrono::duration<double, std::milli>(now).count(), double(running) / 1e6, double(waiting) / 1e6};
    }
    static Moment here() { return of(gettid()); }
};

// How long the window's thread kept something waiting, and how much of that the thread itself
// waited for a processor: the machine's load alone decides that part, measured over the same
// moments. The rest the thread held it, running or blocked: the window's own doing. A wait for
// a processor already under way at the first moment counts whole.
struct Answer {
    qint64 waited = 0;
    qint64 forProcessor = 0;
    // Of the time held, what the thread ran; the rest it was blocked.
    qint64 running = 0;

    qint64 held() const { return waited - forProcessor; }
    static Answer between(const Moment &from, const Moment &to)
    {
        return {qint64(to.ms - from.ms), qint64(to.processorWaitMs - from.processorWaitMs),
                qint64(to.runningMs - from.runningMs)};
    }
};

std::ostream &operator<<(std::ostream &out, const Answer &answer)
{
    return out << "held " << answer.held() << " ms (answered in " << answer.waited << " ms, "
               << answer.forProcessor << " of them waiting for a processor, " << answer.running << " running)";
}

// The gaps the UI thread left a 1 ms timer waiting while it ran, less its waits for a processor.
class UiGaps {
public:
    UiGaps()
    {
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const Moment now = Moment::here();
            const qint64 gap = Answer::between(std::exchange(_last, now), now).held();
            _longest = std::max(_longest, gap);
            if (gap > kFrameMs)
                _late += gap;
        });
        _timer.start();
    }
    qint64 longest() const { return _longest; }
    // The time spent in gaps longer than a frame.
    qint64 late() const { return _late; }

private:
    static constexpr qint64 kFrameMs = 16;
    QTimer _timer;
    Moment _last = Moment::here();
    qint64 _longest = 0;
    qint64 _late = 0;
};

// Posts an event every 20 ms from a thread of its own to the window's thread, one at a time, and
// keeps the answer the window held longest: what a click or a screen reader's request meets.
class WindowAnswers : public QThread {
public:
    WindowAnswers() { start(); }
    ~WindowAnswers() override { stop(); }
    Answer worst()
    {
        stop();
        const Moment now = Moment::here();
        const std::lock_guard lock(_answers->mutex);
        // One still unanswered counts with its wait so far.
        if (_answers->posted)
            _answers->take(Answer::between(*_answers->posted, now));
        return _answers->worst;
    }

protected:
    void run() override
    {
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [answers = _answers] {
            {
                const std::lock_guard lock(answers->mutex);
                if (answers->posted)
                    return;
                answers->posted = Moment::of(answers->window);
            }
            QMetaObject::invokeMethod(qApp, [answers] {
                const Moment now = Moment::here();
                const std::lock_guard lock(answers->mutex);
                if (answers->posted)
                    answers->take(Answer::between(*std::exchange(answers->posted, std::nullopt), now));
            }, Qt::QueuedConnection);
        });
        timer.start();
        exec();
    }

private:
    struct Answers {
        const pid_t window = gettid();
        std::mutex mutex;
        std::optional<Moment> posted;
        Answer worst;
        void take(const Answer &answer)
        {
            if (answer.held() > worst.held())
                worst = answer;
        }
    };
    void stop()
    {
        quit();
        wait();
    }
    std::shared_ptr<Answers> _answers = std::make_shared<Answers>();
};

// How the window answered the next event after `widget` was closed.
Answer closeAndTime(QWidget *widget)
{
    QTest::qWait(50);
    Moment closed;
    std::optional<Answer> answer;
    QTimer::singleShot(0, widget, [widget, &closed, &answer] {
        closed = Moment::here();
        delete widget;
        QTimer::singleShot(0, [&closed, &answer] { answer = Answer::between(closed, Moment::here()); });
    });
    waitUntil([&] { return answer.has_value(); }, 10000);
    return answer.value_or(Answer{-1, 0, 0});
}

class VideoPlayerWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _flavor = F::appFlavor;
        if (!F::appFlavor)
            F::appFlavor = Flavor::flavor_dev_local;
        // The window's answers are measured: the test's own waits sleep rather than spin.
        setWaitUntilSleeps(true);
        const std::string video = testVideo();
        server.on("GET", "/loop.webm", [video](const httplib::Request &, httplib::Response &res) {
            res.set_content(video, "video/webm");
        });
    }
    void TearDown() override
    {
        if (_worst)
            RecordProperty("window", (std::ostringstream() << *_worst).str());
        setWaitUntilSleeps(false);
        F::appFlavor = _flavor;
    }

    // The window answers within 200 ms beyond its own waits for a processor meanwhile.
    void expectAnswered(const Answer &answer)
    {
        EXPECT_GE(answer.waited, 0) << "no answer";
        EXPECT_LT(answer.held(), 200) << "the window " << answer;
        if (!_worst || answer.held() > _worst->held())
            _worst = answer;
    }

    static QStringList downloadFiles()
    {
        return QDir(AppStoragePaths().videoCacheDirectory()).entryList({QStringLiteral("video-*")}, QDir::Files);
    }

    FakeHttpServer server;

private:
    std::optional<Flavor> _flavor;
    std::optional<Answer> _worst;
};

// Sends a video in small pieces, each after a pause, as a slow link does; the bytes from
// `holdAt` on wait until `release` is set. Shared with the server's handler.
struct SlowLink : std::enable_shared_from_this<SlowLink> {
    std::string video;
    std::size_t holdAt = 0;
    std::size_t piece = 600;
    std::chrono::milliseconds every{250};
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};

    bool send(std::size_t offset, httplib::DataSink &sink)
    {
        std::size_t end = std::min(video.size(), offset + piece);
        if (offset >= holdAt) {
            holding = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!release && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            end = std::min(end, holdAt);
            std::this_thread::sleep_for(every);
        }
        return sink.write(video.data() + offset, end - offset);
    }

    // With a declared length, or chunked without one.
    FakeHttpServer::Handler handler(bool declared)
    {
        std::shared_ptr<SlowLink> self = shared_from_this();
        return [self, declared](const httplib::Request &, httplib::Response &res) {
            if (declared) {
                res.set_content_provider(self->video.size(), "video/webm",
                                         [self](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                             return self->send(offset, sink);
                                         });
                return;
            }
            res.set_chunked_content_provider("video/webm", [self](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= self->video.size()) {
                    sink.done();
                    return true;
                }
                return self->send(offset, sink);
            });
        };
    }
};

// A video's bytes and then padding without end (Void elements of 64 KiB), chunked: a stream
// that never stops, or a server that keeps sending.
FakeHttpServer::Handler endlessVideo(std::string video, const char *type = "video/webm")
{
    return [video, type](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider(type, [video](std::size_t offset, httplib::DataSink &sink) {
            if (offset < video.size())
                return sink.write(video.data() + offset, video.size() - offset);
            static const std::string filler = [] {
                constexpr std::size_t size = 64 * 1024;
                std::string header("\xEC\x01", 2);
                for (int shift = 48; shift >= 0; shift -= 8)
                    header.push_back(char(((size - 9) >> shift) & 0xFF));
                return header + std::string(size - 9, '\0');
            }();
            return sink.write(filler.data(), filler.size());
        });
    };
}

// Descriptors of this process open on files in `folder`.
QStringList openFilesIn(const QString &folder)
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(folder + QLatin1Char('/')))
            open.append(target);
    }
    return open;
}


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

// Waits until `view` has started its video again `times` times, calling `meanwhile` at each look.
bool loops(VideoPlayerWidget &view, int times, const std::function<void()> &meanwhile = {})
{
    int restarts = 0;
    qint64 furthest = 0;
    return waitUntil([&] {
        if (meanwhile)
            meanwhile();
        const qint64 at = view.player() ? view.player()->position() : 0;
        if (furthest > 300 && at < furthest - 200) {
            ++restarts;
            furthest = at;
        }
        furthest = std::max(furthest, at);
        return restarts >= times;
    }, 30000);
}

std::size_t requestsTo(const FakeHttpServer &server, const std::string &path)
{
    std::size_t count = 0;
    for (const RecordedRequest &request : server.requests())
        count += request.path == path;
    return count;
}

// A download of several times the start limit plays as soon as the player can play it, loops
// from its one request once complete, and lives in the program's cache until the view closes.
TEST_F(VideoPlayerWidgetTest, ASlowDownloadPlaysWhileItArrivesAndLoopsFromOneRequest)
{
    const std::chrono::milliseconds limit(1500);
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "declared length" : "chunked");
        auto link = std::make_shared<SlowLink>();
        link->video = testVideo();
        // About 3 s of pieces before the last 1000 bytes.
        link->holdAt = link->video.size() - 1000;
        const std::string path = declared ? "/slow.webm" : "/slow-chunked.webm";
        server.on("GET", path, link->handler(declared));
        {
            VideoPlayerWidget view(server.baseUrl() + QString::fromStdString(path), nullptr, limit);
            view.resize(640, 360);
            view.show();
            ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 20000));
            ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
            ASSERT_NE(view.download(), nullptr);
            EXPECT_FALSE(view.download()->isComplete()) << "it plays before the download is complete";
            EXPECT_EQ(downloadFiles().size(), 1) << "the download lives in the program's cache folder";
            link->release = true;
            ASSERT_TRUE(loops(view, 2)) << "it plays on in a loop";
            EXPECT_TRUE(view.download()->isComplete());
            EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready);
            EXPECT_EQ(requestsTo(server, path), 1u) << "one download, however often it loops";
        }
        EXPECT_TRUE(downloadFiles().isEmpty()) << "the file goes with the view";
    }
}

// The position the player has reached, or -1 without a player.
qint64 positionOf(const VideoPlayerWidget &view)
{
    return view.player() ? view.player()->position() : -1;
}

// A guide video where the user meets it: the guide page fills the 1280 x 720 window and gives
// the video its whole width.
struct GuidePage {
    explicit GuidePage(const QString &url) : page(QStringLiteral("Guide Video"), url)
    {
        page.resize(1280, 720);
        page.show();
        view = page.findChild<VideoPlayerWidget *>();
    }
    GuideVideoView page;
    VideoPlayerWidget *view = nullptr;
};

// Why a view failed, as it logged it.
QString failureIn(const LogCapture &log)
{
    return log.lineWith(QStringLiteral(" failed for "));
}

// However a sound video arrives (in one burst, spread over a second, at 6 kB/s), it plays on
// the guide page, every time it is opened, also while every processor is busy; a slow one
// plays what has arrived while the rest is still coming.
TEST_F(VideoPlayerWidgetTest, AVideoPlaysHoweverItArrives)
{
    const std::string longVideo = testVideo("long_30s.webm");
    const std::string loopVideo = testVideo();
    const auto whole = [](std::string video, const char *type = "video/webm") {
        return [video, type](const httplib::Request &, httplib::Response &res) { res.set_content(video, type); };
    };
    const auto spread = [](std::string video, std::size_t piece, std::chrono::milliseconds every) {
        auto link = std::make_shared<SlowLink>();
        link->video = std::move(video);
        link->holdAt = link->video.size();
        link->piece = piece;
        link->every = every;
        return link->handler(true);
    };
    const struct {
        const char *what;
        FakeHttpServer::Handler handler;
        // Where the position must get to, and whether it must while the download is incomplete.
        qint64 reach;
        bool whileArriving;
        int openings;
    } cases[] = {
        {"30 s, whole at once", whole(longVideo), 1500, false, 3},
        {"1 s loop, whole at once", whole(loopVideo), 600, false, 3},
        // What phones and editors write.
        {"2 s of H.264 in MP4, whole at once", whole(testVideo("bars_h264.mp4"), "video/mp4"), 1500, false, 2},
        {"2 s of 10-bit HEVC in MP4, whole at once", whole(testVideo("bars_hevc10.mp4"), "video/mp4"), 1500, false, 2},
        {"30 s, over a second", spread(longVideo, longVideo.size() / 10 + 1, std::chrono::milliseconds(100)), 1500, false, 3},
        // Done while the player still loads the stream it was just given.
        {"30 s, in two halves 20 ms apart", spread(longVideo, longVideo.size() / 2 + 1, std::chrono::milliseconds(20)), 1500, false, 3},
        // Its frames need about 50 kB a second: it plays, waits, and plays on.
        {"30 s, at 6 kB/s", spread(longVideo, 600, std::chrono::milliseconds(100)), 1500, true, 1},
    };
    for (const bool busy : {false, true}) {
        std::optional<BusyProcessors> load;
        if (busy)
            load.emplace();
        for (const auto &c : cases) {
            for (int opening = 0; opening < c.openings; ++opening) {
                SCOPED_TRACE(std::string(c.what) + (busy ? ", processors busy" : ", quiet") + ", opening "
                             + std::to_string(opening + 1));
                server.on("GET", "/arrives.webm", c.handler);
                LogCapture log;
                GuidePage guide(server.baseUrl() + "/arrives.webm");
                ASSERT_NE(guide.view, nullptr);
                VideoPlayerWidget &view = *guide.view;
                qint64 reachedAt = -1;
                bool completeThen = true;
                const bool reached = waitUntil([&] {
                    if (view.state() == VideoPlayerWidget::State::failed)
                        return true;
                    if (positionOf(view) < c.reach)
                        return false;
                    reachedAt = positionOf(view);
                    completeThen = view.download()->isComplete();
                    return true;
                }, 60000);
                ASSERT_TRUE(reached) << "position " << positionOf(view);
                ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready) << failureIn(log).toStdString();
                EXPECT_GE(reachedAt, c.reach);
                if (c.whileArriving) {
                    EXPECT_FALSE(completeThen) << "it played only once it had all arrived ("
                                               << view.download()->bytesWritten() << " bytes)";
                }
            }
        }
    }
}

// A video that stops moving while it waits for data says so over its frame, and ends with
// the notice once it has not moved for the stall limit, however many bytes trickle in.
TEST_F(VideoPlayerWidgetTest, AVideoWaitingForDataSaysSoThenEndsWhateverTrickles)
{
    const std::chrono::milliseconds stall(2000);
    auto link = std::make_shared<SlowLink>();
    link->video = testVideo("long_30s.webm");
    link->holdAt = link->video.size() / 6;
    link->piece = 4000;
    link->every = std::chrono::milliseconds(20);
    std::atomic<bool> stop{false};
    // After its first part, a byte every half second: never a stall of the transfer.
    server.on("GET", "/trickle.webm", [link, &stop](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("video/webm", [link, &stop](std::size_t offset, httplib::DataSink &sink) {
            if (stop || offset >= link->video.size())
                return false;
            if (offset < link->holdAt) {
                const std::size_t end = std::min(link->holdAt, offset + link->piece);
                std::this_thread::sleep_for(link->every);
                return sink.write(link->video.data() + offset, end - offset);
            }
            link->holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return sink.write(link->video.data() + offset, 1);
        });
    });
    LogCapture log;
    {
        VideoPlayerWidget view(server.baseUrl() + "/trickle.webm", nullptr, std::chrono::milliseconds(10000), stall);
        view.resize(640, 360);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return positionOf(view) > 500; }, 20000)) << "it plays what has arrived";
        auto *waiting = view.findChild<QWidget *>(QStringLiteral("videoWaiting"));
        ASSERT_NE(waiting, nullptr);
        EXPECT_FALSE(waiting->isVisible()) << "no waiting mark while it plays";
        ASSERT_TRUE(waitUntil([&] { return waiting->isVisible() || view.state() != VideoPlayerWidget::State::ready; }, 20000));
        EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready) << "the mark shows before the video ends";
        EXPECT_TRUE(link->holding);
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/video_waiting.png")));
        ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::ready; }, 20000))
            << "still waiting at " << positionOf(view) << " ms, " << view.download()->bytesWritten() << " bytes";
        EXPECT_EQ(view.state(), VideoPlayerWidget::State::failed);
        auto *text = view.findChild<QLabel *>(QStringLiteral("videoNoticeText"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_FALSE(waiting->isVisible());
        EXPECT_FALSE(log.lineWith(QStringLiteral("did not move")).isEmpty());
        EXPECT_TRUE(downloadFiles().isEmpty());
    }
    stop = true;
}

// A video whose index comes after its frames cannot play while it arrives: it plays once the
// whole file is in, and loops from the one download.
TEST_F(VideoPlayerWidgetTest, AVideoWithItsIndexAtTheEndPlaysOnceItHasArrived)
{
    const std::chrono::milliseconds limit(1500);
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "declared length" : "chunked");
        auto link = std::make_shared<SlowLink>();
        link->video = testVideo("loop_index_at_end.mov");
        // The frames arrive over several times the start limit; the index waits.
        link->holdAt = link->video.size() - 600;
        link->piece = 1000;
        link->every = std::chrono::milliseconds(400);
        const std::string path = declared ? "/index-at-end.mov" : "/index-at-end-chunked.mov";
        server.on("GET", path, link->handler(declared));
        {
            VideoPlayerWidget view(server.baseUrl() + QString::fromStdString(path), nullptr, limit);
            view.resize(640, 360);
            view.show();
            ASSERT_TRUE(waitUntil([&] { return link->holding.load(); }, 20000));
            EXPECT_EQ(view.state(), VideoPlayerWidget::State::loading) << "no index yet";
            link->release = true;
            ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 20000));
            ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
            ASSERT_TRUE(loops(view, 2)) << "it plays on in a loop";
            EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready);
            EXPECT_EQ(requestsTo(server, path), 1u) << "one download, however often it loops";
        }
        EXPECT_TRUE(downloadFiles().isEmpty()) << "the file goes with the view";
    }
}

// An answer that stops sending while the video loads fails once the limit passes without a
// byte, however long it sent before.
TEST_F(VideoPlayerWidgetTest, AStalledDownloadFailsWithTheTimeOut)
{
    auto link = std::make_shared<SlowLink>();
    link->video = testVideo();
    link->holdAt = 2000;
    link->piece = 200;
    link->every = std::chrono::milliseconds(200);
    server.on("GET", "/stalled.webm", link->handler(true));
    LogCapture log;
    {
        VideoPlayerWidget view(server.baseUrl() + "/stalled.webm", nullptr, std::chrono::milliseconds(1000));
        view.resize(640, 360);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 20000));
        EXPECT_TRUE(link->holding) << "it failed while bytes still arrived";
        EXPECT_EQ(view.state(), VideoPlayerWidget::State::failed);
        auto *text = view.findChild<QLabel *>(QStringLiteral("videoNoticeText"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_FALSE(view.controlsVisible());
        EXPECT_FALSE(log.lineWith(QStringLiteral("no answer within 1000 ms")).isEmpty());
        EXPECT_TRUE(downloadFiles().isEmpty()) << "a failed download is removed at once";
    }
    link->release = true;
}

// An endless answer is cut at the cap and one declaring more than the cap is refused before
// its body is read; what is read from the network stays within the cap and one buffer, and
// memory stays bounded.
TEST_F(VideoPlayerWidgetTest, OversizeAnswersAreCutWithBoundedMemory)
{
    const qint64 cap = VideoPlayerWidget::kMaxDownloadBytes;
    const std::string huge = testVideo("huge_8000x8000.webm");
    const std::string lying = testVideo("huge_behind_small_header.webm");
    const std::string lyingMp4 = testVideo("huge_behind_small_header.mp4");
    const std::string largest = testVideo("largest_4096x2304.webm");
    const auto whole = [](std::string video) {
        return [video](const httplib::Request &, httplib::Response &res) { res.set_content(video, "video/webm"); };
    };
    enum class Cut { atTheCap, unread, byItsHeader, byItsFrames, byItsLoops, plays };
    struct Case {
        const char *what;
        FakeHttpServer::Handler handler;
        Cut cut;
    };
    // Decoded, a frame of 8000 x 8000 alone takes 92 MB, and its decoder a few of them.
    constexpr qint64 kOneFramePastTheBound = qint64(384) << 20;
    const std::chrono::milliseconds stall(4000);
    const Case cases[] = {
        {"endless, chunked", endlessVideo(testVideo()), Cut::atTheCap},
        {"endless, compressed where accepted", endlessVideo(testVideo(), "application/json"), Cut::atTheCap},
        {"declares 2 GiB", FakeHttpServer::sized(std::size_t(2) << 30), Cut::unread},
        {"declares one byte over the cap", FakeHttpServer::sized(std::size_t(cap) + 1), Cut::unread},
        {"frames of 8000 x 8000", whole(huge), Cut::byItsHeader},
        {"frames of 8000 x 8000 behind a header of 320 x 180", whole(lying), Cut::byItsFrames},
        {"MP4: frames of 8000 x 8000 behind a header of 320 x 180", whole(lyingMp4), Cut::byItsFrames},
        {"not a video", FakeHttpServer::endless(), Cut::byItsHeader},
        // Nothing before decoding tells the packed frame: it ends the video, loop after loop.
        {"VP9: a block packing 8000 x 8000 behind its frame of 320 x 180", whole(testVideo("packed_huge_vp9.webm")),
         Cut::byItsLoops},
        {"frames of 4096 x 2304, the largest that plays", whole(largest), Cut::plays},
    };
    // The media framework's own libraries load with the first video played; they are not the
    // answers' doing, so one sound video plays first.
    {
        VideoPlayerWidget warm(server.baseUrl() + "/loop.webm");
        warm.resize(640, 360);
        warm.show();
        ASSERT_TRUE(waitUntil([&] { return warm.state() != VideoPlayerWidget::State::loading; }, 20000));
        QTest::qWait(500);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.on("GET", "/huge.webm", c.handler);
        const PeakMemory peak;
        QElapsedTimer clock;
        clock.start();
        {
            VideoPlayerWidget view(server.baseUrl() + "/huge.webm", nullptr, VideoPlayerWidget::kInitTimeout, stall);
            view.resize(640, 360);
            view.show();
            if (c.cut == Cut::plays) {
                ASSERT_TRUE(waitUntil([&] {
                    return view.state() == VideoPlayerWidget::State::failed || positionOf(view) >= 500;
                }, 30000));
                EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready);
                continue;
            }
            // The endless ones may start playing before the cap.
            ASSERT_TRUE(waitUntil([&] { return view.state() == VideoPlayerWidget::State::failed; }, 60000));
            auto *text = view.findChild<QLabel *>(QStringLiteral("videoNoticeText"));
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->isVisible());
            ASSERT_NE(view.download(), nullptr);
            EXPECT_LE(view.download()->bytesWritten(), cap);
            EXPECT_LE(view.download()->bytesRead(), cap + VideoDownload::kReadBufferBytes);
            if (c.cut == Cut::byItsLoops) {
                EXPECT_LT(clock.elapsed(), stall.count() + 5000) << "the notice within the stall limit";
            }
            if (c.cut == Cut::unread)
                EXPECT_EQ(view.download()->bytesRead(), 0);
            else if (c.cut == Cut::atTheCap)
                EXPECT_GT(view.download()->bytesRead(), cap) << "cut where it passed the cap";
            else
                EXPECT_LT(view.download()->bytesRead(), cap) << "refused before the cap";
            EXPECT_TRUE(downloadFiles().isEmpty());
        }
        const qint64 bound = c.cut == Cut::byItsLoops ? kOneFramePastTheBound : qint64(64) << 20;
        EXPECT_LT(peak.growth(), bound) << "peak growth " << peak.growth();
    }
}

// Serves `video` whole, as `type`.
FakeHttpServer::Handler servedWhole(std::string video, const char *type)
{
    return [video, type](const httplib::Request &, httplib::Response &res) { res.set_content(video, type); };
}

// Serves the test video `file` whole, as `type`.
FakeHttpServer::Handler servedWhole(const char *file, const char *type)
{
    return servedWhole(testVideo(file), type);
}

// Waits until `view` shows a frame, or has failed.
bool showsAFrameOrFails(const VideoPlayerWidget &view)
{
    return waitUntil([&] { return view.state() == VideoPlayerWidget::State::failed || !view.shownFrameSize().isEmpty(); },
                     20000);
}

// The bars of the test pattern along the top of a frame, as the view shows them: light grey,
// yellow, cyan, green, magenta, red, blue. Empty when they are all there.
QString missingBars(const QImage &shown)
{
    static const char *names[] = {"grey", "yellow", "cyan", "green", "magenta", "red", "blue"};
    // Which of red, green and blue each bar holds.
    static const bool lit[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    QString missing;
    for (int bar = 0; bar < 7; ++bar) {
        const QColor c = shown.pixelColor(int((bar + 0.5) * shown.width() / 7), shown.height() / 4);
        const int channels[3] = {c.red(), c.green(), c.blue()};
        for (int k = 0; k < 3; ++k) {
            if (lit[bar][k] ? channels[k] < 150 : channels[k] > 60) {
                missing += QStringLiteral("%1 is %2; ").arg(QLatin1String(names[bar]), c.name());
                break;
            }
        }
    }
    return missing;
}

// Every codec a guide video may come in shows its own colours, at any size: 8-bit VP8 and
// H.264, 10-bit HEVC, H.264 at 3840 x 2160, VP9 at an odd size and H.264 with 4:2:2 chroma.
TEST_F(VideoPlayerWidgetTest, EachCodecShowsTheVideosColours)
{
    const struct {
        const char *file;
        const char *type;
    } cases[] = {
        {"loop_160x90.webm", "video/webm"},
        {"bars_h264.mp4", "video/mp4"},
        {"bars_hevc10.mp4", "video/mp4"},
        {"bars_3840x2160_h264.mp4", "video/mp4"},
        {"bars_321x181_vp9.webm", "video/webm"},
        {"bars_422_h264.mp4", "video/mp4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        server.on("GET", "/bars", servedWhole(c.file, c.type));
        VideoPlayerWidget view(server.baseUrl() + "/bars");
        view.resize(640, 360);
        view.show();
        ASSERT_TRUE(showsAFrameOrFails(view));
        ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
        EXPECT_EQ(missingBars(view.grab().toImage()), QString());
    }
}

// A video marked to be shown turned, as a phone filming upright marks it, stands as filmed:
// its frames, its aspect ratio and its colours turned with it.
TEST_F(VideoPlayerWidgetTest, APortraitPhoneVideoStandsAsFilmed)
{
    server.on("GET", "/portrait.mp4", servedWhole("bars_portrait_h264.mp4", "video/mp4"));
    VideoPlayerWidget view(server.baseUrl() + "/portrait.mp4");
    view.resize(180, 320);
    view.show();
    ASSERT_TRUE(showsAFrameOrFails(view));
    ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
    EXPECT_NEAR(view.aspectRatio(), 180.0 / 320.0, 0.01);
    EXPECT_LT(view.shownFrameSize().width(), view.shownFrameSize().height());
    // Turned back, the bars run along the top again.
    EXPECT_EQ(missingBars(view.grab().toImage().transformed(QTransform().rotate(90))), QString());
}

// A video too short for the position to be seen moving, played as it is or at twice its speed,
// loops on past the stall limit: it reaches its end each time, however quickly. So does one
// whose header states a longer length than it plays, loop after loop.
TEST_F(VideoPlayerWidgetTest, AShortVideoLoopsOnPastTheStallLimit)
{
    using std::chrono::milliseconds;
    const struct {
        const char *what;
        const char *file;
        double speed;
        // Past one loop of the video, short of two.
        milliseconds stall;
    } cases[] = {
        {"one frame", "bars_one_frame.webm", 1, milliseconds(1500)},
        {"five frames", "bars_five_frames.webm", 1, milliseconds(1500)},
        {"five frames at 2x", "bars_five_frames.webm", 2, milliseconds(1500)},
        {"one second at 2x", "loop_160x90.webm", 2, milliseconds(1500)},
        {"two seconds whose header says 12", "loop_2s_header_12s.webm", 1, milliseconds(3500)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const milliseconds stall = c.stall;
        server.on("GET", "/short.webm", servedWhole(c.file, "video/webm"));
        VideoPlayerWidget view(server.baseUrl() + "/short.webm", nullptr, VideoPlayerWidget::kInitTimeout, stall);
        view.resize(640, 360);
        view.show();
        ASSERT_TRUE(showsAFrameOrFails(view));
        ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
        auto *speed = view.findChild<QComboBox *>(QStringLiteral("videoSpeed"));
        ASSERT_NE(speed, nullptr);
        speed->setCurrentIndex(int(VideoPlayerWidget::speeds().indexOf(c.speed)));
        EXPECT_FALSE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::ready; }, int(3 * stall.count())))
            << "ended after " << 3 * stall.count() << " ms at most";
    }
}

// The frame shown follows the view's size, playing or paused: a view made larger shows the
// video at its new size rather than the old frame stretched.
TEST_F(VideoPlayerWidgetTest, TheShownFrameFollowsTheViewsSize)
{
    const std::string video = testVideo("bars_3840x2160_h264.mp4");
    server.on("GET", "/large.mp4", [video](const httplib::Request &, httplib::Response &res) {
        res.set_content(video, "video/mp4");
    });
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        VideoPlayerWidget view(server.baseUrl() + "/large.mp4");
        view.resize(320, 180);
        view.show();
        ASSERT_TRUE(waitUntil([&] {
            return view.state() == VideoPlayerWidget::State::failed || !view.shownFrameSize().isEmpty();
        }, 20000));
        ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
        if (paused) {
            QTest::keyClick(&view, Qt::Key_Space);
            ASSERT_TRUE(waitUntil([&] { return !view.player()->isPlaying(); }, 5000));
            QTest::qWait(300);
        }
        view.resize(960, 540);
        const QSize wanted = (QSizeF(view.size()) * view.devicePixelRatioF()).toSize();
        EXPECT_TRUE(waitUntil([&] { return view.shownFrameSize().width() + 1 >= wanted.width(); }, 5000))
            << "shown at " << view.shownFrameSize().width() << " x " << view.shownFrameSize().height()
            << " in a view of " << wanted.width() << " x " << wanted.height();
        EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready);
    }
}

// A view closed while a 4K frame is being fitted to it, or refitted after a resize, goes
// cleanly, however often: nothing reaches it afterwards.
TEST_F(VideoPlayerWidgetTest, ClosingWhileALargeFrameIsFittedChangesNothingLater)
{
    const std::string video = testVideo("bars_3840x2160_h264.mp4");
    server.on("GET", "/large.mp4", [video](const httplib::Request &, httplib::Response &res) {
        res.set_content(video, "video/mp4");
    });
    QWidget window;
    window.resize(960, 540);
    window.show();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        auto *view = new VideoPlayerWidget(server.baseUrl() + "/large.mp4", &window);
        QPointer<qorb::media::VideoSource> player = view->player();
        view->resize(320, 180);
        view->show();
        ASSERT_TRUE(waitUntil([&] {
            return view->state() == VideoPlayerWidget::State::failed || !view->shownFrameSize().isEmpty();
        }, 20000));
        ASSERT_EQ(view->state(), VideoPlayerWidget::State::ready);
        view->resize(960, 540);
        QTest::qWait(round * 7);
        delete view;
        EXPECT_TRUE(player.isNull());
    }
    QTest::qWait(500);
    EXPECT_TRUE(window.findChildren<QWidget *>().isEmpty());
}

// What a 4K video may add to the program at its peak: its decoder's own frames (an H.264
// decoder keeps up to 16 and a few per thread, its threads bounded whatever the processors)
// but never a frame of its size on the way to the window.
constexpr int kLargeVideoPeakMb = 400;
// Each video, quiet and busy, at each of the three ratios the suite runs it at.
constexpr int kLargeVideoOpenings = 2;

// Reports `processors` to the program's media module while it lives.
class ReportedProcessors {
public:
    explicit ReportedProcessors(const char *processors)
    {
        if (processors)
            qputenv("QORB_PROCESSORS", processors);
    }
    ~ReportedProcessors() { qunsetenv("QORB_PROCESSORS"); }
    ReportedProcessors(const ReportedProcessors &) = delete;
    ReportedProcessors &operator=(const ReportedProcessors &) = delete;
};

// A video as large as a guide may be plays on the guide page, every time it is opened, with
// memory bounded by the view rather than by the video: its frames reach the window at the
// view's size, at most one at a time, it plays loop after loop, and the window answers a queued
// event within 200 ms (beyond its own waits for a processor) throughout, quiet and with
// every processor busy. The decoder's threads stay bounded on a machine with many processors
// too.
TEST_F(VideoPlayerWidgetTest, ALargeVideoPlaysAtTheViewsSizeAndTheWindowAnswers)
{
    const struct {
        const char *what;
        const char *file;
        const char *type;
        // Played through twice, or only its first seconds.
        bool loopsInTheTest;
    } cases[] = {
        {"a moving ball, VP8 at 4096 x 2304", "largest_4096x2304.webm", "video/webm", true},
        {"H.264 at 3840 x 2160, as a phone films", "bars_3840x2160_h264.mp4", "video/mp4", true},
        {"30 s of H.264 at 3840 x 2160 with sound, as a phone films", "phone_30s_3840x2160_h264.mp4", "video/mp4",
         false},
    };
    const struct {
        const char *what;
        bool busy;
        const char *processors;
    } conditions[] = {
        {", quiet", false, nullptr},
        {", 16 processors reported", false, "16"},
        {", processors busy", true, nullptr},
    };
    // The media framework's own libraries load with the first video played.
    {
        VideoPlayerWidget warm(server.baseUrl() + "/loop.webm");
        warm.resize(640, 360);
        warm.show();
        ASSERT_TRUE(waitUntil([&] { return warm.state() != VideoPlayerWidget::State::loading; }, 20000));
        QTest::qWait(500);
    }
    for (const auto &condition : conditions) {
        std::optional<BusyProcessors> load;
        if (condition.busy)
            load.emplace();
        const ReportedProcessors reported(condition.processors);
        for (const auto &c : cases) {
            // Many processors reported only change how many threads decode: one opening shows it.
            const int openings = condition.processors ? 1 : kLargeVideoOpenings;
            for (int opening = 1; opening <= openings; ++opening) {
                SCOPED_TRACE(std::string(c.what) + condition.what + ", opening "
                             + std::to_string(opening));
                server.on("GET", "/large", servedWhole(c.file, c.type));
                LogCapture log;
                const PeakMemory peak;
                WindowAnswers window;
                QSize largestFrame;
                QSize shown;
                {
                    GuidePage guide(server.baseUrl() + "/large");
                    ASSERT_NE(guide.view, nullptr);
                    VideoPlayerWidget &view = *guide.view;
                    ASSERT_TRUE(waitUntil([&] {
                        return view.state() == VideoPlayerWidget::State::failed || positionOf(view) >= 500;
                    }, 30000));
                    ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready) << failureIn(log).toStdString();
                    const auto track = [&] { largestFrame = largestFrame.expandedTo(view.shownFrameSize()); };
                    // A second each: it plays on, loop after loop. The long one's decoder holds
                    // all it will within its first seconds.
                    if (c.loopsInTheTest)
                        EXPECT_TRUE(loops(view, 2, track));
                    else
                        EXPECT_TRUE(waitUntil([&] {
                            track();
                            return positionOf(view) >= 5000;
                        }, 30000));
                    EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready) << failureIn(log).toStdString();
                    shown = (QSizeF(view.size()) * view.devicePixelRatioF()).toSize();
                }
                expectAnswered(window.worst());
                EXPECT_FALSE(largestFrame.isEmpty());
                EXPECT_LE(largestFrame.width(), shown.width() + 1);
                EXPECT_LE(largestFrame.height(), shown.height() + 1);
                EXPECT_LT(peak.growth(), qint64(kLargeVideoPeakMb) << 20) << "peak growth " << (peak.growth() >> 20) << " MB";
            }
        }
    }
}

// With every processor busy a 4K video's decoder falls behind the video: each loop still shows
// the whole video, its position slider reaching the end, rather than skipping to the next loop
// after its first frames.
TEST_F(VideoPlayerWidgetTest, ALargeVideoOnABusyMachinePlaysEachLoopToItsEnd)
{
    const struct {
        const char *what;
        const char *file;
        const char *type;
    } cases[] = {
        {"VP8 at 4096 x 2304", "largest_4096x2304.webm", "video/webm"},
        {"H.264 at 3840 x 2160", "bars_3840x2160_h264.mp4", "video/mp4"},
    };
    const BusyProcessors load;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.on("GET", "/large", servedWhole(c.file, c.type));
        LogCapture log;
        // Where the slider got in each loop, as the user saw it move; each loop starts it at 0.
        QList<int> reached;
        int furthest = 0;
        int length = 0;
        GuidePage guide(server.baseUrl() + "/large");
        ASSERT_NE(guide.view, nullptr);
        VideoPlayerWidget &view = *guide.view;
        auto *slider = view.findChild<QSlider *>(QStringLiteral("videoPosition"));
        ASSERT_NE(slider, nullptr);
        QObject::connect(slider, &QSlider::valueChanged, slider, [&](int at) {
            length = std::max(length, slider->maximum());
            if (at == 0 && furthest > 0) {
                reached.append(furthest);
                furthest = 0;
            }
            furthest = std::max(furthest, at);
        });
        ASSERT_TRUE(waitUntil([&] {
            return view.state() == VideoPlayerWidget::State::failed || reached.size() >= 3;
        }, 30000)) << reached.size() << " loops";
        ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready) << failureIn(log).toStdString();
        // Within its last frame, at 10 frames a second or more.
        ASSERT_GT(length, 0);
        for (const int at : std::as_const(reached))
            EXPECT_GE(at, length - 100) << "a loop ended at " << at << " ms of " << length;
    }
}

// A phone's 30 s 4K video with sound, the first video of its program (so no memory freed by an
// earlier one hides its decoder's): its peak stays within the bound whatever the processors,
// many reported first, then the machine's own.
TEST_F(VideoPlayerWidgetTest, APhonesFourKVideoAloneStaysWithinItsMemoryBound)
{
    for (const char *processors : {"16", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(processors ? "16 processors reported" : "the machine's own processors");
        const ReportedProcessors reported(processors);
        server.on("GET", "/phone.mp4", servedWhole("phone_30s_3840x2160_h264.mp4", "video/mp4"));
        LogCapture log;
        const PeakMemory peak;
        {
            GuidePage guide(server.baseUrl() + "/phone.mp4");
            ASSERT_NE(guide.view, nullptr);
            VideoPlayerWidget &view = *guide.view;
            ASSERT_TRUE(waitUntil([&] {
                return view.state() == VideoPlayerWidget::State::failed || positionOf(view) >= 5000;
            }, 40000));
            ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready) << failureIn(log).toStdString();
        }
        EXPECT_LT(peak.growth(), qint64(kLargeVideoPeakMb) << 20) << "peak growth " << (peak.growth() >> 20) << " MB";
    }
}

// A container whose header comes after thousands of small elements and a large one, sent in
// socket-sized pieces: the window answers while it arrives and the notice shows soon after its
// end (nothing names a frame size).
TEST_F(VideoPlayerWidgetTest, AHeaderBehindThousandsOfElementsKeepsTheWindowAnswering)
{
    constexpr int kSmall = 4000;
    constexpr int kLarge = 64 << 20;
    const auto be32 = [](quint32 v) {
        return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0'));
    };
    QByteArray boxes = be32(16) + "ftypisom" + be32(0);
    for (int i = 0; i < kSmall; ++i)
        boxes += be32(8) + "free";
    boxes += be32(8 + kLarge) + "mdat";
    // EBML header, a segment of unknown size, Void elements, then an Info element.
    QByteArray elements = QByteArray::fromHex("1A45DFA380" "1853806701FFFFFFFFFFFFFF");
    for (int i = 0; i < kSmall; ++i)
        elements += QByteArray::fromHex("EC80");
    elements += QByteArray::fromHex("1549A966") + be32(0x10000000 | kLarge);
    const struct {
        const char *what;
        QByteArray head;
        std::size_t piece;
    } cases[] = {
        {"QuickTime boxes, 16 KiB reads", boxes, 16 * 1024},
        {"QuickTime boxes, 1460-byte reads", boxes, 1460},
        {"Matroska elements, 16 KiB reads", elements, 16 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = c.head.toStdString();
        const std::size_t total = head.size() + kLarge;
        const std::size_t piece = c.piece;
        server.on("GET", "/many.mp4", [head, total, piece](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(total, "video/mp4", [head, piece](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                static const std::string zeros(64 * 1024, '\0');
                std::string out = offset < head.size() ? head.substr(offset, piece) : std::string();
                out += zeros.substr(0, std::min(piece, length) - std::min(piece, out.size()));
                return sink.write(out.data(), std::min(out.size(), length));
            });
        });
        const UiGaps gaps;
        QElapsedTimer clock;
        clock.start();
        VideoPlayerWidget view(server.baseUrl() + "/many.mp4");
        view.resize(640, 360);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 60000));
        EXPECT_EQ(view.state(), VideoPlayerWidget::State::failed);
        EXPECT_EQ(view.download()->bytesWritten(), qint64(total)) << "refused only once it all came";
        EXPECT_LT(clock.elapsed(), 20000);
        // A header read again on every progress holds the window over 5 s.
        EXPECT_LT(gaps.late(), 2500) << "the window held late timers " << gaps.late() << " ms, the longest "
                                     << gaps.longest();
        EXPECT_TRUE(downloadFiles().isEmpty());
    }
}

// A download that stops sending after the video started playing ends it with the notice once
// the stall limit passes without a byte, and its file goes; one whose rest comes within the
// limit plays on.
TEST_F(VideoPlayerWidgetTest, AVideoThatStallsAfterItStartedShowsTheNoticeOrPlaysOn)
{
    const std::chrono::milliseconds stall(1500);
    const struct {
        const char *what;
        std::optional<std::chrono::milliseconds> restAfter;
    } cases[] = {{"the rest never comes", std::nullopt}, {"the rest comes within the limit", stall / 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto link = std::make_shared<SlowLink>();
        link->video = testVideo();
        link->holdAt = link->video.size() / 2;
        link->every = std::chrono::milliseconds(100);
        const std::string path = c.restAfter ? "/resumes.webm" : "/stalls.webm";
        server.on("GET", path, link->handler(false));
        {
            VideoPlayerWidget view(server.baseUrl() + QString::fromStdString(path), nullptr, std::chrono::milliseconds(10000), stall);
            view.resize(640, 360);
            view.show();
            ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::loading; }, 20000));
            ASSERT_EQ(view.state(), VideoPlayerWidget::State::ready);
            ASSERT_TRUE(waitUntil([&] { return link->holding.load(); }, 10000));
            QElapsedTimer stalled;
            stalled.start();
            if (c.restAfter) {
                QTest::qWait(int(c.restAfter->count()));
                link->release = true;
                ASSERT_TRUE(loops(view, 2)) << "it plays on in a loop";
                EXPECT_EQ(view.state(), VideoPlayerWidget::State::ready);
            } else {
                ASSERT_TRUE(waitUntil([&] { return view.state() != VideoPlayerWidget::State::ready; }, 15000))
                    << "still playing after 15 s of stall";
                EXPECT_LT(stalled.elapsed(), stall.count() + 3000);
                EXPECT_EQ(view.state(), VideoPlayerWidget::State::failed);
                auto *text = view.findChild<QLabel *>(QStringLiteral("videoNoticeText"));
                ASSERT_NE(text, nullptr);
                EXPECT_TRUE(text->isVisible());
                EXPECT_FALSE(view.controlsVisible());
                EXPECT_TRUE(downloadFiles().isEmpty()) << "the stalled download is removed at once";
                EXPECT_TRUE(openFilesIn(AppStoragePaths().videoCacheDirectory()).isEmpty());
            }
        }
        link->release = true;
        EXPECT_TRUE(downloadFiles().isEmpty());
    }
}

// Closing the view while its download runs on (an endless answer) or stalls, or after its
// video failed, ends the download and the player's stream and removes the file at once: the
// window answers the next event within 200 ms of the close, and no descriptor stays open on
// the file.
TEST_F(VideoPlayerWidgetTest, ClosingDuringADownloadRemovesItsFileAtOnce)
{
    auto link = std::make_shared<SlowLink>();
    link->video = testVideo();
    link->holdAt = link->video.size() / 2;
    link->every = std::chrono::milliseconds(100);
    server.on("GET", "/endless.webm", endlessVideo(testVideo()));
    server.on("GET", "/stalled.webm", link->handler(false));
    // A sound header, then bytes no decoder takes.
    std::string corrupt = testVideo().substr(0, 600);
    for (int i = 0; i < 200000; ++i)
        corrupt.push_back(char((i * 7919) ^ (i >> 3)));
    server.on("GET", "/corrupt.webm", [corrupt](const httplib::Request &, httplib::Response &res) {
        res.set_content(corrupt, "video/webm");
    });
    const QString cache = AppStoragePaths().videoCacheDirectory();
    const auto playing = [](VideoPlayerWidget &view) { return view.state() == VideoPlayerWidget::State::ready; };
    const auto failed = [](VideoPlayerWidget &view) { return view.state() == VideoPlayerWidget::State::failed; };
    const struct {
        const char *what;
        std::string path;
        std::chrono::milliseconds stall;
        std::function<bool(VideoPlayerWidget &)> closeWhen;
        bool fileLeft;
    } cases[] = {
        {"endless, playing", "/endless.webm", VideoPlayerWidget::kStallTimeout,
         [playing](VideoPlayerWidget &view) { return playing(view) && view.download()->bytesWritten() > (32 << 20); }, true},
        {"stalled after its first half, playing", "/stalled.webm", VideoPlayerWidget::kStallTimeout,
         [link, playing](VideoPlayerWidget &view) { return playing(view) && link->holding; }, true},
        {"stalled until it failed", "/stalled.webm", std::chrono::milliseconds(1500), failed, false},
        {"a corrupt video, failed", "/corrupt.webm", VideoPlayerWidget::kStallTimeout, failed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        link->holding = false;
        auto window = std::make_unique<QWidget>();
        auto *view = new VideoPlayerWidget(server.baseUrl() + QString::fromStdString(c.path), window.get(),
                                           VideoPlayerWidget::kInitTimeout, c.stall);
        window->resize(640, 360);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return c.closeWhen(*view); }, 30000));
        ASSERT_EQ(downloadFiles().size(), c.fileLeft ? 1 : 0);
        expectAnswered(closeAndTime(view));
        EXPECT_TRUE(downloadFiles().isEmpty());
        EXPECT_EQ(openFilesIn(cache), QStringList());
    }
    link->release = true;
}

// A guide page closed at any moment of its video: while it loads or plays, paused, resized
// every few milliseconds, moved between screens of different pixel ratios, or after its stream
// failed (one opening in five serves a file spoiled past its first half). The program lives on,
// nothing of the video stays behind, and the window answers within 200 ms of each close beyond
// its own waits for a processor meanwhile.
TEST_F(VideoPlayerWidgetTest, AGuidePageClosedAtAnyMomentGoesCleanly)
{
    const struct {
        const char *what;
        const char *file;
        const char *type;
    } cases[] = {
        {"H.264 at 3840 x 2160", "bars_3840x2160_h264.mp4", "video/mp4"},
        {"VP8 at 4096 x 2304", "largest_4096x2304.webm", "video/webm"},
        {"a small WebM", "loop_160x90.webm", "video/webm"},
    };
    constexpr int kOpenings = 50;
    const QList<QScreen *> screens = QGuiApplication::screens();
    std::mt19937 random(20261218);
    const auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const QString cache = AppStoragePaths().videoCacheDirectory();
    for (const auto &c : cases) {
        const std::string video = testVideo(c.file);
        std::string spoiled = video.substr(0, video.size() / 2);
        for (std::size_t i = spoiled.size(); i < video.size(); ++i)
            spoiled.push_back(char((i * 7919) ^ (i >> 3)));
        server.on("GET", "/churn", servedWhole(video, c.type));
        server.on("GET", "/spoiled", servedWhole(spoiled, c.type));
        for (int opening = 1; opening <= kOpenings; ++opening) {
            SCOPED_TRACE(std::string(c.what) + ", opening " + std::to_string(opening));
            const bool spoil = opening % 5 == 0;
            auto *page = new GuideVideoView(QStringLiteral("Guide Video"), server.baseUrl() + (spoil ? "/spoiled" : "/churn"));
            page->resize(1280, 720);
            page->show();
            auto *view = page->findChild<VideoPlayerWidget *>();
            ASSERT_NE(view, nullptr);
            QElapsedTimer open;
            open.start();
            const int closeAt = spoil ? between(300, 1500) : between(0, 1000);
            while (open.elapsed() < closeAt) {
                switch (between(0, 3)) {
                case 0:
                    page->resize(between(640, 1280), between(360, 720));
                    break;
                case 1:
                    if (view->state() == VideoPlayerWidget::State::ready)
                        QTest::keyClick(view, Qt::Key_Space);
                    break;
                case 2:
                    if (screens.size() > 1)
                        page->setScreen(screens.at(between(0, int(screens.size()) - 1)));
                    break;
                default:
                    break;
                }
                QTest::qWait(between(5, 60));
            }
            expectAnswered(closeAndTime(page));
            EXPECT_TRUE(downloadFiles().isEmpty());
            // A player reading the complete file lets go of it as its teardown ends.
            EXPECT_TRUE(waitUntil([&] { return openFilesIn(cache).isEmpty(); }, 5000)) << openFilesIn(cache).join(' ').toStdString();
        }
    }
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
