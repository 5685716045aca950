/*
 * Turns bytes into JSON values and back. Parsing refuses text in two steps, nesting first and
 * syntax second, and either refusal reaches the caller as ParseError or, through tryParse, as
 * nullopt.
 */
#include "platform/json_parse.h"

#include <QByteArray>

#include <string>

namespace qorb::json {

Json parse(const QByteArray &bytes)
{
    if (nestingExceeds(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        throw ParseError("JSON nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    // With exceptions switched off the parser reports bad syntax, empty input included, as a
    // discarded value, which must not leave this function.
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        throw ParseError("not valid JSON");
    return value;
}

std::optional<Json> tryParse(const QByteArray &bytes)
{
    try {
        return parse(bytes);
    } catch (const ParseError &) {
        return std::nullopt;
    }
}

QByteArray dump(const Json &value)
{
    // Invalid UTF-8 in a string becomes the replacement character; the default handler would throw
    // instead.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString dumpString(const Json &value)
{
    return QString::fromUtf8(dump(value));
}

const char *kindName(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "double";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "discarded";
    }
    return "unknown";
}

} // namespace qorb::json
