/*
 * Drives the preflight handler through its channel and checks the replies, the recorded prompts
 * and the number of quits. The handler remembers the last answered decision: a "no" from decide
 * permits exitAfterDecline, a later "yes" withdraws that, and a failed decision or a retry notice
 * leaves it as it was. An accepted exit uses the "no" up, and an exit that arrives while a
 * decision dialog is open is refused. Because the order of calls on one handler matters, the table
 * of call sequences builds a new handler for each row.
 */
#include "host_fakes.h"

#include "host/core/preflight_channel_handler.h"

#include <gtest/gtest.h>

using namespace qorb;
using namespace qorb::host;
using namespace qorb::host::testing;

namespace {

const char kDecisionFailed[] = "The decision dialog failed.";
const char kRetryFailed[] = "The retry dialog failed.";
const char kMustBeMap[] = "Prompt arguments must be a map.";
const char kOnlyNo[] = "Only an explicit No decision can exit.";

EncodableMap decisionArguments()
{
    return {{"title", "Display size check"}, {"body", "Continue?"}, {"yesLabel", "Continue"}, {"noLabel", "Exit"}};
}

EncodableMap retryArguments()
{
    return {{"title", "Display size check"}, {"body", "Retry?"}, {"retryLabel", "Retry"}};
}

// Takes the map by value, so the change stays in the returned copy and each table row starts from
// the full set of arguments.
EncodableMap with(EncodableMap map, const char *key, EncodableValue value)
{
    map.set(key, std::move(value));
    return map;
}

EncodableMap without(const EncodableMap &map, const char *key)
{
    EncodableMap out;
    for (const auto &[k, v] : map) {
        // Keys are EncodableValues themselves, so the C string is wrapped to compare by content.
        if (k != EncodableValue(key))
            out.set(k, v);
    }
    return out;
}

struct PreflightFixture : ::testing::Test {
    FakeWindow window;
    FakeMonitors monitors;
    FakePrompts prompts;
    FakeExit exit;
    // Members are built in declaration order, so the four fakes exist before the handler that is
    // given them, and the handler exists before the client binds it.
    PreflightChannelHandler handler{window, monitors, prompts, exit};
    ChannelClient client{handler, kPreflightChannelName};
};

void expectError(const MethodResponse &r, const char *code, const char *message)
{
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.message, std::optional<std::string>(message));
    EXPECT_TRUE(r.details.isNull());
}

} // namespace

// Two kinds of failure are kept apart: arguments that are not a map give invalid_prompt, while a
// bad field inside a map, a dialog that fails and an unexpected button all give dialog_failed.
TEST_F(PreflightFixture, DecideAnswersOrFailsWithExactCodes)
{
    struct Case {
        const char *name;
        EncodableValue arguments;
        std::optional<int> pressed;
        const char *answer;       // success text, or null for an error
        const char *errorCode;
        const char *errorMessage;
        // False where the arguments themselves are at fault: they must be rejected before a dialog
        // reaches the user.
        bool promptShown;
    };
    // In the UTF-8 row the title is the single byte C3, which opens a two-byte sequence that never
    // ends, so it has no valid UTF-16 form.
    const Case cases[] = {
        {"yes button", decisionArguments(), kYesButtonId, "yes", nullptr, nullptr, true},
        {"no button", decisionArguments(), kNoButtonId, "no", nullptr, nullptr, true},
        {"list arguments", EncodableList{"a"}, kYesButtonId, nullptr, "invalid_prompt", kMustBeMap, false},
        {"text arguments", "title", kYesButtonId, nullptr, "invalid_prompt", kMustBeMap, false},
        {"no arguments", EncodableValue(), kYesButtonId, nullptr, "invalid_prompt", kMustBeMap, false},
        {"missing noLabel", without(decisionArguments(), "noLabel"), kYesButtonId, nullptr, "dialog_failed",
         kDecisionFailed, false},
        {"empty body", with(decisionArguments(), "body", ""), kYesButtonId, nullptr, "dialog_failed",
         kDecisionFailed, false},
        {"numeric body", with(decisionArguments(), "body", 5), kYesButtonId, nullptr, "dialog_failed",
         kDecisionFailed, false},
        {"title not valid UTF-8", with(decisionArguments(), "title", "\xc3"), kYesButtonId, nullptr,
         "dialog_failed", kDecisionFailed, false},
        {"dialog failed to show", decisionArguments(), std::nullopt, nullptr, "dialog_failed", kDecisionFailed,
         true},
        {"unexpected button", decisionArguments(), kRetryButtonId, nullptr, "dialog_failed", kDecisionFailed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.shown.clear();
        // Assigning instead of appending drops the answer left over from a row that was rejected
        // before its prompt, which would otherwise be taken by the next row.
        prompts.answers = {c.pressed};
        const MethodResponse r = client.call("decide", c.arguments);
        if (c.answer) {
            ASSERT_TRUE(r.isSuccess());
            EXPECT_EQ(r.value, EncodableValue(c.answer));
        } else {
            expectError(r, c.errorCode, c.errorMessage);
        }
        ASSERT_EQ(prompts.shown.size(), c.promptShown ? 1u : 0u);
    }
    // The prompt carries the texts as given, yes first with id 6, no with id 7.
    prompts.shown.clear();
    prompts.answers = {kYesButtonId};
    // C3 AA is the UTF-8 form of U+00EA, so this passes only if the bytes are decoded to one
    // UTF-16 unit rather than widened one by one.
    client.call("decide", with(decisionArguments(), "body", "La fen\xc3\xaatre"));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, u"Display size check");
    EXPECT_EQ(prompts.shown[0].body, u"La fen\u00eatre");
    EXPECT_EQ(prompts.shown[0].buttons,
              (std::vector<std::pair<int, std::u16string>>{{6, u"Continue"}, {7, u"Exit"}}));
}

