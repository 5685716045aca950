/*
 * Sends method calls through channels over an in-process messenger and checks that the caller gets
 * the right answer, including when a handler replies twice, late, not at all or with an exception.
 * Later tests carry the calls through the C struct that links two messengers, and check when it
 * releases the data of a handler. The fixture gathers codec warnings so that a test can count
 * them.
 */
#include "platform/codec/codec_log.h"
#include "platform/codec/in_process_messenger.h"
#include "platform/codec/messenger_api.h"
#include "platform/codec/method_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace qorb;

namespace {

// Collects codec warnings for the duration of a test.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setCodecWarningSink([this](std::string_view text) { warnings.emplace_back(text); });
    }
    // The sink holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { setCodecWarningSink({}); }

    // Gives no value when the reply has not come by the time invokeMethod returns. The callback
    // refers to a local variable, so a call that is answered later must not go through here; those
    // tests call invokeMethod themselves.
    std::optional<MethodResponse> invoke(MethodChannel &channel, const std::string &method,
                                         const EncodableValue &arguments = {})
    {
        std::optional<MethodResponse> response;
        channel.invokeMethod(method, arguments, [&](MethodResponse r) { response = std::move(r); });
        return response;
    }

    std::vector<std::string> warnings;
};

using Handler = std::function<void(const MethodCall &, std::unique_ptr<MethodResult> &)>;

// The C callback is a plain function pointer and cannot capture anything, and its data argument
// already carries the release counter, so the reply function is reached through this variable.
void (*exportedSendReply)(qorb_reply_handle *, const uint8_t *, size_t) = nullptr;

} // namespace

TEST_F(ChannelTest, HandlerRepliesReachTheCallerDecoded)
{
    struct Case {
        const char *name;
        Handler handler;
        MethodResponse expected;
        std::size_t warnings;
    };
    // The first reply wins, and each further one adds a warning, hence 2 for the handler that
    // replies three times. A result destroyed without a reply answers no_reply with one warning,
    // and an exception adds a second.
    const Case cases[] = {
        {"success echoes the arguments",
         [](const MethodCall &call, auto &r) { r->success(EncodableList{call.method, call.arguments}); },
         MethodResponse::success(EncodableList{"m", std::int64_t(5)}), 0},
        {"error with message and details",
         [](const MethodCall &, auto &r) { r->error("bad", std::string("Bad."), EncodableMap{{"win32_error", 5}}); },
         MethodResponse::error("bad", "Bad.", EncodableMap{{"win32_error", 5}}), 0},
        {"error without message", [](const MethodCall &, auto &r) { r->error("bad"); },
         MethodResponse::error("bad"), 0},
        {"not implemented", [](const MethodCall &, auto &r) { r->notImplemented(); },
         MethodResponse::notImplemented(), 0},
        {"second reply ignored with a warning",
         [](const MethodCall &, auto &r) {
             r->success("first");
             r->error("late");
             r->notImplemented();
         },
         MethodResponse::success("first"), 2},
        {"dropped result answers no_reply", [](const MethodCall &, auto &r) { r.reset(); },
         MethodResponse::error("no_reply", "The call ended without a reply."), 1},
        {"throwing handler still gets an answer",
         [](const MethodCall &, auto &) { throw std::runtime_error("boom"); },
         MethodResponse::error("no_reply", "The call ended without a reply."), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves the whole table, so warnings left by the previous case would spoil
        // the count.
        warnings.clear();
        InProcessMessenger messenger;
        MethodChannel host(messenger, "test/channel");
        // The case gets the result by reference and may reset it. If it leaves it unanswered or
        // throws, `result` is destroyed as this lambda ends, and that sends the no_reply answer.
        host.setMethodCallHandler([&c](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            c.handler(call, result);
        });
        MethodChannel app(messenger, "test/channel");
        const auto response = invoke(app, "m", std::int64_t(5));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->kind, c.expected.kind);
        EXPECT_EQ(response->value, c.expected.value);
        EXPECT_EQ(response->code, c.expected.code);
        EXPECT_EQ(response->message, c.expected.message);
        EXPECT_EQ(response->details, c.expected.details);
        EXPECT_EQ(warnings.size(), c.warnings);
    }
}

// The handler moves the result out and returns, which leaves the call open: no answer arrives
// until success() is called on the kept result, and then it arrives within that call.
TEST_F(ChannelTest, ResultMayBeAnsweredLater)
{
    InProcessMessenger messenger;
    MethodChannel channel(messenger, "c");
    std::unique_ptr<MethodResult> kept;
    channel.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) { kept = std::move(r); });
    std::optional<MethodResponse> response;
    channel.invokeMethod("later", {}, [&](MethodResponse r) { response = std::move(r); });
    ASSERT_TRUE(kept);
    EXPECT_FALSE(response);
    kept->success(42);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->value, EncodableValue(42));
}

