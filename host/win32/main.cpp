// The Windows host program: opens the main window and runs the message loop.
// No UI engine for Windows is built here, so the window hosts no application
// library; the channels are answered on the window's own messenger.

#include "host/core/text_conversion.h"
#include "host/core/window_scaling.h"
#include "host/win32/host_window.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <vector>

namespace {

void CreateAndAttachConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

std::vector<std::string> GetCommandLineArguments()
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::u16string> commandLine;
    for (int i = 0; i < count; ++i)
        commandLine.emplace_back(reinterpret_cast<const char16_t *>(arguments[i]));
    LocalFree(arguments);
    return qorb::host::EntryPointArguments(commandLine);
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        CreateAndAttachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::vector<std::string> arguments = GetCommandLineArguments();
    std::printf("QORB App host: %zu arguments\n", arguments.size());

    qorb::host::Win32UpdateFramework framework;
    qorb::host::HostWindow window(framework, {QORB_UPDATE_FEED_BASE, QORB_UPDATE_PUBLIC_KEY});
    if (!window.Create(L"QORB App", qorb::host::kMainWindowOrigin, qorb::host::kMainWindowSize))
        return 1;
    window.SetQuitOnClose(true);
    window.Show();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    return 0;
}
