/*
 * Encodes values, method calls and reply envelopes to bytes and decodes them. Writer appends to
 * one buffer and Reader walks one span with a single position; both recurse through value() for
 * lists and maps, counting depth. Because float64 padding is counted from the start of the
 * message, a message needs one Writer or Reader from its first byte to its last; splitting it
 * would shift the padding. Malformed input surfaces as CodecError, and the decoders call
 * expectEnd() after the last value to reject leftover bytes.
 */
#include "platform/codec/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace qorb {

namespace {

// These numbers are the bytes on the wire, so changing one breaks peers that still use the old
// value.
enum Tag : std::uint8_t {
    tagNull = 0x00,
    tagFalse = 0x01,
    tagTrue = 0x02,
    tagInt32 = 0x03,
    tagInt64 = 0x04,
    tagFloat64 = 0x05,
    tagString = 0x06,
    tagBytes = 0x07,
    tagList = 0x08,
    tagMap = 0x09,
};

// Most list entries reserved from a size before the entries are read.
constexpr std::size_t kMaxReservedItems = 1024;

// As the first byte of a size these two announce a wider number, so a one-byte size ends at 253.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;
constexpr std::uint8_t kEnvelopeSuccess = 0x00;
constexpr std::uint8_t kEnvelopeError = 0x01;

class Writer {
public:
    explicit Writer(ByteList &out) : _out(out) {}

    void byte(std::uint8_t b) { _out.push_back(b); }

    template<typename T>
    void littleEndian(T v)
    {
        using U = std::make_unsigned_t<T>;
        // Shifting an unsigned copy gives the same bytes on every host, lowest first: int32 -2
        // becomes 0xFFFFFFFE and is written as FE FF FF FF.
        U u = static_cast<U>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            _out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }

    void size(std::size_t n)
    {
        // For example, 253 is written as FD, 254 as FE FE 00, 300 as FE 2C 01 and 65536 as FF 00
        // 00 01 00.
        if (n < kSize16) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xFFFF) {
            byte(kSize16);
            littleEndian(static_cast<std::uint16_t>(n));
        } else if (n <= 0xFFFFFFFFu) {
            byte(kSize32);
            littleEndian(static_cast<std::uint32_t>(n));
        } else {
            throw CodecError("size too large to encode");
        }
    }

    void raw(const void *data, std::size_t n)
    {
        const auto *p = static_cast<const std::uint8_t *>(data);
        _out.insert(_out.end(), p, p + n);
    }

    void value(const EncodableValue &v, int depth = 0)
    {
        // The outermost value has depth 0, so a scalar inside 128 nested lists is still written
        // and one inside 129 is refused. Reader applies the same limit, so nothing is encoded that
        // it would reject for depth.
        if (depth > kMaxNestingDepth)
            throw CodecError("nesting too deep to encode");
        // The overload picked by the held type chooses the tag, which keeps int32 and int64 apart.
        std::visit([&](const auto &x) { write(x, depth); }, static_cast<const EncodableVariant &>(v));
    }

private:
    void write(std::monostate, int) { byte(tagNull); }
    void write(bool b, int) { byte(b ? tagTrue : tagFalse); }
    void write(std::int32_t i, int)
    {
        byte(tagInt32);
        littleEndian(i);
    }
    void write(std::int64_t i, int)
    {
        byte(tagInt64);
        littleEndian(i);
    }
    void write(double d, int)
    {
        byte(tagFloat64);
        // Pads after the tag until the number starts at a multiple of 8. A double in a success
        // envelope has its tag at offset 1, so six zeros fill offsets 2 to 7 and the number takes
        // 8 to 15.
        while (_out.size() % 8 != 0)
            byte(0);
        littleEndian(std::bit_cast<std::uint64_t>(d));
    }
    void write(const std::string &s, int)
    {
        byte(tagString);
        size(s.size());
        raw(s.data(), s.size());
    }
    void write(const ByteList &b, int)
    {
        byte(tagBytes);
        size(b.size());
        raw(b.data(), b.size());
    }
    void write(const EncodableList &list, int depth)
    {
        byte(tagList);
        size(list.size());
        for (const EncodableValue &item : list)
            value(item, depth + 1);
    }
    void write(const EncodableMap &map, int depth)
    {
        byte(tagMap);
        size(map.size());
        for (const auto &[key, item] : map) {
            value(key, depth + 1);
            value(item, depth + 1);
        }
    }

