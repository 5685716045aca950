/*
 * Feeds hand-written JSON rows to the catalogue records and checks the fields they read, the rows
 * they refuse with RecordReadError and the keys they write back. Row builders return a fresh,
 * complete row on each call; a test then swaps or drops a single key through with() and absent(),
 * so a failure can be tied to that key. The tests share no state and need no order among
 * themselves. Expected key lists are compared as vectors, which pins the order of the written keys
 * as well as their set.
 */
#include "model/order_process_definition_step.h"
#include "model/product.h"
#include "model/product_extended.h"
#include "record_test_support.h"

#include <gtest/gtest.h>

namespace {

// Carries no key for public categories or a catalogue description, so the empty values read for
// those come from absent keys and not from `false`. `attribute_line_ids` mixes a number with a
// text because that list is passed on without a check of its elements.
Json templateRow()
{
    return Json::parse(R"({
        "id": 12, "default_code": "[ABC/12] Cover", "name": "Cover", "image_256": false, "image_512": "iVBO",
        "image_1024": false, "categ_id": [3, "Covers"], "s3_image_urls": "https://a/1.png, https://a/2.png",
        "attribute_line_ids": [4, "x"], "product_template_image_ids": false,
        "has_configurable_attributes": true
    })");
}

// The two visibility conditions show both forms of an optional reference: a pair, of which the id
// 29 is kept, and `false`, which leaves the field without a value.
Json attributeRow()
{
    return Json::parse(R"({
        "id": 30, "code": "GL", "name": "Colour", "display_name": "Colour", "display_type": "pills",
        "create_variant": "no_variant", "required": true, "user_help": false, "image_help": false,
        "visibility_condition_attr_id": [29, "Model"], "visibility_condition_value_id": false
    })");
}

// Has 16 keys, the same number the record is expected to write back. A key added to the record's
// JSON form changes that count too.
Json valueRow()
{
    return Json::parse(R"({
        "id": 31, "code": "RED", "name": "Red", "display_name": "Colour: Red", "display_type": "color",
        "color": 2, "html_color": "#ff0000", "image_url": "/red.png", "is_custom": false, "data_type": "text",
        "min_value": false, "max_value": false, "validation_regex": false, "required": false,
        "user_help": false, "image_help": false
    })");
}

// `for_process_type` is `false` here so that the reader's default shows, and `angle` next to
// `inclination` gives one optional number that is set and one that is not.
Json stepRow()
{
    return Json::parse(R"({
        "id": 60, "order_process_definition_id": [4, "Cover"], "code": "FRONT", "step": 1, "title": "Front",
        "subtitle": false, "description": false, "adquisition_mode": "camera_auto", "for_process_type": false,
        "angle": 15, "angle_required": true, "inclination": false, "inclination_required": false,
        "guide_info_html": "<p>Hold still</p>", "guide_info_image": false, "guide_info_url_manual": false,
        "guide_info_url_video": false, "guide_html": false, "guide_video": false
    })");
}

// An angle of 0 is a real measurement in this row. It must not be confused with `false`, which a
// step accepts for its inclination but a step medium refuses.
Json stepMediaRow()
{
    return Json::parse(R"({
        "id": 61, "order_process_definition_step_id": [60, "Front"], "code": "F1", "step": 1, "title": false,
        "description": false, "media_type": "photo", "angle": 0, "angle_required": false, "inclination": 10,
        "inclination_required": true, "overlay_left_url": "/l.png", "overlay_right_url": false
    })");
}

} // namespace

