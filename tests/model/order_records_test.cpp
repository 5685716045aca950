/*
 * Covers the order, its lines, the captured media and the retake records: what they read from
 * JSON, what they refuse and what they write. The list and detail forms of an order and the two
 * line types read overlapping keys by different rules, so the row builders are shared or derived
 * from each other and the expectations show where the types part. Placeholders are checked through
 * their JSON, where a value not yet known must be missing instead of being sent as a dummy. The
 * last test leaves JSON aside and checks a plain status record.
 */
#include "model/retake_completion_status.h"
#include "model/retake_reason.h"
#include "model/sale_order.h"
#include "model/sale_order_extended.h"
#include "model/sale_order_line.h"
#include "model/sale_order_line_extended.h"
#include "model/sale_order_line_media.h"
#include "model/sale_order_line_retake_info.h"
#include "record_test_support.h"

#include <gtest/gtest.h>

namespace {

// `partner_id` and `customer_status_id` are pairs of id and name. The list form of an order keeps
// the name of each, while the detail form keeps the partner's id.
Json orderRow()
{
    return Json::parse(R"({
        "id": 42, "name": "S00042", "date_order": "2024-03-01 10:00:00",
        "partner_id": [9, "Clinic Nord"], "serial_number": false, "state": "sale",
        "qorb_state": "mockup_sent", "qorb_state_display": "Mockup sent", "qorb_previous_state": false,
        "customer_status_id": [3, "In production"], "client_order_ref": "REF-1",
        "patient_reference": false, "order_line": [101, 102]
    })");
}

// Built from the list row, so both forms stay in step when a common key changes. The customer
// status is taken out to show that the detail form reads without it.
Json orderDetailRow()
{
    Json row = orderRow();
    row.erase("customer_status_id");
    row["cpo"] = false;
    row["show_mockups"] = true;
    row["editable_mockups"] = "yes";
    row["access_token"] = "tok";
    return row;
}

// `product_attributes_localized` is JSON inside a JSON text and gets parsed a second time. Its
// three codes cover the three groups: MC for measurements, GL for colours and ZZ for the rest.
// Prices and quantities carry a decimal point because an integer is refused for them.
Json lineRow()
{
    return Json::parse(R"({
        "id": 101, "order_id": [42, "S00042"], "product_id": [7, "[CV/1] Cover"], "name": "ignored",
        "product_uom_qty": 1.0, "product_uom": [1, "Units"], "price_unit": 12.0, "discount": 0.0,
        "price_total": 12.0, "customer_lead": 3.0,
        "product_attributes_localized": "{\"ZZ\": {\"title\": \"Other\"}, \"GL\": {\"title\": \"Colour\", \"value_image_url\": \"/c.png\"}, \"MC\": {\"title\": \"Chest\", \"value\": \"40\"}}",
        "is_cover": true, "valid_process_types": "steps,direct_upload", "direct_upload_extensions": false,
        "media_ids": [5, "x"], "order_process_definition_id": [4, "Cover process"]
    })");
}

// Has no `media_file` key, which makes this row the case of a capture item without a file.
Json mediaRow()
{
    return Json::parse(R"({
        "id": 501, "sale_order_line_id": [101, "line"], "order_process_definition_step_media_id": [61, "Front"],
        "order_process_definition_id": 4, "order_process_definition_step_id": 60,
        "order_process_definition_step_code": "FRONT", "order_process_definition_step_step": 1,
        "order_process_definition_step_title": "Front", "order_process_definition_step_media_title": false,
        "status": "retake", "retake_reason_ids": [2], "retake_additional_info": false
    })");
}

} // namespace

