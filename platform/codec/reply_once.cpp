/*
 * Wraps a reply in shared state so that all copies of the returned function count as one: the
 * first call through any copy delivers, and destruction of the last copy answers if none did.
 */
#include "platform/codec/reply_once.h"

#include "platform/codec/codec_log.h"

#include <atomic>
#include <memory>

namespace qorb {

namespace {

struct ReplyState {
    BinaryMessenger::Reply reply;
    std::string channel;
    std::atomic<bool> answered = false;

    ~ReplyState()
    {
        if (answered.exchange(true))
            return;
        codecWarning("message on \"" + channel + "\" dropped without a reply; answering not implemented");
        try {
            reply({});
        } catch (...) {
            codecWarning("reply callback on \"" + channel + "\" threw");
        }
    }
};

} // namespace

BinaryMessenger::Reply replyOnce(BinaryMessenger::Reply reply, std::string channel)
{
    // A callable that does nothing, so the receiver need not test for an empty reply.
    if (!reply)
        return [](ByteList) {};
    auto state = std::make_shared<ReplyState>();
    state->reply = std::move(reply);
    state->channel = std::move(channel);
    return [state](ByteList bytes) {
        // exchange returns the old value, so when two threads reply at once only one sees false
        // and delivers.
        if (state->answered.exchange(true)) {
            codecWarning("second reply on \"" + state->channel + "\" ignored");
            return;
        }
        state->reply(std::move(bytes));
    };
}

} // namespace qorb
