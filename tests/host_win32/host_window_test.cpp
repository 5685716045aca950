// The Win32 main window: scaling, fixed size, private messages, and one whole
// install through our fake of the update framework's DLL.

#include "host/core/update/desktop_update_session.h"
#include "host/win32/host_window.h"
#include "host/win32/update_framework_api.h"
#include "platform/codec/method_channel.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

using namespace testing;

constexpr char kFeed[] = "https://updates.qorb.example/windows/appcast.xml";
constexpr char kKey[] = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

UpdateSettings settings()
{
    return {"https://updates.qorb.example/", kKey};
}

TEST(Win32HostWindow, ScalesToTheMonitorDpiAndKeepsItsSize)
{
    // Origin and size scale by DPI over 96, and fractions are dropped: at 120 the origin 10
    // becomes 12.5 and then 12, the width 1280 becomes 1600.
    const struct {
        UINT dpi;
        RECT frame;
    } cases[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}},
        {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    Win32UpdateFramework framework;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        // The DPI comes from this function instead of the real monitor, so the expected frames do
        // not depend on the machine running the test.
        HostWindow window(framework, settings(), [&](HMONITOR) { return c.dpi; });
        ASSERT_TRUE(window.Create(L"QORB App", kMainWindowOrigin, kMainWindowSize));
        window.Show();
        const HWND handle = window.GetHandle();
        RECT frame{};
        ASSERT_TRUE(GetWindowRect(handle, &frame));
        EXPECT_EQ(frame.left, c.frame.left);
        EXPECT_EQ(frame.top, c.frame.top);
        EXPECT_EQ(frame.right, c.frame.right);
        EXPECT_EQ(frame.bottom, c.frame.bottom);

        const LONG style = GetWindowLongW(handle, GWL_STYLE);
        EXPECT_FALSE(style & WS_THICKFRAME);
        EXPECT_FALSE(style & WS_MAXIMIZEBOX);
        EXPECT_TRUE(style & WS_MINIMIZEBOX);
        // The command can arrive without the button, so the missing style alone does not settle
        // the matter.
        SendMessageW(handle, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        EXPECT_FALSE(IsZoomed(handle));
        PostMessageW(handle, WM_SYSCOMMAND, SC_SIZE, 0); // would start a sizing loop
        // The condition never holds, so the queue is pumped for the whole 50 ms and the posted
        // command is handled before the size is read.
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        RECT after{};
        GetWindowRect(handle, &after);
        EXPECT_EQ(after.right - after.left, c.frame.right - c.frame.left);

        // Moved to a monitor of 144 DPI: the logical size carries over.
        RECT suggested{100, 50, 100 + 10, 50 + 10};
        // The suggested rectangle is only 10 by 10 on purpose of the check: its corner 100,50 is
        // adopted, but the size comes from the logical one, 1280 * 1.5 = 1920 by 720 * 1.5 = 1080.
        SendMessageW(handle, 0x02E0, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        GetWindowRect(handle, &after);
        EXPECT_EQ(after.left, 100);
        EXPECT_EQ(after.top, 50);
        EXPECT_EQ(after.right - after.left, 1920);
        EXPECT_EQ(after.bottom - after.top, 1080);
    }
}

TEST(Win32HostWindow, QuitAfterDeclineEndsTheMessageLoop)
{
    Win32UpdateFramework framework;
    HostWindow window(framework, settings());
    ASSERT_TRUE(window.Create(L"QORB App", kMainWindowOrigin, kMainWindowSize));
    PostMessageW(window.GetHandle(), kQuitAfterDeclineMessage, 0, 0);
    MSG message;
    int dispatched = 0;
    // GetMessageW returns 0 for WM_QUIT and leaves it in message, which the check below relies on.
    // The cap ends the loop if messages keep coming without a quit.
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && dispatched < 10000) {
        DispatchMessageW(&message);
        ++dispatched;
    }
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_NE(window.GetHandle(), nullptr); // the window itself stays
}

