/*
 * Checks how the managers for customer statuses, product categories and products talk to the
 * backend and what they hand back. Tests built on DevServerManagerTest drive the managers against
 * a development server, then compare the calls that were sent, the values returned and the
 * rpc_error events recorded. Tests built on ScriptedManagerTest set a reply for each model and
 * method first and start the load afterwards, which lets them feed it rows that do not fit.
 * Events, the session partner and published values are shared state within a test, so they are set
 * or cleared before the call being measured.
 */
#include "integration/backend_manager_fixture.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_product_category_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/odoo/query_errors.h"

namespace {

// A template with two attributes: attribute 1 offers values 12 and 13, attribute 2 offers 15 and
// 16. Only ids are filled in, because the variant lookup is checked by the ids it sends: template
// 9 and the chosen values.
ProductExtended configuredTemplate()
{
    ProductExtended t;
    t.id = 9;
    ProductAttribute color;
    color.id = 1;
    for (qint64 id : {12, 13}) {
        ProductAttributeValue v;
        v.id = id;
        color.values.append(v);
    }
    ProductAttribute size;
    size.id = 2;
    for (qint64 id : {15, 16}) {
        ProductAttributeValue v;
        v.id = id;
        size.values.append(v);
    }
    t.productAttributes.set({color, size});
    return t;
}

// One product.template reply row with the five fields the list requests ask for. Odoo sends false
// for an empty field, so the images and the code are false here rather than empty strings or null.
Json productRow(qint64 id, const char *name)
{
    return Json{{"id", id}, {"name", name}, {"image_256", false}, {"image_512", false}, {"default_code", false}};
}

} // namespace

using CatalogueRequestTest = DevServerManagerTest;

