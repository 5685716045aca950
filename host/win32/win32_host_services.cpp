/*
 * Implements the host's services with Win32 calls: monitor and window geometry, task-dialog
 * prompts, quitting and opening files. The window is looked up through a stored function at the
 * time of use, so these objects can be built before it exists. Geometry that cannot be read comes
 * back as nullopt, or as 0 for the window's DPI, and the callers choose the fallback. A prompt
 * combines the frame and monitor sources to place itself once its dialog has been created.
 */
#include "host/win32/win32_host_services.h"

#include "host/core/monitor_choice.h"
#include "host/core/update/desktop_update_session.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

namespace qorb::host {

namespace {

// wchar_t is 16 bits wide on Windows, so the text is only reinterpreted, not copied. The pointer
// lasts no longer than the string it came from.
const wchar_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

SystemRect systemRect(const RECT &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK CollectMonitorsProc(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize holds the structure's size.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        reinterpret_cast<std::vector<MonitorInfo> *>(data)->push_back(
            {reinterpret_cast<MonitorHandle>(monitor), systemRect(info.rcMonitor), systemRect(info.rcWork)});
    }
    // TRUE keeps the enumeration going, so a monitor whose data cannot be read is left out without
    // losing the rest.
    return TRUE;
}

// Borrowed pointers for the dialog callback. The object lives on ShowPrompt's stack, which is
// enough because TaskDialogIndirect returns only after the dialog has closed.
struct PromptContext {
    WindowFrameSource *frame;
    MonitorSource *monitors;
    const std::vector<PromptButton> *buttons;
};

} // namespace

std::vector<MonitorInfo> Win32MonitorSource::EnumerateMonitors()
{
    std::vector<MonitorInfo> monitors;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitorsProc, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::optional<SystemRect> Win32MonitorSource::ReadMonitorRect(MonitorHandle monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &info))
        return std::nullopt;
    return systemRect(info.rcMonitor);
}

std::uint32_t Win32MonitorSource::EngineMonitorDpi(MonitorHandle monitor)
{
    return _engineDpi(reinterpret_cast<HMONITOR>(monitor));
}

std::optional<SystemRect> Win32WindowFrameSource::ReadFrameRect()
{
    RECT frame{};
    const HWND window = _window();
    if (!window || !GetWindowRect(window, &frame))
        return std::nullopt;
    return systemRect(frame);
}

std::uint32_t Win32WindowFrameSource::WindowDpi()
{
    const HWND window = _window();
    return window ? GetDpiForWindow(window) : 0;
}

bool Win32WindowFrameSource::IsPerMonitorDpiAware()
{
    const HWND window = _window();
    // Windows reports this same awareness value for both the first and second versions of
    // per-monitor awareness.
    return window
           && GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window))
                  == DPI_AWARENESS_PER_MONITOR_AWARE;
}

std::optional<SystemRect> Win32WindowFrameSource::NearestMonitorWorkRect()
{
    const HMONITOR monitor = MonitorFromWindow(_window(), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    // The work area leaves out the taskbar, unlike rcMonitor, which ReadMonitorRect returns.
    return systemRect(info.rcWork);
}

std::optional<int> Win32PromptPresenter::ShowPrompt(const std::u16string &title, const std::u16string &body,
                                                    const std::vector<PromptButton> &buttons)
{
    // A task dialog given no buttons shows an OK button of its own, whose id the caller would not
    // know.
    if (buttons.empty())
        return std::nullopt;
    // Each entry points into the text of the caller's button. The loop takes the buttons by
    // reference, so those pointers stay valid while the dialog is open.
    std::vector<TASKDIALOG_BUTTON> taskButtons;
    for (const PromptButton &button : buttons)
        taskButtons.push_back({button.id, wide(button.text)});
    PromptContext context{&_frame, &_monitors, &buttons};

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = _owner();
    // Dialog cancellation is not enabled in these flags; the callback also filters button ids.
    config.dwFlags = TDF_SIZE_TO_CONTENT;
    config.pszWindowTitle = wide(title);
    config.pszMainInstruction = wide(title);
    config.pszContent = wide(body);
    config.cButtons = static_cast<UINT>(taskButtons.size());
    config.pButtons = taskButtons.data();
    config.nDefaultButton = buttons.front().id;
    config.pfCallback = TaskDialogCallback;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&context);
    int pressed = 0;
    // A dialog that could not be shown gives nullopt, which keeps it apart from any pressed id.
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr)))
        return std::nullopt;
    return pressed;
}

HRESULT CALLBACK Win32PromptPresenter::TaskDialogCallback(HWND dialog, UINT notification, WPARAM wparam, LPARAM,
                                                          LONG_PTR data)
{
    const auto *context = reinterpret_cast<const PromptContext *>(data);
    // The dialog now has its final size, which the centring needs. If no placement area is found
    // or its rectangle cannot be read, it stays where the system put it.
    if (notification == TDN_CREATED && context) {
        std::optional<Rect64> ownerFrame;
        if (const std::optional<SystemRect> frame = context->frame->ReadFrameRect())
            ownerFrame = Rect64::From(*frame);
        std::optional<Rect64> nearestWork;
        if (const std::optional<SystemRect> work = context->frame->NearestMonitorWorkRect())
            nearestWork = Rect64::From(*work);
        const std::vector<MonitorRecord> monitors = CollectMonitors(*context->monitors);
        RECT own{};
        if (const std::optional<Rect64> area = PromptPlacementArea(ownerFrame, monitors, nearestWork);
            area && GetWindowRect(dialog, &own)) {
            const CenteredPosition at = CenterWindowInRect(Rect64::From(systemRect(own)), *area);
            // SWP_NOSIZE makes the two zero sizes ignored, and SWP_NOACTIVATE leaves activation as
            // it is.
            SetWindowPos(dialog, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return S_OK;
    }
    if (notification == TDN_BUTTON_CLICKED && context) {
        // S_OK lets the dialog close and S_FALSE keeps it open. With buttons 10 and 11, a click
        // reported with id 2 (IDCANCEL) matches neither, so the prompt stays.
        for (const PromptButton &button : *context->buttons) {
            if (button.id == static_cast<int>(wparam))
                return S_OK;
        }
        return S_FALSE;
    }
    return S_OK;
}

void Win32AppExit::PostQuitAfterDecline()
{
    // Posting returns at once, so the caller finishes its work before the message loop delivers
    // the message and HostWindow ends the loop.
    PostMessageW(_window(), kQuitAfterDeclineMessage, 0, 0);
}

PathKind Win32FileOpener::ReadPathKind(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::unavailable;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::directory : PathKind::file;
}

bool Win32FileOpener::OpenWithDefaultProgram(const std::u16string &path)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Suppresses the shell's own error box; a failure shows only in the return value.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = _owner();
    info.lpVerb = L"open";
    info.lpFile = wide(path);
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

bool Win32FileOpener::RevealInFolder(const std::u16string &path)
{
    PIDLIST_ABSOLUTE item = nullptr;
    if (FAILED(SHParseDisplayName(wide(path), nullptr, &item, 0, nullptr)) || !item)
        return false;
    // With an item count of 0, the shell takes the item itself as the target: it opens the parent
    // folder and selects it there.
    const bool revealed = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    // The shell allocated the item list, so it is released whether or not the folder opened.
    CoTaskMemFree(item);
    return revealed;
}

} // namespace qorb::host
