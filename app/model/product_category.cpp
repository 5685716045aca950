/*
 * Reads public categories from backend rows and writes a shorter JSON form of them. It also
 * supplies a placeholder object for places that need a category where there is none.
 */
#include "model/product_category.h"

#include "model/model_utils.h"

ProductCategory ProductCategory::fromJson(const Json &json)
{
    const RowReader row("ProductCategory", json);
    ProductCategory c;
    c.id = row.readInt("id");
    c.name = row.readText("name");
    c.image256 = row.readTextOrFalse("image_256");
    c.image512 = row.readTextOrFalse("image_512");
    c.parentId = row.readMany2oneIdOrFalse("parent_id");
    c.parentPath = row.readTextOrFalse("parent_path");
    c.displayName = row.readTextOrFalse("display_name");
    return c;
}

QList<ProductCategory> ProductCategory::fromJsonArray(const Json &rows)
{
    return readRecordList<ProductCategory>("ProductCategory", rows, &ProductCategory::fromJson);
}

ProductCategory ProductCategory::placeholder()
{
    ProductCategory c;
    // Differs from the 0 of a default-constructed category; parentId stays unset.
    c.id = -1;
    return c;
}

Json ProductCategory::toJson() const
{
    // The parent id, parent path and display name are left out, so the output does not show where
    // the category sits in the tree.
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    j["image_256"] = ModelUtils::json(image256);
    j["image_512"] = ModelUtils::json(image512);
    return j;
}
