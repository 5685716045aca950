#pragma once

#include "host/core/channel_handler.h"
#include "host/core/host_services.h"

#include <optional>
#include <string>

namespace qorb::host {

inline constexpr int kYesButtonId = 6;
inline constexpr int kNoButtonId = 7;
inline constexpr int kRetryButtonId = 1001;

// "com.qorb.app/desktop_preflight": measure, decide, showStartupRetry and
// exitAfterDecline. Remembers whether the last decision was "no" and whether
// a decision prompt is on screen.
class PreflightChannelHandler : public ChannelHandler {
public:
    PreflightChannelHandler(WindowFrameSource &window, MonitorSource &monitors, PromptPresenter &prompts,
                            AppExit &exit);

    void HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) override;

    // "yes", "no", or nothing when the prompt was not shown or ended otherwise.
    std::optional<std::string> ShowDecisionPrompt(const EncodableMap &arguments);
    // True when the retry button was pressed.
    bool ShowRetryPrompt(const EncodableMap &arguments);

private:
    WindowFrameSource &_window;
    MonitorSource &_monitors;
    PromptPresenter &_prompts;
    AppExit &_exit;
    bool _promptOpen = false;
    bool _declined = false;
};

// The value of key when the map holds the key as a string with a string value.
std::optional<std::string> FindStringArgument(const EncodableMap &map, const std::string &key);

} // namespace qorb::host
