#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The stored form of one record: a sequence of properties, each its number (16 bits),
// a type byte and the value. Integers are little-endian; texts are UTF-8 with a 32-bit
// length; an embedded record is its own property sequence with a 32-bit length. A reader
// skips numbers it does not know, and fails on a cut or malformed record.
namespace qorb::record {

enum class Type : quint8 { Null = 0, Integer = 1, Boolean = 2, Byte = 3, String = 4, StringList = 5, Object = 6, ObjectList = 7 };

class Writer {
public:
    explicit Writer(qsizetype reserve = 0);

    void integer(quint16 number, std::optional<qint64> value);
    void boolean(quint16 number, bool value);
    void byte(quint16 number, quint8 value);
    void string(quint16 number, const std::optional<QString> &value);
    void stringList(quint16 number, const std::optional<QStringList> &value);

    // An embedded record: begin, write its properties, end.
    void beginObject(quint16 number);
    void endObject();
    // A list of embedded records: beginList, then per element beginElement ... endObject, then endList.
    void beginList(quint16 number, qsizetype count);
    void beginElement();
    void endList() {}

    QByteArray take() { return std::move(_out); }

private:
    void _header(quint16 number, Type type);
    void _u32(quint32 value);
    void _bytes(const QByteArray &utf8);
    QByteArray _out;
    std::vector<qsizetype> _open; // offsets of the length fields still to fill
};

// One stored property, still undecoded.
struct Value {
    quint16 number = 0;
    Type type = Type::Null;
    QByteArrayView payload;
};

// Splits a record into its properties. Throws ObjectStoreError when it is cut short or
// holds an unknown type.
std::vector<Value> split(QByteArrayView record);

// Decoders; each throws ObjectStoreError naming the property when the type does not fit.
std::optional<qint64> integer(const Value &value);
bool boolean(const Value &value);
quint8 byte(const Value &value);
// Strict UTF-8: an invalid sequence fails.
std::optional<QString> string(const Value &value);
std::optional<QStringList> stringList(const Value &value);
QByteArrayView object(const Value &value);
std::vector<QByteArrayView> objectList(const Value &value);

// Strict UTF-8 decoding of one text.
QString decodeUtf8(QByteArrayView bytes);

} // namespace qorb::record