TEST(OrderRecords, OrderRowReadsAndWritesInKeyOrder)
{
    const SaleOrder o = SaleOrder::fromJson(orderRow());
    EXPECT_EQ(o.id, 42);
    EXPECT_EQ(o.partnerId, "Clinic Nord");
    EXPECT_EQ(o.serialNumber, "");
    EXPECT_EQ(o.customerStatusId, "In production");
    EXPECT_EQ(o.orderLine, QList<qint64>({101, 102}));
    // An order without a status still gets a text to show; this exact spelling is what the record
    // returns.
    EXPECT_EQ(SaleOrder::fromJson(with(orderRow(), "customer_status_id", false)).customerStatusId, "(unknow)");
    // `customer_status_id` was read but is not written, so the result is not a full copy of the
    // row.
    EXPECT_EQ(keysOf(o.toJson()),
              (std::vector<std::string>{"id", "name", "date_order", "partner_id", "serial_number", "state",
                                        "qorb_state", "qorb_state_display", "qorb_previous_state",
                                        "client_order_ref", "patient_reference", "order_line"}));

    // One bad row fails the whole list.
    EXPECT_THROW(SaleOrder::fromJsonArray(Json::array({orderRow(), with(orderRow(), "name", false)})),
                 RecordReadError);
    // Rows with the same id are kept as they come; reading a list does not merge duplicates.
    EXPECT_EQ(SaleOrder::fromJsonArray(Json::array({orderRow(), orderRow()})).size(), 2);
}

TEST(OrderRecords, OrderDetailAndPlaceholderJson)
{
    const SaleOrderExtended o = SaleOrderExtended::fromJson(orderDetailRow());
    EXPECT_EQ(o.partnerId, 9);
    EXPECT_TRUE(o.showMockups);
    EXPECT_FALSE(o.editableMockups); // only `true` counts
    EXPECT_EQ(o.accessToken, QStringLiteral("tok"));
    // Reading a detail row leaves the lines without a value, even though the row has `order_line`.
    // This tells "not loaded" from "loaded and empty".
    EXPECT_FALSE(o.lines.has_value());
    EXPECT_EQ(keysOf(o.toJson()),
              (std::vector<std::string>{"id", "name", "date_order", "partner_id", "serial_number", "state",
                                        "qorb_state", "qorb_state_display", "qorb_previous_state",
                                        "client_order_ref", "patient_reference", "cpo", "access_token",
                                        "show_mockups", "editable_mockups"}));
    // `false` means no token at all and not an empty one.
    EXPECT_FALSE(SaleOrderExtended::fromJson(with(orderDetailRow(), "access_token", false)).accessToken);

    // An order not yet stored has no id, name or date to send, so those keys are missing. The
    // remaining texts and flags are written even while they hold defaults.
    const Json fresh = SaleOrderExtended::placeholder().toJson();
    EXPECT_EQ(keysOf(fresh),
              (std::vector<std::string>{"state", "qorb_state", "qorb_state_display", "qorb_previous_state",
                                        "client_order_ref", "patient_reference", "cpo", "show_mockups",
                                        "editable_mockups"}));
    EXPECT_EQ(fresh["qorb_state_display"], "Draft");
    // Once a partner id is given, its key appears in the JSON; the placeholder above had none.
    EXPECT_EQ(SaleOrderExtended::placeholder(-1, 9).toJson()["partner_id"], 9);
}