// Each row gives a label, an action and the exact requests that action must send, in order. Odoo
// domains are in prefix notation, so the operators have to match the number of terms:
// "&","&",A,B,"|",C,D reads as (A and B) and (C or D). Adding the category filter to a search adds
// a third "|" or "&" group, hence the three leading "&" in that row. A changed field list, order
// or limit also fails the row.
TEST_F(CatalogueRequestTest, EveryCatalogueCallSendsItsRequest)
{
    // The rows also fix the differences between similar calls. Top-level categories are asked for
    // with limit 10 when no arguments are given, while category products send limit 0. An empty
    // search adds no search terms, but a single blank does and is sent as "% %".
    expectCalls({
        {"customer statuses", [] { drive(customerStatus().getOrderCustomerStatus()); },
         {R"({"model":"customer.status","method":"search_read","args":[[]],"kwargs":{"fields":["id","sequence","code","qorb_states","name","icon"],"context":{"lang":"en_US"},"order":"sequence"}})"}},
        {"top-level categories", [] { drive(productCategoryManager().getProductCategories()); },
         {R"({"model":"product.public.category","method":"search_read","args":[[["parent_id","=",false]]],"kwargs":{"fields":["id","name","image_256","image_512","parent_id","parent_path","display_name"],"context":{"lang":"en_US"},"limit":10}})"}},
        {"children of category 7", [] { drive(productCategoryManager().getProductCategories(4, 7)); },
         {R"({"model":"product.public.category","method":"search_read","args":[[["parent_id","=",7]]],"kwargs":{"fields":["id","name","image_256","image_512","parent_id","parent_path","display_name"],"context":{"lang":"en_US"},"limit":4}})"}},
        {"one category", [] { drive(productCategoryManager().getProductCategory(5)); },
         {R"({"model":"product.public.category","method":"search_read","args":[[["id","=",5]]],"kwargs":{"fields":["id","name","image_256","image_512","parent_id","parent_path","display_name"],"context":{"lang":"en_US"}}})"}},
        {"products without search", [] { drive(productManager().getProducts(QString())); },
         {R"({"model":"product.template","method":"search_read","args":[[["is_published","=","True"],["categ_id.is_cover_category","=","True"]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"lang":"en_US"},"order":"name"}})"}},
        {"products matching ab", [] { drive(productManager().getProducts(QStringLiteral("ab"))); },
         {R"({"model":"product.template","method":"search_read","args":[["&","&",["is_published","=","True"],["categ_id.is_cover_category","=","True"],"|",["default_code","ilike","%ab%"],["name","ilike","%ab%"]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"lang":"en_US"},"order":"name"}})"}},
        {"a blank search is searched", [] { drive(productManager().getProducts(QStringLiteral(" "))); },
         {R"({"model":"product.template","method":"search_read","args":[["&","&",["is_published","=","True"],["categ_id.is_cover_category","=","True"],"|",["default_code","ilike","% %"],["name","ilike","% %"]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"lang":"en_US"},"order":"name"}})"}},
        {"category 5 products", [] { drive(productManager().getCategoryProducts(5, QString())); },
         {R"({"model":"product.template","method":"search_read","args":[["&","&",["is_published","=","True"],["categ_id.is_cover_category","=","True"],"|",["public_categ_ids.id","=",5],["public_categ_ids.parent_id.id","=",5]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"lang":"en_US"},"limit":0}})"}},
        {"category 5 products matching ab", [] { drive(productManager().getCategoryProducts(5, QStringLiteral("ab"))); },
         {R"({"model":"product.template","method":"search_read","args":[["&","&","&",["is_published","=","True"],["categ_id.is_cover_category","=","True"],"|",["public_categ_ids.id","=",5],["public_categ_ids.parent_id.id","=",5],"|",["default_code","ilike","%ab%"],["name","ilike","%ab%"]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"lang":"en_US"},"limit":0}})"}},
        {"one variant, archived too", [] { drive(productManager().getProduct(42)); },
         {R"({"model":"product.product","method":"search_read","args":[["|",["active","=",true],["active","=",false],["id","=",42]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"lang":"en_US"}}})"}},
        {"template detail", [] { drive(productManager().getProductExtended(9)); },
         {R"({"model":"product.template","method":"search_read","args":[[["id","=",9]]],"kwargs":{"fields":["id","default_code","name","categ_id","public_categ_ids","image_256","image_512","image_1024","s3_image_urls","attribute_line_ids","product_template_image_ids","has_configurable_attributes","optional_product_ids","catalog_description"],"context":{"lang":"en_US"}}})"}},
        {"attribute template step", [] { drive(productManager().getProductTemplateAttributes(9)); },
         {R"({"model":"product.template","method":"search_read","args":[[["id","=",9]]],"kwargs":{"fields":["id","attribute_line_ids"],"context":{"lang":"en_US"}}})"}},
        {"attribute values: lines, then values even with no ids",
         [] { drive(productManager().getProductTemplateAttributesValues(9)); },
         {R"({"model":"product.template.attribute.line","method":"search_read","args":[[["product_tmpl_id","=",9]]],"kwargs":{"fields":["attribute_id","value_ids"],"context":{"lang":"en_US"}}})",
          R"({"model":"product.attribute.value","method":"search_read","args":[[["id","in",[]]]],"kwargs":{"fields":["attribute_id","code","color","html_color","name","display_name","display_type","image_url","is_custom","data_type","min_value","max_value","validation_regex","required","user_help","image_help"],"context":{"lang":"en_US"}}})"}},
        {"images carry no context", [] { drive(productManager().getProductImages(9)); },
         {R"({"model":"product.image","method":"search_read","args":[[["product_tmpl_id","=",9]]],"kwargs":{"fields":["id","name","image_256","image_512","image_1024"]}})"}},
        {"options", [] { drive(productManager().getProductOptions({3, 4})); },
         {R"({"model":"product.template","method":"search_read","args":[[["id","in",[3,4]]]],"kwargs":{"fields":["id","default_code","name","categ_id","image_256","image_512","image_1024","s3_image_urls","attribute_line_ids","product_template_image_ids","has_configurable_attributes","optional_product_ids"],"context":{"lang":"en_US"}}})"}},
        {"variant for the texts 12 and 15, not the number 13",
         [] {
             // Only the values given as text reach the combination: "12" and "15" become the
             // numbers 12 and 15. The number 13 is itself a value id of this template, so its
             // absence from the request is not due to an unknown id.
             Json form = Json::object();
             form["color"] = "12";
             form["other"] = 13;
             form["size"] = "15";
             drive(productManager().getProductFromTemplateConfiguration(form, configuredTemplate()));
         },
         {R"({"model":"product.template","method":"get_variant_for_combination","args":[[9]],"kwargs":{"combination":[12,15]}})"}},
    });
}

