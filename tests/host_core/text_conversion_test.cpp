/*
 * Checks the conversions between UTF-8 and UTF-16 and the building of the entry point's argument
 * list. Towards UTF-16, bad or empty input gives no value; towards UTF-8, bad input gives an empty
 * string.
 */
#include "host/core/text_conversion.h"

#include <gtest/gtest.h>

using namespace qorb::host;

TEST(TextConversion, Utf16FromUtf8AcceptsOnlyValidNonEmptyText)
{
    struct Case {
        const char *name;
        std::string input;
        std::optional<std::u16string> expected;
    };
    // Four bytes f0 9f 98 80 are U+1F600, stored as the pair D83D DE00. The NUL row passes
    // explicit lengths, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"ascii", "C:\\a.pdf", u"C:\\a.pdf"},
        {"two-byte", "\xc3\xa9", u"\u00e9"},
        {"three-byte", "\xe2\x82\xac", u"\u20ac"},
        {"four-byte becomes a pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
        {"highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"embedded NUL is kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"empty", "", std::nullopt},
        {"lone continuation byte", "\x80", std::nullopt},
        {"truncated sequence", "a\xe2\x82", std::nullopt},
        {"overlong NUL", "\xc0\x80", std::nullopt},
        {"overlong three-byte", "\xe0\x80\xaf", std::nullopt},
        {"encoded surrogate", "\xed\xa0\x80", std::nullopt},
        {"above U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
        {"invalid lead byte", "\xff", std::nullopt},
        {"continuation missing", "\xc3(", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16FromUtf8(c.input), c.expected);
    }
}

TEST(TextConversion, EntryPointArgumentsSkipTheProgramAndBlankInvalidOnes)
{
    const std::u16string loneSurrogate(1, char16_t(0xD800));
    const std::vector<std::u16string> commandLine{u"C:\\app\\app.exe", u"--flag", u"\u00e9t\u00e9", loneSurrogate,
                                                  u"\U0001F600", u""};
    // Six entries give five arguments: the program is dropped, while the lone surrogate becomes an
    // empty text and so keeps its position.
    EXPECT_EQ(EntryPointArguments(commandLine),
              (std::vector<std::string>{"--flag", "\xc3\xa9t\xc3\xa9", "", "\xf0\x9f\x98\x80", ""}));
    EXPECT_TRUE(EntryPointArguments(std::vector<std::u16string>{u"app"}).empty());
    EXPECT_TRUE(EntryPointArguments({}).empty());
    // One unpaired unit empties the whole result; the valid "x" is not kept.
    EXPECT_EQ(Utf8FromUtf16(std::u16string(1, char16_t(0xDC00)) + u"x"), "");
}
