// The main window against a stand-in for the application library.

#include "host/core/channel_handler.h"
#include "host/qt/host_window.h"
#include "host/qt/prompt_dialog.h"
#include "platform/codec/method_channel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace qorb::host {
namespace {

// What the stand-in library saw and did.
struct FakeLibrary {
    // Static because the window takes start and stop as plain function pointers, which carry no
    // object. The state is therefore shared by all tests and has to be reset before each one.
    static inline QorbAppHostApi api{};
    static inline std::vector<std::string> arguments;
    static inline std::string flavor;
    // Turns null by itself when the widget is deleted. stoppedRoot keeps the bare address instead
    // and is fit only for comparing.
    static inline QPointer<QWidget> root;
    static inline bool failStart = false;
    static inline bool firstFrameDuringStart = false;
    static inline int stops = 0;
    static inline QWidget *stoppedRoot = nullptr;

    static void reset()
    {
        api = {};
        arguments.clear();
        flavor.clear();
        root = nullptr;
        failStart = false;
        firstFrameDuringStart = false;
        stops = 0;
        stoppedRoot = nullptr;
    }

    static QWidget *start(const QorbAppHostApi *hostApi)
    {
        // Copied so that tests can call back into the host after start has returned.
        api = *hostApi;
        arguments.assign(hostApi->argv, hostApi->argv + hostApi->argc);
        // A null flavor is stored as empty text, since a std::string must not be built from a null
        // pointer.
        flavor = hostApi->flavor ? hostApi->flavor : "";
        // Checked after the copying, so what the host passed can be read even when the start
        // fails.
        if (failStart)
            return nullptr;
        auto *widget = new QWidget;
        widget->setObjectName(QStringLiteral("fakeRoot"));
        root = widget;
        // Reports the frame before the host has been given the widget, the earliest moment at
        // which it can happen.
        if (firstFrameDuringStart)
            hostApi->first_frame(hostApi->host_data);
        return widget;
    }

    static void stop(QWidget *widget)
    {
        ++stops;
        stoppedRoot = widget;
        // The library deletes the root view it created, so the host must let go of it and not
        // delete it again.
        delete widget;
    }

    // Needs an earlier start: after a reset the function pointer is null.
    static void firstFrame() { api.first_frame(api.host_data); }
};

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the window is built, so that nothing from the previous test is left for it.
        FakeLibrary::reset();
        window = std::make_unique<HostWindow>(AppEntryPoints{&FakeLibrary::start, &FakeLibrary::stop});
        // The test program has no main loop to end.
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    void TearDown() override { window.reset(); }

    // A call made the way the library makes it: through the host's exported messenger.
    MethodResponse call(const char *channel, const std::string &method, const EncodableValue &arguments = {})
    {
        // The messenger pointer comes from the copy made in start, so startApplication must have
        // been called first.
        ImportedMessenger messenger(*FakeLibrary::api.messenger);
        MethodChannel methodChannel(messenger, channel);
        std::optional<MethodResponse> response;
        // Captures a local by reference, so the answer has to arrive before this method returns.
        methodChannel.invokeMethod(method, arguments, [&](MethodResponse r) { response = std::move(r); });
        EXPECT_TRUE(response) << method << " was not answered";
        // A missing answer has already failed the test above; the default response keeps an empty
        // optional from being read.
        return response ? *response : MethodResponse{};
    }

    std::unique_ptr<HostWindow> window;
};

TEST_F(HostWindowTest, StaysHiddenUntilTheFirstFrameThenShowsTheRootView)
{
    QSignalSpy shown(window.get(), &HostWindow::shownAfterFirstFrame);
    ASSERT_TRUE(window->startApplication({"--deep-link", "/order/7"}, "flavor_dev_local"));

    EXPECT_EQ(FakeLibrary::api.struct_size, sizeof(QorbAppHostApi));
    EXPECT_EQ(FakeLibrary::arguments, (std::vector<std::string>{"--deep-link", "/order/7"}));
    EXPECT_EQ(FakeLibrary::flavor, "flavor_dev_local");
    EXPECT_EQ(window->centralWidget(), FakeLibrary::root.data());
    // The root view is already in place, but starting alone must not show the window.
    EXPECT_FALSE(window->isVisible());

    FakeLibrary::firstFrame();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shown.count(), 1);
    // A repeated report must not announce the window a second time.
    FakeLibrary::firstFrame();
    EXPECT_EQ(shown.count(), 1);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("QORB App"));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(1280, 720));
    EXPECT_EQ(window->maximumSize(), QSize(1280, 720));
    EXPECT_EQ(window->size(), QSize(1280, 720));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(HostWindowTest, FirstFrameReportedDuringStartShowsOnceTheRootIsIn)
{
    FakeLibrary::firstFrameDuringStart = true;
    ASSERT_TRUE(window->startApplication({}, "flavor_prod"));
    // No further frame is reported after start, so the early report alone has to bring the window
    // up.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->centralWidget(), FakeLibrary::root.data());
    EXPECT_EQ(FakeLibrary::api.argc, 0);
}