// Signs in with a different account, whose session language is Spanish. The other requests in
// these tests expect en_US, so a language fixed in the code instead of taken from the session
// would pass there and fail here.
class CatalogueSpanishRequestTest : public DevServerManagerTest {
    QString loginName() const override { return QStringLiteral("clinic2@qorb.example"); }
    QString loginPassword() const override { return QStringLiteral("demo2"); }
};

TEST_F(CatalogueSpanishRequestTest, ContextCarriesTheSessionLanguage)
{
    drive(productManager().getProducts(QString()));
    const auto sent = calls();
    // Has to be an ASSERT: with no recorded call, the next line would index an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["kwargs"]["context"], Json({{"lang", "es_ES"}}));
}

// With every backend call failing, list reads end in an empty list, and a single category in a
// placeholder. Reads of one product or template, and the variant lookup, fail instead, since an
// empty result there could be taken for a real answer. In both cases the error must also be
// recorded as an rpc_error event, which is the only trace of it that the list callers leave.
TEST_F(CatalogueRequestTest, BackendFailuresGiveTheDefaults)
{
    faultAllCalls();
    // The checks are stored as functions and run later in the loop, so that the events are cleared
    // and the row's name is in the trace before any call is made.
    struct Row {
        const char *name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"product list is empty", [] { EXPECT_TRUE(waitTask(productManager().getProducts(QString())).isEmpty()); }},
        {"category list is empty",
         [] { EXPECT_TRUE(waitTask(productManager().getCategoryProducts(5, QString())).isEmpty()); }},
        {"categories are empty", [] { EXPECT_TRUE(waitTask(productCategoryManager().getProductCategories()).isEmpty()); }},
        {"missing category is the placeholder",
         [] {
             // The placeholder is recognised by id -1, with its texts and images empty. The
             // template detail test expects the same id when the backend returns no category.
             const ProductCategory c = waitTask(productCategoryManager().getProductCategory(5));
             EXPECT_EQ(c.id, -1);
             EXPECT_TRUE(c.name.isEmpty() && c.image256.isEmpty() && c.image512.isEmpty() && c.displayName.isEmpty());
         }},
        {"variant read fails as not found",
         [] { EXPECT_EQ(failureOf(productManager().getProduct(42)), "Product with id 42 not found"); }},
        {"template detail fails as not found",
         [] { EXPECT_EQ(failureOf(productManager().getProductExtended(9)), "Product template with id 9 not found"); }},
        // A failed lookup is no "no variant": the caller gets the failure itself.
        {"variant lookup failure reaches the caller",
         [] {
             // An empty form still leads to a lookup, as the injected error shows. The text is
             // searched for, not compared whole, so wording around the backend's message does not
             // matter.
             const std::string failure =
                 failureOf(productManager().getProductFromTemplateConfiguration(Json::object(), configuredTemplate()));
             EXPECT_NE(failure.find("Injected failure"), std::string::npos) << failure;
         }},
        {"images are empty", [] { EXPECT_TRUE(waitTask(productManager().getProductImages(9)).isEmpty()); }},
        {"statuses: empty list published",
         [] {
             // A failed load must still publish a list, though an empty one: the optional holds a
             // value, which sets it apart from one that was never set. The ASSERT guards the
             // dereference on the next line.
             EXPECT_TRUE(waitTask(customerStatus().getOrderCustomerStatus()).isEmpty());
             ASSERT_TRUE(customerStatus().customerStatus().value().has_value());
             EXPECT_TRUE(customerStatus().customerStatus().value()->isEmpty());
             EXPECT_FALSE(customerStatus().getFromQorbState(QStringLiteral("draft")).has_value());
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Without clearing, an rpc_error left by an earlier row would satisfy the count below even
        // if this row recorded none.
        env->events.clear();
        row.check();
        // At least one, not exactly one, so a check may make several failing calls.
        EXPECT_GE(eventCount(QStringLiteral("rpc_error")), 1);
    }
}

// Looks up the status for a backend order state. Several states can share one status: both "draft"
// and "precheck" give "received". The match is case-sensitive, so "Draft" finds nothing, just like
// an unknown state.
TEST_F(CatalogueRequestTest, CustomerStatusesMapBackendStates)
{
    // Must stay ahead of the load below, because the lookup answers from the loaded list and would
    // find "draft" afterwards.
    EXPECT_FALSE(customerStatus().getFromQorbState(QStringLiteral("draft")).has_value()) << "before the first load";
    const auto statuses = waitTask(customerStatus().getOrderCustomerStatus());
    ASSERT_FALSE(statuses.isEmpty());
    struct Row {
        const char *state;
        const char *code; // nullptr: no status
    };
    const Row rows[] = {{"draft", "received"}, {"precheck", "received"}, {"mockup_refused", "design"},
                        {"production", "production"}, {"Draft", nullptr}, {"unknown", nullptr}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        const auto status = customerStatus().getFromQorbState(QString::fromLatin1(row.state));
        // Rows with a null code expect no status, and they leave the loop body here, before the
        // code is read from an empty optional.
        if (!row.code) {
            EXPECT_FALSE(status.has_value());
            continue;
        }
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, QString::fromLatin1(row.code));
    }
}

