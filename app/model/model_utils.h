#pragma once

#include "platform/json.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcModel)

// A backend row that breaks its record's reading rules. The path names the record
// and the field ("SaleOrderLine[2].product_id"); the whole reading fails with it.
class RecordReadError : public std::runtime_error {
public:
    RecordReadError(std::string record, std::string field, std::string problem);

    // "SaleOrder" part of the path.
    const std::string &record() const noexcept { return _record; }
    // Everything after the record: "", ".name", "[1].name", ".product_id.id".
    const std::string &field() const noexcept { return _field; }
    const std::string &problem() const noexcept { return _problem; }
    std::string path() const { return _record + _field; }

    // The same failure for element `index` of a list of such records.
    RecordReadError atIndex(qsizetype index) const;
    // The same failure placed under a field of an outer record
    // (record "SaleOrderMessage", field "attachments").
    RecordReadError under(const std::string &outerRecord, const std::string &outerField) const;

private:
    std::string _record;
    std::string _field;
    std::string _problem;
};

// Id and display name of a many-to-one value that may be empty.
struct PairOrZero {
    qint64 id = 0;
    QString name;
};

// Value-level reading helpers.
class ModelUtils {
public:
    // `false` and no value give ""; a text gives itself; anything else is a type error.
    static QString safeString(const Json &value);
    static QString safeString(const Json *value) { return value ? safeString(*value) : QString(); }

    // Code point of an icon given as hexadecimal text ("f1b2", "0xF1B2", optional sign).
    // The empty text gives 0xF1B2; a text that is not hexadecimal gives none.
    static std::optional<qint64> hexCodePoint(const QString &text);
    // Hexadecimal digits after an optional sign; none when it is anything else.
    static std::optional<qint64> parseHex(QStringView text);

    // The text split at every ","; no trimming, "" gives one empty element.
    static QStringList splitComma(const QString &text);

    static QString text(const std::string &s) { return qorb::json::toQString(s); }
    static Json json(const QString &s) { return qorb::json::toStd(s); }
    static Json idListJson(const QList<qint64> &ids);
};

// Reads the fields of one backend row (a JSON object) under the common rules.
// Every failure throws RecordReadError naming the record and the key.
// Absent keys and null values are the same to every rule.
class RowReader {
public:
    // Fails unless `row` is a JSON object.
    RowReader(const char *record, const Json &row);

    // The value under `key`, or nullptr when absent or null.
    const Json *find(const char *key) const;
    bool isFalse(const char *key) const;
    bool has(const char *key) const { return find(key) != nullptr; }

    // integer: an integral number (12.0 refused).
    qint64 readInt(const char *key) const;
    // real: a number written with a fraction (12 refused).
    double readDouble(const char *key) const;
    // text
    QString readText(const char *key) const;
    // text or empty: `false` gives "".
    QString readTextOrFalse(const char *key) const;
    // safe text: `false` and absent give "".
    QString readSafeText(const char *key) const;
    // text or default D: `false` gives D.
    QString readTextOr(const char *key, const QString &fallback) const;
    // optional text: `false` and absent give none.
    std::optional<QString> readOptionalText(const char *key) const;
    // optional integer: `false` and absent give none.
    std::optional<qint64> readOptionalInt(const char *key) const;
    // integer or `false` (none); absent fails.
    std::optional<qint64> readIntOrFalse(const char *key) const;
    // integer; `false` and absent give `fallback`.
    qint64 readIntOr(const char *key, qint64 fallback) const;
    // flag: true only for `true`.
    bool readFlag(const char *key) const;
    // A boolean gives itself; any other value none.
    std::optional<bool> readOptionalBool(const char *key) const;
    // pair id / pair name of a many-to-one [id, "name"].
    qint64 readMany2oneId(const char *key) const;
    QString readMany2oneName(const char *key) const;
    // Second element of the pair; null or missing gives "".
    QString readMany2oneNameOrEmpty(const char *key) const;
    // optional pair id: `false` gives none; absent fails.
    std::optional<qint64> readMany2oneIdOrFalse(const char *key) const;
    // pair or zero: `false` and [] give id 0 and ""; checks id and name.
    PairOrZero readPairOrZero(const char *key) const;
    // pair or zero, id only (first element of any list of ids).
    qint64 readPairOrZeroId(const char *key) const;
    // id list: `false` gives []; every element an integer.
    QList<qint64> readIntList(const char *key) const;
    // A list of integers; absent gives []; `false` fails.
    QList<qint64> readIntListOrAbsent(const char *key) const;
    // comma list: `false` gives [].
    QStringList readCommaList(const char *key) const;
    // A list whose elements are not checked; `false` (and absent when allowed) give [].
    Json readListOrFalse(const char *key, bool absentIsEmpty = false) const;
    // A nested JSON object, read under the same record with a longer path.
    RowReader readObject(const char *key) const;

    [[noreturn]] void fail(const char *key, const char *expected, const Json *got) const;
    [[noreturn]] void fail(const char *key, const std::string &problem) const;

    const char *record() const { return _record; }

private:
    RowReader(const char *record, std::string prefix, const Json &row);
    const Json &require(const char *key, const char *expected) const;
    const Json &requirePair(const char *key) const;
    static bool isPair(const Json &v) { return v.is_array(); }
    qint64 pairElementId(const char *key, const Json &pair) const;

    const char *_record;
    std::string _prefix;
    const Json &_row;
};

// A list of ids checked only when it is used.
class UncheckedIdList {
public:
    UncheckedIdList() : _list(Json::array()) {}
    // `path` names the field in failures; it must outlive the list (a literal).
    UncheckedIdList(Json list, const char *path) : _list(std::move(list)), _path(path) {}

    // The ids; fails when an element is not an integer.
    QList<qint64> ids() const;
    qsizetype size() const { return qsizetype(_list.size()); }
    bool isEmpty() const { return _list.empty(); }
    const Json &json() const { return _list; }

private:
    Json _list;
    const char *_path = "id list";
};

// Reads a JSON list of rows with `read`; the first bad row fails the whole list.
template<typename T, typename Read>
QList<T> readRecordList(const char *record, const Json &rows, Read read)
{
    if (!rows.is_array())
        throw RecordReadError(record, {}, std::string("expected a list, got ") + qorb::json::kindName(rows));
    QList<T> out;
    out.reserve(qsizetype(rows.size()));
    qsizetype index = 0;
    for (const Json &row : rows) {
        try {
            out.append(read(row));
        } catch (const RecordReadError &e) {
            throw e.atIndex(index);
        }
        ++index;
    }
    return out;
}

// A field that a manager assigns exactly once after reading.
template<typename T>
class AssignOnce {
public:
    bool isAssigned() const { return _value.has_value(); }
    const T &get() const
    {
        if (!_value)
            throw std::logic_error("field read before it was assigned");
        return *_value;
    }
    void set(T value)
    {
        if (_value)
            throw std::logic_error("field assigned twice");
        _value = std::move(value);
    }

private:
    std::optional<T> _value;
};
