/*
 * Converts products between backend rows and records; what toJson writes can be read again by
 * fromJson.
 */
#include "model/product.h"

#include "model/model_utils.h"

Product Product::fromJson(const Json &json)
{
    const RowReader row("Product", json);
    Product p;
    p.id = row.readInt("id");
    p.defaultCode = row.readTextOrFalse("default_code");
    p.name = row.readText("name");
    p.image256 = row.readTextOrFalse("image_256");
    p.image512 = row.readTextOrFalse("image_512");
    // Any value other than a boolean gives none instead of failing the row.
    p.isCoverCategory = row.readOptionalBool("is_cover_category");
    return p;
}

QList<Product> Product::fromJsonArray(const Json &rows)
{
    return readRecordList<Product>("Product", rows, &Product::fromJson);
}

Json Product::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["default_code"] = ModelUtils::json(defaultCode);
    j["name"] = ModelUtils::json(name);
    j["image_256"] = ModelUtils::json(image256);
    j["image_512"] = ModelUtils::json(image512);
    // Both branches are made Json to give the conditional one type. None is written as null, which
    // reads back as none.
    j["is_cover_category"] = isCoverCategory ? Json(*isCoverCategory) : Json(nullptr);
    return j;
}