TEST(OrderRecords, LineSplitsAttributesAndKeepsReals)
{
    const SaleOrderLineExtended l = SaleOrderLineExtended::fromJson(lineRow());
    EXPECT_EQ(l.productId, 7);
    // The name comes from the second part of the `product_id` pair. The row's own `name` holds
    // "ignored", so a reader that took the wrong source would fail here.
    EXPECT_EQ(l.name, "[CV/1] Cover");
    EXPECT_EQ(l.productUom, "Units");
    EXPECT_EQ(l.validProcessTypes, QStringList({"steps", "direct_upload"}));
    EXPECT_TRUE(l.directUploadExtensions.isEmpty());
    EXPECT_EQ(l.orderProcessDefinitionId, 4);
    EXPECT_EQ(l.processType, "steps");
    EXPECT_EQ(keysOf(l.measurementAttributes), std::vector<std::string>{"MC"});
    EXPECT_EQ(keysOf(l.colorAttributes), std::vector<std::string>{"GL"});
    EXPECT_EQ(keysOf(l.otherAttributes), std::vector<std::string>{"ZZ"});
    EXPECT_EQ(l.colorAttributes["GL"]["value_image_url"], "/c.png");
    // media_ids are checked when used, not while reading.
    EXPECT_EQ(l.mediaIds.size(), 2);
    EXPECT_THROW(l.mediaIds.ids(), RecordReadError);

    // A setting with a leading blank matches no key; a code in both lists lands in both maps.
    const auto codes = ProductOptionCodes::fromSettings(" MC,GL", "GL");
    // " MC" keeps its blank and so misses the key "MC", which falls through to the other
    // attributes. GL is in both settings and shows up twice. The rest keeps the order of the text
    // sent: ZZ, then MC.
    const SaleOrderLineExtended custom = SaleOrderLineExtended::fromJson(lineRow(), codes);
    EXPECT_EQ(keysOf(custom.measurementAttributes), std::vector<std::string>{"GL"});
    EXPECT_EQ(keysOf(custom.colorAttributes), std::vector<std::string>{"GL"});
    EXPECT_EQ(keysOf(custom.otherAttributes), (std::vector<std::string>{"ZZ", "MC"}));

    EXPECT_EQ(keysOf(l.toJson()),
              (std::vector<std::string>{"id", "product_id", "name", "product_uom_qty", "product_uom", "price_unit",
                                        "discount", "price_total", "customer_lead", "process_type",
                                        "order_process_definition_id"}));
    // The kind of number must survive, as the reader refuses an integer here. The written text
    // therefore has to say 1.0 and not 1.
    EXPECT_TRUE(l.toJson()["product_uom_qty"].is_number_float());
    EXPECT_EQ(l.toJson().dump().find("\"product_uom_qty\":1.0") != std::string::npos, true);
}

TEST(OrderRecords, LineRowsThatFail)
{
    struct Case {
        const char *name;
        const char *key;
        Json value;
    };
    // An integer is not widened to a real. A text that does not parse and one that parses to a
    // list end in the same error type, so callers have one exception to catch. `media_ids` is
    // checked for being a list at once, though its entries are not.
    const Case cases[] = {
        {"integer price", "price_unit", 12},
        {"product false", "product_id", false},
        {"attributes not a text", "product_attributes_localized", Json::object()},
        {"attributes not JSON", "product_attributes_localized", "{nope"},
        {"attributes a JSON list", "product_attributes_localized", "[1]"},
        {"media ids not a list", "media_ids", 5},
        {"definition absent", "order_process_definition_id", absent()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SaleOrderLineExtended::fromJson(with(lineRow(), c.key, c.value));
            ADD_FAILURE() << "read";
        } catch (const RecordReadError &e) {
            // Each case breaks the key it names, so the expected path can be built from that key.
            EXPECT_EQ(e.path(), std::string("SaleOrderLineExtended.") + c.key);
        }
    }
}

TEST(OrderRecords, PlaceholderLineLeavesUnknownValuesOut)
{
    SaleOrderLineExtended l = SaleOrderLineExtended::placeholder();
    l.productId = 7;
    // Zero is a known price and must be written; a line without any price leaves the key out.
    l.priceUnit = 0;
    const Json j = l.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"product_id", "product_uom_qty", "price_unit", "process_type",
                                                   "order_process_definition_id"}));
    EXPECT_EQ(j["product_uom_qty"], 1.0);
    // The definition is written as null when there is none, in contrast to the other unknown
    // values, whose keys are left out.
    EXPECT_TRUE(j["order_process_definition_id"].is_null());
}

