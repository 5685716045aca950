/*
 * Answers the channel calls that run before the app proper: a window measurement, two kinds of
 * prompt and an exit. HandleMethodCall picks the branch by method name and answers the result once
 * on each path that returns normally. The prompt branches pull their texts from the argument map,
 * show the prompt and turn the pressed button into a reply. State links the calls: a "no" answer
 * sets _declined, and the exit call works only after that and while no decision prompt is open.
 */
#include "host/core/preflight_channel_handler.h"

#include "host/core/startup_fit.h"
#include "host/core/text_conversion.h"

#include <vector>

namespace qorb::host {

namespace {

// The invalid_prompt code is answered only when the arguments are not a map. A map with a missing
// or unusable text ends in dialog_failed instead, like a prompt that gave no known button.
constexpr char kInvalidPromptCode[] = "invalid_prompt";
constexpr char kInvalidPromptMessage[] = "Prompt arguments must be a map.";
constexpr char kDialogFailedCode[] = "dialog_failed";
constexpr char kDecisionFailedMessage[] = "The decision dialog failed.";
constexpr char kRetryFailedMessage[] = "The retry dialog failed.";
constexpr char kDecisionRequiredCode[] = "decision_required";
constexpr char kDecisionRequiredMessage[] = "Only an explicit No decision can exit.";

// The texts of the keys, converted to UTF-16; nothing when any is missing,
// not a string, empty or not valid UTF-8.
std::optional<std::vector<std::u16string>> promptTexts(const EncodableMap &arguments,
                                                       std::initializer_list<const char *> keys)
{
    // Texts keep the order of the keys, so callers index the result by position.
    std::vector<std::u16string> texts;
    for (const char *key : keys) {
        const std::optional<std::string> text = FindStringArgument(arguments, key);
        if (!text)
            return std::nullopt;
        std::optional<std::u16string> converted = Utf16FromUtf8(*text);
        if (!converted)
            return std::nullopt;
        texts.push_back(std::move(*converted));
    }
    return texts;
}

} // namespace

std::optional<std::string> FindStringArgument(const EncodableMap &map, const std::string &key)
{
    const EncodableValue *value = map.find(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->asString();
}

// The services are kept as references and must outlive the handler.
PreflightChannelHandler::PreflightChannelHandler(WindowFrameSource &window, MonitorSource &monitors,
                                                 PromptPresenter &prompts, AppExit &exit)
    : _window(window), _monitors(monitors), _prompts(prompts), _exit(exit)
{
}

void PreflightChannelHandler::HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    if (call.method == "measure") {
        // An unverified measurement is also a success reply; its map carries the reason.
        result->success(MeasureStartupFit(_window, _monitors));
        return;
    }
    if (call.method == "decide" || call.method == "showStartupRetry") {
        const EncodableMap *arguments = call.arguments.mapIf();
        if (!arguments) {
            result->error(kInvalidPromptCode, std::string(kInvalidPromptMessage));
            return;
        }
        if (call.method == "decide") {
            const std::optional<std::string> answer = ShowDecisionPrompt(*arguments);
            if (!answer) {
                result->error(kDialogFailedCode, std::string(kDecisionFailedMessage));
                return;
            }
            // Each answered decision overwrites the last, so a later "yes" withdraws an earlier
            // "no".
            _declined = *answer == "no";
            result->success(*answer);
        } else if (ShowRetryPrompt(*arguments)) {
            result->success("retry");
        } else {
            result->error(kDialogFailedCode, std::string(kRetryFailedMessage));
        }
        return;
    }
    if (call.method == "exitAfterDecline") {
        // A call that arrives while ShowPrompt is still running is refused, even if an earlier
        // decision was "no".
        if (_promptOpen || !_declined) {
            result->error(kDecisionRequiredCode, std::string(kDecisionRequiredMessage));
            return;
        }
        // Clearing the flag makes a decline good for one exit. The reply is then sent and its
        // object destroyed before the quit is requested, so nothing of the call is pending by
        // then.
        _declined = false;
        result->success();
        result.reset();
        _exit.PostQuitAfterDecline();
        return;
    }
    result->notImplemented();
}

std::optional<std::string> PreflightChannelHandler::ShowDecisionPrompt(const EncodableMap &arguments)
{
    const auto texts = promptTexts(arguments, {"title", "body", "yesLabel", "noLabel"});
    if (!texts)
        return std::nullopt;
    // Positions follow the key list above: 0 title, 1 body, 2 yes label, 3 no label.
    const std::vector<PromptButton> buttons{{kYesButtonId, (*texts)[2]}, {kNoButtonId, (*texts)[3]}};
    _promptOpen = true;
    std::optional<int> pressed;
    try {
        pressed = _prompts.ShowPrompt((*texts)[0], (*texts)[1], buttons);
    } catch (...) {
        // Without this reset an exception would leave the flag set and block exitAfterDecline
        // until another decision prompt had finished.
        _promptOpen = false;
        throw;
    }
    _promptOpen = false;
    // An empty optional equals neither id, so a prompt without a pressed button falls through to
    // nothing.
    if (pressed == kYesButtonId)
        return "yes";
    if (pressed == kNoButtonId)
        return "no";
    return std::nullopt;
}

bool PreflightChannelHandler::ShowRetryPrompt(const EncodableMap &arguments)
{
    const auto texts = promptTexts(arguments, {"title", "body", "retryLabel"});
    if (!texts)
        return false;
    const std::vector<PromptButton> buttons{{kRetryButtonId, (*texts)[2]}};
    return _prompts.ShowPrompt((*texts)[0], (*texts)[1], buttons) == kRetryButtonId;
}

} // namespace qorb::host