TEST(CatalogueRecords, ShortAndLongCodes)
{
    struct Case {
        const char *code;
        const char *shortCode;
        const char *longCode;
    };
    // The short code runs from a bracket to the next slash, the long code from a bracket to the
    // next closing bracket, and neither may be empty. In "[]A[BC/D]" the first bracket already
    // starts the short code "]A[BC", while the long code skips the empty "[]" and yields "BC/D".
    // In "[/x] [AB/1]" it is the other way round: nothing stands before the first slash, so the
    // short code comes from the second bracket.
    const Case cases[] = {
        {"[ABC/12] Cover", "ABC", "ABC/12"},
        {"[XY] Cover", "", "XY"},
        {"Cover", "", ""},
        {"", "", ""},
        {"[]A[BC/D]", "]A[BC", "BC/D"},
        {"[/x] [AB/1]", "AB", "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ProductExtended::extractShortCode(QString::fromUtf8(c.code)), QString::fromUtf8(c.shortCode));
        EXPECT_EQ(ProductExtended::extractLongCode(QString::fromUtf8(c.code)), QString::fromUtf8(c.longCode));
    }
    // A `false` code counts as an empty text, so the row still reads and just has no long code.
    EXPECT_EQ(ProductExtended::fromJson(with(templateRow(), "default_code", false)).longCode, "");
}

TEST(CatalogueRecords, TemplateReadsAndAssignsOnce)
{
    ProductExtended p = ProductExtended::fromJson(templateRow());
    EXPECT_EQ(p.shortCode, "ABC");
    EXPECT_EQ(p.categId, 3);
    // The split is at the comma alone, so the second address keeps its leading blank. Joining with
    // a bare comma then restores the text that was sent, as the check on the written JSON below
    // shows.
    EXPECT_EQ(p.s3ImageUrls, QStringList({"https://a/1.png", " https://a/2.png"}));
    EXPECT_EQ(p.attributeLineIds, Json::array({4, "x"}));
    EXPECT_EQ(p.productTemplateImageIds, Json::array());
    EXPECT_EQ(p.catalogDescription, "");
    EXPECT_TRUE(p.publicCategIds.isEmpty());
    // `false` stands for an empty list, but a missing key is a broken row: the first reads, the
    // second throws.
    EXPECT_TRUE(ProductExtended::fromJson(with(templateRow(), "s3_image_urls", false)).s3ImageUrls.isEmpty());
    EXPECT_THROW(ProductExtended::fromJson(with(templateRow(), "attribute_line_ids", absent())), RecordReadError);

    // JSON form needs the attributes; each assigned field takes one assignment.
    EXPECT_THROW(p.toJson(), std::logic_error);
    // Reading a field before its assignment is a logic error and not a RecordReadError, since the
    // calling code is at fault and not the row.
    EXPECT_THROW(p.publicCategory.get(), std::logic_error);
    p.productAttributes.set({ProductAttribute::fromJson(attributeRow())});
    // Even an empty list counts as a second assignment; the values set first stay in place and are
    // the ones written below.
    EXPECT_THROW(p.productAttributes.set({}), std::logic_error);
    p.optionalProductIds.set({ProductExtended::fromJson(templateRow())});
    p.publicCategory.set(ProductCategory::placeholder());
    EXPECT_EQ(p.publicCategory.get().id, -1);
    EXPECT_EQ(p.optionalProductIds.get().size(), 1);

    const Json j = p.toJson();
    // The codes taken from `default_code` are written last as keys of their own. Optional products
    // and the public category were assigned above, yet they are not part of the JSON form.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "default_code", "name", "categ_id", "image_256", "image_512",
                                                   "image_1024", "s3_image_urls", "attribute_line_ids",
                                                   "product_template_image_ids", "has_configurable_attributes",
                                                   "product_attributes", "short_code", "long_code"}));
    EXPECT_EQ(j["s3_image_urls"], "https://a/1.png, https://a/2.png");
    EXPECT_EQ(j["product_attributes"][0]["code"], "GL");
}

// The flag has three states: true, false and unknown. A caller has to tell unknown from false, so
// the checks look at has_value() where no usable value was sent.
TEST(CatalogueRecords, ProductCoverFlag)
{
    const Json row = {{"id", 5}, {"default_code", false}, {"name", "P"}, {"image_256", false}, {"image_512", false}};
    EXPECT_FALSE(Product::fromJson(row).isCoverCategory.has_value());
    // A text in place of a bool is taken as unknown and does not fail the row, unlike a wrong kind
    // in the text fields.
    EXPECT_FALSE(Product::fromJson(with(row, "is_cover_category", "yes")).isCoverCategory.has_value());
    // An optional without a value does not compare equal to false, so this also proves that a
    // value is present.
    EXPECT_EQ(Product::fromJson(with(row, "is_cover_category", false)).isCoverCategory, false);
    // Unknown is written as null; the key itself stays in the JSON.
    EXPECT_TRUE(Product::fromJson(row).toJson()["is_cover_category"].is_null());
    EXPECT_EQ(keysOf(Product::fromJson(row).toJson()),
              (std::vector<std::string>{"id", "default_code", "name", "image_256", "image_512", "is_cover_category"}));
}

TEST(CatalogueRecords, AttributesAndValues)
{
    const ProductAttribute a = ProductAttribute::fromJson(attributeRow());
    EXPECT_EQ(a.visibilityConditionAttrId, 29);
    EXPECT_FALSE(a.visibilityConditionValueId);
    EXPECT_EQ(a.userHelp, "");
    const ProductAttributeValue v = ProductAttributeValue::fromJson(valueRow());
    EXPECT_EQ(v.color, 2);
    EXPECT_EQ(v.minValue, "");
    EXPECT_EQ(v.toJson().size(), 16u);
    EXPECT_EQ(keysOf(v.toJson()).back(), "image_help");
}

TEST(CatalogueRecords, AttributeCreateVariantMayArriveEmpty)
{
    // Sends the given value as `create_variant` in an otherwise valid row, so a throw can come
    // from that key alone.
    const auto read = [](const Json &sent) { return ProductAttribute::fromJson(with(attributeRow(), "create_variant", sent)); };
    EXPECT_EQ(read(false).createVariant, "");
    EXPECT_EQ(read("always").createVariant, "always");
    for (const Json &garbage : {Json(7), Json(true), absent()}) {
        SCOPED_TRACE(garbage.dump());
        EXPECT_THROW(read(garbage), RecordReadError);
    }
}

