/*
 * Turns property values into the flat bytes of a record and back. On the way out, Writer appends a
 * header and a payload per property to one buffer, and nested records leave a length field that is
 * filled in when they end. On the way in, split cuts the bytes into Values without decoding them,
 * and the decoders check the type of one Value before reading its payload. Payloads are views into
 * the caller's bytes, so those bytes must outlive them. Nested records come back as views too,
 * each ready for another split.
 */
#include "platform/object_store/record_codec.h"

#include "platform/object_store/object_store.h"

#include <QStringDecoder>
#include <QtEndian>

namespace qorb::record {

namespace {

[[noreturn]] void fail(const std::string &what)
{
    throw ObjectStoreError(what);
}

[[noreturn]] void wrongType(const Value &value, const char *expected)
{
    fail("Property " + std::to_string(value.number) + " is not " + expected);
}

// Reads fixed-size pieces from a view, failing when the view runs out.
class Cursor {
public:
    explicit Cursor(QByteArrayView data) : _data(data) {}
    bool atEnd() const { return _pos >= _data.size(); }
    QByteArrayView rest() const { return _data.sliced(_pos); }
    QByteArrayView take(qsizetype n)
    {
        // Comparing with what is left, rather than adding n to the position, cannot overflow. The
        // negative check catches a 32-bit length that does not fit a 32-bit qsizetype.
        if (n < 0 || _data.size() - _pos < n)
            fail("Stored record is cut short");
        const QByteArrayView out = _data.sliced(_pos, n);
        _pos += n;
        return out;
    }
    quint8 u8() { return quint8(take(1)[0]); }
    quint16 u16() { return qFromLittleEndian<quint16>(take(2).data()); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4).data()); }
    QByteArrayView sized() { return take(qsizetype(u32())); }

private:
    QByteArrayView _data;
    qsizetype _pos = 0;
};

} // namespace

Writer::Writer(qsizetype reserve)
{
    _out.reserve(reserve);
}

void Writer::_header(quint16 number, Type type)
{
    // Number 258 with Type::String becomes the bytes 02 01 04.
    char header[3];
    qToLittleEndian<quint16>(number, header);
    header[2] = char(type);
    _out.append(header, 3);
}

void Writer::_u32(quint32 value)
{
    char buffer[4];
    qToLittleEndian<quint32>(value, buffer);
    _out.append(buffer, 4);
}

void Writer::_bytes(const QByteArray &utf8)
{
    // The length counts UTF-8 bytes, not characters: "é" is stored with length 2.
    _u32(quint32(utf8.size()));
    _out.append(utf8);
}

void Writer::integer(quint16 number, std::optional<qint64> value)
{
    if (!value) {
        _header(number, Type::Null);
        return;
    }
    _header(number, Type::Integer);
    char buffer[8];
    qToLittleEndian<qint64>(*value, buffer);
    _out.append(buffer, 8);
}

void Writer::boolean(quint16 number, bool value)
{
    _header(number, Type::Boolean);
    _out.append(char(value ? 1 : 0));
}

void Writer::byte(quint16 number, quint8 value)
{
    _header(number, Type::Byte);
    _out.append(char(value));
}

void Writer::string(quint16 number, const std::optional<QString> &value)
{
    if (!value) {
        _header(number, Type::Null);
        return;
    }
    _header(number, Type::String);
    _bytes(value->toUtf8());
}

void Writer::stringList(quint16 number, const std::optional<QStringList> &value)
{
    // An absent list and an empty one stay distinct: the first is a bare 3-byte header, the second
    // a header and a zero count, 7 bytes.
    if (!value) {
        _header(number, Type::Null);
        return;
    }
    _header(number, Type::StringList);
    _u32(quint32(value->size()));
    for (const QString &s : *value)
        _bytes(s.toUtf8());
}

void Writer::beginObject(quint16 number)
{
    _header(number, Type::Object);
    beginElement();
}

void Writer::beginElement()
{
    // Keeps an offset, not a pointer, because later appends may move the buffer. The offsets form
    // a stack, so records can nest.
    _open.push_back(_out.size());
    _u32(0);
}

void Writer::endObject()
{
    // Closes the innermost open record, so one must be open. With the length field at offset 3 and
    // a 4-byte boolean property after it, the buffer ends at 11 and 11 - 3 - 4 = 4 is stored.
    const qsizetype at = _open.back();
    _open.pop_back();
    qToLittleEndian<quint32>(quint32(_out.size() - at - 4), _out.data() + at);
}

