/*
 * Ties the Windows main window to its channels and the update handler. The service objects are
 * members that fetch the window handle through lambdas when called, since no handle exists during
 * construction. Creating the window binds the handlers to the messenger and builds the update
 * handler; destroying it takes the update channel down before the handler it refers to. Messages
 * posted to the window come back through MessageHandler on the window's thread.
 */
#include "host/win32/host_window.h"

#include "host/win32/win32_installer_adapters.h"
#include "host/win32/win32_window_poster.h"

namespace qorb::host {

HostWindow::HostWindow(IUpdateFramework &framework, UpdateSettings settings, MonitorDpi monitorDpi)
    : Win32Window(monitorDpi),
      _framework(framework),
      _settings(std::move(settings)),
      _monitors(monitorDpi ? monitorDpi : SystemMonitorDpi),
      _frame([this] { return GetHandle(); }),
      _prompts([this] { return GetHandle(); }, _frame, _monitors),
      _exit([this] { return GetHandle(); }),
      _files([this] { return GetHandle(); }),
      _preflight(_frame, _monitors, _prompts, _exit),
      _selectedFile(_files)
{
}

HostWindow::~HostWindow()
{
    // The base destructor can no longer dispatch to this class's OnDestroy, so it is called here.
    OnDestroy();
    _selectedFileChannel.reset();
}

bool HostWindow::OnCreate()
{
    _preflightChannel = std::make_unique<BoundChannel>(_messenger, kPreflightChannelName, _preflight);
    _selectedFileChannel = std::make_unique<BoundChannel>(_messenger, kSelectedFileChannelName, _selectedFile);
    UpdatePlatform platform{std::make_shared<Win32WindowPoster>(GetHandle()), std::make_shared<Win32VersionInfo>(),
                            std::make_shared<Win32InstallerLauncher>(), &GetInstallDirectory};
    // The old channel refers to the old handler, so it goes before _updates is replaced.
    _updateChannel.reset();
    _updates = std::make_unique<DesktopUpdateHandler>(_framework, std::move(platform), _settings);
    _updateChannel = std::make_unique<BoundChannel>(_messenger, kUpdateChannelName, *_updates);
    return true;
}

void HostWindow::OnDestroy()
{
    // Answers a pending install as the window closes.
    _updateChannel.reset();
    _updates.reset();
    _preflightChannel.reset();
}

LRESULT HostWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // After OnDestroy there is no handler, and a late message falls through to the base class.
    if (message == kUpdateEventsPendingMessage && _updates) {
        _updates->ProcessPendingEvents();
        return 0;
    }
    if (message == kQuitAfterDeclineMessage) {
        PostQuitMessage(0);
        return 0;
    }
    return Win32Window::MessageHandler(window, message, wparam, lparam);
}

} // namespace qorb::host
