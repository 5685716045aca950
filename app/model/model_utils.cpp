/*
 * Turns backend JSON values into Qt types and reports a value that breaks a rule as a
 * RecordReadError carrying a path to it. A RowReader method looks its key up with find or require,
 * checks the JSON kind, and only then converts, so a wrong kind ends in fail rather than in a
 * conversion. Nested objects lengthen the reader's prefix, while lists and outer records add their
 * part of the path by rethrowing through atIndex and under. The reader keeps a reference to the
 * row, so the JSON must outlive it.
 */
#include "model/model_utils.h"

#include <limits>

Q_LOGGING_CATEGORY(lcModel, "qorb.model")

using qorb::json::kindName;

namespace {

// A null pointer stands for a missing value. Since find also returns nullptr for a JSON null, a
// null in the row is reported as "key absent" too.
std::string describe(const Json *got)
{
    return got ? std::string("got ") + kindName(*got) : std::string("key absent");
}

// Guards each get<qint64>() in this code. Reals fail even when whole, such as 12.0.
bool fitsInt64(const Json &v)
{
    // An unsigned value can exceed the signed range: 9223372036854775808 is one past the qint64
    // maximum and is refused here, where a plain integer check would let it through.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
    return v.is_number_integer();
}

} // namespace

// The base class is initialised before the members, so the what() text is built from the strings
// before they are moved from.
RecordReadError::RecordReadError(std::string record, std::string field, std::string problem)
    : std::runtime_error(record + field + ": " + problem)
    , _record(std::move(record))
    , _field(std::move(field))
    , _problem(std::move(problem))
{
}

// Builds a new error because the what() text is fixed at construction. The index goes in front of
// the existing field: ".name" at index 1 becomes "[1].name".
RecordReadError RecordReadError::atIndex(qsizetype index) const
{
    return RecordReadError(_record, "[" + std::to_string(index) + "]" + _field, _problem);
}

// The inner record's name is dropped and its field is kept as the tail: "[2].name" under
// "SaleOrderMessage" and "attachments" gives "SaleOrderMessage.attachments[2].name".
RecordReadError RecordReadError::under(const std::string &outerRecord, const std::string &outerField) const
{
    return RecordReadError(outerRecord, "." + outerField + _field, _problem);
}

// ModelUtils

QString ModelUtils::safeString(const Json &value)
{
    if (value.is_null() || qorb::json::isFalse(value))
        return {};
    if (value.is_string())
        return text(value.get_ref<const std::string &>());
    // No key is known at this level, so the path is just "value". Numbers, lists, objects and
    // `true` end here.
    throw RecordReadError("value", {}, std::string("expected a text, got ") + kindName(value));
}