TEST(CatalogueRecords, AttributeValueEmptyFieldsAndGarbage)
{
    // Empty fields arrive as `false` and read as empty; anything else of the wrong kind fails the row.
    struct Case {
        const char *key;
        Json sent;
        // True when the row must be refused; otherwise the field must read as empty and be written
        // as such.
        bool fails;
    };
    // The same key appears with `false` and with a wrong kind to show where the line runs. 2.5 is
    // refused and not cut to 2, and `name` has no empty form, so `false` fails there.
    const Case cases[] = {
        {"code", false, false},
        {"display_type", false, false},
        {"data_type", false, false},
        {"color", false, false},
        {"code", 7, true},
        {"display_type", Json::array(), true},
        {"data_type", absent(), true},
        {"color", "red", true},
        {"color", 2.5, true},
        {"name", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.sent.dump());
        const Json row = with(valueRow(), c.key, c.sent);
        if (c.fails) {
            EXPECT_THROW(ProductAttributeValue::fromJson(row), RecordReadError);
            continue;
        }
        const ProductAttributeValue v = ProductAttributeValue::fromJson(row);
        // An empty colour is the number 0, the other empty fields are empty texts. Wrapping
        // "color" in std::string makes this a comparison of characters; two plain literals would
        // compare addresses.
        EXPECT_EQ(v.toJson()[c.key], c.key == std::string("color") ? Json(0) : Json(""));
    }
}

TEST(CatalogueRecords, ProcessStepsAndTheirMedia)
{
    const OrderProcessDefinitionStep s = OrderProcessDefinitionStep::fromJson(stepRow());
    EXPECT_EQ(s.orderProcessDefinitionId, 4);
    // The row sends `false`, so this value is the reader's default.
    EXPECT_EQ(s.forProcessType, "steps");
    EXPECT_EQ(s.subtitle, "");
    EXPECT_EQ(s.angle, 15);
    EXPECT_FALSE(s.inclination);
    EXPECT_EQ(s.guideInfoHtml, QStringLiteral("<p>Hold still</p>"));
    EXPECT_FALSE(s.guideVideo);
    // A missing angle is tolerated, a missing subtitle is not, although `false` is accepted for
    // the subtitle.
    EXPECT_FALSE(OrderProcessDefinitionStep::fromJson(with(stepRow(), "angle", absent())).angle);
    EXPECT_THROW(OrderProcessDefinitionStep::fromJson(with(stepRow(), "subtitle", absent())), RecordReadError);
    // Steps write nothing but their id, so the JSON form cannot be read back as a step.
    EXPECT_EQ(keysOf(s.toJson()), std::vector<std::string>{"id"});

    const OrderProcessDefinitionStepMedia m = OrderProcessDefinitionStepMedia::fromJson(stepMediaRow());
    EXPECT_EQ(m.orderProcessDefinitionStepId, 60);
    EXPECT_EQ(m.inclination, 10);
    EXPECT_EQ(m.title, "");
    // Stricter than for a step: a medium needs a number for both measurements, and neither an
    // absent key nor `false` will do.
    for (const char *key : {"angle", "inclination"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(OrderProcessDefinitionStepMedia::fromJson(with(stepMediaRow(), key, absent())), RecordReadError);
        EXPECT_THROW(OrderProcessDefinitionStepMedia::fromJson(with(stepMediaRow(), key, false)), RecordReadError);
    }
}

TEST(CatalogueRecords, CategoriesAndImages)
{
    const QList<ProductCategory> cats = ProductCategory::fromJsonArray(Json::parse(R"([
        {"id": 1, "name": "Covers", "image_256": false, "image_512": false, "parent_id": false,
         "parent_path": "1/", "display_name": "Covers"},
        {"id": 2, "name": "Sofa", "image_256": false, "image_512": "iVBO", "parent_id": [1, "Covers"],
         "parent_path": "1/2/", "display_name": false}
    ])"));
    ASSERT_EQ(cats.size(), 2);
    // A top category sends `false` for its parent and gets no parent id, which differs from an id
    // of 0.
    EXPECT_FALSE(cats[0].parentId);
    EXPECT_EQ(cats[1].parentId, 1);
    EXPECT_EQ(cats[1].displayName, "");
    EXPECT_EQ(keysOf(cats[1].toJson()), (std::vector<std::string>{"id", "name", "image_256", "image_512"}));
    // The id -1 marks a category that stands for none; its texts are empty, so it can be shown
    // without a special case.
    const ProductCategory none = ProductCategory::placeholder();
    EXPECT_EQ(none.id, -1);
    EXPECT_TRUE(none.name.isEmpty() && none.image512.isEmpty() && none.displayName.isEmpty());

    const ProductImage img = ProductImage::fromJson(
        {{"id", 8}, {"name", "Side"}, {"image_256", false}, {"image_512", false}, {"image_1024", "iVBO"}});
    EXPECT_EQ(img.image1024, "iVBO");
    EXPECT_EQ(keysOf(img.toJson()),
              (std::vector<std::string>{"id", "name", "image_256", "image_512", "image_1024"}));
}
