/*
 * Feeds sample JSON rows to the return, repair, stock, address, partner and status records, and
 * checks what each reader keeps, what it refuses and what is written back. The row builders give
 * rows that read without error; a test then changes a key through `with` and expects either a
 * normal read or a RecordReadError. In these rows false marks an empty field and [id, name] a
 * link, and much of the checking is about which fields accept false, a missing key or a bare
 * value.
 */
#include "model/delivery_address.h"
#include "model/partner.h"
#include "model/repair.h"
#include "model/rma.h"
#include "model/rma_customer_status.h"
#include "model/rma_operation.h"
#include "model/rma_problem.h"
#include "model/rma_selectable_order_line.h"
#include "model/sale_order_customer_status.h"
#include "model/stock_move.h"
#include "record_test_support.h"

#include <gtest/gtest.h>

namespace {

// Mixes the shapes Rma has to read: false for an empty text or link, [id, name] pairs, and a list
// of bare ids. It has no linked_order_delivery_* keys, so their defaults are checked as well.
Json rmaRow()
{
    return Json::parse(R"({
        "id": 77, "name": "RMA/0077", "sent": true, "origin": false, "date": "2024-04-01",
        "issue_detection_date": "2024-03-30", "order_id": [42, "S00042"], "deadline": false,
        "partner_id": [9, "Clinic"], "partner_shipping_id": [10, "Clinic, Dock"],
        "partner_invoice_id": [9, "Clinic"], "commercial_partner_id": [9, "Clinic"],
        "picking_id": false, "product_id": [7, "Cover"], "product_uom": [1, "Units"], "product_uom_qty": 1.0,
        "operation_id": [2, "Repair"], "state": "confirmed", "description": "<p>Torn seam</p>",
        "rma_problem_id": [4, "Seam"], "rma_problem_id_other": false, "rma_problem_others_id": [],
        "rma_problem_others_other": false, "user_reference": "U-1", "warranty_end_date": false,
        "under_warranty": true, "can_be_refunded": false, "can_be_returned": true, "can_be_replaced": false,
        "require_pickup": true, "repair_order_id": [5, "RO/5"], "reception_move_id": false,
        "allowed_picking_ids": [31, 32]
    })");
}

// Leaves out require_customer_confirmation, which has to read as false.
Json repairRow()
{
    return Json::parse(R"({
        "id": 5, "name": "RO/5", "sale_order_ids": [43], "rma_id": [77, "RMA/0077"],
        "accepted_under_warranty": false, "repair_refuse_reason_ids": [1, 2]
    })");
}

// Some values here matter to the partner test: the logo flag is the text "true" and not a boolean,
// the longitude is 0.0 because an integer 0 is refused, and calculated_uom_id holds a text that
// must not stop the read. child_ids is missing, which is allowed.
Json partnerRow()
{
    return Json::parse(R"({
        "id": 9, "name": "Clinic", "display_name": "Clinic", "avatar_256": false, "email_normalized": "a@b.c",
        "qorb_engrave_logo_active": "true", "qorb_engrave_logo_image": false,
        "qorb_engrave_logo_position": "left", "qorb_engrave_size": false,
        "commercial_partner_id": [9, "Clinic"], "lang": "es_ES", "company_type": "company",
        "parent_name": false, "contact_address": "Main St 1", "street": "Main St 1", "street2": false,
        "city": "Madrid", "zip": "28001", "country_code": "ES", "vat": false, "phone_sanitized": false,
        "mobile": false, "country_id": [68, "Spain"], "parent_id": false, "state_id": [5, "Madrid"],
        "user_id": false, "partner_latitude": 0.0, "partner_longitude": 0.0, "calculated_uom_id": "anything"
    })");
}

} // namespace

