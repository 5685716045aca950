/*
 * Pins the rules by which single JSON values are read, since the model records build on them. The
 * main test crosses each reader method with eleven kinds of input: toJson() turns the differing
 * result types into JSON and rule() gives the methods one signature, so a single table can hold
 * the results. The other tests cover edges that do not fit a column, the wording of failures and
 * the parsing of icon codes.
 */
#include "model/model_utils.h"
#include "model/rma_customer_status.h"
#include "model/sale_order_customer_status.h"
#include "model/sale_order_line.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

// Results are compared as JSON: none is null, a pair-or-zero is [id, name].
Json fails() { return Json::object({{"<fails>", true}}); }
// Stands for a thrown RecordReadError in the table. Its odd key keeps it from being equal to a
// value that could be read from the inputs.
const Json F = fails();
const Json none = nullptr;

Json toJson(const QString &s) { return ModelUtils::json(s); }
// Integer, real and bool need an overload each, so that the JSON keeps the kind of number or flag
// that the reader returned.
Json toJson(qint64 v) { return v; }
Json toJson(double v) { return v; }
Json toJson(bool v) { return v; }
Json toJson(const QList<qint64> &v) { return ModelUtils::idListJson(v); }
Json toJson(const QStringList &v)
{
    Json out = Json::array();
    for (const QString &s : v)
        out.push_back(toJson(s));
    return out;
}
Json toJson(const PairOrZero &p) { return Json::array({p.id, toJson(p.name)}); }
template<typename T>
Json toJson(const std::optional<T> &v)
{
    // The overload for the value inside must be declared above this template: for a built-in type
    // such as bool, a later one would not be found.
    return v ? toJson(*v) : Json(nullptr);
}

using Rule = std::function<Json(const RowReader &, const char *)>;
// Wraps a reader method that takes just a key. Methods with a further argument, such as a default,
// are written as lambdas in the table.
template<typename Method>
Rule rule(Method m)
{
    return [m](const RowReader &r, const char *k) { return toJson((r.*m)(k)); };
}

// Inputs, one per column of the table below; the first one leaves the key out.
const std::array<std::pair<const char *, Json>, 11> inputs = {{
    {"absent", nullptr},
    {"false", false},
    {"null", nullptr},
    {"true", true},
    {"int 12", 12},
    {"double 12.0", 12.0},
    {"text a,b", "a,b"},
    {"pair", Json::array({7, "Seven"})},
    {"malformed pair", Json::array({"7", "x"})},
    {"empty list", Json::array()},
    {"int list", Json::array({1, 2})},
}};

struct RuleCase {
    const char *name;
    Rule read;
    // One result per entry of `inputs`, in the same order; a new input needs a new column in all
    // rows.
    std::array<Json, 11> expected;
};

} // namespace