// The count is written ahead and not checked against the elements that follow. It must match them,
// since readers find the end of the list by it.
void Writer::beginList(quint16 number, qsizetype count)
{
    _header(number, Type::ObjectList);
    _u32(quint32(count));
}

std::vector<Value> split(QByteArrayView record)
{
    std::vector<Value> values;
    Cursor in(record);
    while (!in.atEnd()) {
        Value v;
        v.number = in.u16();
        const quint8 type = in.u8();
        // The enum's underlying type is quint8, so a byte outside its list is still a valid value
        // and reaches the default case.
        v.type = Type(type);
        switch (v.type) {
        case Type::Null:
            break;
        case Type::Integer:
            v.payload = in.take(8);
            break;
        case Type::Boolean:
        case Type::Byte:
            v.payload = in.take(1);
            break;
        case Type::String:
        case Type::Object:
            // sized() consumes the length, so this payload is the content alone, unlike the list
            // payloads below, which keep their count.
            v.payload = in.sized();
            break;
        case Type::StringList:
        case Type::ObjectList: {
            // The payload runs from the count through the last element.
            Cursor list(in.rest());
            // Measures with a second cursor while the first stays put. The texts "a" and "bc" give
            // 4 + (4 + 1) + (4 + 2) = 15 bytes. A count larger than the data holds fails in
            // sized().
            const quint32 count = list.u32();
            qsizetype size = 4;
            for (quint32 i = 0; i < count; ++i)
                size += 4 + list.sized().size();
            v.payload = in.take(size);
            break;
        }
        default:
            // The size of an unknown type is unknown as well, so the properties after it could not
            // be found.
            fail("Stored record holds an unknown value type " + std::to_string(type));
        }
        values.push_back(v);
    }
    return values;
}

QString decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of being held for a next
    // call. ConvertInitialBom keeps a leading byte order mark as a character, so the text comes
    // back as it was stored.
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    // Decoding happens in the conversion to QString above, so the error state means something only
    // after it.
    if (decoder.hasError())
        fail("Stored text is not valid UTF-8");
    return text;
}

std::optional<qint64> integer(const Value &value)
{
    if (value.type == Type::Null)
        return std::nullopt;
    if (value.type != Type::Integer)
        wrongType(value, "an integer");
    return qFromLittleEndian<qint64>(value.payload.data());
}

bool boolean(const Value &value)
{
    // A stored null reads as false, while byte() rejects null.
    if (value.type == Type::Null)
        return false;
    if (value.type != Type::Boolean)
        wrongType(value, "a boolean");
    return value.payload[0] != 0;
}

quint8 byte(const Value &value)
{
    if (value.type != Type::Byte)
        wrongType(value, "a byte");
    return quint8(value.payload[0]);
}

std::optional<QString> string(const Value &value)
{
    if (value.type == Type::Null)
        return std::nullopt;
    if (value.type != Type::String)
        wrongType(value, "a text");
    return decodeUtf8(value.payload);
}

std::optional<QStringList> stringList(const Value &value)
{
    if (value.type == Type::Null)
        return std::nullopt;
    if (value.type != Type::StringList)
        wrongType(value, "a list of texts");
    Cursor in(value.payload);
    const quint32 count = in.u32();
    QStringList out;
    for (quint32 i = 0; i < count; ++i)
        out.append(decodeUtf8(in.sized()));
    return out;
}

QByteArrayView object(const Value &value)
{
    if (value.type != Type::Object)
        wrongType(value, "an embedded record");
    return value.payload;
}

std::vector<QByteArrayView> objectList(const Value &value)
{
    // Null and an empty list both come back empty here; stringList() tells them apart.
    if (value.type == Type::Null)
        return {};
    if (value.type != Type::ObjectList)
        wrongType(value, "a list of embedded records");
    Cursor in(value.payload);
    const quint32 count = in.u32();
    std::vector<QByteArrayView> out;
    // Each element takes at least its 4-byte length, so a 24-byte payload reserves room for 6 at
    // most, however large the count claims to be.
    out.reserve(std::min<qsizetype>(count, value.payload.size() / 4));
    for (quint32 i = 0; i < count; ++i)
        out.push_back(in.sized());
    return out;
}

} // namespace qorb::record
