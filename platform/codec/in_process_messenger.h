#pragma once

#include "platform/codec/binary_messenger.h"

#include <map>
#include <memory>
#include <mutex>

namespace qorb {

// The host's messenger: hands each message to the handler registered for its
// channel, on the sending thread. A channel without a handler answers with
// the empty reply (not implemented). Each handler gets a reply that runs at
// most once and answers "not implemented" when dropped unanswered.
class InProcessMessenger : public BinaryMessenger {
public:
    void send(const std::string &channel, ByteList message, Reply reply) override;
    void setMessageHandler(const std::string &channel, Handler handler) override;
    bool hasHandler(const std::string &channel) const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::shared_ptr<const Handler>> _handlers;
};

} // namespace qorb
