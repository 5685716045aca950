/*
 * Checks a startup step that measures the window against the monitor, asks the user what to do
 * about a problem, and can end the program. Calls go from DesktopStartupPreflight through
 * DesktopPreflightChannel to the messenger installed in HostMessenger, a process-wide slot that
 * RealHost and ScriptedHost fill on construction and empty on destruction. RealHost answers with
 * the host's own handler over fakes, ScriptedHost with queued replies. Both record the method
 * names, so the tests can check the order of calls as well as the result. Parsing and message
 * lookup are tested without a host.
 */
#include "host/core/preflight_channel_handler.h"
#include "logic/startup/desktop_preflight_channel.h"
#include "logic/startup/desktop_preflight_messages.h"
#include "logic/startup/desktop_startup_preflight.h"
#include "platform/channels.h"
#include "platform/codec/in_process_messenger.h"
#include "support/app_test_env.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace qorb;
using namespace qorb::host;

namespace {

// Forwards to an in-process messenger and records the method of every call.
class RecordingMessenger : public BinaryMessenger {
public:
    void send(const std::string &channel, ByteList message, Reply reply) override
    {
        // Has to come first, because the next line moves the message away.
        methods.push_back(decodeMethodCall(message).method);
        inner.send(channel, std::move(message), std::move(reply));
    }
    void setMessageHandler(const std::string &channel, Handler handler) override
    {
        // Handlers are registered with inner, so calls sent through this class still reach them;
        // registration itself is not recorded.
        inner.setMessageHandler(channel, std::move(handler));
    }
    InProcessMessenger inner;
    std::vector<std::string> methods;
};

struct FakeWindow : WindowFrameSource {
    // Left empty, the host cannot measure the window and the run shows the unverified prompt, as
    // the French row expects.
    std::optional<SystemRect> frame;
    std::optional<SystemRect> ReadFrameRect() override { return frame; }
    // 96 DPI is 100 % scaling on Windows. FakeMonitors gives the same value, so the sizes in the
    // tests need no conversion.
    std::uint32_t WindowDpi() override { return 96; }
    bool IsPerMonitorDpiAware() override { return true; }
    // The same work area as FakeMonitors reports, 40 pixels shorter than the screen. Change both
    // together or the two sources disagree.
    std::optional<SystemRect> NearestMonitorWorkRect() override { return SystemRect{0, 0, 1920, 1040}; }
};

struct FakeMonitors : MonitorSource {
    std::vector<MonitorInfo> EnumerateMonitors() override { return {{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}}}; }
    std::optional<SystemRect> ReadMonitorRect(MonitorHandle) override { return SystemRect{0, 0, 1920, 1080}; }
    std::uint32_t EngineMonitorDpi(MonitorHandle) override { return 96; }
};

