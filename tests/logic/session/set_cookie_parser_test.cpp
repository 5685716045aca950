/*
 * Checks a Set-Cookie parser that takes header lines one by one, splits each at the commas that
 * start a new name=value pair, and turns the pieces into cookies. The main table runs parseAll
 * from end to end: a piece that does not parse is dropped, unless it belongs to session_id, in
 * which case the call throws. split and parse are also called directly, to pin down the split
 * rule, the running time and the wording of the error.
 */
#include "logic/session/set_cookie_parser.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

struct ParsedCookie {
    const char *name;
    const char *value;
};

struct Case {
    const char *label;
    QStringList headerValues;
    std::vector<ParsedCookie> expected; // ignored when a failure is expected
    // Defaulted so that rows expecting success can leave it out; failing rows pass an empty
    // expected list and true.
    bool fails = false;
};

TEST(SetCookieParser, ParsesEachHeaderLineAndOnlyABadSessionCookieFails)
{
    // 61440 characters, over the length cap. The same value is dropped quietly under the name big
    // but makes the call throw under session_id.
    const QString longValue(60 * 1024, u'x');
    // Splitting comes before validation. In "a=1, session_id=xyz" a new pair follows the comma, so
    // there are two cookies. In "a=x,y; Path=/" a ';' comes before the next '=', so x,y stays one
    // value, which is invalid and drops the foreign cookie.
    const Case cases[] = {
        {"none", {}, {}},
        {"plain session cookie", {"session_id=abc123; Path=/; HttpOnly"}, {{"session_id", "abc123"}}},
        {"expires date with a comma stays in one piece",
         {"session_id=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=604800; HttpOnly; Path=/",
          "frontend_lang=en_US; Path=/"},
         {{"session_id", "abc"}, {"frontend_lang", "en_US"}}},
        // Lines are never joined, so the date's comma cannot split against the next line.
        {"expires as last attribute before another header line",
         {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "session_id=s2"}, {{"a", "1"}, {"session_id", "s2"}}},
        {"several cookies in one header line", {"a=1, session_id=xyz"}, {{"a", "1"}, {"session_id", "xyz"}}},
        {"name and value are trimmed", {"  session_id  =  v1 ; path=/"}, {{"session_id", "v1"}}},
        {"quoted value keeps its quotes", {"session_id=\"abc\""}, {{"session_id", "\"abc\""}}},
        {"empty value", {"session_id=; Max-Age=0"}, {{"session_id", ""}}},
        {"negative max-age is an integer", {"a=1; Max-Age=-1"}, {{"a", "1"}}},
        {"unknown and flag attributes are ignored", {"a=1; Secure; SameSite=Lax; Domain=x.example; "}, {{"a", "1"}}},
        // A foreign cookie that does not parse is left out; the session cookie still counts.
        {"foreign cookie with a blank in its value", {"lb=b c", "session_id=s"}, {{"session_id", "s"}}},
        {"foreign cookie with a blank in its name", {"my cookie=abc", "session_id=s"}, {{"session_id", "s"}}},
        {"foreign non-ASCII value", {QStringLiteral("lb=caf\u00e9"), "session_id=s"}, {{"session_id", "s"}}},
        {"foreign comma inside a value", {"a=x,y; Path=/"}, {}},
        {"foreign piece without '='", {"good=1", "bad"}, {{"good", "1"}}},
        {"foreign empty name", {"=abc"}, {}},
        {"foreign 60 KB cookie", {"big=" + longValue, "session_id=s"}, {{"session_id", "s"}}},
        {"session cookie without '='", {"good=1", "session_id"}, {}, true},
        {"separator in the session value", {"session_id=a,b"}, {}, true},
        {"blank inside the session value", {"session_id=b c"}, {}, true},
        {"backslash in the session value", {"session_id=b\\c"}, {}, true},
        {"quote inside a quoted session value", {"session_id=\"b\"c\""}, {}, true},
        {"lone quote", {"session_id=\""}, {}, true},
        {"non-ASCII session value", {QStringLiteral("session_id=caf\u00e9")}, {}, true},
        {"max-age not an integer", {"session_id=1; Max-Age=soon"}, {}, true},
        {"max-age real", {"session_id=1; Max-Age=1.5"}, {}, true},
        {"control character in path", {QStringLiteral("session_id=1; Path=/x\u0001y")}, {}, true},
        {"session cookie over the length cap", {"session_id=" + longValue}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fails) {
            // The whole call throws, so a valid good=1 in the same list is lost with the bad
            // session cookie.
            EXPECT_THROW(SetCookieParser::parseAll(c.headerValues), SetCookieParseError);
            continue;
        }
        const std::vector<SetCookie> cookies = SetCookieParser::parseAll(c.headerValues);
        // Has to stop the test on a mismatch, because the loop indexes expected by the size of
        // cookies and could run past its end.
        ASSERT_EQ(cookies.size(), c.expected.size());
        for (size_t i = 0; i < cookies.size(); ++i) {
            EXPECT_EQ(cookies[i].name, QString::fromUtf8(c.expected[i].name));
            EXPECT_EQ(cookies[i].value, QString::fromUtf8(c.expected[i].value));
        }
    }
}

