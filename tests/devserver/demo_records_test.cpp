/*
 * Checks that the demo data agrees with itself: order lines and returns must suit the products
 * they name. The shipped file is loaded into tables by model and id, from which the helpers work
 * out what a product offers. Order lines are fetched from the running server and held against that
 * offer, while returns are read straight from the file. The helpers collect mismatches as text
 * instead of failing at the first, so one run lists all that were found for a record.
 */
#include "dev_server_fixture.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>

using namespace devserver_test;

namespace {

// The shipped demo data, records by model and id.
class ShippedData {
public:
    // A file that cannot be read leaves nothing to parse, so Json::parse throws and the test fails
    // instead of checking empty tables.
    ShippedData()
    {
        std::ifstream in(QORB_DEVSERVER_DATA);
        const Json data = Json::parse(in);
        for (const auto &[model, table] : data.at("models").items())
            for (const Json &record : table.value("records", Json::array()))
                _records[model][record.at("id").get<int>()] = record;
    }

    // Gives a shared null for an unknown model, an unknown id or an id that is not an integer,
    // such as false for an empty link. Check for null before reading a field from the result. The
    // reference points into this object's tables and is valid as long as the object lives.
    const Json &record(const std::string &model, const Json &id) const
    {
        static const Json none;
        const auto table = _records.find(model);
        if (table == _records.end() || !id.is_number_integer())
            return none;
        const auto found = table->second.find(id.get<int>());
        return found == table->second.end() ? none : found->second;
    }

