// Preflight prompts as task dialogs under Wine, driven from a second thread.

#include "host/win32/host_window.h"
#include "platform/codec/method_channel.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <thread>

namespace qorb::host {
namespace {

using namespace testing;

// Polls up to 2000 times with 10 ms between tries, so it gives up after roughly 20 seconds and
// returns null. The title must match exactly, and a window that exists but is not yet visible does
// not count.
HWND waitForWindow(const wchar_t *title)
{
    for (int i = 0; i < 2000; ++i) {
        if (HWND found = FindWindowW(nullptr, title); found && IsWindowVisible(found))
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

// Filled by the user thread and read by the test after join(). The two RECTs are plain data, so
// they rely on that join and must not be read earlier.
struct Observed {
    std::atomic<bool> found{false};
    std::atomic<bool> openAfterUnknownId{false};
    std::atomic<bool> openAfterEscapeAndClose{false};
    RECT dialog{};
    RECT work{};
};

TEST(Win32Prompts, DecisionEndsOnlyByItsButtonsAndIsCentred)
{
    Win32UpdateFramework framework;
    HostWindow window(framework, UpdateSettings{});
    ASSERT_TRUE(window.Create(L"QORB App", kMainWindowOrigin, kMainWindowSize));
    window.Show();
    MethodChannel channel(window.messenger(), kPreflightChannelName);

    Observed observed;
    // The decide call holds the test's thread while the dialog is open, so the thread that plays
    // the user has to be running before the call is made.
    std::thread user([&observed] {
        const HWND dialog = waitForWindow(L"Display check");
        if (!dialog)
            return;
        observed.found = true;
        GetWindowRect(dialog, &observed.dialog);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &info);
        observed.work = info.rcWork;

        // No button has the id 42, so the click must change nothing. SendMessageW returns after
        // the dialog has handled the message, which lets the next line check the window at once.
        SendMessageW(dialog, TDM_CLICK_BUTTON, 42, 0);
        observed.openAfterUnknownId = IsWindow(dialog) != FALSE;
        // IDCANCEL is what the Escape key sends to a dialog and SC_CLOSE what the title bar's
        // close button sends; neither may end the decision.
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        observed.openAfterEscapeAndClose = IsWindow(dialog) != FALSE;
        // 7 is IDNO, the button labelled Quit here, and its click is what finally lets the decide
        // call return.
        SendMessageW(dialog, TDM_CLICK_BUTTON, 7, 0);
    });

    std::optional<MethodResponse> decided;
    channel.invokeMethod("decide",
                         EncodableMap{{"title", "Display check"},
                                      {"body", "The window does not fit."},
                                      {"yesLabel", "Continue"},
                                      {"noLabel", "Quit"}},
                         [&](MethodResponse r) { decided = std::move(r); });
    user.join();
    ASSERT_TRUE(observed.found) << "no dialog appeared";
    ASSERT_TRUE(decided);
    ASSERT_TRUE(decided->isSuccess()) << decided->code;
    EXPECT_EQ(decided->value, EncodableValue("no"));
    EXPECT_TRUE(observed.openAfterUnknownId);
    EXPECT_TRUE(observed.openAfterEscapeAndClose);

    const LONG width = observed.dialog.right - observed.dialog.left;
    const LONG height = observed.dialog.bottom - observed.dialog.top;
    // Centring is measured in the work area, which leaves out the taskbar. With a work area from 0
    // to 1920 and a dialog 400 wide, the left edge is (1920 - 400 - 0) / 2 = 760.
    EXPECT_EQ(observed.dialog.left, observed.work.left + (observed.work.right - width - observed.work.left) / 2);
    EXPECT_EQ(observed.dialog.top, observed.work.top + (observed.work.bottom - height - observed.work.top) / 2);

    // The "no" allows the exit, which ends the message loop.
    std::optional<MethodResponse> exit;
    channel.invokeMethod("exitAfterDecline", {}, [&](MethodResponse r) { exit = std::move(r); });
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->isSuccess());
    bool quit = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // This loop is written out because pumpUntil removes WM_QUIT from the queue without reporting
    // it, and here that message is the result being awaited.
    while (!quit && std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                quit = true;
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(quit);
}

// The expected numbers hold on a 1920x1080 screen at a scale of 1; another display setup makes the
// test fail.
TEST(Win32Prompts, MeasuresTheMainWindowAgainstItsMonitor)
{
    Win32UpdateFramework framework;
    HostWindow window(framework, UpdateSettings{});
    ASSERT_TRUE(window.Create(L"QORB App", kMainWindowOrigin, kMainWindowSize));
    MethodChannel channel(window.messenger(), kPreflightChannelName);
    std::optional<MethodResponse> measured;
    channel.invokeMethod("measure", {}, [&](MethodResponse r) { measured = std::move(r); });
    ASSERT_TRUE(measured);
    const EncodableMap *answer = measured->value.mapIf();
    ASSERT_NE(answer, nullptr);
    // Per-monitor aware through the manifest: a 1280x720 window fits the 1920x1080 screen.
    EXPECT_EQ(answer->at("fit"), EncodableValue("fits"));
    EXPECT_EQ(answer->at("screenPxW"), EncodableValue(std::int64_t{1920}));
    EXPECT_EQ(answer->at("screenPxH"), EncodableValue(std::int64_t{1080}));
    EXPECT_EQ(answer->at("framePxW"), EncodableValue(std::int32_t{1280}));
    EXPECT_EQ(answer->at("framePxH"), EncodableValue(std::int32_t{720}));
    EXPECT_EQ(answer->at("systemScale"), EncodableValue("1.000000"));
}

TEST(Win32FileOpener, OpensThroughTheShellAndRefusesFoldersAndMissingFiles)
{
    Win32UpdateFramework framework;
    HostWindow window(framework, UpdateSettings{});
    ASSERT_TRUE(window.Create(L"QORB App", kMainWindowOrigin, kMainWindowSize));
    MethodChannel channel(window.messenger(), kSelectedFileChannelName);
    // The path is narrowed character by character, so it must be ASCII. The answer has to arrive
    // during the call, as nothing is pumped here; without one the empty value matches neither
    // "failed" nor "opened".
    const auto open = [&](const std::wstring &path) {
        std::optional<MethodResponse> answer;
        channel.invokeMethod("open", std::string(path.begin(), path.end()),
                             [&](MethodResponse r) { answer = std::move(r); });
        return answer ? answer->value : EncodableValue();
    };
    // The folder exists, so this refusal is about its kind, while the next one is about a missing
    // file.
    EXPECT_EQ(open(testFolder()), EncodableValue("failed"));
    EXPECT_EQ(open(testFolder() + L"\\missing.pdf"), EncodableValue("failed"));

    // A program opens with its default action: the probe runs and records.
    const std::wstring record = tempFolder(L"qorb-probe") + L"\\opened.txt";
    DeleteFileW(record.c_str());
    SetEnvironmentVariableW(L"QORB_PROBE_RECORD", record.c_str());
    // The answer "opened" does not show that the program ran; the record it writes does, so the
    // test goes on to wait for that. An old record is deleted beforehand for the same reason.
    EXPECT_EQ(open(fixture(L"probe_installer.exe")), EncodableValue("opened"));
    EXPECT_TRUE(pumpUntil([&] { return readRecord(record).has_value(); }));
}

} // namespace
} // namespace qorb::host
