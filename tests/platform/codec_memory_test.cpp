/*
 * Checks how the standard codec handles a message whose lists claim far more elements than they
 * hold. One test decodes it in a child process with a capped address space, where reserving memory
 * by the claims would fail; the other sends it through a method channel and expects an error reply
 * while the handler stays uncalled.
 */
#include "platform/codec/in_process_messenger.h"
#include "platform/codec/method_channel.h"
#include "platform/codec/standard_codec.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace qorb;

namespace {

// A 4 MB message of lists nested to the limit, each claiming nearly all the bytes after its
// size, around a bad tag. Reserving each claim would take about 20 GB.
ByteList nestedClaims()
{
    constexpr std::size_t total = 4u << 20;
    ByteList message;
    for (int i = 0; i < kMaxNestingDepth; ++i) {
        message.push_back(0x08);
        message.push_back(0xff);
        // The claim is exactly the number of bytes left after the four size bytes, so comparing it
        // with the message length does not expose it. The first is 4194304 - 2 - 4 = 4194298,
        // written low byte first as fa ff 3f 00.
        const std::uint32_t claim = std::uint32_t(total - message.size() - 4);
        for (int b = 0; b < 4; ++b)
            message.push_back(std::uint8_t(claim >> (8 * b)));
    }
    message.push_back(0x0a);
    message.resize(total, 0x00);
    return message;
}

// Gives -1 when the file or its VmSize line cannot be read.
long virtualSizeKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

TEST(StandardCodecMemory, ClaimedSizesGiveACodecErrorUnderAnAddressSpaceLimit)
{
    const ByteList message = nestedClaims();
    ASSERT_GT(virtualSizeKiB(), 0);
    // In a child process: the limit must not touch the test program itself.
    const auto decodeUnderLimit = [&message] {
        // Evaluated in the child, so the cap is that process's own size plus 512 MiB.
        const rlim_t limit = rlim_t(virtualSizeKiB() + 512 * 1024) * 1024;
        rlimit bound{};
        bound.rlim_cur = limit;
        bound.rlim_max = limit;
        setrlimit(RLIMIT_AS, &bound);
        // Separate exit codes tell the outcomes apart: 3 for memory running out, 4 for another
        // exception, 5 for a decode that succeeded.
        try {
            decodeValue(message);
        } catch (const CodecError &) {
            _exit(0);
        } catch (const std::bad_alloc &) {
            _exit(3);
        } catch (...) {
            _exit(4);
        }
        _exit(5);
    };
    EXPECT_EXIT(decodeUnderLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(StandardCodecMemory, ChannelAnswersAnUndecodableCallWithAnError)
{
    InProcessMessenger messenger;
    MethodChannel channel(messenger, "c");
    bool reached = false;
    channel.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) {
        reached = true;
        r->success();
    });
    // The name "m" is valid, so decoding gets as far as the arguments before it fails.
    ByteList call = {0x06, 0x01, 'm'};
    const ByteList claims = nestedClaims();
    call.insert(call.end(), claims.begin(), claims.end());
    std::optional<MethodResponse> reply;
    messenger.send("c", call, [&](ByteList bytes) { reply = decodeEnvelope(bytes); });
    EXPECT_FALSE(reached);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, "malformed_call");

    // A handler that throws still answers.
    channel.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult>) { throw std::bad_alloc(); });
    // Without this the earlier answer would satisfy the next assertion.
    reply.reset();
    messenger.send("c", encodeMethodCall({"m", EncodableValue()}), [&](ByteList bytes) { reply = decodeEnvelope(bytes); });
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isError());
}
