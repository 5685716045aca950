// The standard method codec: values, calls and reply envelopes from arbitrary bytes.
#include "platform/codec/standard_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const qorb::ByteList bytes(data, data + size);
    try {
        const qorb::EncodableValue value = qorb::decodeValue(bytes);
        // What decodes must encode back to the same bytes.
        if (qorb::encodeValue(value) != bytes)
            __builtin_trap();
    } catch (const qorb::CodecError &) {
    }
    try {
        qorb::decodeMethodCall(bytes);
    } catch (const qorb::CodecError &) {
    }
    try {
        qorb::decodeEnvelope(bytes);
    } catch (const qorb::CodecError &) {
    }
    return 0;
}
