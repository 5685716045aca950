/*
 * Checks how matchesDomain evaluates search filters written as JSON in prefix notation, and which
 * shapes it refuses. The matcher gets a filter and a callback; the callback walks one fixed record
 * and returns the values a field path reaches. One table pairs filters with their expected
 * answers, the other lists filters that must throw. Both run against the same constant record, so
 * an edit to it can change the answer of many rows.
 */
#include "domain.h"

#include <gtest/gtest.h>

using devserver::Json;

namespace {

// A record as nested JSON: dotted names walk into objects, lists fan out.
std::vector<Json> resolveIn(const Json &record, const std::string &path)
{
    // The list of values is replaced once per path segment. For public_categ_ids.parent_id.id it
    // goes from the record to two category objects, then to their parents, then to 1 and 5.
    std::vector<Json> current{record};
    size_t start = 0;
    // The bound includes path.size(), so an empty path or one ending in a dot still gets a pass,
    // with an empty name.
    while (start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::vector<Json> next;
        for (const auto &v : current) {
            if (!v.is_object() || !v.contains(name)) {
                // A missing step yields false, the value an empty relation also holds, so the
                // street row can equal false. Later segments then meet a non-object and yield
                // false again.
                next.push_back(false);
                continue;
            }
            const Json &f = v[name];
            if (f.is_array()) {
                // One level of list is opened per segment; an empty list adds nothing, so the
                // result may be empty.
                for (const auto &x : f)
                    next.push_back(x);
            } else {
                next.push_back(f);
            }
        }
        current = std::move(next);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return current;
}

const Json kRecord = Json::parse(R"({
  "id": 7, "name": "Cover Alpha", "default_code": "CV-100", "is_published": true,
  "list_price": 12.5, "parent_id": false, "date_order": "2024-03-01 10:00:00",
  "categ_id": {"id": 3, "is_cover_category": true},
  "public_categ_ids": [{"id": 5, "parent_id": {"id": 1}}, {"id": 9, "parent_id": {"id": 5}}]
})");

} // namespace

TEST(Domain, EvaluatesPrefixNotation)
{
    struct Case {
        const char *what;
        const char *domain;
        bool expected;
    };
    // With several values one match is enough for =, while != needs none to be equal: ids 5 and 9
    // fail != 5 although 9 differs. An operator takes the next two complete operands, so | & a b &
    // c d reads as (a and b) or (c and d).
    const Case cases[] = {
        {"empty domain matches", R"([])", true},
        {"equal integer", R"([["id", "=", 7]])", true},
        {"integer equals real", R"([["list_price", "=", 12.5]])", true},
        {"not equal", R"([["id", "!=", 7]])", false},
        {"angle not equal", R"([["id", "<>", 8]])", true},
        {"boolean against text True", R"([["is_published", "=", "True"]])", true},
        {"boolean against text False", R"([["is_published", "=", "False"]])", false},
        {"empty many-to-one equals false", R"([["parent_id", "=", false]])", true},
        {"missing field equals false", R"([["street", "=", false]])", true},
        {"in list", R"([["id", "in", [1, 7]]])", true},
        {"not in list", R"([["id", "not in", [1, 7]]])", false},
        {"ilike ignores case and wraps", R"([["name", "ilike", "alpha"]])", true},
        {"ilike with explicit wildcards", R"([["default_code", "ilike", "%cv-1%"]])", true},
        {"like is case sensitive", R"([["name", "like", "alpha"]])", false},
        {"like underscore is one character", R"([["default_code", "=like", "CV-1_0"]])", true},
        {"like percent inside", R"([["name", "=like", "C%a"]])", true},
        {"like on false never matches", R"([["street", "ilike", "x"]])", false},
        {"not ilike", R"([["name", "not ilike", "beta"]])", true},
        {"less than", R"([["id", "<", 8]])", true},
        {"less or equal", R"([["id", "<=", 6]])", false},
        {"greater than real", R"([["list_price", ">", 12]])", true},
        {"greater or equal text dates", R"([["date_order", ">=", "2024-03-01"]])", true},
        {"implicit and, one false", R"([["id", "=", 7], ["name", "=", "x"]])", false},
        {"or picks one", R"(["|", ["id", "=", 1], ["name", "=", "Cover Alpha"]])", true},
        {"not negates", R"(["!", ["id", "=", 7]])", false},
        {"nested and/or", R"(["&", "|", ["id", "=", 1], ["id", "=", 7], ["is_published", "=", true]])", true},
        {"or of two ands", R"(["|", "&", ["id", "=", 1], ["id", "=", 7], "&", ["id", "=", 7], ["list_price", "=", 12.5]])", true},
        {"dotted many-to-one", R"([["categ_id.is_cover_category", "=", "True"]])", true},
        {"dotted to-many any match", R"([["public_categ_ids.id", "=", 9]])", true},
        {"two-level dotted", R"([["public_categ_ids.parent_id.id", "=", 5]])", true},
        {"dotted no match", R"([["public_categ_ids.parent_id.id", "=", 2]])", false},
        {"not equal over to-many means none equal", R"([["public_categ_ids.id", "!=", 5]])", false},
        {"catalogue search shape", R"(["&", "&", ["is_published", "=", "True"], ["categ_id.is_cover_category", "=", "True"],
            "|", ["default_code", "ilike", "%100%"], ["name", "ilike", "%zzz%"]])", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool got = devserver::matchesDomain(Json::parse(c.domain), [](const std::string &path) {
            return resolveIn(kRecord, path);
        });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Domain, RejectsMalformedDomains)
{
    const char *bad[] = {
        R"(["&", ["id", "=", 7]])",
        R"(["!"])",
        R"([["id", "~", 7]])",
        R"([["id", "="]])",
        R"(["xor", ["id", "=", 7], ["id", "=", 7]])",
        R"([["id", "in", 7]])",
        R"({"id": 7})",
    };
    for (const char *domain : bad) {
        SCOPED_TRACE(domain);
        // Each text is valid JSON, so the throw has to come from matchesDomain, and an exception
        // of another type fails the row.
        EXPECT_THROW(devserver::matchesDomain(Json::parse(domain),
                                              [](const std::string &p) { return resolveIn(kRecord, p); }),
                     devserver::DomainError);
    }
}
