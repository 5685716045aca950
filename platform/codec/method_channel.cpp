/*
 * Turns method calls and their results into messages and back, using the standard codec.
 * invokeMethod encodes a call, sends it and decodes the reply for onResult; a registered handler
 * gets the decoded call with a MethodResult that encodes its answer. An answer passes claim()
 * first and deliver() last, so at most one reply leaves. The closures given to the messenger own
 * their callback and a copy of the channel name, so they can outlive the MethodChannel.
 */
#include "platform/codec/method_channel.h"

#include "platform/codec/codec_log.h"

#include <exception>

namespace qorb {

MethodResult::MethodResult(BinaryMessenger::Reply reply, std::string channel)
    : _reply(std::move(reply)), _channel(std::move(channel))
{
}

MethodResult::~MethodResult()
{
    if (_answered)
        return;
    codecWarning("call on \"" + _channel + "\" ended without a reply");
    // error() claims the result like a normal answer. Exceptions stop here because one leaving
    // this destructor would end the program.
    try {
        error("no_reply", "The call ended without a reply.");
    } catch (...) {
        codecWarning("reply on \"" + _channel + "\" threw");
    }
}

bool MethodResult::claim(const char *what)
{
    if (_answered) {
        codecWarning(std::string("second reply (") + what + ") on \"" + _channel + "\" ignored");
        return false;
    }
    _answered = true;
    return true;
}

void MethodResult::deliver(ByteList bytes)
{
    if (_reply)
        _reply(std::move(bytes));
}

void MethodResult::success(const EncodableValue &result)
{
    if (!claim("success"))
        return;
    ByteList bytes;
    try {
        bytes = encodeSuccessEnvelope(result);
    } catch (const CodecError &e) {
        // The result is already claimed, so the fallback is encoded directly; calling error() here
        // would be refused as a second reply.
        codecWarning("result on \"" + _channel + "\" cannot be encoded: " + e.what());
        bytes = encodeErrorEnvelope("encode_failed", std::string("The result could not be encoded."), {});
    }
    deliver(std::move(bytes));
}

void MethodResult::error(const std::string &code, const std::optional<std::string> &message,
                         const EncodableValue &details)
{
    if (!claim("error"))
        return;
    ByteList bytes;
    try {
        bytes = encodeErrorEnvelope(code, message, details);
    } catch (const CodecError &e) {
        codecWarning("error on \"" + _channel + "\" cannot be encoded: " + e.what());
        // Only the details are dropped: they may nest too deep, while the code and message are
        // plain strings.
        bytes = encodeErrorEnvelope(code, message, {});
    }
    deliver(std::move(bytes));
}

void MethodResult::notImplemented()
{
    if (claim("notImplemented"))
        deliver({});
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : _messenger(messenger), _name(std::move(name))
{
}

void MethodChannel::invokeMethod(const std::string &method, const EncodableValue &arguments, ResultHandler onResult)
{
    // Encoded before anything is sent, so a CodecError reaches the caller with no message under
    // way.
    ByteList message = encodeMethodCall({method, arguments});
    if (!onResult) {
        _messenger.send(_name, std::move(message), {});
        return;
    }
    _messenger.send(_name, std::move(message), [onResult = std::move(onResult), channel = _name](ByteList reply) {
        MethodResponse response;
        try {
            response = decodeEnvelope(reply);
        } catch (const std::exception &e) {
            codecWarning("reply on \"" + channel + "\" cannot be decoded: " + e.what());
            response = MethodResponse::error("malformed_reply", std::string(e.what()));
        }
        // Called outside the try, so an exception from onResult is not mistaken for a malformed
        // reply.
        onResult(std::move(response));
    });
}

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    if (!handler) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    _messenger.setMessageHandler(
        _name, [handler = std::move(handler), channel = _name](ByteList message, BinaryMessenger::Reply reply) {
            // Made before decoding, so that a malformed call can be answered too.
            auto result = std::make_unique<MethodResult>(std::move(reply), channel);
            MethodCall call;
            try {
                call = decodeMethodCall(message);
            } catch (const std::exception &e) {
                // A codec error, or a message that claims more than memory holds.
                codecWarning("call on \"" + channel + "\" cannot be decoded: " + e.what());
                result->error("malformed_call", std::string(e.what()));
                return;
            }
            try {
                // The call object lives only for this invocation; a handler that answers later
                // must copy what it needs from it.
                handler(call, std::move(result));
            } catch (...) {
                // A result the handler still held has answered "no_reply" on its way out.
                codecWarning("handler on \"" + channel + "\" threw");
            }
        });
}

} // namespace qorb
