/*
 * Fixes the byte format of the standard codec by comparing encoded values, calls and envelopes
 * with bytes written out in hex, and by decoding them again. Malformed input has to raise
 * CodecError, whichever of the three decoders reads it. The last test covers the ordered map that
 * the codec's values use, where a key matches by kind as well as by value.
 */
#include "platform/codec/standard_codec.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qorb;

namespace {

// Blanks of any length separate the bytes, so the tables can use a double blank to mark the eighth
// byte, where an aligned float64 starts.
ByteList hex(std::string_view text)
{
    ByteList out;
    std::istringstream in{std::string(text)};
    std::string token;
    while (in >> token)
        out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

ByteList concat(ByteList a, const ByteList &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `header` holds the tag and the size bytes; `count` copies of `fill` follow as the content.
ByteList withPayload(std::string_view header, std::size_t count, std::uint8_t fill)
{
    return concat(hex(header), ByteList(count, fill));
}

} // namespace

TEST(StandardCodec, ValuesEncodeByteExactAndRoundTripWithTheirKind)
{
    struct Case {
        const char *name;
        EncodableValue value;
        ByteList bytes;
    };
    // Numbers are written low byte first, and a float64 starts at a multiple of 8. Alone, its tag
    // is at offset 0 and seven zero bytes follow; after the int32 in a list the tag is at offset 7
    // and none are needed; after "ab" it is at offset 6 and one is. Sizes up to 253 take one byte,
    // sizes up to 65535 take fe and two bytes, and larger ones ff and four, so 65536 is ff 00 00
    // 01 00.
    const Case cases[] = {
        {"null", EncodableValue(), hex("00")},
        {"false", false, hex("01")},
        {"true", true, hex("02")},
        {"int32 one", 1, hex("03 01 00 00 00")},
        {"int32 minus one", -1, hex("03 ff ff ff ff")},
        {"small int64 stays int64", std::int64_t(1), hex("04 01 00 00 00 00 00 00 00")},
        {"integer() picks int32", EncodableValue::integer(-2), hex("03 fe ff ff ff")},
        {"integer() picks int64 beyond 32 bits", EncodableValue::integer(std::int64_t(1) << 32),
         hex("04 00 00 00 00 01 00 00 00")},
        {"float64 padded to offset 8", 1.0, hex("05 00 00 00 00 00 00 00  00 00 00 00 00 00 f0 3f")},
        {"float64 in a list already aligned", EncodableList{1, 1.0},
         hex("08 02 03 01 00 00 00 05  00 00 00 00 00 00 f0 3f")},
        {"float64 after a string", EncodableList{"ab", -2.5},
         hex("08 02 06 02 61 62 05 00  00 00 00 00 00 00 04 c0")},
        {"utf-8 string", "h\xc3\xa9", hex("06 03 68 c3 a9")},
        {"empty string", "", hex("06 00")},
        {"byte list", ByteList{1, 2, 255}, hex("07 03 01 02 ff")},
        {"map keeps insertion order", EncodableMap{{"b", 1}, {"a", EncodableValue()}},
         hex("09 02 06 01 62 03 01 00 00 00 06 01 61 00")},
        {"map with integer key", EncodableMap{{7, "x"}}, hex("09 01 03 07 00 00 00 06 01 78")},
        {"size 253 in one byte", std::string(253, 'x'), withPayload("06 fd", 253, 'x')},
        {"size 254 as uint16", std::string(254, 'x'), withPayload("06 fe fe 00", 254, 'x')},
        {"size 65535 as uint16", ByteList(65535, 7), withPayload("07 fe ff ff", 65535, 7)},
        {"size 65536 as uint32", ByteList(65536, 7), withPayload("07 ff 00 00 01 00", 65536, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeValue(c.value), c.bytes);
        const EncodableValue decoded = decodeValue(c.bytes);
        // Compares the kind apart from the value, so an int64 1 that came back as an int32 is
        // reported with the name of its kind.
        EXPECT_EQ(decoded.index(), c.value.index()) << decoded.kindName();
        EXPECT_EQ(decoded, c.value);
    }
}

TEST(StandardCodec, CallsAndEnvelopesEncodeByteExact)
{
    // A call is its name as a string followed by one argument value. An envelope starts with 00
    // and the result, or with 01 and then code, message and details, where a missing message is
    // written as null.
    EXPECT_EQ(encodeMethodCall({"open", "/tmp/a"}), hex("06 04 6f 70 65 6e 06 06 2f 74 6d 70 2f 61"));
    EXPECT_EQ(encodeSuccessEnvelope("yes"), hex("00 06 03 79 65 73"));
    EXPECT_EQ(encodeErrorEnvelope("c", std::string("m"), {}), hex("01 06 01 63 06 01 6d 00"));
    EXPECT_EQ(encodeErrorEnvelope("c", std::nullopt, 3), hex("01 06 01 63 00 03 03 00 00 00"));
    // Alignment counts from the start of the envelope, after its kind byte.
    EXPECT_EQ(encodeSuccessEnvelope(2.0), hex("00 05 00 00 00 00 00 00  00 00 00 00 00 00 00 40"));
    // "Not implemented" has no kind byte: it is the empty reply.
    EXPECT_TRUE(encodeEnvelope(MethodResponse::notImplemented()).empty());

    const MethodCall call = decodeMethodCall(encodeMethodCall({"decide", EncodableMap{{"title", "T"}}}));
    EXPECT_EQ(call.method, "decide");
    EXPECT_EQ(call.arguments, EncodableValue(EncodableMap{{"title", "T"}}));

    struct Case {
        const char *name;
        MethodResponse response;
    };
    const Case cases[] = {
        {"success with map", MethodResponse::success(EncodableMap{{"fit", "fits"}})},
        {"success with null", MethodResponse::success({})},
        {"error with message and details", MethodResponse::error("x", "msg", EncodableMap{{"stage", "open_file"}})},
        {"error without message", MethodResponse::error("x")},
        {"not implemented", MethodResponse::notImplemented()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared field by field, so a failure shows which part was lost on the way.
        const MethodResponse back = decodeEnvelope(encodeEnvelope(c.response));
        EXPECT_EQ(back.kind, c.response.kind);
        EXPECT_EQ(back.value, c.response.value);
        EXPECT_EQ(back.code, c.response.code);
        EXPECT_EQ(back.message, c.response.message);
        EXPECT_EQ(back.details, c.response.details);
    }
}

TEST(StandardCodec, RejectsHostileInput)
{
    enum class As { value, call, envelope };
    ByteList deep;
    // Runs from 0 to the limit plus 1, which makes limit + 2 lists of one element each around a
    // null. Apart from their depth they are well formed, so depth is the one reason to refuse
    // them.
    for (int i = 0; i <= kMaxNestingDepth + 1; ++i)
        deep.insert(deep.end(), {0x08, 0x01});
    deep.push_back(0x00);

    struct Case {
        const char *name;
        As as;
        ByteList bytes;
    };
    // Sizes have to use their shortest form: 06 fe 03 00 would otherwise be a valid start for
    // "abc", and 256 fits in two bytes. A map of two entries needs four values, so three bytes
    // after its size are too few. A call has to carry an argument even when it is null, and an
    // error message may be null but not a number.
    const Case cases[] = {
        {"empty value", As::value, {}},
        {"unknown tag", As::value, hex("0a")},
        {"unknown tag 0xff", As::value, hex("ff")},
        {"truncated int32", As::value, hex("03 01 00")},
        {"truncated int64", As::value, hex("04 01 00 00 00 00 00 00")},
        {"truncated float64 padding", As::value, hex("05 00 00")},
        {"float64 with non-zero padding", As::value, hex("05 00 00 01 00 00 00 00  00 00 00 00 00 00 f0 3f")},
        {"string longer than the message", As::value, hex("06 05 61 62")},
        {"missing size", As::value, hex("06")},
        {"truncated uint16 size", As::value, hex("06 fe 01")},
        {"huge uint32 string size", As::value, hex("06 ff ff ff ff ff 61")},
        {"huge uint32 byte list size", As::value, hex("07 ff ff ff ff 7f")},
        {"huge list size", As::value, hex("08 ff ff ff ff ff 00")},
        {"huge map size", As::value, hex("09 ff ff ff ff ff 00 00")},
        {"map size beyond the message", As::value, hex("09 02 00 00 00")},
        {"map missing a value", As::value, hex("09 01 00")},
        {"uint16 size in the long form", As::value, hex("06 fe 03 00 61 62 63")},
        {"uint32 size in the long form", As::value, withPayload("06 ff 00 01 00 00", 256, 'a')},
        {"trailing bytes", As::value, hex("00 00")},
        {"nesting too deep", As::value, deep},
        {"call name not a string", As::call, hex("03 01 00 00 00 00")},
        {"call without arguments", As::call, hex("06 01 6d")},
        {"call with trailing bytes", As::call, hex("06 01 6d 00 00")},
        {"empty call", As::call, {}},
        {"unknown envelope kind", As::envelope, hex("02 00")},
        {"success without value", As::envelope, hex("00")},
        {"success with trailing bytes", As::envelope, hex("00 00 00")},
        {"error code not a string", As::envelope, hex("01 00 00 00")},
        {"error message not a string", As::envelope, hex("01 06 01 63 03 01 00 00 00 00")},
        {"error without details", As::envelope, hex("01 06 01 63 00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.as) {
        case As::value:
            EXPECT_THROW(decodeValue(c.bytes), CodecError);
            break;
        case As::call:
            EXPECT_THROW(decodeMethodCall(c.bytes), CodecError);
            break;
        case As::envelope:
            EXPECT_THROW(decodeEnvelope(c.bytes), CodecError);
            break;
        }
    }
}

// The limit itself is still allowed: this value has exactly that many lists around the number 1.
TEST(StandardCodec, NestingUpToTheLimitDecodes)
{
    EncodableValue value = 1;
    for (int i = 0; i < kMaxNestingDepth; ++i)
        value = EncodableList{value};
    EXPECT_EQ(decodeValue(encodeValue(value)), value);
}

TEST(EncodableMap, SetReplacesAndLookupsMatchTheKeyKind)
{
    // Replacing "a" keeps its place at the front, so the size grows to 3 only through the integer
    // key. That key is an int32, and looking up the same number as an int64 finds nothing. For a
    // missing key `find` gives null while `at` throws.
    EncodableMap map{{"a", 1}, {"b", 2}};
    map.set("a", 3);
    map.set(EncodableValue(1), "one");
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.begin()->first, EncodableValue("a"));
    EXPECT_EQ(map.at("a"), EncodableValue(3));
    EXPECT_EQ(map.findKey(EncodableValue(1))->asString(), "one");
    EXPECT_EQ(map.findKey(EncodableValue(std::int64_t(1))), nullptr);
    EXPECT_EQ(map.find("c"), nullptr);
    EXPECT_THROW(map.at("c"), std::out_of_range);
}
