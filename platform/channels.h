#pragma once

#include "platform/codec/binary_messenger.h"
#include "platform/codec/standard_codec.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace qorb {

// The host program's messenger as the application library sees it. Nothing is installed
// when the library runs without a host (then every call gets the missing-method reply).
class HostMessenger {
public:
    static void install(std::shared_ptr<BinaryMessenger> messenger);
    static void uninstall();
    static std::shared_ptr<BinaryMessenger> get();
};

// A call that got no reply within its deadline.
class ChannelTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error reply of the host: code, message and details as sent.
class HostMethodError : public std::runtime_error {
public:
    HostMethodError(std::string code, std::optional<std::string> message, EncodableValue details);
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
};

// Calls one method on a channel of the host's messenger and waits for the decoded reply.
// Without an installed messenger the reply is "not implemented". The reply may arrive on
// another thread; it is handed back on the calling thread. With a deadline, a reply that
// does not come in time fails with ChannelTimeoutError; without one the call waits for
// the host (used for prompts a person answers).
QCoro::Task<MethodResponse> invokeHostMethod(std::string channel, std::string method, EncodableValue arguments,
                                            std::optional<std::chrono::milliseconds> deadline);

// Text of a reply for the log: the kind and, for errors, code and message.
QString describeResponse(const MethodResponse &response);

} // namespace qorb