// Inputs that made the splitting quadratic (4 s for 60 KB) take linear time. The bound is
// generous; only a quadratic split misses it.
TEST(SetCookieParser, SplittingIsLinear)
{
    const QString commas = QStringLiteral("a=") + QString(60 * 1024, u',');
    // 78 * 1024 / 2 = 39936 commas, each widened to a comma and a blank, give 79872 characters
    // after "a=1". No '=' follows a comma in either line, so each stays one piece.
    const QString spaced = QStringLiteral("a=1") + QString(78 * 1024 / 2, u',').replace(QStringLiteral(","), QStringLiteral(", "));
    for (const QString &line : {commas, spaced}) {
        SCOPED_TRACE(line.size());
        QElapsedTimer clock;
        // Started before split and read after parseAll, so the bound covers both calls.
        clock.start();
        const QStringList pieces = SetCookieParser::split(line);
        EXPECT_EQ(pieces.size(), 1);
        // The cookie is named a, so its invalid value only gets it left out; under session_id the
        // same line would throw.
        EXPECT_NO_THROW(SetCookieParser::parseAll({line}));
        // About 5 ms on an idle machine; the quadratic split took 4 s. Room for a loaded test run.
        EXPECT_LT(clock.elapsed(), 500);
    }
}

TEST(SetCookieParser, SplitsOnlyWhereANewPairStarts)
{
    struct Case {
        const char *joined;
        QStringList pieces;
    };
    // In these rows a comma splits when at least one character, and no ';', stands between it and
    // a later '='. "a=1,=b=2" splits because "=b" comes before the second '='. "a=1,=" has nothing
    // in between, and in "a=1,;b=2" the ';' comes first.
    const Case cases[] = {
        {"session_id=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Path=/,other=1; Path=/",
         {"session_id=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Path=/", "other=1; Path=/"}},
        {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", {"a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT"}},
        {"a=x,y; Path=/", {"a=x,y; Path=/"}},
        {"a=1,b=2,c=3", {"a=1", "b=2", "c=3"}},
        {"a=1,;b=2", {"a=1,;b=2"}},
        {"a=1,=b=2", {"a=1", "=b=2"}},
        {"a=1,=", {"a=1,="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(SetCookieParser::split(c.joined), c.pieces);
    }
}

TEST(SetCookieParser, FailureTextNeverHoldsTheValue)
{
    try {
        // The blank makes the value invalid, so parse must throw; FAIL() catches the path where it
        // returns normally.
        SetCookieParser::parse("session_id=secret value");
        FAIL() << "expected a parse failure";
    } catch (const SetCookieParseError &e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

} // namespace
