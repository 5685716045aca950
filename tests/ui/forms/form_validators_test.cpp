/*
 * Checks the form rules and the input filters as plain functions, without a widget or a form. A
 * validator takes a value and gives either an error message or nothing, where nothing means that
 * the value passes. A filter takes text and gives the text to keep, or nothing when the text is
 * refused, so an absent result means the opposite in the two tables.
 */
#include "ui/forms/form_validators.h"
#include "ui/forms/form_filters.h"

#include <gtest/gtest.h>

#include <QValidator>

namespace {

TEST(FormValidators, RuleAndInputGiveTheMessage)
{
    const QString empty = QStringLiteral("This field cannot be empty.");
    const QString pattern = QStringLiteral("The value doesn't match a valid pattern");
    // Messages are compared letter for letter. The bound is quoted as the rule received it, so
    // 2.50 keeps its last zero although 2.5 counts as equal to it.
    const QString atLeast = QStringLiteral("The value need to be equal or greather than 10");
    const QString atMost = QStringLiteral("The value need to be less or equal than 2.50");
    const QString integer = QStringLiteral("This field requires a valid integer.");
    const QString numeric = QStringLiteral("Value must be numeric.");
    struct Case {
        const char *what;
        FormValidator validator;
        QVariant input;
        std::optional<QString> expected;
    };
    // Rules other than required do not let empty input through: integer, numeric, minimum and even
    // a pattern that matches empty text refuse it. A rule that cannot be applied, such as a broken
    // pattern or a bound that is not a number, passes everything instead. In the last case the
    // empty text fails all three rules and the message is that of numeric, the first in the list.
    const Case cases[] = {
        {"required: no value", FormValidators::required(), QVariant(), empty},
        {"required: empty text", FormValidators::required(), QString(""), empty},
        {"required: blanks pass without trim", FormValidators::required(), QString("  "), std::nullopt},
        {"required: blanks fail with trim", FormValidators::required({}, true), QString("  "), empty},
        {"required: own text", FormValidators::required("Please select a problem"), QVariant(),
         QString("Please select a problem")},
        {"required: empty list", FormValidators::required(), QVariantList{}, empty},
        {"required: false is a value", FormValidators::required(), false, std::nullopt},
        {"required: text", FormValidators::required(), QString("x"), std::nullopt},
        {"integer: digits", FormValidators::integer(), QString("-12"), std::nullopt},
        {"integer: decimal", FormValidators::integer(), QString("1.5"), integer},
        {"integer: empty", FormValidators::integer(), QString(""), integer},
        {"numeric: decimal", FormValidators::numeric(), QString("1.5"), std::nullopt},
        {"numeric: words", FormValidators::numeric(), QString("abc"), numeric},
        {"numeric: no value", FormValidators::numeric(), QVariant(), numeric},
        {"pattern: matches", FormValidators::pattern("^[A-Z]{2}\\d+$"), QString("AB12"), std::nullopt},
        {"pattern: no match", FormValidators::pattern("^[A-Z]{2}\\d+$"), QString("ab12"), pattern},
        {"pattern: empty", FormValidators::pattern("^\\d*$"), QString(""), pattern},
        {"pattern: broken pattern checks nothing", FormValidators::pattern("(["), QString("x"), std::nullopt},
        {"min: equal", FormValidators::minimum("10"), QString("10"), std::nullopt},
        {"min: below, bound as written", FormValidators::minimum("10"), QString("9.99"), atLeast},
        {"min: not a number", FormValidators::minimum("10"), QString("ten"), atLeast},
        {"min: empty", FormValidators::minimum("10"), QString(""), atLeast},
        {"min: bound not a number checks nothing", FormValidators::minimum("n/a"), QString(""), std::nullopt},
        {"max: above", FormValidators::maximum("2.50"), QString("3"), atMost},
        {"max: equal", FormValidators::maximum("2.50"), QString("2.5"), std::nullopt},
        {"compose: first error wins",
         FormValidators::compose({FormValidators::numeric(), FormValidators::minimum("10"), FormValidators::required()}),
         QString(""), numeric},
    };
    // The label goes into the trace, since the validators themselves have nothing readable to
    // print when a case fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.validator(c.input), c.expected);
    }
}

TEST(FormFilters, ReadTheirFormsWithACommaAsThePoint)
{
    using FormFilters::Kind;
    const struct {
        Kind kind;
        const char *text;
        // An empty string is accepted text and differs from nullopt, which is a refusal.
        // Half-typed numbers such as "12." and ".5" are accepted, so a user can get through them
        // while typing. A comma becomes a point, "6,5" to "6.5", but a second separator of either
        // sort is refused.
        std::optional<QString> read;
    } cases[] = {
        {Kind::digits, "", QString("")},          {Kind::digits, "0123", QString("0123")},
        {Kind::digits, "1.2", std::nullopt},      {Kind::digits, "1,2", std::nullopt},
        {Kind::digits, "-1", std::nullopt},       {Kind::digits, "1a", std::nullopt},
        {Kind::digits, "\u0663", std::nullopt},  {Kind::decimal, "12.", QString("12.")},
        {Kind::decimal, ".5", QString(".5")},     {Kind::decimal, "6,5", QString("6.5")},
        {Kind::decimal, ",5", QString(".5")},     {Kind::decimal, "1.2.3", std::nullopt},
        {Kind::decimal, "1,2.3", std::nullopt},   {Kind::decimal, "1e9", std::nullopt},
        {Kind::decimal, " 5", std::nullopt},      {Kind::decimal, "", QString("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Decoded as UTF-8 because one case holds a digit from outside ASCII, which the digits
        // filter must refuse although Unicode classes it as a digit.
        EXPECT_EQ(FormFilters::read(c.kind, QString::fromUtf8(c.text)), c.read);
    }
}

} // namespace
