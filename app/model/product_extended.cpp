/*
 * Builds the detailed product record from a template row and derives two codes from its default
 * code by regular expression. fromJson fills only what the row itself holds; attributes, images,
 * options and the public category are assigned afterwards. toJson depends on that second step,
 * because it writes the attributes along with the row's own fields.
 */
#include "model/product_extended.h"

#include <QRegularExpression>

namespace {
const char kRecord[] = "ProductExtended";

// Returns capture group 1 of the first match found anywhere in the text, or a null QString, which
// Qt also treats as empty, when nothing matches.
QString firstGroup(const QRegularExpression &re, const QString &text)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

QString ProductExtended::extractShortCode(const QString &defaultCode)
{
    // Needs a "[" followed by at least one character before the first "/": "[A/B/C]" gives "A",
    // while "[ABC]" and "[/12]" give nothing. Being static, the pattern is built once.
    static const QRegularExpression re(QStringLiteral("\\[([^/]+)/"));
    return firstGroup(re, defaultCode);
}

QString ProductExtended::extractLongCode(const QString &defaultCode)
{
    // Stops at the closing bracket and ignores slashes: "[A/B/C]" gives "A/B/C" and "[ABC]" gives
    // "ABC".
    static const QRegularExpression re(QStringLiteral("\\[([^\\]]+)\\]"));
    return firstGroup(re, defaultCode);
}

ProductExtended ProductExtended::fromJson(const Json &json)
{
    const RowReader row(kRecord, json);
    ProductExtended p;
    p.id = row.readInt("id");
    p.defaultCode = row.readTextOrFalse("default_code");
    p.name = row.readText("name");
    p.image256 = row.readTextOrFalse("image_256");
    p.image512 = row.readTextOrFalse("image_512");
    p.image1024 = row.readTextOrFalse("image_1024");
    p.categId = row.readMany2oneId("categ_id");
    p.s3ImageUrls = row.readCommaList("s3_image_urls");
    p.attributeLineIds = row.readListOrFalse("attribute_line_ids");
    p.productTemplateImageIds = row.readListOrFalse("product_template_image_ids");
    p.hasConfigurableAttributes = row.readFlag("has_configurable_attributes");
    p.catalogDescription = row.readSafeText("catalog_description");
    p.publicCategIds = UncheckedIdList(row.readListOrFalse("public_categ_ids", true), "ProductExtended.public_categ_ids");
    // Both codes are computed from defaultCode, so it has to be read first. They are copies:
    // changing defaultCode later does not update them.
    p.shortCode = extractShortCode(p.defaultCode);
    p.longCode = extractLongCode(p.defaultCode);
    return p;
}

QList<ProductExtended> ProductExtended::fromJsonArray(const Json &rows)
{
    return readRecordList<ProductExtended>(kRecord, rows, &ProductExtended::fromJson);
}

Json ProductExtended::toJson() const
{
    Json attributes = Json::array();
    // An unassigned list ends the call here, before any of the object is built; an assigned empty
    // list gives [].
    for (const ProductAttribute &a : productAttributes.get())
        attributes.push_back(a.toJson());

    Json j = Json::object();
    j["id"] = id;
    j["default_code"] = ModelUtils::json(defaultCode);
    j["name"] = ModelUtils::json(name);
    j["categ_id"] = categId;
    j["image_256"] = ModelUtils::json(image256);
    j["image_512"] = ModelUtils::json(image512);
    j["image_1024"] = ModelUtils::json(image1024);
    // Joined back into one text, so "a" and "b" go out as "a,b".
    j["s3_image_urls"] = ModelUtils::json(s3ImageUrls.join(QLatin1Char(',')));
    j["attribute_line_ids"] = attributeLineIds;
    j["product_template_image_ids"] = productTemplateImageIds;
    j["has_configurable_attributes"] = hasConfigurableAttributes;
    j["product_attributes"] = std::move(attributes);
    j["short_code"] = ModelUtils::json(shortCode);
    j["long_code"] = ModelUtils::json(longCode);
    return j;
}