TEST(ReadingRules, EachRuleOverEachKindOfInput)
{
    const Json empty = "";
    const Json ab = "a,b";
    const Json zero = Json::array({0, ""});
    const Json noIds = Json::array();
    // Neighbouring rules differ in small but relied-upon ways. "id list" takes `false` and refuses
    // an absent key, "id list or absent" does the reverse. A flag is true for `true` and false for
    // the rest, without failing. A rule for one half of a pair checks that half: [1, 2] has the id
    // 1 but no name, and ["7", "x"] has the name "x" but no id. "pair or zero" needs both halves.
    const RuleCase cases[] = {
        //                                   absent false  null   true   12     12.0   "a,b"  pair   bad    []     [1,2]
        {"integer", rule(&RowReader::readInt), {F, F, F, F, 12, F, F, F, F, F, F}},
        {"real", rule(&RowReader::readDouble), {F, F, F, F, F, 12.0, F, F, F, F, F}},
        {"text", rule(&RowReader::readText), {F, F, F, F, F, F, ab, F, F, F, F}},
        {"text or empty", rule(&RowReader::readTextOrFalse), {F, empty, F, F, F, F, ab, F, F, F, F}},
        {"safe text", rule(&RowReader::readSafeText), {empty, empty, empty, F, F, F, ab, F, F, F, F}},
        {"text or default",
         [](const RowReader &r, const char *k) { return toJson(r.readTextOr(k, QStringLiteral("D"))); },
         {F, "D", F, F, F, F, ab, F, F, F, F}},
        {"optional text", rule(&RowReader::readOptionalText), {none, none, none, F, F, F, ab, F, F, F, F}},
        {"optional integer", rule(&RowReader::readOptionalInt), {none, none, none, F, 12, F, F, F, F, F, F}},
        {"integer or false", rule(&RowReader::readIntOrFalse), {F, none, F, F, 12, F, F, F, F, F, F}},
        {"integer or zero", [](const RowReader &r, const char *k) { return toJson(r.readIntOr(k, 0)); },
         {0, 0, 0, F, 12, F, F, F, F, F, F}},
        {"flag", rule(&RowReader::readFlag), {false, false, false, true, false, false, false, false, false, false, false}},
        {"optional bool", rule(&RowReader::readOptionalBool), {none, false, none, true, none, none, none, none, none, none, none}},
        {"pair id", rule(&RowReader::readMany2oneId), {F, F, F, F, F, F, F, 7, F, F, 1}},
        {"pair name", rule(&RowReader::readMany2oneName), {F, F, F, F, F, F, F, "Seven", "x", F, F}},
        {"optional pair id", rule(&RowReader::readMany2oneIdOrFalse), {F, none, F, F, F, F, F, 7, F, F, 1}},
        {"pair or zero", rule(&RowReader::readPairOrZero), {F, zero, F, F, F, F, F, Json::array({7, "Seven"}), F, zero, F}},
        {"pair or zero, id only", rule(&RowReader::readPairOrZeroId), {F, 0, F, F, F, F, F, 7, F, 0, 1}},
        {"id list", rule(&RowReader::readIntList), {F, noIds, F, F, F, F, F, F, F, noIds, Json::array({1, 2})}},
        {"id list or absent", rule(&RowReader::readIntListOrAbsent), {noIds, F, noIds, F, F, F, F, F, F, noIds, Json::array({1, 2})}},
        {"comma list", rule(&RowReader::readCommaList), {F, noIds, F, F, F, F, Json::array({"a", "b"}), F, F, F, F}},
    };
    for (const RuleCase &c : cases) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " of " + inputs[i].first);
            Json row = Json::object({{"other", 1}});
            // The first column's null is a filler and must not be stored, or "absent" would test
            // the same as "null".
            if (i != 0)
                row["k"] = inputs[i].second;
            const RowReader reader("Rec", row);
            Json got;
            try {
                got = c.read(reader, "k");
            } catch (const RecordReadError &e) {
                // A failure must also name the record and key, even though the table just notes
                // that it failed.
                EXPECT_EQ(e.path(), "Rec.k");
                got = F;
            }
            EXPECT_EQ(got, c.expected[i]) << got.dump();
            // 12 and 12.0 are told apart.
            if (got.is_number()) {
                // The JSON library treats 12 and 12.0 as equal, so the comparison above would miss
                // a reader that changed the kind of number.
                EXPECT_EQ(got.is_number_float(), c.expected[i].is_number_float());
            }
        }
    }
}

TEST(ReadingRules, TextAndPairEdges)
{
    const Json row = {{"empty", ""},
                      {"blank", "a, b"},
                      {"nullName", Json::array({7, nullptr})},
                      {"short", Json::array({7})},
                      {"boolName", Json::array({7, false})},
                      {"huge", std::uint64_t(1) << 63}};
    const RowReader r("Rec", row);
    // An empty text gives a list with one empty entry, whereas `false` gives an empty list. Code
    // that tests for emptiness must keep the two apart.
    EXPECT_EQ(r.readCommaList("empty"), QStringList({QString()}));
    EXPECT_EQ(r.readCommaList("blank"), QStringList({"a", " b"}));
    // A null name and a one-element pair both read as an empty name; a bool name is refused.
    EXPECT_EQ(r.readMany2oneNameOrEmpty("nullName"), QString());
    EXPECT_EQ(r.readMany2oneNameOrEmpty("short"), QString());
    EXPECT_THROW(r.readMany2oneNameOrEmpty("boolName"), RecordReadError);
    EXPECT_THROW(r.readPairOrZero("boolName"), RecordReadError);
    // 2^63 is one more than a signed 64-bit integer can hold. It must fail and not wrap round to a
    // negative id.
    EXPECT_THROW(r.readInt("huge"), RecordReadError);
}