    // Returns copies in ascending id order. A model without records has no table, so at() throws
    // and a misspelt model name cannot pass as an empty list.
    std::vector<Json> all(const std::string &model) const
    {
        std::vector<Json> out;
        for (const auto &[id, record] : _records.at(model))
            out.push_back(record);
        return out;
    }

private:
    std::map<std::string, std::map<int, Json>> _records;
};

// A translated text is an object keyed by language and must have an en_US entry, or at() throws. A
// plain string is returned as it is, and anything else, such as false or null, becomes an empty
// string.
std::string english(const Json &text)
{
    if (text.is_object())
        return text.at("en_US").get<std::string>();
    return text.is_string() ? text.get<std::string>() : std::string();
}

// What a product offers: per attribute code, the attribute and the values of its template
// line, and the value its variant fixes, if any.
struct Offer {
    Json attribute;
    std::vector<Json> values;
    // Null when the variant fixes nothing for this attribute; misfits then accepts any value the
    // line offers.
    Json variantValue;
};

// Goes from the product to its template and gathers that template's attribute lines, keyed by
// attribute code. If two lines had the same code, the later one would replace the earlier.
std::map<std::string, Offer> offerOf(const ShippedData &data, const Json &product)
{
    std::map<std::string, Offer> out;
    const Json &templ = data.record("product.product", product)["product_tmpl_id"];
    for (const Json &line : data.all("product.template.attribute.line")) {
        if (line["product_tmpl_id"] != templ)
            continue;
        Offer offer;
        offer.attribute = data.record("product.attribute", line["attribute_id"]);
        for (const Json &id : line["value_ids"])
            offer.values.push_back(data.record("product.attribute.value", id));
        // The variant names its choices indirectly: each id leads to a template value, which names
        // both the attribute and the actual value. Only the one for this line's attribute is kept.
        for (const Json &id : data.record("product.product", product)["product_template_attribute_value_ids"]) {
            const Json &chosen = data.record("product.template.attribute.value", id);
            if (chosen["attribute_id"] == line["attribute_id"])
                offer.variantValue = data.record("product.attribute.value", chosen["product_attribute_value_id"]);
        }
        out[offer.attribute["code"].get<std::string>()] = offer;
    }
    return out;
}

// The mismatches between a line's attribute entries, as the backend serves them, and what its
// product offers; `base` is the served address that stands for "$base".
std::vector<std::string> misfits(const ShippedData &data, const Json &product, const Json &entries,
                                 const std::string &base)
{
    std::vector<std::string> out;
    const std::map<std::string, Offer> offer = offerOf(data, product);
    // First pass, from the entries to the offer: each entry must belong to the product and hold
    // something it allows. The loop over the offer further down looks the other way, for what is
    // missing.
    for (const auto &[code, entry] : entries.items()) {
        const auto found = offer.find(code);
        if (found == offer.end()) {
            out.push_back(code + " \"" + english(entry["title"]) + "\": not an attribute of the product");
            continue;
        }
        const Offer &o = found->second;
        const Json &value = entry["value"];
        const auto custom = std::find_if(o.values.begin(), o.values.end(),
                                         [](const Json &v) { return v.value("is_custom", false); });
        // A custom value is filled in freely, for example a measurement. Its entry is titled after
        // the value and not the attribute, and it has no list to match, so the checks for chosen
        // values are skipped.
        if (custom != o.values.end()) {
            if (entry["title"] != english((*custom)["name"]))
                out.push_back(code + ": titled \"" + english(entry["title"]) + "\", the product asks for \""
                              + english((*custom)["name"]) + "\"");
            if ((*custom).value("required", false) && (!value.is_string() || value.get<std::string>().empty()))
                out.push_back(code + " \"" + english(entry["title"]) + "\": required, no value");
            // The entry and its limits are numbers written as strings, so they are converted
            // before comparing; as text, "9" would sort after "10". A number equal to either limit
            // is accepted.
            if (value.is_string() && (*custom).contains("min_value")) {
                const double number = std::stod(value.get<std::string>());
                if (number < std::stod((*custom)["min_value"].get<std::string>())
                    || number > std::stod((*custom)["max_value"].get<std::string>()))
                    out.push_back(code + ": " + value.get<std::string>() + " is outside the product's limits");
            }
            continue;
        }
        if (entry["title"] != english(o.attribute["name"]))
            out.push_back(code + ": titled \"" + english(entry["title"]) + "\", the attribute is \""
                          + english(o.attribute["name"]) + "\"");
        const auto chosen = std::find_if(o.values.begin(), o.values.end(),
                                         [&](const Json &v) { return english(v["name"]) == english(value); });
        if (chosen == o.values.end()) {
            out.push_back(code + ": \"" + english(value) + "\" is not a value the product offers");
            continue;
        }
        // Being on offer is not enough when the variant already fixes this attribute: the chosen
        // value must be that very one.
        if (!o.variantValue.is_null() && (*chosen)["id"] != o.variantValue["id"])
            out.push_back(code + ": \"" + english(value) + "\" on the variant of \"" + english(o.variantValue["name"])
                          + "\"");
        if (o.attribute["display_type"] == "color") {
            const std::string picture = (*chosen).value("image_url", std::string());
            // Cutting five characters removes "$base" but keeps the slash, so "$base/x.png"
            // becomes the server address followed by "/x.png". Other addresses are compared
            // unchanged.
            const std::string expected = picture.rfind("$base/", 0) == 0 ? base + picture.substr(5) : picture;
            if (entry.value("value_image_url", Json(false)) != expected)
                out.push_back(code + ": the swatch " + entry.value("value_image_url", Json(false)).dump()
                              + " is not the picture of \"" + english(value) + "\"");
        }
    }
    for (const auto &[code, o] : offer) {
        // An attribute that is shown only under a condition may rightly be absent, so it is not
        // demanded here. A missing condition field and a null one both mean no condition.
        const bool required = o.attribute.value("required", false) && o.attribute.value("visibility_condition_attr_id", Json()).is_null();
        if (required && !entries.contains(code))
            out.push_back(code + " \"" + english(o.attribute["name"]) + "\": required, missing");
    }
    return out;
}

// Parts of a limb and fastenings a text may name, each with what a product must be or offer.
std::vector<std::string> misnamedParts(const ShippedData &data, const Json &product, const std::string &text)
{
    const std::string name = english(data.record("product.product", product)["name"]);
    const bool arm = name.find("Arm") != std::string::npos;
    const bool leg = name.find("Leg") != std::string::npos;
    std::set<std::string> offered;
    for (const auto &[code, o] : offerOf(data, product))
        for (const Json &v : o.values)
            offered.insert(english(v["name"]));
    // A rule is searched for only when the product does not fit it. The \b marks limit matches to
    // whole words in any case: "Hand" is found, "handle" is not. At most one match per rule is
    // reported.
    const struct {
        const char *pattern;
        bool fits;
    } rules[] = {
        {R"(\b(arm|elbow|forearm|wrist|hand)\b)", arm},
        {R"(\b(leg|knee|calf|ankle|foot|heel)\b)", leg},
        {R"(\bzip\b)", offered.count("Zip") > 0},
        {R"(\bvelcro\b)", offered.count("Velcro") > 0},
    };
    std::vector<std::string> out;
    for (const auto &rule : rules) {
        std::smatch m;
        if (!rule.fits && std::regex_search(text, m, std::regex(rule.pattern, std::regex::icase)))
            out.push_back("\"" + m.str() + "\" in \"" + text + "\"");
    }
    return out;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items)
        out += "\n  " + item;
    return out;
}

