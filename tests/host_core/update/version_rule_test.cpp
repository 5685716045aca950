/*
 * Pins down the rule that decides whether an offered version is newer than the running one. One
 * table goes through both the parser and the comparison, and the program's own version, 1.1.22, is
 * the yardstick for its last column. Raising that version means going over the expected texts and
 * the rows close to it.
 */
#include "host/core/update/version_rule.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

TEST(VersionRule, OwnVersionTexts)
{
    EXPECT_EQ(CurrentAppVersion(), u"1.1.22");
    // This text has a fourth part, a form that the table below expects to be refused as a version.
    EXPECT_EQ(BuildVersionText(), u"1.1.22.64");
}

TEST(VersionRule, NewerThanTheOwnVersionOnlyWhenWellFormedAndStrictlyGreater)
{
    // Malformed rows expect false twice: bad text is never newer, however large it looks. The long
    // numbers guard against 32-bit wrapping: 4294967296 would become 0, and 42949672950 would
    // become 4294967286 and pass as a newer patch.
    const struct {
        const char16_t *text;
        bool wellFormed;
        bool newer;
    } cases[] = {
        {u"1.1.23", true, true},
        {u"1.2.0", true, true},
        {u"2.0.0", true, true},
        {u"1.10.0", true, true},
        {u"1.1.22", true, false},
        {u"1.1.21", true, false},
        {u"0.9.99", true, false},
        {u"0.0.0", true, false},
        {u"4294967295.0.0", true, true},
        {u"1.1.4294967295", true, true},
        {u"4294967296.0.0", false, false},
        {u"1.1.42949672950", false, false},
        {u"1.1", false, false},
        {u"1.1.22.1", false, false},
        {u"01.2.0", false, false},
        {u"1.02.0", false, false},
        {u"1.2.00", false, false},
        {u"1..2", false, false},
        {u".1.2", false, false},
        {u"1.2.", false, false},
        {u" 1.2.0", false, false},
        {u"1.2.0 ", false, false},
        {u"+1.2.0", false, false},
        {u"-1.2.0", false, false},
        {u"1.-2.0", false, false},
        {u"v1.2.0", false, false},
        {u"1.2.0-beta", false, false},
        {u"", false, false},
        {u"\uff11.2.0", false, false}, // a full-width digit
    };
    for (const auto &c : cases) {
        const std::u16string text(c.text);
        // Narrowing spoils the full-width digit, but only in the trace; the checks use the
        // original text.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(ParseThreePartVersion(text).wellFormed, c.wellFormed);
        EXPECT_EQ(IsNewerVersion(text), c.newer);
    }
}

TEST(VersionRule, PartsAreReadAsNumbers)
{
    const ParsedVersion v = ParseThreePartVersion(u"4294967295.10.0");
    ASSERT_TRUE(v.wellFormed);
    EXPECT_EQ(v.major, 4294967295u);
    EXPECT_EQ(v.minor, 10u);
    EXPECT_EQ(v.patch, 0u);
}

} // namespace
} // namespace qorb::host