// The partner's logo flag alone adds an option. No options are asked for, yet the request must go
// out with [1037] instead of an empty id list. In the request table above, the ids 3 and 4 are
// sent without this addition.
TEST_F(CatalogueRequestTest, EngravingOptionIsAddedForAnActiveLogo)
{
    ASSERT_TRUE(odoo().loggedInPartner().value().has_value());
    // Works on a copy and sets it back, so the product manager sees the changed flag through the
    // same partner value it reads in normal use. This has to happen before the options are
    // requested.
    Partner partner = *odoo().loggedInPartner().value();
    partner.qorbEngraveLogoActive = true;
    odoo().loggedInPartner().set(partner);
    drive(productManager().getProductOptions({}));
    const auto sent = calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["args"], Json::parse("[[[\"id\",\"in\",[1037]]]]"));
}

// Attribute structure answers the demo data cannot give.
class AttributeLoadTest : public ScriptedManagerTest {
protected:
    // Takes the line ids as Json because the backend has two forms for them: an array of ids, or
    // false when there are none.
    void scriptTemplate(Json lineIds)
    {
        answer("product.template", "search_read", Json::array({Json{{"id", 9}, {"attribute_line_ids", lineIds}}}));
    }
    // Takes whole rows, so a test can also pass ones that belong to another template or were not
    // asked for.
    void scriptLines(Json rows) { answer("product.template.attribute.line", "search_read", std::move(rows)); }
    void scriptAttributes(Json rows) { answer("product.attribute", "search_read", std::move(rows)); }
};

namespace {
// The two pairs are Odoo many-to-one values: [id, display name], or false when unset. Passing them
// as Json lets a test hand over a malformed pair such as [9] as well.
Json line(qint64 id, Json templatePair, Json attributePair)
{
    return Json{{"id", id}, {"attribute_id", attributePair}, {"product_tmpl_id", templatePair}};
}
// A complete attribute row, so that a rejected reply is due to its id and not to a missing field.
// The code doubles as both names, and false marks the empty help texts and visibility conditions.
Json attributeRow(qint64 id, const char *code)
{
    return Json{{"id", id}, {"code", code}, {"name", code}, {"display_name", code}, {"display_type", "select"},
                {"create_variant", "always"}, {"required", true}, {"user_help", false}, {"image_help", false},
                {"visibility_condition_attr_id", false}, {"visibility_condition_value_id", false}};
}
const Json kTemplate9 = Json::array({9, "Cover"});
} // namespace