TEST_F(HostWindowTest, LibraryThatDoesNotStartLeavesTheWindowHidden)
{
    FakeLibrary::failStart = true;
    EXPECT_FALSE(window->startApplication({}, "flavor_prod"));
    EXPECT_FALSE(window->isVisible());
    window.reset();
    // There is no root view to hand back, so stop must not be called even when the window is
    // destroyed.
    EXPECT_EQ(FakeLibrary::stops, 0);
}

TEST_F(HostWindowTest, ClosingStopsTheLibraryOnce)
{
    ASSERT_TRUE(window->startApplication({}, "flavor_prod"));
    FakeLibrary::firstFrame();
    // Fetched before closing, because the tracked pointer is null once stop has deleted the
    // widget.
    QWidget *root = FakeLibrary::root;
    window->close();
    // Waits with the event loop running, so the stop may come after close has returned.
    EXPECT_TRUE(QTest::qWaitFor([] { return FakeLibrary::stops == 1; }, 5000));
    EXPECT_EQ(FakeLibrary::stoppedRoot, root);
    EXPECT_EQ(window->centralWidget(), nullptr);
    // Destroying a window that was already closed must not stop the library again.
    window.reset();
    EXPECT_EQ(FakeLibrary::stops, 1);
}

TEST_F(HostWindowTest, AnswersThePreflightSelectedFileAndUpdateChannels)
{
    ASSERT_TRUE(window->startApplication({}, "flavor_prod"));
    FakeLibrary::firstFrame();

    const MethodResponse measured = call(kPreflightChannelName, "measure");
    ASSERT_EQ(measured.kind, MethodResponse::Kind::success);
    const EncodableMap *answer = measured.value.mapIf();
    ASSERT_NE(answer, nullptr);
    const std::string fit = answer->at("fit").asString();
    // The outcome depends on the screen the test runs on, so both answers are accepted.
    EXPECT_TRUE(fit == "fits" || fit == "mismatch") << fit;
    // The frame is the client area plus whatever border the platform draws.
    const double ratio = window->devicePixelRatioF();
    // The cast drops the fraction, and the expected value has to do the same: a 1282 wide frame at
    // ratio 1.25 is 1602.5, reported as 1602.
    EXPECT_EQ(answer->at("framePxW"), EncodableValue(static_cast<std::int32_t>(window->frameGeometry().width() * ratio)));
    EXPECT_GE(window->frameGeometry().width(), 1280);

    // Nobody has declined in this test, so the exit request is refused; the next test shows it
    // accepted.
    const MethodResponse exit = call(kPreflightChannelName, "exitAfterDecline");
    ASSERT_EQ(exit.kind, MethodResponse::Kind::error);
    EXPECT_EQ(exit.code, "decision_required");

    EXPECT_EQ(call(kPreflightChannelName, "unknown").kind, MethodResponse::Kind::notImplemented);
    const MethodResponse install = call(kUpdateChannelName, "install",
                   EncodableMap{{"flavor", "flavor_prod"}, {"feedUrl", "x"}, {"expectedVersion", "9.9.9"}});
    ASSERT_EQ(install.kind, MethodResponse::Kind::error);
    EXPECT_EQ(install.code, "invalid_update_request");
    EXPECT_EQ(call(kUpdateChannelName, "check").kind, MethodResponse::Kind::notImplemented);

    const MethodResponse opened = call(kSelectedFileChannelName, "open", EncodableValue(std::int32_t{42}));
    ASSERT_EQ(opened.kind, MethodResponse::Kind::success);
    // A file that cannot be opened is an ordinary answer, not a channel error: the response
    // succeeds and its value says "failed".
    EXPECT_EQ(opened.value, EncodableValue("failed"));
}

// "No" in the decision prompt, then the exit request: the reply goes out and
// the event loop ends with code 0.
TEST_F(HostWindowTest, ExitAfterADeclinedDecisionEndsTheEventLoop)
{
    ASSERT_TRUE(window->startApplication({}, "flavor_prod"));
    FakeLibrary::firstFrame();

    HostWindow *owner = window.get();
    // Queued before the call because "decide" does not return until the prompt is answered. The
    // timer fires inside the prompt's own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [owner] {
        auto *prompt = qobject_cast<PromptDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->parentWidget(), owner);
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Display"));
        // Button 7 is the one that yields "no" in the answer checked below.
        prompt->button(7)->click();
    });
    const MethodResponse decided =
        call(kPreflightChannelName, "decide",
             EncodableMap{{"title", "Display"}, {"body", "Too small"}, {"yesLabel", "Go on"}, {"noLabel", "Quit"}});
    ASSERT_EQ(decided.kind, MethodResponse::Kind::success);
    EXPECT_EQ(decided.value, EncodableValue("no"));

    const MethodResponse exit = call(kPreflightChannelName, "exitAfterDecline");
    EXPECT_EQ(exit.kind, MethodResponse::Kind::success);
    // The reply is here before the main event loop has started, so the caller is answered before
    // the program ends.
    EXPECT_TRUE(exit.value.isNull());

    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the exit request is lost, the loop ends with 99 after ten seconds and the check below
    // fails instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    // Qt ignores an exit call made before exec has started, so the handler's request must still be
    // waiting in the queue for this loop to find.
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
} // namespace qorb::host