TEST_F(ChannelTest, MissingHandlerAndGarbageAreAnsweredNotHung)
{
    InProcessMessenger messenger;
    MethodChannel channel(messenger, "c");
    auto response = invoke(channel, "anything");
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->isNotImplemented());

    // A handler that answers bytes that are no envelope.
    messenger.setMessageHandler("c", [](ByteList, BinaryMessenger::Reply reply) { reply({0x07}); });
    // 0x07 is neither the success kind 00 nor the error kind 01, so the channel itself turns the
    // reply into an error.
    response = invoke(channel, "m");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->code, "malformed_reply");

    // A sender that sends bytes that are no call.
    bool reached = false;
    channel.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) {
        reached = true;
        r->success();
    });
    std::optional<MethodResponse> reply;
    // A cut-off int32, sent past the channel's own encoding. It has to be answered before the
    // handler is reached.
    messenger.send("c", {0x03, 0x01}, [&](ByteList bytes) { reply = decodeEnvelope(bytes); });
    EXPECT_FALSE(reached);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, "malformed_call");

    // A raw handler that drops its reply function answers "not implemented".
    messenger.setMessageHandler("c", [](ByteList, BinaryMessenger::Reply) {});
    response = invoke(channel, "m");
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->isNotImplemented());

    // Removal goes by channel name: the handler in place is the raw one set on the messenger, and
    // it goes too.
    channel.setMethodCallHandler({});
    EXPECT_FALSE(messenger.hasHandler("c"));
}

TEST_F(ChannelTest, CStructCarriesCallsBothWays)
{
    InProcessMessenger host;
    const qorb_messenger_api api = exportMessenger(host);
    // Wraps the struct as a messenger again, so channels on either side work as if they shared
    // one.
    ImportedMessenger library(api);

    // Host answers, library calls.
    MethodChannel hostSide(host, "com.qorb.app/selected_file");
    hostSide.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> r) {
        if (call.method == "open")
            r->success(call.arguments);
        else
            r->notImplemented();
    });
    MethodChannel librarySide(library, "com.qorb.app/selected_file");
    auto response = invoke(librarySide, "open", "/tmp/\xc3\xa9.pdf");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->value, EncodableValue("/tmp/\xc3\xa9.pdf"));
    response = invoke(librarySide, "other");
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->isNotImplemented());

    // Library answers, host calls; a late answer and a dropped one both arrive.
    MethodChannel libraryHandler(library, "lib");
    std::unique_ptr<MethodResult> kept;
    // A method that matches neither branch leaves `r` to be destroyed here, which the caller sees
    // as no_reply.
    libraryHandler.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> r) {
        if (call.method == "keep")
            kept = std::move(r);
        else if (call.method == "error")
            r->error("e", std::nullopt, 1.5);
    });
    MethodChannel hostCaller(host, "lib");
    response = invoke(hostCaller, "error");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->code, "e");
    EXPECT_FALSE(response->message);
    EXPECT_EQ(response->details, EncodableValue(1.5));

    std::optional<MethodResponse> late;
    hostCaller.invokeMethod("keep", {}, [&](MethodResponse r) { late = std::move(r); });
    ASSERT_TRUE(kept);
    EXPECT_FALSE(late);
    kept->success(std::int64_t(7));
    ASSERT_TRUE(late);
    // 7 would fit an int32, so this shows that the kind survives the crossing.
    EXPECT_TRUE(late->value.isInt64());

    response = invoke(hostCaller, "ignored");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->code, "no_reply");

    libraryHandler.setMethodCallHandler({});
    EXPECT_FALSE(host.hasHandler("lib"));
}

TEST_F(ChannelTest, CStructReleasesHandlerDataOnceReplacedOrRemoved)
{
    InProcessMessenger host;
    const qorb_messenger_api api = exportMessenger(host);
    exportedSendReply = api.send_reply;
    int released = 0;
    const qorb_release_callback release = [](void *counter) { ++*static_cast<int *>(counter); };
    // Answers with a ready-made envelope: 00 for success, then 02 for true.
    const qorb_message_callback answer = [](const uint8_t *, size_t, qorb_reply_handle *reply, void *) {
        const uint8_t success[] = {0x00, 0x02};
        exportedSendReply(reply, success, sizeof success);
    };

    api.set_message_handler(api.context, "c", answer, &released, release);
    std::optional<MethodResponse> response;
    MethodChannel channel(host, "c");
    channel.invokeMethod("m", {}, [&](MethodResponse r) { response = std::move(r); });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->value, EncodableValue(true));
    EXPECT_EQ(released, 0);
    // Setting the same callback and data again still counts as a replacement, so the earlier
    // registration is released once. The null callback further down removes the handler and
    // releases the second.
    api.set_message_handler(api.context, "c", answer, &released, release);
    EXPECT_EQ(released, 1);
    api.set_message_handler(api.context, "c", nullptr, nullptr, nullptr);
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(host.hasHandler("c"));

    // A copy with one function missing, and then a fresh copy whose stated size is too small, must
    // both be refused when the messenger is built. Copying again keeps the first change out of the
    // second check.
    qorb_messenger_api broken = api;
    broken.send_reply = nullptr;
    EXPECT_THROW(ImportedMessenger{broken}, std::invalid_argument);
    broken = api;
    broken.struct_size = 8;
    EXPECT_THROW(ImportedMessenger{broken}, std::invalid_argument);
}
