#include "host/win32/host_window.h"

#include "host/win32/win32_installer_adapters.h"
#include "host/win32/win32_window_poster.h"

namespace qorb::host {

HostWindow::HostWindow(IUpdateFramework &framework, UpdateSettings settings, MonitorDpi monitorDpi)
    : Win32Window(std::move(monitorDpi)), _framework(framework), _settings(std::move(settings))
{
}

HostWindow::~HostWindow()
{
    OnDestroy();
}

bool HostWindow::OnCreate()
{
    UpdatePlatform platform{std::make_shared<Win32WindowPoster>(GetHandle()), std::make_shared<Win32VersionInfo>(),
                            std::make_shared<Win32InstallerLauncher>(), &GetInstallDirectory};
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
}

LRESULT HostWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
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
