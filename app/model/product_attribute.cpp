/*
 * Reads product attributes from backend rows and writes most of their fields back. Code, variant
 * mode and help texts turn `false` into an empty text, while the name, display name and display
 * type must be real texts.
 */
#include "model/product_attribute.h"

#include "model/model_utils.h"

ProductAttribute ProductAttribute::fromJson(const Json &json)
{
    const RowReader row("ProductAttribute", json);
    ProductAttribute a;
    a.id = row.readInt("id");
    a.code = row.readTextOrFalse("code");
    a.name = row.readText("name");
    a.displayName = row.readText("display_name");
    a.displayType = row.readText("display_type");
    a.createVariant = row.readTextOrFalse("create_variant");
    a.required = row.readFlag("required");
    a.userHelp = row.readTextOrFalse("user_help");
    a.imageHelp = row.readTextOrFalse("image_help");
    // `false` means there is no condition and gives none, but both keys must be present. Only the
    // ids of the pairs are kept.
    a.visibilityConditionAttrId = row.readMany2oneIdOrFalse("visibility_condition_attr_id");
    a.visibilityConditionValueId = row.readMany2oneIdOrFalse("visibility_condition_value_id");
    return a;
}

QList<ProductAttribute> ProductAttribute::fromJsonArray(const Json &rows)
{
    return readRecordList<ProductAttribute>("ProductAttribute", rows, &ProductAttribute::fromJson);
}

// The two visibility condition ids are not written. Since fromJson requires those keys, this
// output cannot be read back as a row.
Json ProductAttribute::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    // An empty code is written as an empty text, even if the row held `false`.
    j["code"] = ModelUtils::json(code);
    j["name"] = ModelUtils::json(name);
    j["display_name"] = ModelUtils::json(displayName);
    j["display_type"] = ModelUtils::json(displayType);
    j["create_variant"] = ModelUtils::json(createVariant);
    j["required"] = required;
    j["user_help"] = ModelUtils::json(userHelp);
    j["image_help"] = ModelUtils::json(imageHelp);
    return j;
}
