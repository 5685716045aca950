#pragma once

#include "host/core/host_services.h"

#include <windows.h>

#include <functional>

namespace qorb::host {

// Monitors through EnumDisplayMonitors and GetMonitorInfoW; their DPI as the
// UI engine reports it.
class Win32MonitorSource : public MonitorSource {
public:
    explicit Win32MonitorSource(std::function<UINT(HMONITOR)> engineDpi) : _engineDpi(std::move(engineDpi)) {}
    std::vector<MonitorInfo> EnumerateMonitors() override;
    std::optional<SystemRect> ReadMonitorRect(MonitorHandle monitor) override;
    std::uint32_t EngineMonitorDpi(MonitorHandle monitor) override;

private:
    std::function<UINT(HMONITOR)> _engineDpi;
};

// The main window's frame, DPI and awareness.
class Win32WindowFrameSource : public WindowFrameSource {
public:
    explicit Win32WindowFrameSource(std::function<HWND()> window) : _window(std::move(window)) {}
    std::optional<SystemRect> ReadFrameRect() override;
    std::uint32_t WindowDpi() override;
    bool IsPerMonitorDpiAware() override;
    std::optional<SystemRect> NearestMonitorWorkRect() override;

private:
    std::function<HWND()> _window;
};

// Prompts as task dialogs owned by the main window: custom buttons only, the
// first the default, centred on the chosen monitor's work area; Escape, the
// close command and unknown button ids leave it open.
class Win32PromptPresenter : public PromptPresenter {
public:
    Win32PromptPresenter(std::function<HWND()> owner, WindowFrameSource &frame, MonitorSource &monitors)
        : _owner(std::move(owner)), _frame(frame), _monitors(monitors)
    {
    }
    std::optional<int> ShowPrompt(const std::u16string &title, const std::u16string &body,
                                  const std::vector<PromptButton> &buttons) override;

private:
    static HRESULT CALLBACK TaskDialogCallback(HWND dialog, UINT notification, WPARAM wparam, LPARAM lparam,
                                               LONG_PTR data);
    std::function<HWND()> _owner;
    WindowFrameSource &_frame;
    MonitorSource &_monitors;
};

// Posts kQuitAfterDeclineMessage to the main window.
class Win32AppExit : public AppExit {
public:
    explicit Win32AppExit(std::function<HWND()> window) : _window(std::move(window)) {}
    void PostQuitAfterDecline() override;

private:
    std::function<HWND()> _window;
};

// Opens a file with its default program through the shell, or shows it in
// its folder; never through a command string.
class Win32FileOpener : public FileOpener {
public:
    explicit Win32FileOpener(std::function<HWND()> owner) : _owner(std::move(owner)) {}
    PathKind ReadPathKind(const std::u16string &path) override;
    bool OpenWithDefaultProgram(const std::u16string &path) override;
    bool RevealInFolder(const std::u16string &path) override;

private:
    std::function<HWND()> _owner;
};

} // namespace qorb::host
