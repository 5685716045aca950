/*
 * Checks a Set-Cookie parser that joins the header values, splits the result at commas that start
 * a new name=value pair, and parses each piece. It is all or nothing: one piece that does not
 * parse makes parseAll throw SetCookieParseError, whatever the cookie's name. The last two tests
 * call split and parse directly, for the split rule and for the wording of the error.
 */
#include "logic/odoo/set_cookie_parser.h"

#include <gtest/gtest.h>

namespace {

struct ParsedCookie {
    // Expected text as UTF-8 literals, turned into QString only when compared; "" stands for a
    // cookie whose value is empty.
    const char *name;
    const char *value;
};

struct Case {
    const char *label;
    QStringList headerValues;
    std::vector<ParsedCookie> expected; // ignored when a failure is expected
    bool fails = false;
};

TEST(SetCookieParser, SplitsAndParsesJoinedHeaderValues)
{
    // Whether a date survives depends on what follows it. In "Expires=Wed, 21 Oct 2026 07:28:00
    // GMT; Max-Age=604800" the ';' after GMT comes before the next '=', so the date's comma does
    // not split. In the last row the joined text runs from the date straight into b=2, so it does.
    const Case cases[] = {
        {"none", {}, {}},
        {"plain session cookie", {"session_id=abc123; Path=/; HttpOnly"}, {{"session_id", "abc123"}}},
        {"expires date with a comma stays in one piece",
         {"session_id=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=604800; HttpOnly; Path=/",
          "frontend_lang=en_US; Path=/"},
         {{"session_id", "abc"}, {"frontend_lang", "en_US"}}},
        {"several cookies in one header value", {"a=1, session_id=xyz"}, {{"a", "1"}, {"session_id", "xyz"}}},
        {"comma inside a value is one piece, and not a cookie-octet", {"a=x,y; Path=/"}, {}, true},
        {"name and value are trimmed", {"  session_id  =  v1 ; path=/"}, {{"session_id", "v1"}}},
        {"quoted value keeps its quotes", {"session_id=\"abc\""}, {{"session_id", "\"abc\""}}},
        {"empty value", {"session_id=; Max-Age=0"}, {{"session_id", ""}}},
        {"negative max-age is an integer", {"a=1; Max-Age=-1"}, {{"a", "1"}}},
        {"unknown and flag attributes are ignored", {"a=1; Secure; SameSite=Lax; Domain=x.example; "}, {{"a", "1"}}},
        {"no '='", {"session_id"}, {}, true},
        {"empty name", {"=abc"}, {}, true},
        {"separator in name", {"se(ssion=abc"}, {}, true},
        {"blank inside name", {"my cookie=abc"}, {}, true},
        {"blank inside value", {"a=b c"}, {}, true},
        {"backslash in value", {"a=b\\c"}, {}, true},
        {"quote inside a quoted value", {"a=\"b\"c\""}, {}, true},
        {"lone quote", {"a=\""}, {}, true},
        {"non-ASCII value", {QStringLiteral("a=caf\u00e9")}, {}, true},
        {"max-age not an integer", {"a=1; Max-Age=soon"}, {}, true},
        {"max-age real", {"a=1; Max-Age=1.5"}, {}, true},
        {"control character in path", {QStringLiteral("a=1; Path=/x\u0001y")}, {}, true},
        {"one bad piece fails all", {"good=1", "bad"}, {}, true},
        // The split rule: a date comma followed by a later "=" without ";" between splits
        // the date off, and the stray piece has no "=".
        {"expires as last attribute before another cookie", {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "b=2"},
         {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fails) {
            // Nothing is returned on failure, so the good=1 in front of a bad piece is lost as
            // well.
            EXPECT_THROW(SetCookieParser::parseAll(c.headerValues), SetCookieParseError);
            continue;
        }
        const std::vector<SetCookie> cookies = SetCookieParser::parseAll(c.headerValues);
        // Must end the test when the sizes differ, since the loop below uses the index of cookies
        // to read expected.
        ASSERT_EQ(cookies.size(), c.expected.size());
        for (size_t i = 0; i < cookies.size(); ++i) {
            EXPECT_EQ(cookies[i].name, QString::fromUtf8(c.expected[i].name));
            EXPECT_EQ(cookies[i].value, QString::fromUtf8(c.expected[i].value));
        }
    }
}

TEST(SetCookieParser, SplitsOnlyWhereANewPairStarts)
{
    struct Case {
        const char *joined;
        QStringList pieces;
    };
    // In "a=x,y; Path=/" the ';' comes before the next '=', so y does not start a pair. In
    // "a=1,b=2,c=3" each comma is followed by a name and '=', which gives three pieces.
    const Case cases[] = {
        {"session_id=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Path=/,other=1; Path=/",
         {"session_id=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Path=/", "other=1; Path=/"}},
        {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT"}},
        {"a=x,y; Path=/", {"a=x,y; Path=/"}},
        {"a=1,b=2,c=3", {"a=1", "b=2", "c=3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(SetCookieParser::split(c.joined), c.pieces);
    }
}

TEST(SetCookieParser, FailureTextNeverHoldsTheValue)
{
    try {
        // Calls parse on a single piece, with no splitting first. The blank inside the value is
        // what makes it throw.
        SetCookieParser::parse("session_id=secret value");
        FAIL() << "expected a parse failure";
    } catch (const SetCookieParseError &e) {
        // The message may say what went wrong but must not quote the input, because a session
        // value could then end up wherever the error text is shown.
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

} // namespace
