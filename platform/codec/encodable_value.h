#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qorb {

// Raised for any message that cannot be encoded or decoded.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using ByteList = std::vector<std::uint8_t>;

// Map of value to value that keeps insertion order. set() replaces the value
// of an existing key; a decoded map keeps its entries as they came, and
// lookups find the first entry with the key.
class EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    void set(EncodableValue key, EncodableValue value);
    // Appends without looking for the key (used by the decoder).
    void append(EncodableValue key, EncodableValue value);

    const EncodableValue *findKey(const EncodableValue &key) const;
    const EncodableValue *find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Throws std::out_of_range when the key is missing.
    const EncodableValue &at(std::string_view key) const;

    // Defined below, once EncodableValue is complete.
    std::size_t size() const;
    bool empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    friend bool operator==(const EncodableMap &a, const EncodableMap &b);

private:
    std::vector<Entry> _entries;
};

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      ByteList, EncodableList, EncodableMap>;

// One value of the standard method codec. The two integer kinds stay apart:
// the encoder writes the kind the value holds.
class EncodableValue : public EncodableVariant {
public:
    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool v) : EncodableVariant(v) {}
    EncodableValue(std::int32_t v) : EncodableVariant(v) {}
    EncodableValue(std::int64_t v) : EncodableVariant(v) {}
    // Other integer types: 32-bit when the type always fits, else 64-bit.
    template<typename T,
             std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>
                                  && !std::is_same_v<T, std::int32_t> && !std::is_same_v<T, std::int64_t>,
                              int> = 0>
    EncodableValue(T v)
    {
        if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
            emplace<std::int32_t>(static_cast<std::int32_t>(v));
        else
            emplace<std::int64_t>(static_cast<std::int64_t>(v));
    }
    EncodableValue(double v) : EncodableVariant(v) {}
    // A null pointer gives the null value.
    EncodableValue(const char *v) : EncodableVariant(v ? EncodableVariant(std::string(v)) : EncodableVariant()) {}
    EncodableValue(std::string_view v) : EncodableVariant(std::string(v)) {}
    EncodableValue(std::string v) : EncodableVariant(std::move(v)) {}
    EncodableValue(ByteList v) : EncodableVariant(std::move(v)) {}
    EncodableValue(EncodableList v) : EncodableVariant(std::move(v)) {}
    EncodableValue(EncodableMap v) : EncodableVariant(std::move(v)) {}

    // The smallest integer kind that holds v.
    static EncodableValue integer(std::int64_t v);

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    bool isBool() const { return std::holds_alternative<bool>(*this); }
    bool isInt32() const { return std::holds_alternative<std::int32_t>(*this); }
    bool isInt64() const { return std::holds_alternative<std::int64_t>(*this); }
    bool isInteger() const { return isInt32() || isInt64(); }
    bool isDouble() const { return std::holds_alternative<double>(*this); }
    bool isString() const { return std::holds_alternative<std::string>(*this); }
    bool isBytes() const { return std::holds_alternative<ByteList>(*this); }
    bool isList() const { return std::holds_alternative<EncodableList>(*this); }
    bool isMap() const { return std::holds_alternative<EncodableMap>(*this); }

    // Typed access; throws std::bad_variant_access on a different kind.
    bool asBool() const { return std::get<bool>(*this); }
    std::int32_t asInt32() const { return std::get<std::int32_t>(*this); }
    std::int64_t asInt64() const { return std::get<std::int64_t>(*this); }
    double asDouble() const { return std::get<double>(*this); }
    const std::string &asString() const { return std::get<std::string>(*this); }
    const ByteList &asBytes() const { return std::get<ByteList>(*this); }
    const EncodableList &asList() const { return std::get<EncodableList>(*this); }
    const EncodableMap &asMap() const { return std::get<EncodableMap>(*this); }

    // Either integer kind widened to 64 bits; nothing for other kinds.
    std::optional<std::int64_t> integerValue() const;
    const std::string *stringIf() const { return std::get_if<std::string>(this); }
    const EncodableMap *mapIf() const { return std::get_if<EncodableMap>(this); }
    const EncodableList *listIf() const { return std::get_if<EncodableList>(this); }

    // Short kind name for messages ("null", "int32", "map", ...).
    const char *kindName() const;

    friend bool operator==(const EncodableValue &a, const EncodableValue &b)
    {
        return static_cast<const EncodableVariant &>(a) == static_cast<const EncodableVariant &>(b);
    }
};

inline std::size_t EncodableMap::size() const { return _entries.size(); }
inline bool EncodableMap::empty() const { return _entries.empty(); }
inline std::vector<EncodableMap::Entry>::const_iterator EncodableMap::begin() const { return _entries.begin(); }
inline std::vector<EncodableMap::Entry>::const_iterator EncodableMap::end() const { return _entries.end(); }

} // namespace qorb