// Reading splits a pair into an id and a name, turns false into 0 or an empty text, and keeps just
// the first id of allowed_picking_ids, so [31, 32] becomes 31.
TEST(ReturnRecords, ReturnReadsPairsAndWritesLinks)
{
    const Rma r = Rma::fromJson(rmaRow());
    EXPECT_EQ(r.orderName, "S00042");
    EXPECT_EQ(r.pickingId, 0);
    EXPECT_EQ(r.pickingName, "");
    EXPECT_EQ(r.operationName, "Repair");
    EXPECT_EQ(r.rmaProblemOthersId, 0);
    EXPECT_EQ(r.repairOrderId, 5);
    EXPECT_EQ(r.allowedPickingIds, 31);
    EXPECT_EQ(r.linkedOrderDeliveryMoveIds, 0);
    EXPECT_EQ(r.linkedOrderDeliveryCount, 0);
    EXPECT_EQ(r.origin, "");

    // Writing is not the reverse of reading: the row has 33 keys and the written object 39. The
    // order goes out as the bare id 42, the repair order as a pair that has lost its name, and an
    // empty link as false.
    const Json j = r.toJson();
    EXPECT_EQ(j.size(), 39u);
    EXPECT_EQ(keysOf(j).front(), "id");
    EXPECT_EQ(keysOf(j).back(), "allowed_picking_ids");
    EXPECT_EQ(j["repair_order_id"], Json::array({5, ""}));
    EXPECT_EQ(j["reception_move_id"], false);
    EXPECT_EQ(j["order_id"], 42);
    EXPECT_EQ(Rma::fromJson(with(rmaRow(), "repair_order_id", false)).toJson()["repair_order_id"], false);

    struct Case {
        const char *name;
        const char *key;
        Json value;
        bool reads;
    };
    // A list may be empty and still be required: allowed_picking_ids accepts [] but not a missing
    // key, while the delivery keys can be left out altogether. rma_problem_id has to be a pair,
    // unlike picking_id, which is false in the base row.
    const Case cases[] = {
        {"allowed pickings empty", "allowed_picking_ids", Json::array(), true},
        {"allowed pickings absent", "allowed_picking_ids", absent(), false},
        {"problem not a pair", "rma_problem_id", false, false},
        {"order absent", "order_id", absent(), false},
        {"delivery moves given", "linked_order_delivery_move_ids", Json::array({8}), true},
        {"delivery count false", "linked_order_delivery_count", false, true},
        {"delivery count a text", "linked_order_delivery_count", "2", false},
        {"origin an integer", "origin", 1, false},
    };
    for (const Case &c : cases) {
        // Names the table entry in a failure message, since the cases share the same assertions.
        SCOPED_TRACE(c.name);
        if (c.reads) {
            EXPECT_NO_THROW(Rma::fromJson(with(rmaRow(), c.key, c.value)));
        } else {
            EXPECT_THROW(Rma::fromJson(with(rmaRow(), c.key, c.value)), RecordReadError);
        }
    }
}

// Repair holds its return link as optional values, so false leaves them unset, where StockMove
// gives 0 for an empty link.
TEST(ReturnRecords, RepairMoveAndPicking)
{
    const Repair rep = Repair::fromJson(repairRow());
    EXPECT_FALSE(rep.requireCustomerConfirmation);
    EXPECT_EQ(rep.rmaId, 77);
    EXPECT_EQ(rep.rmaName, QStringLiteral("RMA/0077"));
    EXPECT_EQ(rep.repairRefuseReasonIds, QList<qint64>({1, 2}));
    // Two changes in one row: no return link and an empty order list. The empty list is written
    // back as null.
    const Repair noRma = Repair::fromJson(with(with(repairRow(), "rma_id", false), "sale_order_ids", Json::array()));
    EXPECT_FALSE(noRma.rmaId);
    EXPECT_FALSE(noRma.rmaName);
    EXPECT_TRUE(noRma.toJson()["sale_order_ids"].is_null());
    // rma_id is read but not written, and require_customer_confirmation is written although the
    // row lacked it. The comparison also fixes the order of the keys.
    EXPECT_EQ(keysOf(rep.toJson()),
              (std::vector<std::string>{"id", "name", "sale_order_ids", "require_customer_confirmation",
                                        "accepted_under_warranty", "repair_refuse_reason_ids"}));
    EXPECT_THROW(Repair::fromJson(with(repairRow(), "require_customer_confirmation", "yes")), RecordReadError);
    EXPECT_THROW(Repair::fromJson(with(repairRow(), "repair_refuse_reason_ids", false)), RecordReadError);

    // The nested braces become a JSON object because each inner list is a pair that starts with a
    // string. [8, 9] fails because the second element of a link has to be a text.
    EXPECT_EQ(StockMove::fromJson({{"id", 3}, {"name", "M"}, {"picking_id", false}}).pickingId, 0);
    EXPECT_EQ(StockMove::fromJson({{"id", 3}, {"name", "M"}, {"picking_id", Json::array({8, "WH/8"})}}).pickingId, 8);
    EXPECT_THROW(StockMove::fromJson({{"id", 3}, {"name", "M"}, {"picking_id", Json::array({8, 9})}}),
                 RecordReadError);
    const StockPicking p = StockPicking::fromJson(
        {{"id", 8}, {"name", "WH/8"}, {"scheduled_date", false}, {"carrier_tracking_ref", "TRK"}});
    EXPECT_EQ(p.scheduledDate, "");
    EXPECT_EQ(p.state, "");
    EXPECT_EQ(keysOf(p.toJson()),
              (std::vector<std::string>{"id", "name", "scheduled_date", "carrier_tracking_ref", "state"}));
}

