#pragma once

#include "platform/codec/method_channel.h"

#include <memory>
#include <string>

namespace qorb::host {

inline constexpr char kPreflightChannelName[] = "com.qorb.app/desktop_preflight";
inline constexpr char kSelectedFileChannelName[] = "com.qorb.app/selected_file";
inline constexpr char kUpdateChannelName[] = "com.qorb.app/desktop_updates";

// The host's end of one method channel. Calls arrive on the window thread.
class ChannelHandler {
public:
    virtual ~ChannelHandler() = default;
    virtual void HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) = 0;
};

// Creates the channel and routes its calls to handler, which must outlive the
// registration. Destroying the returned channel removes the registration.
class BoundChannel {
public:
    BoundChannel(BinaryMessenger &messenger, const std::string &name, ChannelHandler &handler);
    ~BoundChannel();
    BoundChannel(const BoundChannel &) = delete;
    BoundChannel &operator=(const BoundChannel &) = delete;

    MethodChannel &channel() { return _channel; }

private:
    MethodChannel _channel;
};

} // namespace qorb::host
