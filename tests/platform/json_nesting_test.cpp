/*
 * Checks that JSON text is refused once its arrays and objects nest deeper than the limit, through
 * both the optional result of tryParse and the exception of parse.
 */
#include "platform/json_parse.h"

#include <gtest/gtest.h>

TEST(JsonNesting, ParseRefusesTextNestedPastTheLimit)
{
    // nested(3) gives [[[]]].
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        const char *name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"at the limit", nested(qorb::json::kMaxNestingDepth), true},
        {"one level more", nested(qorb::json::kMaxNestingDepth + 1), false},
        {"objects count too", "{\"a\":" + nested(qorb::json::kMaxNestingDepth) + "}", false},
        {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\\\"[[\"]", true},
        {"100,000 levels", "{\"error\": " + nested(100'000) + "}", false},
        {"not JSON", "{nope", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QByteArray::fromStdString(c.text);
        EXPECT_EQ(qorb::json::tryParse(bytes).has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_THROW(qorb::json::parse(bytes), qorb::json::ParseError);
        }
    }
}