TEST(ReadingRules, SafeString)
{
    EXPECT_EQ(ModelUtils::safeString(Json(false)), QString());
    EXPECT_EQ(ModelUtils::safeString(Json(nullptr)), QString());
    // The pointer form accepts a null pointer, which reads like a JSON null.
    EXPECT_EQ(ModelUtils::safeString(static_cast<const Json *>(nullptr)), QString());
    EXPECT_EQ(ModelUtils::safeString(Json("Größe ")), QStringLiteral("Größe "));
    EXPECT_THROW(ModelUtils::safeString(Json(12)), RecordReadError);
    EXPECT_THROW(ModelUtils::safeString(Json(true)), RecordReadError);
    EXPECT_THROW(ModelUtils::safeString(Json::array()), RecordReadError);
}

TEST(ReadingRules, FailuresNameRecordAndFieldPath)
{
    struct Case {
        const char *name;
        // The read is stored and not run here, so that its exception is thrown inside the try
        // block below.
        std::function<void()> read;
        const char *message;
    };
    const Case cases[] = {
        {"bool pair", [] { SaleOrderLine::fromJson({{"id", 1}, {"product_id", false}}); },
         "SaleOrderLine.product_id: expected a many-to-one pair, got bool"},
        {"absent key", [] { SaleOrderLine::fromJson({{"product_id", Json::array({1, "P"})}}); },
         "SaleOrderLine.id: expected an integer, key absent"},
        {"row not an object", [] { SaleOrderLine::fromJson(Json::array()); },
         "SaleOrderLine: expected a JSON object, got list"},
        {"bad row in a list",
         [] {
             // The first row is good and the second has a text as id, so the message must carry
             // index 1. A failure of the row or list as a whole names no field.
             SaleOrderLine::fromJsonArray(Json::array({{{"id", 1}, {"product_id", Json::array({2, "P"})}},
                                                       {{"id", 2}, {"product_id", Json::array({"x", "P"})}}}));
         },
         "SaleOrderLine[1].product_id: expected an integer id in the pair, got string"},
        {"not a list", [] { SaleOrderLine::fromJsonArray(Json::object()); },
         "SaleOrderLine: expected a list, got map"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            ADD_FAILURE() << "no failure";
        } catch (const RecordReadError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ReadingRules, IconCodePoints)
{
    struct Case {
        const char *icon;
        std::optional<qint64> expected;
    };
    // The texts are read as hexadecimal, with or without a prefix and in either case: 0xf164 is
    // 61440 + 256 + 100 = 61796. An empty text gives 61874, the same as "f1b2". A bare prefix, a
    // stray character or 17 digits, too many for 64 bits, give no value, while a minus sign is
    // accepted.
    const Case cases[] = {
        {"0xf164", 61796}, {"0xf0ae", 61614}, {"0xf058", 61528}, {"f1b2", 61874}, {"0xF1B2", 61874},
        {"0XF1B2", 61874}, {"", 61874},       {"0x", std::nullopt}, {"f1g2", std::nullopt},
        {"0x f1", std::nullopt}, {"-a", -10}, {"fffffffffffffffff", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.icon);
        const QString icon = QString::fromUtf8(c.icon);
        // Both status types have their own function for this and must agree on each text.
        EXPECT_EQ(SaleOrderCustomerStatus::safeStringToInt(icon), c.expected);
        EXPECT_EQ(RmaCustomerStatus::safeStringToInt(icon), c.expected);
    }
}
