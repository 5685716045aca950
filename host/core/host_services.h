#pragma once

// The native work behind the channel handlers. The Qt host and the Windows
// adapters implement these; every call happens on the window thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorb::host {

// A rectangle as the system reports it (32-bit edges, physical pixels of the
// virtual screen). The core widens it to Rect64 before any arithmetic.
struct SystemRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

using MonitorHandle = std::uintptr_t;

struct MonitorInfo {
    MonitorHandle handle = 0;
    SystemRect monitor; // the whole monitor
    SystemRect work;    // without the taskbar and docked bars
};

class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    // Every monitor in the system's order; monitors whose information cannot
    // be read are left out.
    virtual std::vector<MonitorInfo> EnumerateMonitors() = 0;
    // The monitor's rectangle read afresh; nothing when it cannot be read.
    virtual std::optional<SystemRect> ReadMonitorRect(MonitorHandle monitor) = 0;
    // The monitor's DPI as the UI engine reports it.
    virtual std::uint32_t EngineMonitorDpi(MonitorHandle monitor) = 0;
};

class WindowFrameSource {
public:
    virtual ~WindowFrameSource() = default;
    // The main window's outer rectangle (title bar and borders included);
    // nothing when there is no window or the rectangle cannot be read.
    virtual std::optional<SystemRect> ReadFrameRect() = 0;
    // The window's DPI; 0 when unknown.
    virtual std::uint32_t WindowDpi() = 0;
    // Whether the window is per-monitor DPI aware.
    virtual bool IsPerMonitorDpiAware() = 0;
    // The work rectangle of the monitor nearest to the window; nothing when
    // there is none or it cannot be read.
    virtual std::optional<SystemRect> NearestMonitorWorkRect() = 0;
};

struct PromptButton {
    int id = 0;
    std::u16string text;
};

class PromptPresenter {
public:
    virtual ~PromptPresenter() = default;
    // Shows a modal prompt owned by the main window, with the title as window
    // title and heading, the body as content and the buttons (the first is the
    // default), centred as PromptPlacementArea says. Escape and the close
    // command do not end it. Returns the pressed button's id, or nothing when
    // the prompt could not be shown. Further channel calls may arrive while it
    // is open.
    virtual std::optional<int> ShowPrompt(const std::u16string &title, const std::u16string &body,
                                          const std::vector<PromptButton> &buttons) = 0;
};

class AppExit {
public:
    virtual ~AppExit() = default;
    // Asks the window thread to end the message loop once the current call has
    // returned; the program then exits with code 0.
    virtual void PostQuitAfterDecline() = 0;
};

enum class PathKind { unavailable, directory, file };

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // What the path names; unavailable when it does not exist or is not reachable.
    virtual PathKind ReadPathKind(const std::u16string &path) = 0;
    // Opens the file with its default program without any dialog of the
    // system's own; true on success.
    virtual bool OpenWithDefaultProgram(const std::u16string &path) = 0;
    // Shows the file's folder with the file selected; true on success.
    virtual bool RevealInFolder(const std::u16string &path) = 0;
};

} // namespace qorb::host