    ByteList &_out;
};

class Reader {
public:
    explicit Reader(ByteSpan bytes) : _bytes(bytes) {}

    // Cannot wrap below zero: _pos moves forward only after need() has checked the bytes.
    std::size_t remaining() const { return _bytes.size() - _pos; }
    bool atEnd() const { return _pos == _bytes.size(); }

    void expectEnd() const
    {
        if (!atEnd())
            throw CodecError("trailing bytes after message at offset " + std::to_string(_pos));
    }

    std::uint8_t byte()
    {
        need(1, "byte");
        return _bytes[_pos++];
    }

    template<typename T>
    T littleEndian()
    {
        need(sizeof(T), "number");
        using U = std::make_unsigned_t<T>;
        U u = 0;
        // Each byte is widened to U before the shift, since shifting a promoted 32-bit int by 32
        // or more, as a 64-bit number needs, is undefined.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            u |= static_cast<U>(static_cast<U>(_bytes[_pos + i]) << (8 * i));
        _pos += sizeof(T);
        return static_cast<T>(u);
    }

    std::size_t size()
    {
        const std::uint8_t first = byte();
        if (first < kSize16)
            return first;
        if (first == kSize16) {
            const std::uint16_t n = littleEndian<std::uint16_t>();
            // A size under 254 has a one-byte form. Refusing the longer one leaves a single valid
            // encoding per size: FE C8 00, meaning 200, is an error.
            if (n < kSize16)
                throw CodecError("size not in its shortest form");
            return n;
        }
        const std::uint32_t n = littleEndian<std::uint32_t>();
        if (n <= 0xFFFF)
            throw CodecError("size not in its shortest form");
        return n;
    }

    std::string text()
    {
        const std::size_t n = size();
        need(n, "string");
        // Built from pointer and length, so zero bytes inside the text are kept.
        std::string s(reinterpret_cast<const char *>(_bytes.data() + _pos), n);
        _pos += n;
        return s;
    }

