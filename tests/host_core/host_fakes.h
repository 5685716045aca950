/*
 * Stands in for the window, monitor, prompt, exit and file services behind the host's handlers, so
 * they can run without a real desktop. A test sets public fields to choose what a fake returns and
 * afterwards reads its counters, logs or recorded prompts. ChannelClient supplies the calling
 * side: it sends a call through an in-process messenger to the handler and returns the reply,
 * which must arrive before the call returns.
 */
#pragma once

#include "host/core/channel_handler.h"
#include "host/core/host_services.h"
#include "platform/codec/in_process_messenger.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qorb::host::testing {

struct FakeWindow : WindowFrameSource {
    std::optional<SystemRect> frame;
    std::uint32_t dpi = 96;
    bool perMonitorAware = true;
    std::optional<SystemRect> nearestWork;

    std::optional<SystemRect> ReadFrameRect() override { return frame; }
    std::uint32_t WindowDpi() override { return dpi; }
    bool IsPerMonitorDpiAware() override { return perMonitorAware; }
    std::optional<SystemRect> NearestMonitorWorkRect() override { return nearestWork; }
};

struct FakeMonitor {
    SystemRect monitor;
    SystemRect work;
    std::uint32_t engineDpi = 96;
    // Lets a monitor be listed by EnumerateMonitors and then fail in ReadMonitorRect, as if it
    // went away in between.
    bool rereadFails = false;
};

struct FakeMonitors : MonitorSource {
    std::vector<FakeMonitor> monitors;

    std::vector<MonitorInfo> EnumerateMonitors() override
    {
        std::vector<MonitorInfo> infos;
        // Handles are index + 1, so the first monitor gets 1 and 0 is never handed out.
        for (std::size_t i = 0; i < monitors.size(); ++i)
            infos.push_back({i + 1, monitors[i].monitor, monitors[i].work});
        return infos;
    }
    std::optional<SystemRect> ReadMonitorRect(MonitorHandle handle) override
    {
        // at() throws for a handle that was not handed out instead of reading outside the vector.
        const FakeMonitor &m = monitors.at(handle - 1);
        if (m.rereadFails)
            return std::nullopt;
        return m.monitor;
    }
    std::uint32_t EngineMonitorDpi(MonitorHandle handle) override { return monitors.at(handle - 1).engineDpi; }
};

struct ShownPrompt {
    std::u16string title;
    std::u16string body;
    std::vector<std::pair<int, std::u16string>> buttons;
};

// Answers prompts from a queue; duringPrompt runs while a prompt is "open".
struct FakePrompts : PromptPresenter {
    // Used from the front; an empty entry, like an empty queue, makes ShowPrompt return nothing,
    // as a dialog that failed.
    std::vector<std::optional<int>> answers;
    std::vector<ShownPrompt> shown;
    std::function<void()> duringPrompt;

    std::optional<int> ShowPrompt(const std::u16string &title, const std::u16string &body,
                                  const std::vector<PromptButton> &buttons) override
    {
        ShownPrompt prompt{title, body, {}};
        for (const PromptButton &b : buttons)
            prompt.buttons.emplace_back(b.id, b.text);
        shown.push_back(prompt);
        // Runs after the prompt is recorded but before its answer is taken, so the hook can make
        // calls while ShowPrompt has not yet returned.
        if (duringPrompt)
            duringPrompt();
        if (answers.empty())
            return std::nullopt;
        std::optional<int> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

struct FakeExit : AppExit {
    int quits = 0;
    std::function<void()> onQuit;
    void PostQuitAfterDecline() override
    {
        ++quits;
        if (onQuit)
            onQuit();
    }
};

struct FakeFileOpener : FileOpener {
    PathKind kind = PathKind::file;
    bool opens = true;
    bool reveals = true;
    std::vector<std::string> log; // "inspect", "open", "reveal"
    std::u16string lastPath;

    PathKind ReadPathKind(const std::u16string &path) override
    {
        log.push_back("inspect");
        lastPath = path;
        return kind;
    }
    bool OpenWithDefaultProgram(const std::u16string &) override
    {
        log.push_back("open");
        return opens;
    }
    bool RevealInFolder(const std::u16string &) override
    {
        log.push_back("reveal");
        return reveals;
    }
};

// Calls a handler the way the application does: through a real messenger
// and the standard codec.
class ChannelClient {
public:
    ChannelClient(ChannelHandler &handler, const std::string &name)
        : _binding(_messenger, name, handler), _caller(_messenger, name)
    {
    }

    MethodResponse call(const std::string &method, const EncodableValue &arguments = {})
    {
        std::optional<MethodResponse> response;
        _caller.invokeMethod(method, arguments, [&](MethodResponse r) { response = std::move(r); });
        // The reply lambda writes to a local, so only a reply sent during invokeMethod counts;
        // throwing here avoids reading an empty optional.
        if (!response)
            throw std::logic_error("call not answered before the handler returned");
        return *response;
    }

private:
    // Declared first because both channels are built on it: members are constructed in this order
    // and destroyed in reverse, so the messenger outlives them.
    InProcessMessenger _messenger;
    BoundChannel _binding;
    MethodChannel _caller;
};

} // namespace qorb::host::testing