// A wizard line carries its product and sale line as nested objects, not as [id, name] pairs, and
// its picking as a bare id. The picking and the move are read but not written back.
TEST(ReturnRecords, WizardChoices)
{
    const Json line = Json::parse(R"({
        "product_id": {"id": 7, "name": "Cover", "display_name": "[CV] Cover", "image_256": "iVBO"},
        "max_quantity": 2.0, "uom_id": 1, "uom_name": "Units",
        "sale_line_id": {"id": 101, "name": "Cover line"}, "picking_id": 31, "move_id": false
    })");
    const RmaSelectableOrderLine l = RmaSelectableOrderLine::fromJson(line);
    EXPECT_EQ(l.productDisplayName, "[CV] Cover");
    EXPECT_EQ(l.saleLineId, 101);
    EXPECT_EQ(l.pickingId, 31);
    EXPECT_FALSE(l.moveId);
    EXPECT_EQ(keysOf(l.toJson()),
              (std::vector<std::string>{"product_id", "max_quantity", "uom_id", "uom_name", "sale_line_id"}));
    EXPECT_EQ(keysOf(l.toJson()["product_id"]),
              (std::vector<std::string>{"id", "name", "display_name", "image_256"}));
    struct Case {
        const char *name;
        Json row;
        const char *path;
    };
    // The expected path is the record name followed by the member that failed, with one more step
    // for a nested member. A move_id of false is accepted, as `line` shows, but the key has to be
    // there.
    const Case failures[] = {
        {"product as a pair", with(line, "product_id", Json::array({7, "Cover"})), "RmaSelectableOrderLine.product_id"},
        {"image false", [&] { Json r = line; r["product_id"]["image_256"] = false; return r; }(),
         "RmaSelectableOrderLine.product_id.image_256"},
        {"move absent", with(line, "move_id", absent()), "RmaSelectableOrderLine.move_id"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        // A try block and not EXPECT_THROW, because the path inside the exception is compared too.
        // ADD_FAILURE is reached when the bad row was read; it records the failure and lets the
        // loop go on.
        try {
            RmaSelectableOrderLine::fromJson(c.row);
            ADD_FAILURE() << "read";
        } catch (const RecordReadError &e) {
            EXPECT_EQ(e.path(), c.path);
        }
    }

    EXPECT_EQ(RmaOperation::fromJsonArray(Json::parse(R"([{"id": 1, "name": "Refund"}])"))[0].name, "Refund");
    EXPECT_EQ(RmaProblem::fromJson({{"id", 2}, {"description", "Seam"}}).toJson(),
              Json::parse(R"({"id": 2, "description": "Seam"})"));
}

