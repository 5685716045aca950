/*
 * Wraps one fixed-size top-level window in a C++ object. Create registers the shared window class,
 * scales the requested geometry for the target monitor and passes the object's pointer to Windows;
 * WndProc stores that pointer and routes later messages to the virtual MessageHandler. Derived
 * classes build their parts in OnCreate and release them in OnDestroy. The count of live objects
 * and the class-registered flag are shared by all windows without locking.
 */
#include "host/win32/win32_window.h"

#include <dwmapi.h>

namespace qorb::host {

namespace {

constexpr int kIconResource = 101;
constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kColorizationChanged = 0x0320;

// Counts Win32Window objects, including those whose window has not been created or is already
// gone.
int liveWindows = 0;
bool classRegistered = false;

// Looked up at run time so that the program still starts on a Windows version whose User32 lacks
// the function.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using Enable = BOOL(WINAPI *)(HWND);
    if (auto enable = reinterpret_cast<Enable>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(window);
    FreeLibrary(user32);
}

} // namespace

UINT SystemMonitorDpi(HMONITOR monitor)
{
    HMODULE shcore = LoadLibraryW(L"Shcore.dll");
    UINT dpiX = kBaseDpi;
    if (shcore) {
        using GetDpi = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
        if (auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")))) {
            UINT dpiY = 0;
            // The failed call may have written to dpiX, so the base value is restored.
            if (FAILED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpiX, &dpiY)))
                dpiX = kBaseDpi;
        }
        FreeLibrary(shcore);
    }
    return dpiX;
}

Win32Window::Win32Window(MonitorDpi monitorDpi) : _monitorDpi(monitorDpi ? std::move(monitorDpi) : SystemMonitorDpi)
{
    ++liveWindows;
}

Win32Window::~Win32Window()
{
    // Lowered first so that the count Destroy compares with zero no longer includes this object.
    --liveWindows;
    Destroy();
}

bool Win32Window::Create(const std::wstring &title, WindowPoint origin, WindowSize size)
{
    // Creating again replaces an earlier window, and OnDestroy runs here even the first time.
    Destroy();
    if (!classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WndProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        classRegistered = true;
    }
    // The monitor is chosen with the unscaled origin, because its DPI is needed before anything
    // can be scaled.
    const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = _monitorDpi(monitor);
    const WindowPoint position = ScaleWindowOrigin(origin, dpi);
    const WindowSize outer = ScaleWindowSize(size, dpi);
    // Leaving out WS_THICKFRAME and WS_MAXIMIZEBOX gives a window without a sizing border or
    // maximize button. The last argument comes back to WndProc in WM_NCCREATE.
    const HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                        position.x, position.y, outer.width, outer.height, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    // Kept unscaled as the basis for every later DPI change.
    _logicalSize = size;
    UpdateTheme(window);
    return OnCreate();
}

void Win32Window::Show()
{
    ShowWindow(_window, SW_SHOWNORMAL);
}

void Win32Window::Destroy()
{
    // Derived parts are released while the handle is still valid. DestroyWindow sends WM_DESTROY,
    // whose handler calls Destroy again, so OnDestroy must tolerate repeated calls.
    OnDestroy();
    if (_window) {
        DestroyWindow(_window);
        _window = nullptr;
    }
    if (liveWindows == 0 && classRegistered) {
        UnregisterClassW(kClassName, nullptr);
        classRegistered = false;
    }
}

void Win32Window::SetChildContent(HWND content)
{
    _child = content;
    // The content becomes a child of this window before it is sized to the client area, so the
    // coordinates are relative to it.
    SetParent(content, _window);
    const RECT frame = GetClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::GetClientArea() const
{
    RECT frame{};
    GetClientRect(_window, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Stores the object's pointer with the window. Messages that arrive earlier find no pointer
    // and get the default handling.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientDpiScaling(window);
        // CreateWindowExW has not returned yet, but handlers that run during creation already need
        // the handle.
        static_cast<Win32Window *>(create->lpCreateParams)->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *that = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return that->MessageHandler(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Windows is already destroying this handle; clearing it keeps the nested Destroy from
        // calling DestroyWindow again.
        _window = nullptr;
        Destroy();
        if (_quitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const RECT frame = GetClientArea();
        if (_child)
            MoveWindow(_child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (_child)
            SetFocus(_child);
        return 0;
    case WM_SYSCOMMAND: {
        // Windows uses the low four bits internally. For example, 0xF032 masked with 0xFFF0 gives
        // 0xF030, SC_MAXIMIZE, and is blocked like the plain command.
        const WPARAM command = wparam & 0xFFF0;
        if (command == SC_MAXIMIZE || command == SC_SIZE)
            return 0;
        break;
    }
    case kDpiChanged: {
        const UINT dpi = HIWORD(wparam);
        // The size is worked out from the logical size, not the current one, so rounding does not
        // build up as the window moves between monitors. Only the position is taken from the
        // suggested rectangle.
        const UnsignedWindowSize outer = DpiChangedWindowSize(_logicalSize, dpi);
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, static_cast<int>(outer.width),
                     static_cast<int>(outer.height), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case kColorizationChanged:
        UpdateTheme(window);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(_window, message, wparam, lparam);
}

void Win32Window::UpdateTheme(HWND window)
{
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    // Where the setting does not exist, the title bar keeps its current look.
    if (read != ERROR_SUCCESS)
        return;
    // The registry value says whether apps are light, so it is inverted: 0 turns the dark title
    // bar on, 1 turns it off.
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark);
}

} // namespace qorb::host