TEST_F(PreflightFixture, ShowStartupRetryAnswersRetryOrFails)
{
    struct Case {
        const char *name;
        EncodableValue arguments;
        std::optional<int> pressed;
        const char *errorCode; // null: success "retry"
        const char *errorMessage;
    };
    const Case cases[] = {
        {"retry pressed", retryArguments(), kRetryButtonId, nullptr, nullptr},
        {"map expected", EncodableList{}, kRetryButtonId, "invalid_prompt", kMustBeMap},
        {"missing retryLabel", without(retryArguments(), "retryLabel"), kRetryButtonId, "dialog_failed",
         kRetryFailed},
        {"empty title", with(retryArguments(), "title", ""), kRetryButtonId, "dialog_failed", kRetryFailed},
        {"dialog failed to show", retryArguments(), std::nullopt, "dialog_failed", kRetryFailed},
        {"another button", retryArguments(), kYesButtonId, "dialog_failed", kRetryFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows check replies only, so recorded prompts pile up here and are cleared before the
        // count below.
        prompts.answers = {c.pressed};
        const MethodResponse r = client.call("showStartupRetry", c.arguments);
        if (!c.errorCode) {
            ASSERT_TRUE(r.isSuccess());
            EXPECT_EQ(r.value, EncodableValue("retry"));
        } else {
            expectError(r, c.errorCode, c.errorMessage);
        }
    }
    prompts.shown.clear();
    prompts.answers = {kRetryButtonId};
    client.call("showStartupRetry", retryArguments());
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The id is written as a number, not as kRetryButtonId, so changing the constant makes this
    // fail.
    EXPECT_EQ(prompts.shown[0].buttons, (std::vector<std::pair<int, std::u16string>>{{1001, u"Retry"}}));
}

// Each row is a sequence of calls on a fresh handler; the last one is
// exitAfterDecline and only an unconsumed "no" lets it through.
TEST(PreflightExit, OnlyAnExplicitNoExits)
{
    struct Step {
        const char *method;
        // The answer queued for the step's prompt; empty makes the dialog fail, and it has no
        // effect on a method that shows no prompt.
        std::optional<int> pressed;
    };
    struct Case {
        const char *name;
        std::vector<Step> before;
        bool exits;
    };
    const Step yes{"decide", kYesButtonId}, no{"decide", kNoButtonId}, failedDecide{"decide", std::nullopt},
        retry{"showStartupRetry", kRetryButtonId}, failedRetry{"showStartupRetry", std::nullopt},
        exitCall{"exitAfterDecline", std::nullopt}, measure{"measure", std::nullopt};
    const Case cases[] = {
        {"no decision", {}, false},
        {"after yes", {yes}, false},
        {"after no", {no}, true},
        {"no then yes", {no, yes}, false},
        {"yes then no", {yes, no}, true},
        {"failed decision keeps the no", {no, failedDecide}, true},
        {"failed decision alone", {failedDecide}, false},
        {"retry notice neither sets nor clears", {no, retry, failedRetry}, true},
        {"retry alone", {retry}, false},
        {"measure in between", {no, measure}, true},
        {"an accepted exit uses the no up", {no, exitCall}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        FakeMonitors monitors;
        FakePrompts prompts;
        FakeExit exit;
        // Built anew for each row, so a "no" remembered in one row cannot let the exit of the next
        // one through.
        PreflightChannelHandler handler(window, monitors, prompts, exit);
        ChannelClient client(handler, kPreflightChannelName);
        int quitsBefore = 0;
        for (const Step &step : c.before) {
            prompts.answers = {step.pressed};
            // Converting to std::string compares the text; == on two char pointers would compare
            // addresses.
            client.call(step.method, std::string(step.method) == "decide" ? decisionArguments() : retryArguments());
            // Read after every step because a step can itself quit: in the row {no, exitCall} the
            // count is already 1, and the refused last call must leave it at 1.
            quitsBefore = exit.quits;
        }
        // The list shows that this method does not demand a map, unlike the two that show prompts.
        const MethodResponse r = client.call("exitAfterDecline", EncodableList{"ignored"});
        if (c.exits) {
            ASSERT_TRUE(r.isSuccess());
            EXPECT_TRUE(r.value.isNull());
            EXPECT_EQ(exit.quits, quitsBefore + 1);
        } else {
            expectError(r, "decision_required", kOnlyNo);
            EXPECT_EQ(exit.quits, quitsBefore);
        }
    }
}

TEST_F(PreflightFixture, ExitIsRefusedWhileADecisionIsOnScreen)
{
    // A "no" from before, then a second decision whose dialog is open when the exit arrives.
    prompts.answers = {kNoButtonId};
    client.call("decide", decisionArguments());

    std::optional<MethodResponse> duringPrompt;
    // The hook runs inside ShowPrompt, so this call reaches the handler while the outer decide is
    // still waiting. Each call keeps its reply in its own local, so nesting them on one client
    // does not mix the replies up.
    prompts.duringPrompt = [&] { duringPrompt = client.call("exitAfterDecline"); };
    prompts.answers = {kNoButtonId};
    const MethodResponse decision = client.call("decide", decisionArguments());
    prompts.duringPrompt = nullptr;

    ASSERT_TRUE(duringPrompt);
    // The earlier "no" was never used up, yet it must not count while a newer question is still
    // open.
    expectError(*duringPrompt, "decision_required", kOnlyNo);
    EXPECT_EQ(decision.value, EncodableValue("no"));
    // The refused exit is dropped, not postponed: closing the dialog with "no" does not trigger
    // it.
    EXPECT_EQ(exit.quits, 0);

    // Once the dialog has closed the exit goes through, and the reply is sent
    // before the quit is posted.
    InProcessMessenger messenger;
    // Binds the same handler to a second messenger. The decision lives in the handler, so the "no"
    // given through client still counts here.
    BoundChannel binding(messenger, kPreflightChannelName, handler);
    MethodChannel caller(messenger, kPreflightChannelName);
    bool replied = false;
    bool repliedBeforeQuit = false;
    // Copies replied at the moment the quit is posted. Looking at it after invokeMethod returns
    // could not show which of the two came first.
    exit.onQuit = [&] { repliedBeforeQuit = replied; };
    caller.invokeMethod("exitAfterDecline", {}, [&](MethodResponse r) { replied = r.isSuccess() && r.value.isNull(); });
    EXPECT_TRUE(replied);
    EXPECT_TRUE(repliedBeforeQuit);
    EXPECT_EQ(exit.quits, 1);
}

TEST_F(PreflightFixture, UnknownMethodIsNotImplemented)
{
    // "Measure" differs only in case from the measure call used above, so method names must match
    // exactly; the empty name is answered the same way.
    for (const char *method : {"install", "open", "Measure", ""}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(client.call(method).isNotImplemented());
    }
}