TEST(OrderRecords, CaptureItemsAndLineReferences)
{
    const SaleOrderLineMedia m = SaleOrderLineMedia::fromJson(mediaRow());
    EXPECT_EQ(m.orderProcessDefinitionStepMediaId, 61);
    EXPECT_EQ(m.mediaFile, "");
    EXPECT_EQ(m.status, "retake");
    // A capture item without a step medium gets -1, so the field is a plain number and callers
    // compare against -1.
    EXPECT_EQ(SaleOrderLineMedia::fromJson(with(mediaRow(), "order_process_definition_step_media_id", false))
                  .orderProcessDefinitionStepMediaId,
              -1);
    // An absent file and a `false` one both read as an empty text.
    EXPECT_EQ(SaleOrderLineMedia::fromJson(with(mediaRow(), "media_file", false)).mediaFile, "");
    EXPECT_EQ(SaleOrderLineMedia::fromJson(with(mediaRow(), "media_file", "abc")).mediaFile, "abc");
    EXPECT_EQ(keysOf(m.toJson()), std::vector<std::string>{"id"});

    // The nested braces make a list with one row: the JSON library turns a brace list of text and
    // value pairs into an object.
    const QList<SaleOrderLine> lines = SaleOrderLine::fromJsonArray(
        Json::array({{{"id", 1}, {"product_id", Json::array({7, "P"})}}}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].productId, 7);

    const RetakeReason reason = RetakeReason::fromJson({{"id", 2}, {"name", "Blurry"}, {"description", false}});
    EXPECT_EQ(reason.description, "");
}

TEST(OrderRecords, RetakeInfoReadsNumberedSteps)
{
    // Steps arrive as numbered keys from 1 to 10, such as "step_10_title". Only step 3 is filled,
    // so a value landing in the wrong slot would be noticed.
    Json row = {{"id", 101}, {"order_id", Json::array({42, "S00042"})}};
    for (int n = 1; n <= 10; ++n) {
        row[SaleOrderLineRetakeInfo::stepKey(n, "_id")] = n == 3 ? Json(33) : Json(false);
        row[SaleOrderLineRetakeInfo::stepKey(n, "_title")] = n == 3 ? Json("Side") : Json(false);
        row[SaleOrderLineRetakeInfo::stepKey(n, "_need_retake")] = n == 3;
    }
    const SaleOrderLineRetakeInfo info = SaleOrderLineRetakeInfo::fromJson(row);
    EXPECT_EQ(info.orderId, 42);
    // Step numbers start at 1 and the containers at 0, so step 3 is found at index 2 and step 10
    // at index 9.
    EXPECT_EQ(info.stepIds[2], 33);
    EXPECT_EQ(info.stepTitles[2], QStringLiteral("Side"));
    EXPECT_TRUE(info.stepNeedRetakes[2]);
    EXPECT_FALSE(info.stepIds[9]);
    EXPECT_FALSE(info.stepNeedRetakes[0]);
    // The order may come as a pair or as a bare id; both give 42.
    EXPECT_EQ(SaleOrderLineRetakeInfo::fromJson(with(row, "order_id", 42)).orderId, 42);
    // Breaking the last step proves that the reader goes up to 10.
    EXPECT_THROW(SaleOrderLineRetakeInfo::fromJson(with(row, "step_10_title", 5)), RecordReadError);
    EXPECT_EQ(keysOf(info.toJson()), (std::vector<std::string>{"id", "order_id"}));
}

TEST(OrderRecords, RetakeCompletionCanComplete)
{
    struct Case {
        const char *name;
        RetakeCompletionStatus status;
        bool expected;
    };
    RetakeCompletionStatus ready;
    ready.ready = true;
    // Holds its own copy of the ready status and changes another copy per call, so no case sees
    // the change of the one before.
    auto changed = [ready](auto change) {
        RetakeCompletionStatus s = ready;
        change(s);
        return s;
    };
    // Completion needs `ready`, none of the three progress flags, and as many photos and files
    // received as asked for. With 1 of 2 photos it must wait; with nothing asked there is nothing
    // to wait for.
    const Case cases[] = {
        {"empty", RetakeCompletionStatus{}, false},
        {"ready, nothing asked", ready, true},
        {"completing", changed([](auto &s) { s.completing = true; }), false},
        {"completed", changed([](auto &s) { s.completed = true; }), false},
        {"failed", changed([](auto &s) { s.failed = true; }), false},
        {"photo missing", changed([](auto &s) { s.photosTotal = 2, s.photosReceived = 1; }), false},
        {"file missing", changed([](auto &s) { s.filesTotal = 1; }), false},
        {"all received", changed([](auto &s) { s.photosTotal = s.photosReceived = 2, s.filesTotal = s.filesReceived = 1; }), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.canComplete(), c.expected);
    }
}
