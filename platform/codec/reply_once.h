#pragma once

#include "platform/codec/binary_messenger.h"

#include <string>

namespace qorb {

// Wraps a reply so that it runs at most once: a second call is ignored with
// a warning, and a reply dropped unanswered answers with the empty reply.
BinaryMessenger::Reply replyOnce(BinaryMessenger::Reply reply, std::string channel);

} // namespace qorb