// Every order line of the demo, as the backend serves it, names its product and carries only
// what that product offers: its attributes, its values, its variant's choices and their swatches,
// and a value for each measurement the product requires.
TEST_F(DevServerTest, DemoOrderLinesFitTheirProducts)
{
    const ShippedData data;
    const std::string sid = login();
    const std::string base = "http://127.0.0.1:" + std::to_string(_port);
    const Json lines = call(sid, "sale.order.line", "search_read", Json::parse("[[]]"),
        Json::parse(R"({"fields": ["product_id", "name", "product_attributes_localized"], "order": "id",
                        "context": {"lang": "en_US"}})"))["result"];
    // Without a minimum, an empty reply would skip the loop and the test would pass without
    // checking anything.
    ASSERT_GE(lines.size(), 13u);
    for (const Json &line : lines) {
        SCOPED_TRACE("line " + line["id"].dump() + " \"" + line["name"].get<std::string>() + "\"");
        // The server gives the link as a list with the id first, and the lookups in the shipped
        // data need just that id.
        const Json product = line["product_id"][0];
        EXPECT_EQ(line["name"], english(data.record("product.product", product)["name"]));
        // The field holds JSON written inside a string, so it has to be parsed a second time.
        const Json entries = Json::parse(line["product_attributes_localized"].get<std::string>());
        const std::vector<std::string> found = misfits(data, product, entries, base);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

// Every return of the demo is about the product of the order line it names, and its texts
// name no limb or fastening that product lacks.
TEST_F(DevServerTest, DemoReturnsFitTheirProducts)
{
    const ShippedData data;
    const std::vector<Json> returns = data.all("rma");
    ASSERT_GE(returns.size(), 5u);
    for (const Json &rma : returns) {
        SCOPED_TRACE(rma["name"].get<std::string>());
        const Json &line = data.record("sale.order.line", rma["sale_line_id"]);
        // The lookup gives null when the return names no known order line, and the comparisons
        // below need a real record.
        ASSERT_TRUE(line.is_object());
        EXPECT_EQ(rma["product_id"], line["product_id"]);
        EXPECT_EQ(rma["order_id"], line["order_id"]);
        std::vector<std::string> found;
        for (const char *field : {"user_reference", "description", "rma_problem_id_other"}) {
            const Json text = rma.value(field, Json());
            // Texts that are absent or stored as false have nothing to check.
            if (!text.is_string())
                continue;
            for (const std::string &misfit : misnamedParts(data, rma["product_id"], text.get<std::string>()))
                found.push_back(std::string(field) + ": " + misfit);
        }
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

} // namespace
