/*
 * Ties a handler to a channel for the object's lifetime: the constructor registers a lambda that
 * holds the handler by reference, and the destructor replaces it with an empty callback.
 */
#include "host/core/channel_handler.h"

namespace qorb::host {

BoundChannel::BoundChannel(BinaryMessenger &messenger, const std::string &name, ChannelHandler &handler)
    : _channel(messenger, name)
{
    _channel.setMethodCallHandler([&handler](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        handler.HandleMethodCall(call, std::move(result));
    });
}

BoundChannel::~BoundChannel()
{
    _channel.setMethodCallHandler({});
}

} // namespace qorb::host