TEST_F(AttributeLoadTest, RejectsRepliesThatDoNotFit)
{
    // One reply for each step plus the expected error. Replies for steps after the spoiled one are
    // empty arrays, as the load should have ended by then.
    struct Row {
        const char *name;
        Json templateReply;
        Json lineRows;
        Json attributeRows;
        const char *error;
    };
    const Row rows[] = {
        {"two template rows", Json::array({Json{{"id", 9}, {"attribute_line_ids", false}}, Json{{"id", 9}, {"attribute_line_ids", false}}}),
         Json::array(), Json::array(), "Invalid template response for product template 9"},
        {"template of another id", Json::array({Json{{"id", 8}, {"attribute_line_ids", false}}}), Json::array(), Json::array(),
         "Invalid template response for product template 9"},
        {"no template", Json::array(), Json::array(), Json::array(), "Product template with id 9 not found"},
        {"line id 0", Json::array({Json{{"id", 9}, {"attribute_line_ids", {0}}}}), Json::array(), Json::array(),
         "Invalid attribute line IDs response for product template 9"},
        {"line id as text", Json::array({Json{{"id", 9}, {"attribute_line_ids", {"3"}}}}), Json::array(), Json::array(),
         "Invalid attribute line IDs response for product template 9"},
        {"line of another template", Json::array({Json{{"id", 9}, {"attribute_line_ids", {3}}}}),
         Json::array({line(3, Json::array({8, "Other"}), Json::array({1, "Color"}))}), Json::array(),
         "Invalid attribute lines response for product template 9"},
        {"line not asked for", Json::array({Json{{"id", 9}, {"attribute_line_ids", {3}}}}),
         Json::array({line(4, kTemplate9, Json::array({1, "Color"}))}), Json::array(),
         "Invalid attribute lines response for product template 9"},
        {"line without attribute", Json::array({Json{{"id", 9}, {"attribute_line_ids", {3}}}}),
         Json::array({line(3, kTemplate9, false)}), Json::array(),
         "Invalid line attribute response for product template 9"},
        {"malformed template pair", Json::array({Json{{"id", 9}, {"attribute_line_ids", {3}}}}),
         Json::array({line(3, Json::array({9}), Json::array({1, "Color"}))}), Json::array(),
         "Invalid line template response for product template 9"},
        {"attribute not asked for", Json::array({Json{{"id", 9}, {"attribute_line_ids", {3}}}}),
         Json::array({line(3, kTemplate9, Json::array({1, "Color"}))}), Json::array({attributeRow(2, "X")}),
         "Invalid attribute metadata response for product template 9"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // All three replies are set again for each row, so that none is left over from the row
        // before.
        answer("product.template", "search_read", row.templateReply);
        scriptLines(row.lineRows);
        scriptAttributes(row.attributeRows);
        env->events.clear();
        EXPECT_EQ(failureOf(productManager().getProductTemplateAttributes(9)), row.error);
        // Compares the whole event list, so a failure reported twice, or along with another event,
        // fails too.
        EXPECT_EQ(env->eventNames(), std::vector<QString>{QStringLiteral("rpc_error")}) << "reported, then passed on";
    }
}

// Repeats are removed at two points. Line ids [3,4,3] must be requested as [3,4], and since both
// lines point to attribute 1, the last request must ask for [1] and yield a single attribute.
TEST_F(AttributeLoadTest, ReadsEachAttributeOnceAndAsksForRepeatedLinesOnce)
{
    scriptTemplate(Json::array({3, 4, 3}));
    scriptLines(Json::array({line(3, kTemplate9, Json::array({1, "Color"})), line(4, kTemplate9, Json::array({1, "Color"}))}));
    scriptAttributes(Json::array({attributeRow(1, "GL")}));
    const auto attributes = waitTask(productManager().getProductTemplateAttributes(9));
    ASSERT_EQ(attributes.size(), 1);
    EXPECT_EQ(attributes[0].code, QStringLiteral("GL"));
    const auto sent = sentCalls();
    // One call for each step: template, lines, attributes. The checks below rely on this order
    // when they index the list.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1]["args"], Json::parse(R"([[["id","in",[3,4]],["product_tmpl_id","=",9]]])"));
    EXPECT_EQ(sent[2]["args"], Json::parse(R"([[["id","in",[1]]]])"));
}

// False for the line ids means a template without attributes, which is a valid empty result and
// needs no further requests. Template id 0 is different: it is refused as an argument, so the
// number of calls stays at the one made by the first load.
TEST_F(AttributeLoadTest, NoLinesStopsAfterTheTemplateStep)
{
    scriptTemplate(false);
    EXPECT_TRUE(waitTask(productManager().getProductTemplateAttributes(9)).isEmpty());
    EXPECT_EQ(sentMethods(), std::vector<std::string>{"product.template.search_read"});
    EXPECT_EQ(failureOf(productManager().getProductTemplateAttributes(0)), "Invalid argument (productTemplateId): 0");
    EXPECT_EQ(sentCalls().size(), 1u) << "id 0 fails before any call";
}

// Loads a full template detail, in which one model is asked several different questions. The
// scripted replies therefore look at the request to tell which step is calling.
TEST_F(AttributeLoadTest, TemplateDetailAssemblesAttributesValuesOptionsAndCategory)
{
    answerWith("product.template", "search_read", [](const Json &params) {
        const Json &fields = params["kwargs"]["fields"];
        // The attribute step asks for just id and attribute_line_ids, so two fields identify it.
        // Adding a field to that request would send it to the detail reply below.
        if (fields.size() == 2) // attribute template step
            return Json::array({Json{{"id", 9}, {"attribute_line_ids", {3}}}});
        // Reads the operator of the first domain term. Options are looked up with
        // ["id","in",[...]], the detail with ["id","=",9].
        if (params["args"][0][0][1] == "in") // options
            return Json::array();
        return Json::array({Json{{"id", 9}, {"default_code", "[C/1] Cover"}, {"name", "Cover"}, {"categ_id", {2, "Covers"}},
                                 {"public_categ_ids", {5}}, {"image_256", false}, {"image_512", false},
                                 {"image_1024", false}, {"s3_image_urls", false}, {"attribute_line_ids", {3}},
                                 {"product_template_image_ids", Json::array()}, {"has_configurable_attributes", true},
                                 {"optional_product_ids", false}, {"catalog_description", false}}});
    });
    scriptLines(Json::array({line(3, kTemplate9, Json::array({1, "Color"}))}));
    answerWith("product.template.attribute.line", "search_read", [](const Json &params) {
        // The lines are also read for two purposes. The request with three fields wants the
        // structure, the one with attribute_id and value_ids wants the values on offer, here 12
        // and 13.
        if (params["kwargs"]["fields"].size() == 3)
            return Json::array({line(3, kTemplate9, Json::array({1, "Color"}))});
        return Json::array({Json{{"attribute_id", {1, "Color"}}, {"value_ids", {12, 13}}}});
    });
    scriptAttributes(Json::array({attributeRow(1, "GL")}));
    // The second argument ends up as the id in the attribute_id pair, which is what ties a value
    // to its attribute.
    auto value = [](qint64 id, qint64 attribute) {
        return Json{{"id", id}, {"attribute_id", {attribute, "A"}}, {"code", "V"}, {"color", 0}, {"html_color", false},
                    {"name", "V"}, {"display_name", "V"}, {"display_type", "select"}, {"image_url", false},
                    {"is_custom", false}, {"data_type", "int"}, {"min_value", false}, {"max_value", false},
                    {"validation_regex", false}, {"required", false}, {"user_help", false}, {"image_help", false}};
    };
    // Value 99 belongs to attribute 2 and sits between the two wanted rows. It must be dropped
    // without disturbing the order of 12 and 13.
    answer("product.attribute.value", "search_read", Json::array({value(12, 1), value(99, 2), value(13, 1)}));
    answer("product.image", "search_read", Json::array());
    answer("product.public.category", "search_read", Json::array());

    const ProductExtended product = waitTask(productManager().getProductExtended(9));
    ASSERT_EQ(product.productAttributes.get().size(), 1);
    const auto &values = product.productAttributes.get()[0].values;
    ASSERT_EQ(values.size(), 2) << "only the attribute's own values, in row order";
    EXPECT_EQ(values[0].id, 12);
    EXPECT_EQ(values[1].id, 13);
    EXPECT_TRUE(product.optionalProductIds.get().isEmpty());
    EXPECT_EQ(product.publicCategory.get().id, -1) << "a category the backend does not return";
    // The load does more than return the product: it also publishes it as the manager's current
    // template detail, and both must carry the same id.
    ASSERT_TRUE(productManager().productExtended().value().has_value());
    EXPECT_EQ(productManager().productExtended().value()->id, 9);
}

// A list is read whole or not at all. False images and codes are accepted as empty, as the first
// reply shows.
TEST_F(AttributeLoadTest, ProductListsReadRowsAndFailOnABadRow)
{
    answer("product.template", "search_read", Json::array({productRow(1, "A"), productRow(2, "B")}));
    const auto products = waitTask(productManager().getProducts(QString()));
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[1].name, QStringLiteral("B"));

    // The second row has false for its name and lacks the images and the code. Unlike a failed
    // call, which gives an empty list, this must end in a failure, even though the first row is
    // good.
    answer("product.template", "search_read", Json::array({productRow(1, "A"), Json{{"id", 2}, {"name", false}}}));
    EXPECT_FALSE(failureOf(productManager().getProducts(QString())).empty()) << "no partial list";
}
