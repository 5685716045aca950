/*
 * Computes an order line's attribute text by following ids through the store: from the line to its
 * product, from there to the template and the template's attribute lines. The values chosen on the
 * variant and on the line are gathered first, together with the custom texts. Each attribute line
 * then picks out the ones that belong to its attribute. Nothing is written to the store, and links
 * that lead nowhere are read as null or empty text.
 */
#include "line_attributes.h"

#include <algorithm>
#include <vector>

namespace devserver {

namespace {

// Gives null when the id isn't positive or the model or record is missing, so the chains of
// lookups below need no checks of their own.
Json stored(const RecordStore &store, const std::string &model, int id, const std::string &field)
{
    return id > 0 && store.hasModel(model) && store.exists(model, id) ? store.value(model, id, field) : Json();
}

// Null, false and other values that aren't text become an empty string, which callers test with
// empty().
std::string text(const RecordStore &store, const std::string &model, int id, const std::string &field,
                 const std::string &lang)
{
    const Json value = RecordStore::translated(stored(store, model, id, field), lang);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The ids a many2many value holds: a plain id list, or the commands that set it
// ([6, _, ids], [4, id], [3, id], [5]) applied in turn.
std::vector<int> idsOf(const Json &value)
{
    // Order matters: [[6, 0, [1, 2]], [4, 3], [3, 1]] sets 1 and 2, adds 3, then removes 1, which
    // leaves [2, 3].
    std::vector<int> ids;
    if (!value.is_array())
        return ids;
    for (const Json &item : value) {
        if (item.is_number_integer()) {
            ids.push_back(item.get<int>());
            continue;
        }
        if (!item.is_array() || item.empty() || !item[0].is_number_integer())
            continue;
        const int code = item[0].get<int>();
        if (code == 6 && item.size() > 2 && item[2].is_array()) {
            ids.clear();
            for (const Json &id : item[2])
                ids.push_back(idOf(id));
        } else if (code == 4 && item.size() > 1) {
            ids.push_back(idOf(item[1]));
        } else if ((code == 3 || code == 2) && item.size() > 1) {
            // Here 2 (delete) has the same effect as 3 (unlink): the id leaves the list.
            ids.erase(std::remove(ids.begin(), ids.end(), idOf(item[1])), ids.end());
        } else if (code == 5) {
            ids.clear();
        }
    }
    return ids;
}

// One text entered by the customer, with the template attribute value it was entered for. The text
// stays Json because it may be false.
struct CustomValue {
    int templateValue = 0;
    Json text;
};

// The line's custom values: the create commands ([0, 0, values]) after the last clear ([5]).
std::vector<CustomValue> customValuesOf(const Json &value)
{
    std::vector<CustomValue> out;
    if (!value.is_array())
        return out;
    for (const Json &item : value) {
        if (!item.is_array() || item.empty() || !item[0].is_number_integer())
            continue;
        const int code = item[0].get<int>();
        if (code == 5) {
            // Drops what earlier commands added, so only the entries after the last clear are
            // left.
            out.clear();
        } else if (code == 0 && item.size() > 2 && item[2].is_object()) {
            const Json &values = item[2];
            out.push_back({idOf(values.value("custom_product_template_attribute_value_id", Json())),
                           values.value("custom_value", Json(false))});
        }
    }
    return out;
}

} // namespace

std::string lineAttributesLocalized(const RecordStore &store, int lineId, const std::string &lang)
{
    const int product = idOf(stored(store, "sale.order.line", lineId, "product_id"));
    const int templateId = idOf(stored(store, "product.product", product, "product_tmpl_id"));
    // Values that make up the variant come first, then those kept on the line because they create
    // no variant. Names are later joined in this order, and an id present in both lists is added
    // once.
    std::vector<int> chosen = idsOf(stored(store, "product.product", product, "product_template_attribute_value_ids"));
    for (int id : idsOf(stored(store, "sale.order.line", lineId, "product_no_variant_attribute_value_ids")))
        if (std::find(chosen.begin(), chosen.end(), id) == chosen.end())
            chosen.push_back(id);
    const std::vector<CustomValue> custom =
        customValuesOf(stored(store, "sale.order.line", lineId, "product_custom_attribute_value_ids"));

    Json out = Json::object();
    // Without a template there is nothing to walk, and the caller still gets valid JSON text,
    // "{}".
    if (templateId <= 0 || !store.hasModel("product.template.attribute.line"))
        return out.dump();
    const Json byTemplate = Json::array({Json::array({"product_tmpl_id", "=", templateId})});
    for (int line : store.search("product.template.attribute.line", byTemplate, lang, 0, {}, "id", false)) {
        const int attribute = idOf(stored(store, "product.template.attribute.line", line, "attribute_id"));
        const std::string code = text(store, "product.attribute", attribute, "code", lang);
        // The code is the key of the entry, so an attribute without one can't be listed.
        if (code.empty())
            continue;
        // Both lambdas start from a template attribute value: one leads to its attribute, the
        // other to the shared attribute value that holds the name, code and image.
        const auto attributeOf = [&](int templateValue) {
            return idOf(stored(store, "product.template.attribute.value", templateValue, "attribute_id"));
        };
        const auto valueOf = [&](int templateValue) {
            return idOf(stored(store, "product.template.attribute.value", templateValue, "product_attribute_value_id"));
        };

        // Gathered over the chosen values of this attribute: two values named "Red" and "Blue"
        // give "Red, Blue".
        std::string names;
        Json imageUrl = false;
        for (int templateValue : chosen) {
            if (attributeOf(templateValue) != attribute)
                continue;
            const int value = valueOf(templateValue);
            names += (names.empty() ? "" : ", ") + text(store, "product.attribute.value", value, "name", lang);
            const Json image = stored(store, "product.attribute.value", value, "image_url");
            // The first chosen value that has an image sets it; later ones don't replace it.
            if (imageUrl == false && image.is_string())
                imageUrl = image;
        }
        if (!names.empty()) {
            Json entry = Json::object();
            entry["title"] = text(store, "product.attribute", attribute, "name", lang);
            entry["value"] = names;
            // For a colour the key is present even without an image, and then reads false.
            if (stored(store, "product.attribute", attribute, "display_type") == "color")
                entry["value_image_url"] = imageUrl;
            out[code] = entry;
        }
        // Runs after the chosen values, because the key depends on whether they already took the
        // plain code. If "size" is taken, a custom value with code "other" goes under
        // "size/other"; if not, it goes under "size".
        for (const CustomValue &entered : custom) {
            if (attributeOf(entered.templateValue) != attribute)
                continue;
            const int value = valueOf(entered.templateValue);
            Json entry = Json::object();
            entry["title"] = text(store, "product.attribute.value", value, "name", lang);
            // An empty text or one that isn't a string reads false, and the entry itself stays.
            entry["value"] = entered.text.is_string() && !entered.text.get<std::string>().empty() ? entered.text : Json(false);
            // Several custom values of one attribute: the later ones by the value's code.
            const std::string key = out.contains(code) ? code + "/" + text(store, "product.attribute.value", value, "code", lang) : code;
            out[key] = entry;
        }
    }
    return out.dump();
}

} // namespace devserver
