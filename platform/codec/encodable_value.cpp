/*
 * Implements the insertion-ordered map and the integer helpers of the codec's value type. The map
 * is a plain vector of entries searched from the front, so lookups take linear time and the first
 * of several equal keys is the one found.
 */
#include "platform/codec/encodable_value.h"

#include <limits>

namespace qorb {

EncodableMap::EncodableMap(std::initializer_list<Entry> entries)
{
    // Going through set() means a repeated key keeps its first position but takes the last value.
    for (const Entry &entry : entries)
        set(entry.first, entry.second);
}

void EncodableMap::set(EncodableValue key, EncodableValue value)
{
    for (Entry &entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(std::move(key), std::move(value));
}

void EncodableMap::append(EncodableValue key, EncodableValue value)
{
    _entries.emplace_back(std::move(key), std::move(value));
}

// Keys match by kind as well as value: an int32 5 does not find an int64 5. The returned pointer
// refers into the vector, so adding an entry may invalidate it.
const EncodableValue *EncodableMap::findKey(const EncodableValue &key) const
{
    for (const Entry &entry : _entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

const EncodableValue *EncodableMap::find(std::string_view key) const
{
    for (const Entry &entry : _entries) {
        if (const std::string *text = entry.first.stringIf(); text && *text == key)
            return &entry.second;
    }
    return nullptr;
}

const EncodableValue &EncodableMap::at(std::string_view key) const
{
    if (const EncodableValue *value = find(key))
        return *value;
    throw std::out_of_range("no map entry \"" + std::string(key) + "\"");
}

bool operator==(const EncodableMap &a, const EncodableMap &b)
{
    // Compares entry by entry, so the same pairs in a different order are unequal.
    return a._entries == b._entries;
}

EncodableValue EncodableValue::integer(std::int64_t v)
{
    // 2147483647 still becomes an int32, while 2147483648 becomes an int64.
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return EncodableValue(static_cast<std::int32_t>(v));
    return EncodableValue(v);
}

std::optional<std::int64_t> EncodableValue::integerValue() const
{
    if (isInt32())
        return asInt32();
    if (isInt64())
        return asInt64();
    return std::nullopt;
}

const char *EncodableValue::kindName() const
{
    // Indexed by the variant's alternative, so the order must follow EncodableVariant.
    static constexpr const char *names[] = {"null", "bool", "int32", "int64", "float64",
                                            "string", "bytes", "list", "map"};
    return names[index()];
}

} // namespace qorb