    EncodableValue value(int depth = 0)
    {
        if (depth > kMaxNestingDepth)
            throw CodecError("nesting too deep");
        // Kept for the unknown-tag error, since byte() moves _pos past the tag.
        const std::size_t at = _pos;
        switch (byte()) {
        case tagNull:
            return {};
        case tagFalse:
            return false;
        case tagTrue:
            return true;
        case tagInt32:
            return littleEndian<std::int32_t>();
        case tagInt64:
            return littleEndian<std::int64_t>();
        case tagFloat64: {
            // byte() also checks for the end, so a message cut within the padding is reported as
            // truncated.
            while (_pos % 8 != 0) {
                if (byte() != 0)
                    throw CodecError("non-zero padding before float64");
            }
            return std::bit_cast<double>(littleEndian<std::uint64_t>());
        }
        case tagString:
            return text();
        case tagBytes: {
            const std::size_t n = size();
            need(n, "byte list");
            ByteList b(_bytes.begin() + static_cast<std::ptrdiff_t>(_pos),
                       _bytes.begin() + static_cast<std::ptrdiff_t>(_pos + n));
            _pos += n;
            return b;
        }
        case tagList: {
            const std::size_t n = size();
            // A value takes at least its tag byte, so a count above the bytes left cannot be true
            // and is refused before memory is reserved.
            if (n > remaining())
                throw CodecError("list size beyond the end of the message");
            // A size is only a claim: reserve little, so that nested claims cannot add up to
            // more memory than the message could ever fill.
            EncodableList list;
            list.reserve(std::min<std::size_t>(n, kMaxReservedItems));
            for (std::size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case tagMap: {
            const std::size_t n = size();
            // An entry takes at least two tag bytes, one for the key and one for the value. With 5
            // bytes left, 5 / 2 allows 2 entries and a size of 3 fails.
            if (n > remaining() / 2)
                throw CodecError("map size beyond the end of the message");
            EncodableMap map;
            for (std::size_t i = 0; i < n; ++i) {
                // Read in its own statement: the arguments of one call have no fixed order, so the
                // value could otherwise be read before the key.
                EncodableValue key = value(depth + 1);
                map.append(std::move(key), value(depth + 1));
            }
            return map;
        }
        default:
            throw CodecError("unknown type tag " + std::to_string(_bytes[at]) + " at offset " + std::to_string(at));
        }
    }

private:
    void need(std::size_t n, const char *what) const
    {
        // Compared with the bytes left rather than as _pos + n, a sum that could overflow for a
        // large n.
        if (n > remaining())
            throw CodecError(std::string("truncated message: ") + what + " needs " + std::to_string(n)
                             + " bytes at offset " + std::to_string(_pos) + ", " + std::to_string(remaining())
                             + " left");
    }

    ByteSpan _bytes;
    std::size_t _pos = 0;
};

} // namespace

MethodResponse MethodResponse::success(EncodableValue value)
{
    MethodResponse r;
    r.kind = Kind::success;
    r.value = std::move(value);
    return r;
}

MethodResponse MethodResponse::error(std::string code, std::optional<std::string> message, EncodableValue details)
{
    MethodResponse r;
    r.kind = Kind::error;
    r.code = std::move(code);
    r.message = std::move(message);
    r.details = std::move(details);
    return r;
}

ByteList encodeValue(const EncodableValue &value)
{
    ByteList out;
    Writer(out).value(value);
    return out;
}

EncodableValue decodeValue(ByteSpan bytes)
{
    Reader reader(bytes);
    EncodableValue value = reader.value();
    reader.expectEnd();
    return value;
}

ByteList encodeMethodCall(const MethodCall &call)
{
    ByteList out;
    Writer writer(out);
    // The two values follow each other with no count or separator; decodeMethodCall reads them in
    // the same order.
    writer.value(EncodableValue(call.method));
    writer.value(call.arguments);
    return out;
}

MethodCall decodeMethodCall(ByteSpan bytes)
{
    Reader reader(bytes);
    EncodableValue name = reader.value();
    if (!name.isString())
        throw CodecError(std::string("method name must be a string, not ") + name.kindName());
    MethodCall call{name.asString(), reader.value()};
    reader.expectEnd();
    return call;
}

ByteList encodeSuccessEnvelope(const EncodableValue &result)
{
    ByteList out;
    Writer writer(out);
    writer.byte(kEnvelopeSuccess);
    writer.value(result);
    return out;
}

ByteList encodeErrorEnvelope(const std::string &code, const std::optional<std::string> &message,
                             const EncodableValue &details)
{
    ByteList out;
    Writer writer(out);
    writer.byte(kEnvelopeError);
    writer.value(EncodableValue(code));
    writer.value(message ? EncodableValue(*message) : EncodableValue());
    writer.value(details);
    return out;
}

ByteList encodeEnvelope(const MethodResponse &response)
{
    switch (response.kind) {
    case MethodResponse::Kind::success:
        return encodeSuccessEnvelope(response.value);
    case MethodResponse::Kind::error:
        return encodeErrorEnvelope(response.code, response.message, response.details);
    case MethodResponse::Kind::notImplemented:
        break;
    }
    return {};
}

MethodResponse decodeEnvelope(ByteSpan bytes)
{
    // Checked first because a reply of no bytes is itself valid; reader.byte() would throw on it.
    if (bytes.empty())
        return MethodResponse::notImplemented();
    Reader reader(bytes);
    const std::uint8_t kind = reader.byte();
    if (kind == kEnvelopeSuccess) {
        EncodableValue value = reader.value();
        reader.expectEnd();
        return MethodResponse::success(std::move(value));
    }
    if (kind != kEnvelopeError)
        throw CodecError("unknown reply envelope " + std::to_string(kind));
    EncodableValue code = reader.value();
    if (!code.isString())
        throw CodecError(std::string("error code must be a string, not ") + code.kindName());
    EncodableValue message = reader.value();
    if (!message.isString() && !message.isNull())
        throw CodecError(std::string("error message must be a string or null, not ") + message.kindName());
    EncodableValue details = reader.value();
    reader.expectEnd();
    std::optional<std::string> text;
    // A null message stays an empty optional, which callers can tell from an empty string.
    if (message.isString())
        text = message.asString();
    return MethodResponse::error(code.asString(), std::move(text), std::move(details));
}

} // namespace qorb