// Links are bare ids here, with names under separate keys, and false leaves the optional fields
// unset. child_ids may be missing, which gives an empty list, but may not be false.
TEST(ReturnRecords, DeliveryAddress)
{
    const Json row = Json::parse(R"({
        "id": 10, "name": "Dock", "display_name": "Clinic, Dock", "parent_id": 9, "parent_name": "Clinic",
        "avatar_256": false, "contact_address": false, "street": "Quay 2", "street2": false, "city": "Vigo",
        "zip": "36201", "country_code": "ES", "country_id": false, "country_name": false, "state_id": 5,
        "state_name": "Pontevedra", "commercial_partner_id": false
    })");
    const DeliveryAddress a = DeliveryAddress::fromJson(row);
    EXPECT_EQ(a.parentId, 9);
    EXPECT_TRUE(a.childIds.isEmpty());
    EXPECT_FALSE(a.countryId);
    EXPECT_FALSE(a.countryName);
    EXPECT_FALSE(a.commercialPartnerId);
    EXPECT_EQ(a.stateName, QStringLiteral("Pontevedra"));
    EXPECT_EQ(DeliveryAddress::fromJson(with(row, "child_ids", Json::array({11, 12}))).childIds,
              QList<qint64>({11, 12}));
    EXPECT_THROW(DeliveryAddress::fromJson(with(row, "child_ids", false)), RecordReadError);
}

// The logo flag is on for the boolean true, while the text "true" reads as off without an error.
// The pair in commercial_partner_id supplies the id and leaves commercialPartner unset. Writing a
// partner throws.
TEST(ReturnRecords, PartnerChecksUnkeptKeys)
{
    const Partner p = Partner::fromJson(partnerRow());
    EXPECT_EQ(p.commercialPartnerId, 9);
    EXPECT_FALSE(p.qorbEngraveLogoActive);
    EXPECT_EQ(p.avatar256, "");
    EXPECT_EQ(p.qorbEngraveLogoPosition, "left");
    EXPECT_FALSE(p.commercialPartner);
    EXPECT_TRUE(Partner::fromJson(with(partnerRow(), "qorb_engrave_logo_active", true)).qorbEngraveLogoActive);
    EXPECT_THROW(p.toJson(), std::logic_error);

    struct Case {
        const char *key;
        Json value;
    };
    // Each entry breaks one key of the base row. vat may be false but not missing, child_ids may
    // be missing but not false, and state_id needs a pair.
    const Case refused[] = {
        {"country_id", false},       {"lang", false},           {"commercial_partner_id", false},
        {"partner_latitude", false}, {"partner_longitude", 0}, {"vat", absent()},
        {"child_ids", false},        {"state_id", 5},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.key);
        EXPECT_THROW(Partner::fromJson(with(partnerRow(), c.key, c.value)), RecordReadError);
    }
}

TEST(ReturnRecords, CustomerStatusGroups)
{
    const QList<SaleOrderCustomerStatus> statuses = SaleOrderCustomerStatus::fromJsonArray(Json::parse(R"([
        {"id": 1, "sequence": 1, "code": "prod", "name": "In production", "qorb_states": "approved, produced",
         "icon": "0xf0ae"},
        {"id": 2, "sequence": 2, "code": "sent", "name": "Sent", "qorb_states": "sent", "icon": false}
    ])"));
    ASSERT_EQ(statuses.size(), 2);
    // The text is split at the comma alone, so the blank after it stays in " produced". The icon
    // text is hexadecimal: 0xf0ae is 61614.
    EXPECT_EQ(statuses[0].qorbStateList, QStringList({"approved", " produced"}));
    EXPECT_EQ(statuses[0].iconCodePoint, 61614);
    EXPECT_EQ(statuses[1].icon, "");
    // A status without an icon still gets a code point, 61874, which is 0xf1b2.
    EXPECT_EQ(statuses[1].iconCodePoint, 61874);
    const Json base = Json::parse(R"({"id": 1, "sequence": 1, "code": "x", "name": "X", "qorb_states": "a", "icon": "f1b2"})");
    for (const char *key : {"code", "name", "qorb_states", "sequence"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(SaleOrderCustomerStatus::fromJson(with(base, key, false)), RecordReadError);
    }

    // Built without JSON, which shows that the constructor itself derives the state list and the
    // code point (0xf058 is 61528).
    const RmaCustomerStatus done(QStringLiteral("done"), QStringLiteral("0xf058"), 4, QStringLiteral("Done"),
                                 QStringLiteral("finished,refunded,returned"));
    EXPECT_EQ(done.stateList, QStringList({"finished", "refunded", "returned"}));
    EXPECT_EQ(done.iconCodePoint, 61528);
}