// Stands in for the dialogs. Each call takes the next answer, whichever prompt it is for, and the
// buttons offered are ignored, so a row has to list its answers in the order the prompts appear.
struct ScriptedPrompts : PromptPresenter {
    std::deque<std::optional<int>> answers;
    std::vector<std::pair<std::u16string, std::u16string>> shown; // title, body
    std::optional<int> ShowPrompt(const std::u16string &title, const std::u16string &body,
                                  const std::vector<PromptButton> &) override
    {
        // Recorded before the answer is looked up, so a prompt that then fails still counts as
        // shown.
        shown.emplace_back(title, body);
        // Running out of answers looks like a dialog that failed, the same as an explicit nullopt.
        // It also keeps front() off an empty deque, which would be undefined.
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

struct RecordingExit : AppExit {
    // Counts the requests to quit, so the test process itself keeps running.
    int posts = 0;
    void PostQuitAfterDecline() override { ++posts; }
};

// The real host handler over fakes of the window, monitors, prompts and exit.
struct RealHost {
    // Members are built in declaration order, not in the order of this list. The fakes therefore
    // exist before handler receives them, and bound comes last, when messenger and handler are
    // ready. Installing in the body means no call can arrive before the channel is bound.
    RealHost()
        : messenger(std::make_shared<RecordingMessenger>())
        , handler(window, monitors, prompts, exit)
        , bound(*messenger, kPreflightChannelName, handler)
    {
        HostMessenger::install(messenger);
    }
    // The destructor body runs before the members are destroyed, so the slot is emptied while the
    // handler and its fakes still exist.
    ~RealHost() { HostMessenger::uninstall(); }

    FakeWindow window;
    FakeMonitors monitors;
    ScriptedPrompts prompts;
    RecordingExit exit;
    std::shared_ptr<RecordingMessenger> messenger;
    PreflightChannelHandler handler;
    BoundChannel bound;
};

// A host whose answers are scripted per method, in order.
struct ScriptedHost {
    ScriptedHost() : messenger(std::make_shared<RecordingMessenger>())
    {
        // The channel object is a temporary that registers the handler with the messenger. The
        // lambda captures this, so a ScriptedHost must stay where it was built and must not be
        // copied or moved.
        MethodChannel(*messenger, kPreflightChannelName)
            .setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                // Stored before any reply is chosen, so calls that end as not implemented are kept
                // too, and the index matches that of methods in the messenger.
                arguments.push_back(call.arguments);
                // operator[] creates an empty queue for a method the script does not name, so an
                // unlisted method and a used-up queue both answer not implemented.
                auto &queue = script[call.method];
                if (queue.empty()) {
                    result->notImplemented();
                    return;
                }
                // Copied, because pop_front() destroys the front element before the reply is sent.
                MethodResponse r = queue.front();
                queue.pop_front();
                if (r.isSuccess())
                    result->success(r.value);
                else if (r.isError())
                    result->error(r.code, r.message, r.details);
                else
                    result->notImplemented();
            });
        HostMessenger::install(messenger);
    }
    ~ScriptedHost() { HostMessenger::uninstall(); }

    std::shared_ptr<RecordingMessenger> messenger;
    std::map<std::string, std::deque<MethodResponse>> script;
    std::vector<EncodableValue> arguments;
};

// A complete, valid measurement that the parse tests change one key at a time. fit is set by the
// caller and not worked out: measured("fits") keeps the frame 2000 wide on a work area 1920 wide,
// and the parser must still accept it.
EncodableMap measured(const char *fit)
{
    return EncodableMap{{"fit", fit},
                        {"screenPxW", std::int64_t(1920)},
                        {"screenPxH", std::int64_t(1080)},
                        {"workPxW", std::int64_t(1920)},
                        {"workPxH", std::int64_t(1040)},
                        {"framePxW", 2000},
                        {"framePxH", 800},
                        {"systemScale", "1.000000"}};
}

// One of the two is filled: a run that ends normally sets result, and one that throws
// DesktopPreflightStateError sets error and leaves result empty. Other exceptions are not caught
// and fail the test.
struct RunOutcome {
    std::optional<bool> result;
    QString error;
};

