/*
 * Converts extra product images between backend rows and ProductImage, with the same five keys in
 * both directions. fromJsonArray applies fromJson to the rows through the shared list reader.
 */
#include "model/product_image.h"

#include "model/model_utils.h"

ProductImage ProductImage::fromJson(const Json &json)
{
    const RowReader row("ProductImage", json);
    ProductImage i;
    i.id = row.readInt("id");
    i.name = row.readText("name");
    // The image fields may arrive as `false`, unlike the name, and each size is read on its own,
    // so one can be empty while another is filled.
    i.image256 = row.readTextOrFalse("image_256");
    i.image512 = row.readTextOrFalse("image_512");
    i.image1024 = row.readTextOrFalse("image_1024");
    return i;
}

QList<ProductImage> ProductImage::fromJsonArray(const Json &rows)
{
    return readRecordList<ProductImage>("ProductImage", rows, &ProductImage::fromJson);
}

Json ProductImage::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = ModelUtils::json(name);
    j["image_256"] = ModelUtils::json(image256);
    j["image_512"] = ModelUtils::json(image512);
    j["image_1024"] = ModelUtils::json(image1024);
    return j;
}
