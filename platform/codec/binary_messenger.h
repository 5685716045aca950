#pragma once

#include "platform/codec/encodable_value.h"

#include <functional>
#include <string>

namespace qorb {

// Carries opaque messages between the two ends of named channels.
//
// A reply is delivered on the thread that calls the receiving side's reply
// function; the Qt host makes that its window thread. Every message gets
// exactly one reply: a handler that drops its reply function unanswered
// answers with the empty reply (not implemented).
class BinaryMessenger {
public:
    using Reply = std::function<void(ByteList reply)>;
    using Handler = std::function<void(ByteList message, Reply reply)>;

    virtual ~BinaryMessenger() = default;

    // reply may be empty when the sender wants no answer.
    virtual void send(const std::string &channel, ByteList message, Reply reply) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string &channel, Handler handler) = 0;
};

} // namespace qorb