RunOutcome runPreflight(const QString &locale)
{
    // Channel, telemetry and preflight are new for each run, so nothing carries over from one row
    // to the next except what the installed host holds.
    DesktopStartupPreflight preflight(std::make_shared<DesktopPreflightChannel>(),
                                      std::make_shared<WindowsDesktopPreflightTelemetry>(), locale);
    RunOutcome outcome;
    try {
        outcome.result = waitTask(preflight.run(), 20000);
    } catch (const DesktopPreflightStateError &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

std::u16string u16(const QString &s)
{
    return s.toStdU16String();
}

} // namespace

TEST(DesktopPreflightParse, AcceptsOnlyWellFormedMeasurements)
{
    // Replaces one key of a valid mismatch, or adds it: measured() has no reason, so the reason
    // rows add one.
    const auto with = [](const char *key, EncodableValue value) {
        EncodableMap m = measured("mismatch");
        m.set(key, std::move(value));
        return EncodableValue(m);
    };
    // Builds a new map that leaves one key out, so a missing key is tested apart from a null one.
    const auto without = [](const char *key) {
        EncodableMap m;
        for (const auto &[k, v] : measured("mismatch"))
            if (k != EncodableValue(key))
                m.set(k, v);
        return EncodableValue(m);
    };
    // What a host sends when it could not measure: -1 for each size, unknown for the scale, and a
    // reason, which this verdict requires.
    EncodableMap unverified{{"fit", "unverified"}, {"reason", "frame_unavailable"}, {"screenPxW", -1},
                            {"screenPxH", -1},     {"workPxW", -1},                  {"workPxH", -1},
                            {"framePxW", -1},      {"framePxH", -1},                 {"systemScale", "unknown"}};
    // A size must be an integer that is either -1 or positive, so 0, -2, 1920.0 and the text 1920
    // are refused. The scale must be text for a finite number above zero, or the word unknown; the
    // number 1.5 is refused for its type.
    struct Case {
        const char *name;
        EncodableValue answer;
        // False means the parser returns an empty optional rather than throwing. A reason may
        // accompany a mismatch but must be lower case without hyphens, and 1 + 64 = 65 characters
        // is too long.
        bool valid;
    } cases[] = {
        {"measured mismatch", EncodableValue(measured("mismatch")), true},
        {"unverified with reason and unknown sizes", EncodableValue(unverified), true},
        {"reason accepted with fits", with("reason", "checked_twice"), true},
        {"missing size reads as -1", without("screenPxW"), true},
        {"null systemScale", with("systemScale", nullptr), true},
        {"size 0", with("screenPxW", 0), false},
        {"size -2", with("workPxH", std::int64_t(-2)), false},
        {"size as text", with("screenPxW", "1920"), false},
        {"size as real", with("framePxW", 1920.0), false},
        {"reason with upper case", with("reason", "Frame_unavailable"), false},
        {"reason with hyphen", with("reason", "frame-unavailable"), false},
        {"reason too long", with("reason", std::string("a") + std::string(64, 'b')), false},
        {"reason not text", with("reason", 3), false},
        {"scale 0", with("systemScale", "0"), false},
        {"scale -1", with("systemScale", "-1"), false},
        {"scale abc", with("systemScale", "abc"), false},
        {"scale nan", with("systemScale", "nan"), false},
        {"scale infinite", with("systemScale", "inf"), false},
        {"scale as number", with("systemScale", 1.5), false},
        {"fit in upper case", with("fit", "FITS"), false},
        {"fit missing", without("fit"), false},
        {"unverified without reason", [&] {
             // Starts from unverified and is called on the spot. without("reason") would not do,
             // because it starts from a mismatch, which has no reason to remove.
             EncodableMap m = unverified;
             EncodableMap out;
             for (const auto &[k, v] : m)
                 if (k != EncodableValue("reason"))
                     out.set(k, v);
             return EncodableValue(out);
         }(), false},
        {"not a map", EncodableValue(EncodableList{EncodableValue("fits")}), false},
        {"null", EncodableValue(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = DesktopPreflightChannel::_parseAssessment(c.answer);
        EXPECT_EQ(parsed.has_value(), c.valid);
    }
    // The table only shows whether an answer is accepted. These checks show what replaces the
    // gaps: -1 for a missing size and unknown for a null scale.
    const auto missing = DesktopPreflightChannel::_parseAssessment(without("screenPxW"));
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->screenPxW, -1);
    EXPECT_EQ(DesktopPreflightChannel::_parseAssessment(with("systemScale", nullptr))->systemScale, "unknown");
}

TEST(DesktopPreflightMessages, LooksUpByExactLocaleWithEnglishFallback)
{
    EXPECT_EQ(DesktopPreflightMessages::forLocale("fr_FR").retryLabel, QStringLiteral("Réessayer"));
    EXPECT_EQ(DesktopPreflightMessages::forLocale("fr_FR").title, QStringLiteral("Vérification de la taille de l’écran"));
    // The match is on the whole locale, so fr gets English although fr_FR has its own texts, and
    // so does the empty string.
    for (const char *other : {"pt_BR", "en_GB", "fr", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(DesktopPreflightMessages::forLocale(other), DesktopPreflightMessages::english());
    }
    EXPECT_EQ(DesktopPreflightMessages::english().startupRetryBody,
              QStringLiteral("The application could not complete its desktop startup checks. Retry to try again."));
    // Unequal values may share a hash in general; this pins that these two sets of texts do not.
    EXPECT_NE(qHash(DesktopPreflightMessages::forLocale("de_DE")), qHash(DesktopPreflightMessages::english()));
}

// Runs against the host's own handler: the contract holds across the real codec.
TEST(DesktopStartupPreflight, FollowsTheUserAndTheHost)
{
    // Inside the work area of 1920 by 1040 on all four sides, while tooWide reaches 2000, which is
    // 80 pixels past the right edge.
    const SystemRect fits{10, 10, 1290, 770};
    const SystemRect tooWide{0, 0, 2000, 800};
    const auto &en = DesktopPreflightMessages::english();
    const auto &fr = DesktopPreflightMessages::forLocale("fr_FR");
    struct Case {
        const char *name;
        std::optional<SystemRect> frame;
        // Used up by decide and showStartupRetry alike. With {nullopt, Retry, Yes} the first
        // decide fails, the retry prompt gets Retry, the window is measured again, and the second
        // decide gets Yes, so the run returns true.
        std::deque<std::optional<int>> answers;
        QString locale;
        // True lets the program start, false means the user chose Exit, and empty means the run
        // threw the text in error.
        std::optional<bool> result;
        QString error;
        std::vector<std::string> methods;
        // Empty when no prompt is expected, which skips the text checks below; the list of methods
        // then shows that decide was not called.
        QString firstBody;
        QString firstTitle;
        int exits;
    } cases[] = {
        {"fits: no prompt", fits, {}, "en_US", true, {}, {"measure"}, {}, {}, 0},
        {"mismatch, Continue", tooWide, {kYesButtonId}, "en_US", true, {}, {"measure", "decide"}, en.mismatchBody,
         en.title, 0},
        {"mismatch, Exit ends the program", tooWide, {kNoButtonId}, "en_US", false, {},
         {"measure", "decide", "exitAfterDecline"}, en.mismatchBody, en.title, 1},
        {"no frame: unverified prompt in French", std::nullopt, {kYesButtonId}, "fr_FR", true, {},
         {"measure", "decide"}, fr.unverifiedBody, fr.title, 0},
        {"unknown locale gets English", tooWide, {kYesButtonId}, "pt_BR", true, {}, {"measure", "decide"},
         en.mismatchBody, en.title, 0},
        {"failed dialog, Retry measures again", tooWide, {std::nullopt, kRetryButtonId, kYesButtonId}, "en_US", true,
         {}, {"measure", "decide", "showStartupRetry", "measure", "decide"}, en.mismatchBody, en.title, 0},
        {"failed dialog and closed retry fail the run", tooWide, {std::nullopt, std::nullopt}, "en_US", std::nullopt,
         "Desktop preflight decision requires retry", {"measure", "decide", "showStartupRetry"}, en.mismatchBody,
         en.title, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RealHost host;
        host.window.frame = c.frame;
        host.prompts.answers = c.answers;
        const RunOutcome outcome = runPreflight(c.locale);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(host.messenger->methods, c.methods);
        EXPECT_EQ(host.exit.posts, c.exits);
        if (!c.firstBody.isEmpty()) {
            // Guards the shown[0] reads below, which would be undefined on an empty vector.
            ASSERT_FALSE(host.prompts.shown.empty());
            EXPECT_EQ(host.prompts.shown[0].first, u16(c.firstTitle));
            EXPECT_EQ(host.prompts.shown[0].second, u16(c.firstBody));
        }
    }
}

TEST(DesktopStartupPreflight, HandlesRefusalsAndBrokenHosts)
{
    const auto &en = DesktopPreflightMessages::english();
    const auto ok = [](EncodableValue v) { return MethodResponse::success(std::move(v)); };
    const auto err = [](const char *code) { return MethodResponse::error(code, std::string("refused")); };
    struct Case {
        const char *name;
        // The replies for each method in call order. An empty list, as for showStartupRetry in the
        // third row, and a missing entry, as for measure in the last, both answer not implemented.
        std::map<std::string, std::deque<MethodResponse>> script;
        // A refused exit does not end the run. In the first row the user declines, the host
        // answers exitAfterDecline with an error, and the retry prompt returns retry. The window
        // is then measured again and the second decide says yes, so the result is true.
        std::optional<bool> result;
        QString error;
        std::vector<std::string> methods;
        // The body depends on the measurement: a valid mismatch gives the mismatch text, while an
        // error, a malformed answer or a missing handler gives the unverified text.
        QString decideBody;
    } cases[] = {
        {"refused exit, Retry measures and asks again",
         {{"measure", {ok(measured("mismatch")), ok(measured("mismatch"))}},
          {"decide", {ok("no"), ok("yes")}},
          {"exitAfterDecline", {err("decision_required")}},
          {"showStartupRetry", {ok("retry")}}},
         true, {}, {"measure", "decide", "exitAfterDecline", "showStartupRetry", "measure", "decide"},
         en.mismatchBody},
        {"refused exit and closed retry fail the run",
         {{"measure", {ok(measured("mismatch"))}},
          {"decide", {ok("no")}},
          {"exitAfterDecline", {err("decision_required")}},
          {"showStartupRetry", {ok("close")}}},
         std::nullopt, "Desktop preflight exit requires retry",
         {"measure", "decide", "exitAfterDecline", "showStartupRetry"}, en.mismatchBody},
        {"unexpected decision text asks for retry",
         {{"measure", {ok(measured("mismatch"))}}, {"decide", {ok("maybe")}}, {"showStartupRetry", {}}},
         std::nullopt, "Desktop preflight decision requires retry", {"measure", "decide", "showStartupRetry"},
         en.mismatchBody},
        {"error reply on measure gives the unverified prompt",
         {{"measure", {err("boom")}}, {"decide", {ok("yes")}}}, true, {}, {"measure", "decide"}, en.unverifiedBody},
        {"malformed measurement gives the unverified prompt",
         {{"measure", {ok(EncodableValue("fits"))}}, {"decide", {ok("yes")}}}, true, {}, {"measure", "decide"},
         en.unverifiedBody},
        {"no measure handler gives the unverified prompt",
         {{"decide", {ok("yes")}}}, true, {}, {"measure", "decide"}, en.unverifiedBody},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        host.script = c.script;
        const RunOutcome outcome = runPreflight("en_US");
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(host.messenger->methods, c.methods);
        // The decide call carries the four prompt texts.
        ASSERT_GE(host.arguments.size(), 2u);
        // Index 1 is the decide call, because each row starts with measure and then decide.
        // mapIf() gives null for anything but a map, so it is checked before use.
        const EncodableMap *prompt = host.arguments[1].mapIf();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->at("body").asString(), c.decideBody.toStdString());
        EXPECT_EQ(prompt->at("yesLabel").asString(), "Continue");
        EXPECT_EQ(prompt->at("noLabel").asString(), "Exit");
    }
}

TEST(DesktopStartupPreflight, WithoutAHostTheRunFailsForRetry)
{
    // Empties the slot whatever ran before, so that no earlier host can answer.
    HostMessenger::uninstall();
    const RunOutcome outcome = runPreflight("en_US");
    // On an optional this tests that it is empty, not that it holds false: the run must throw
    // rather than report that the user chose Exit.
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, "Desktop preflight decision requires retry");
}

TEST(DesktopPreflightChannel, SkipsTheHostForIncompleteRequests)
{
    // The script is empty, but a call that reached the host would still be recorded, so an empty
    // list of methods at the end proves that none was sent.
    ScriptedHost host;
    DesktopPreflightChannel channel;
    const DesktopAssessment mismatch = *DesktopPreflightChannel::_parseAssessment(EncodableValue(measured("mismatch")));
    const DesktopAssessment fits = *DesktopPreflightChannel::_parseAssessment(EncodableValue(measured("fits")));
    // An assessment that fits leaves nothing to decide, so asking anyway is answered with
    // retryRequired and no prompt.
    EXPECT_EQ(waitTask(channel.decide(fits, {"t", "b", "y", "n"})), DesktopDecisionResponse::retryRequired);
    // A text of blanks counts as missing, so the user never sees a prompt with an empty body; the
    // blank label two lines down is refused in the same way.
    EXPECT_EQ(waitTask(channel.decide(mismatch, {"t", "  ", "y", "n"})), DesktopDecisionResponse::retryRequired);
    EXPECT_FALSE(waitTask(channel.showStartupRetry("body", " ", "title")));
    // Only a decline may end the program, so passing yes is refused before the host is asked.
    EXPECT_FALSE(waitTask(channel.exitAfterDecline(DesktopDecision::yes)));
    EXPECT_TRUE(host.messenger->methods.empty());
}
