#pragma once

// The standard method codec: the byte format of every method channel between
// the host program and the application library.
//
// Value: one tag byte, then its payload. Numbers are little-endian.
//
//   tag   kind     payload
//   0x00  null     none
//   0x01  false    none
//   0x02  true     none
//   0x03  int32    4 bytes, two's complement
//   0x04  int64    8 bytes, two's complement
//   0x05  float64  zero bytes up to the next offset that is a multiple of 8,
//                  counted from the start of the message, then 8 bytes of
//                  IEEE 754 binary64
//   0x06  string   size, then that many bytes of UTF-8
//   0x07  bytes    size, then that many bytes
//   0x08  list     size (number of values), then the values
//   0x09  map      size (number of entries), then key and value of each entry
//                  in insertion order
//
// Size: below 254 one byte; up to 0xFFFF the byte 254 and a uint16; above
// that the byte 255 and a uint32. Only the shortest form is valid.
//
// The int32 and int64 kinds stay apart in both directions: the encoder writes
// the kind the value holds and the decoder returns the kind on the wire.
// The codec does not check that string bytes are valid UTF-8; receivers that
// need text check it themselves.
//
// Method call: the method name as an encoded string value, then the arguments
// as one encoded value (null when there are none).
//
// Reply envelope:
//   success          the byte 0x00, then the result value
//   error            the byte 0x01, then the code (string value), the message
//                    (string or null value) and the details (any value)
//   not implemented  no bytes at all
//
// Decoding is strict: truncated input, an unknown tag or envelope byte, a
// size in a longer form than needed, non-zero padding, a size beyond the
// remaining bytes, nesting deeper than kMaxNestingDepth and trailing bytes all
// raise CodecError.

#include "platform/codec/encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qorb {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr int kMaxNestingDepth = 128;

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// A decoded reply envelope.
struct MethodResponse {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    EncodableValue value;               // success: the result
    std::string code;                   // error: the code
    std::optional<std::string> message; // error: the message, or none for null
    EncodableValue details;             // error: the details

    static MethodResponse success(EncodableValue value);
    static MethodResponse error(std::string code, std::optional<std::string> message = std::nullopt,
                                EncodableValue details = {});
    static MethodResponse notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

ByteList encodeValue(const EncodableValue &value);
EncodableValue decodeValue(ByteSpan bytes);

ByteList encodeMethodCall(const MethodCall &call);
MethodCall decodeMethodCall(ByteSpan bytes);

ByteList encodeSuccessEnvelope(const EncodableValue &result);
ByteList encodeErrorEnvelope(const std::string &code, const std::optional<std::string> &message,
                             const EncodableValue &details);
ByteList encodeEnvelope(const MethodResponse &response);
MethodResponse decodeEnvelope(ByteSpan bytes);

} // namespace qorb
