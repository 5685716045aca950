#pragma once

#include "platform/codec/binary_messenger.h"
#include "platform/codec/standard_codec.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qorb {

// The reply to one method call. Exactly one of success(), error() and
// notImplemented() takes effect; a further one is ignored with a warning.
// It may be kept and answered later, on any thread (the reply is delivered on
// that thread). Destroyed unanswered, it answers the error "no_reply".
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply, std::string channel = {});
    ~MethodResult();
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;

    void success(const EncodableValue &result = {});
    void error(const std::string &code, const std::optional<std::string> &message = std::nullopt,
               const EncodableValue &details = {});
    void notImplemented();
    bool answered() const { return _answered; }

private:
    bool claim(const char *what);
    void deliver(ByteList bytes);

    BinaryMessenger::Reply _reply;
    std::string _channel;
    bool _answered = false;
};

// A named channel of method calls over a messenger with the standard codec.
// The channel object holds no state the handler needs: destroying it leaves
// the handler registered; remove it with setMethodCallHandler({}).
class MethodChannel {
public:
    using ResultHandler = std::function<void(MethodResponse response)>;
    using CallHandler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return _name; }

    // onResult gets the decoded reply: success, error or not implemented. A
    // reply that cannot be decoded arrives as the error "malformed_reply".
    // Throws CodecError when the arguments cannot be encoded.
    void invokeMethod(const std::string &method, const EncodableValue &arguments = {},
                      ResultHandler onResult = {});

    // An empty handler removes it. A call that cannot be decoded is answered
    // with the error "malformed_call" without reaching the handler.
    void setMethodCallHandler(CallHandler handler);

private:
    BinaryMessenger &_messenger;
    std::string _name;
};

} // namespace qorb