// Accumulates four bits per digit: "1F" goes from 1 to (1 << 4) | 15 = 31, and "-1F" gives -31.
std::optional<qint64> ModelUtils::parseHex(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // Catches both the empty text and a lone sign.
    if (i >= text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // Tested before the shift, so no high bits are lost and the result stays within the qint64
        // maximum. That also keeps the negation at the end from overflowing; the lowest qint64
        // itself is refused.
        if (value > (quint64(std::numeric_limits<qint64>::max()) >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    if (value > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return negative ? -qint64(value) : qint64(value);
}

std::optional<qint64> ModelUtils::hexCodePoint(const QString &text)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return parseHex(QStringView(text).mid(2));
    // Only a wholly empty text takes the default. A bare "0x" has already gone to parseHex with
    // nothing left, and gives none.
    if (text.isEmpty())
        return 0xF1B2;
    return parseHex(text);
}

QStringList ModelUtils::splitComma(const QString &text)
{
    // Keeping empty parts preserves positions: "a,,b" gives three elements, the middle one empty.
    return text.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

Json ModelUtils::idListJson(const QList<qint64> &ids)
{
    // Starts from an explicit array so that an empty id list is written as [] and not as null, the
    // value of a default Json.
    Json out = Json::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}

// RowReader

RowReader::RowReader(const char *record, const Json &row)
    : RowReader(record, std::string(), row)
{
}

// A non-empty prefix ends with a dot, so a key can be appended directly. Both the record name and
// the row are held without copying.
RowReader::RowReader(const char *record, std::string prefix, const Json &row)
    : _record(record)
    , _prefix(std::move(prefix))
    , _row(row)
{
    if (!row.is_object()) {
        // Drops the prefix's trailing dot to name the object itself: "a.b." becomes ".a.b".
        std::string field = _prefix.empty() ? std::string() : "." + _prefix.substr(0, _prefix.size() - 1);
        throw RecordReadError(_record, field, std::string("expected a JSON object, got ") + kindName(row));
    }
}

// With prefix "address." and key "zip" the field reads ".address.zip".
void RowReader::fail(const char *key, const std::string &problem) const
{
    throw RecordReadError(_record, "." + _prefix + key, problem);
}

void RowReader::fail(const char *key, const char *expected, const Json *got) const
{
    fail(key, std::string("expected ") + expected + ", " + describe(got));
}

// The pointer refers into the row itself, so it is valid only while the row lives unchanged.
const Json *RowReader::find(const char *key) const
{
    const auto it = _row.find(key);
    if (it == _row.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool RowReader::isFalse(const char *key) const
{
    const Json *v = find(key);
    return v && qorb::json::isFalse(*v);
}

// The dereference is reached only with a value, because fail does not return. `false` counts as
// present and is left for the caller to judge.
const Json &RowReader::require(const char *key, const char *expected) const
{
    const Json *v = find(key);
    if (!v)
        fail(key, expected, nullptr);
    return *v;
}

qint64 RowReader::readInt(const char *key) const
{
    const Json &v = require(key, "an integer");
    if (!fitsInt64(v))
        fail(key, "an integer", &v);
    return v.get<qint64>();
}

double RowReader::readDouble(const char *key) const
{
    const Json &v = require(key, "a real");
    if (!v.is_number_float())
        fail(key, "a real", &v);
    return v.get<double>();
}

QString RowReader::readText(const char *key) const
{
    const Json &v = require(key, "a text");
    if (!v.is_string())
        fail(key, "a text", &v);
    return ModelUtils::text(v.get_ref<const std::string &>());
}

QString RowReader::readTextOrFalse(const char *key) const
{
    return readTextOr(key, QString());
}

// The fallback replaces `false` alone: an absent key fails, and an empty text in the row stays
// empty.
QString RowReader::readTextOr(const char *key, const QString &fallback) const
{
    const Json &v = require(key, "a text or false");
    if (v.is_string())
        return ModelUtils::text(v.get_ref<const std::string &>());
    if (qorb::json::isFalse(v))
        return fallback;
    fail(key, "a text or false", &v);
}

QString RowReader::readSafeText(const char *key) const
{
    const Json *v = find(key);
    // Checked here first so that the failure names this record and key; safeString would report it
    // only as "value".
    if (v && !v->is_string() && !qorb::json::isFalse(*v))
        fail(key, "a text or false", v);
    return ModelUtils::safeString(v);
}

std::optional<QString> RowReader::readOptionalText(const char *key) const
{
    const Json *v = find(key);
    if (!v || qorb::json::isFalse(*v))
        return std::nullopt;
    if (!v->is_string())
        fail(key, "a text or false", v);
    return ModelUtils::text(v->get_ref<const std::string &>());
}

std::optional<qint64> RowReader::readOptionalInt(const char *key) const
{
    const Json *v = find(key);
    if (!v || qorb::json::isFalse(*v))
        return std::nullopt;
    if (!fitsInt64(*v))
        fail(key, "an integer or false", v);
    return v->get<qint64>();
}

// Differs from readOptionalInt only in requiring the key, so a row lacking it is an error and not
// a none.
std::optional<qint64> RowReader::readIntOrFalse(const char *key) const
{
    const Json &v = require(key, "an integer or false");
    if (qorb::json::isFalse(v))
        return std::nullopt;
    if (!fitsInt64(v))
        fail(key, "an integer or false", &v);
    return v.get<qint64>();
}

qint64 RowReader::readIntOr(const char *key, qint64 fallback) const
{
    const Json *v = find(key);
    if (!v || qorb::json::isFalse(*v))
        return fallback;
    // A stored 0 is a valid integer and is returned as 0, not replaced by the fallback.
    if (!fitsInt64(*v))
        fail(key, "an integer or false", v);
    return v->get<qint64>();
}

bool RowReader::readFlag(const char *key) const
{
    // Never fails on the kind: a number 1 or a text "true" reads as false. The boolean check must
    // come before get<bool>(), which throws on other kinds.
    const Json *v = find(key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<bool> RowReader::readOptionalBool(const char *key) const
{
    const Json *v = find(key);
    if (v && v->is_boolean())
        return v->get<bool>();
    return std::nullopt;
}

// Tests only that the value is an array, so [] and [5] pass; callers must check the length before
// indexing.
const Json &RowReader::requirePair(const char *key) const
{
    const Json &v = require(key, "a many-to-one pair");
    if (!isPair(v))
        fail(key, "a many-to-one pair", &v);
    return v;
}

qint64 RowReader::pairElementId(const char *key, const Json &pair) const
{
    // Must precede pair[0], since indexing past the end of a const array is undefined.
    if (pair.empty())
        fail(key, "an integer id in the pair, got an empty list");
    const Json &id = pair[0];
    if (!fitsInt64(id))
        fail(key, std::string("expected an integer id in the pair, got ") + kindName(id));
    return id.get<qint64>();
}

qint64 RowReader::readMany2oneId(const char *key) const
{
    return pairElementId(key, requirePair(key));
}

QString RowReader::readMany2oneName(const char *key) const
{
    const Json &pair = requirePair(key);
    // The size test short-circuits, so pair[1] is touched only when it exists. The id is not
    // checked here.
    if (pair.size() < 2 || !pair[1].is_string()) {
        fail(key, std::string("expected a text name in the pair, got ")
                      + (pair.size() < 2 ? "no second element" : kindName(pair[1])));
    }
    return ModelUtils::text(pair[1].get_ref<const std::string &>());
}

QString RowReader::readMany2oneNameOrEmpty(const char *key) const
{
    const Json &pair = requirePair(key);
    // Leniency covers the second element only; `false` or an absent key has already failed in
    // requirePair.
    if (pair.size() < 2 || pair[1].is_null())
        return {};
    if (!pair[1].is_string())
        fail(key, std::string("expected a text name in the pair, got ") + kindName(pair[1]));
    return ModelUtils::text(pair[1].get_ref<const std::string &>());
}

std::optional<qint64> RowReader::readMany2oneIdOrFalse(const char *key) const
{
    const Json &v = require(key, "a many-to-one pair or false");
    if (qorb::json::isFalse(v))
        return std::nullopt;
    if (!isPair(v))
        fail(key, "a many-to-one pair or false", &v);
    return pairElementId(key, v);
}

PairOrZero RowReader::readPairOrZero(const char *key) const
{
    const Json &v = require(key, "a many-to-one pair or false");
    if (qorb::json::isFalse(v) || (v.is_array() && v.empty()))
        return {};
    if (!isPair(v))
        fail(key, "a many-to-one pair or false", &v);
    // [7, "Blue"] gives id 7 and "Blue", while [7] fails because the name is required. Braces
    // evaluate left to right, so a bad id is reported before a bad name.
    return {pairElementId(key, v), readMany2oneName(key)};
}

qint64 RowReader::readPairOrZeroId(const char *key) const
{
    const Json &v = require(key, "a list of ids or false");
    if (qorb::json::isFalse(v) || (v.is_array() && v.empty()))
        return 0;
    if (!isPair(v))
        fail(key, "a list of ids or false", &v);
    // [4, 9, 2] gives 4; the later elements are neither checked nor used.
    return pairElementId(key, v);
}

namespace {
// `fail` must throw: if it returned, the loop would go on to convert the bad element. Passing it
// in lets each caller report its own path.
template<typename Fail>
QList<qint64> intsOf(const Json &list, Fail fail)
{
    QList<qint64> out;
    out.reserve(qsizetype(list.size()));
    for (const Json &e : list) {
        if (!fitsInt64(e))
            fail(e);
        out.append(e.get<qint64>());
    }
    return out;
}
} // namespace

QList<qint64> RowReader::readIntList(const char *key) const
{
    const Json &v = require(key, "a list of integers or false");
    if (qorb::json::isFalse(v))
        return {};
    if (!v.is_array())
        fail(key, "a list of integers or false", &v);
    return intsOf(v, [&](const Json &e) { fail(key, std::string("expected a list of integers, got an element of kind ") + kindName(e)); });
}

QList<qint64> RowReader::readIntListOrAbsent(const char *key) const
{
    const Json *v = find(key);
    if (!v)
        return {};
    // `false` is not an array, so it fails here, the reverse of readIntList, which accepts `false`
    // and refuses an absent key.
    if (!v->is_array())
        fail(key, "a list of integers", v);
    return intsOf(*v, [&](const Json &e) { fail(key, std::string("expected a list of integers, got an element of kind ") + kindName(e)); });
}

QStringList RowReader::readCommaList(const char *key) const
{
    const Json &v = require(key, "a text or false");
    // `false` gives no elements at all, whereas an empty text goes through splitComma and gives
    // one empty element.
    if (qorb::json::isFalse(v))
        return {};
    if (!v.is_string())
        fail(key, "a text or false", &v);
    return ModelUtils::splitComma(ModelUtils::text(v.get_ref<const std::string &>()));
}

Json RowReader::readListOrFalse(const char *key, bool absentIsEmpty) const
{
    const Json *v = find(key);
    if ((!v && absentIsEmpty) || (v && qorb::json::isFalse(*v)))
        return Json::array();
    // An absent key gets here only when absentIsEmpty is off; v is then null and the message says
    // "key absent".
    if (!v || !v->is_array())
        fail(key, "a list or false", v);
    return *v;
}

RowReader RowReader::readObject(const char *key) const
{
    const Json &v = require(key, "a JSON object");
    if (!v.is_object())
        fail(key, "a JSON object", &v);
    // The nested reader refers into the same row, so it has the same lifetime limit. Each level
    // adds its key and a dot to the prefix.
    return RowReader(_record, _prefix + key + ".", v);
}

// UncheckedIdList

QList<qint64> UncheckedIdList::ids() const
{
    // The check runs at each call, so a bad element goes unnoticed until the ids are wanted. The
    // path takes the record's place and the field stays empty.
    return intsOf(_list, [this](const Json &e) -> void {
        throw RecordReadError(_path, {}, std::string("expected a list of integers, got an element of kind ") + kindName(e));
    });
}