using SetScript = void(__cdecl *)(const wchar_t *);
using Calls = const wchar_t *(__cdecl *)();

template<typename F>
F fakeExport(const char *name)
{
    // GetModuleHandleW finds a DLL only if it is already loaded in the process and does not load
    // it, so the fake must be present before the first call.
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"WinSparkle.dll"), name)));
}

TEST(Win32HostWindow, WholeInstallThroughTheFrameworkDll)
{
    const std::wstring record = tempFolder(L"qorb-probe") + L"\\install.txt";
    // A record left by an earlier run would satisfy the wait at the end before the installer had
    // written anything.
    DeleteFileW(record.c_str());
    // Child processes inherit the environment, so this has to be set before the installer is
    // launched.
    SetEnvironmentVariableW(L"QORB_PROBE_RECORD", record.c_str());
    const std::wstring probe = fixture(L"probe_installer.exe");
    // The steps are separated by bars: an update is found, the probe installer is run, then
    // shutdown is requested.
    fakeExport<SetScript>("fake_update_framework_set_script")((L"found|run:" + probe + L"|shutdown").c_str());

    Win32UpdateFramework framework;
    HostWindow window(framework, settings());
    ASSERT_TRUE(window.Create(L"QORB App", kMainWindowOrigin, kMainWindowSize));
    // The test goes on pumping messages after the window is gone, so closing it must not end the
    // loop.
    window.SetQuitOnClose(false);
    MethodChannel channel(window.messenger(), kUpdateChannelName);
    std::optional<MethodResponse> answer;
    channel.invokeMethod("install",
                         EncodableMap{{"flavor", "flavor_prod"}, {"feedUrl", kFeed}, {"expectedVersion", "1.2.0"}},
                         [&](MethodResponse r) { answer = std::move(r); });
    // The install finishes through messages, and none have been pumped yet.
    EXPECT_FALSE(answer);
    // The close request after the launch ends the window.
    ASSERT_TRUE(pumpUntil([&] { return window.GetHandle() == nullptr; }));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isSuccess()) << answer->code;

    const std::wstring calls = fakeExport<Calls>("fake_update_framework_calls")();
    // The whole text is compared, so the order counts: key, details, registry path, feed and
    // callbacks come before init, and the check after it. The key is widened character by
    // character; 44 is its length without the terminator.
    EXPECT_EQ(calls, std::wstring(L"set_eddsa_public_key ") + std::wstring(kKey, kKey + 44)
                         + L"\n"
                           L"set_app_details QORB|QORB App|1.1.22\n"
                           L"set_app_build_version 1.1.22.64\n"
                           L"set_registry_path Software\\QORB\\flavor_prod\\WinSparkle\n"
                           L"set_appcast_url https://updates.qorb.example/windows/appcast.xml\n"
                           L"set_automatic_check_for_updates 0\n"
                           L"set_user_run_installer_callback\n"
                           L"set_error_callback\n"
                           L"set_did_find_update_callback\n"
                           L"set_update_cancelled_callback\n"
                           L"set_did_not_find_update_callback\n"
                           L"set_update_dismissed_callback\n"
                           L"set_shutdown_request_callback\n"
                           L"init\n"
                           L"check_update_with_ui\n"
                           L"run_installer -> 1\n"
                           L"cleanup\n");

    std::optional<std::wstring> text;
    // The installer is a process of its own and may write its record after the window has closed,
    // hence a second wait.
    ASSERT_TRUE(pumpUntil([&] { return (text = readRecord(record)).has_value(); }));
    // The quotes enclose the whole argument, so a folder with spaces in its path still arrives as
    // one.
    EXPECT_NE(text->find(L"\"/DIR=" + testFolder() + L"\"\n"), std::wstring::npos) << std::string(text->begin(), text->end());
}

} // namespace
} // namespace qorb::host
