#pragma once

#include "host/core/window_scaling.h"

#include <windows.h>

#include <functional>
#include <string>

namespace qorb::host {

// A fixed-size top-level window with DPI and theme handling: no sizing border,
// no maximise box, the size and maximise commands swallowed.
class Win32Window {
public:
    // The DPI of a monitor as the UI engine reports it.
    using MonitorDpi = std::function<UINT(HMONITOR)>;

    explicit Win32Window(MonitorDpi monitorDpi = {});
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size in logical pixels (96 DPI); false when the window or its
    // content cannot be created.
    bool Create(const std::wstring &title, WindowPoint origin, WindowSize size);
    void Show();
    void Destroy();
    void SetChildContent(HWND content);
    void SetQuitOnClose(bool quitOnClose) { _quitOnClose = quitOnClose; }
    HWND GetHandle() const { return _window; }
    RECT GetClientArea() const;

    static constexpr wchar_t kClassName[] = L"QORB_APP_HOST_WINDOW";

protected:
    virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreate() { return true; }
    virtual void OnDestroy() {}

private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void UpdateTheme(HWND window);

    MonitorDpi _monitorDpi;
    bool _quitOnClose = false;
    WindowSize _logicalSize{};
    HWND _window = nullptr;
    HWND _child = nullptr;
};

// The DPI of a monitor through GetDpiForMonitor, when the system has it.
UINT SystemMonitorDpi(HMONITOR monitor);

} // namespace qorb::host
