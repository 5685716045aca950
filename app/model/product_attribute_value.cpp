/*
 * Maps one attribute-value row to a ProductAttributeValue and back to JSON under the same keys.
 * fromJson reads each key through a RowReader labelled with the record name, and fromJsonArray
 * hands fromJson to the shared list reader, so a row in a list follows the same rules as a single
 * one. No table links the two directions: a new field needs a line in both fromJson and toJson.
 */
#include "model/product_attribute_value.h"

#include "model/model_utils.h"

ProductAttributeValue ProductAttributeValue::fromJson(const Json &json)
{
    const RowReader row("ProductAttributeValue", json);
    ProductAttributeValue v;
    v.id = row.readInt("id");
    // Odoo sends an empty text field as `false`.
    v.code = row.readTextOrFalse("code");
    v.name = row.readText("name");
    v.displayName = row.readText("display_name");
    v.displayType = row.readTextOrFalse("display_type");
    // An unset colour index arrives as `false`; it stands for 0, the backend's "no colour".
    v.color = row.readIntOr("color", 0);
    v.htmlColor = row.readTextOrFalse("html_color");
    v.imageUrl = row.readTextOrFalse("image_url");
    v.isCustom = row.readFlag("is_custom");
    v.dataType = row.readTextOrFalse("data_type");
    // Both limits stay text and so does the pattern below; nothing here converts, compares or
    // compiles them. A range of 1 to 10 is held as "1" and "10".
    v.minValue = row.readTextOrFalse("min_value");
    v.maxValue = row.readTextOrFalse("max_value");
    v.validationRegex = row.readTextOrFalse("validation_regex");
    v.required = row.readFlag("required");
    v.userHelp = row.readTextOrFalse("user_help");
    v.imageHelp = row.readTextOrFalse("image_help");
    return v;
}

QList<ProductAttributeValue> ProductAttributeValue::fromJsonArray(const Json &rows)
{
    return readRecordList<ProductAttributeValue>("ProductAttributeValue", rows, &ProductAttributeValue::fromJson);
}

Json ProductAttributeValue::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["code"] = ModelUtils::json(code);
    j["name"] = ModelUtils::json(name);
    j["display_name"] = ModelUtils::json(displayName);
    j["display_type"] = ModelUtils::json(displayType);
    // Written as the bare index, so a value read as `false` goes out as 0.
    j["color"] = color;
    j["html_color"] = ModelUtils::json(htmlColor);
    j["image_url"] = ModelUtils::json(imageUrl);
    j["is_custom"] = isCustom;
    j["data_type"] = ModelUtils::json(dataType);
    j["min_value"] = ModelUtils::json(minValue);
    j["max_value"] = ModelUtils::json(maxValue);
    j["validation_regex"] = ModelUtils::json(validationRegex);
    j["required"] = required;
    j["user_help"] = ModelUtils::json(userHelp);
    j["image_help"] = ModelUtils::json(imageHelp);
    return j;
}
