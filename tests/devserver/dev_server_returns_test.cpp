/*
 * Checks the return requests of the backend from the client's side: the lists a return form
 * offers, the field types of stored returns and repairs, and the creation of returns from order
 * lines. Each test signs in, sends model calls through the fixture and compares the JSON it gets
 * back. The creation tests also look at what the call left behind, by searching the returns and
 * attachments or counting the returns, so they rely on the ids and counts in the demo data.
 */
#include "dev_server_fixture.h"

#include <set>

using namespace devserver_test;

namespace {

// A set link to another record reads as its id and display name, such as [7, "S00007"]; an unset
// one reads as false and fails this check, so optional links are tested for both forms.
bool isPair(const Json &v)
{
    return v.is_array() && v.size() == 2 && v[0].is_number_integer() && v[1].is_string();
}

Json en()
{
    return Json::parse(R"({"context": {"lang": "en_US"}})");
}

} // namespace

TEST_F(DevServerTest, ReturnWizardChoiceLists)
{
    const std::string sid = login();

    // The inner list holds the record ids and the outer one the positional arguments, hence the
    // double brackets.
    const Json addresses = call(sid, "rma", "get_shipping_addresses", Json::parse("[[7]]"),
                                Json::parse(R"({"context": {"lang": "es_ES"}})"))["result"];
    ASSERT_EQ(addresses.size(), 3u) << addresses.dump();
    std::vector<int> ids;
    for (const auto &a : addresses)
        ids.push_back(a["id"]);
    // Compares the whole sequence, because the order is part of the answer: company 9 has to come
    // before its contacts 10 and 11.
    EXPECT_EQ(ids, (std::vector<int>{9, 10, 11})) << "the company first, then its contacts";
    EXPECT_EQ(addresses[0]["parent_id"], false);
    EXPECT_EQ(addresses[0]["child_ids"], Json::parse("[10, 11]"));
    EXPECT_EQ(addresses[0]["country_name"], "España");
    EXPECT_EQ(addresses[1]["parent_id"], 9);
    EXPECT_EQ(addresses[1]["parent_name"], "Clínica Norte S.L.");
    EXPECT_EQ(addresses[2]["commercial_partner_id"], 9);
    for (const auto &a : addresses) {
        SCOPED_TRACE(a["id"].dump());
        EXPECT_TRUE(a["child_ids"].is_array());
        // An optional id is an integer or false. A null, a string or an [id, name] pair would fail
        // here, as would an absent key.
        for (const char *optionalId : {"parent_id", "country_id", "state_id", "commercial_partner_id"})
            EXPECT_TRUE(a[optionalId].is_number_integer() || a[optionalId] == false) << optionalId;
    }

    struct Case {
        const char *name;
        int order;
        std::vector<int> saleLines;
        // Json rather than int, since the expected value is an id or false. Order 7 expects
        // picking 1 and move 1, order 6 expects false for both.
        Json picking; // of the first line
        Json move;
    };
    const Case cases[] = {
        {"shipped order: line with its delivery", 7, {7}, 1, 1},
        {"order with an extra: two lines, nothing delivered", 6, {6, 9}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = call(sid, "rma", "get_selectables_order_lines", Json::array({Json::array({c.order})}), en());
        ASSERT_TRUE(reply["result"].contains("line_ids")) << reply.dump();
        const Json &lines = reply["result"]["line_ids"];
        // The sizes have to agree before the loop, which uses the same index for both lists.
        ASSERT_EQ(lines.size(), c.saleLines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const Json &l = lines[i];
            EXPECT_EQ(l["sale_line_id"]["id"], c.saleLines[i]);
            EXPECT_TRUE(l["sale_line_id"]["name"].is_string());
            EXPECT_TRUE(l["product_id"]["id"].is_number_integer());
            EXPECT_TRUE(l["product_id"]["display_name"].is_string());
            EXPECT_TRUE(l["product_id"]["image_256"].is_string()) << "false would break the client";
            // Json tells 1.0 from 1, so this fails if the server writes a whole quantity without
            // its decimal part.
            EXPECT_TRUE(l["max_quantity"].is_number_float());
            EXPECT_TRUE(l["uom_id"].is_number_integer());
            EXPECT_TRUE(l["uom_name"].is_string());
        }
        EXPECT_EQ(lines[0]["picking_id"], c.picking);
        EXPECT_EQ(lines[0]["move_id"], c.move);
    }
    // An order that does not exist is answered with an error of code 200, not with an empty list
    // of lines.
    EXPECT_EQ(errorCode(call(sid, "rma", "get_selectables_order_lines", Json::parse("[[999]]"))), 200);
}

TEST_F(DevServerTest, ReturnRecordsCarryWhatTheClientReads)
{
    const std::string sid = login();
    // An empty field list asks for all fields; the checks below read many keys without having
    // named one.
    const Json rma = call(sid, "rma", "app_search_read", Json::parse(R"([[["id", "=", 1]]])"),
                          Json::parse(R"({"fields": [], "context": {"lang": "es_ES"}})"))["result"][0];
    // These links must be set on return 1, so false is not accepted for them, unlike the group
    // that follows.
    for (const char *key : {"order_id", "partner_id", "partner_shipping_id", "partner_invoice_id",
                            "commercial_partner_id", "product_id", "product_uom", "rma_problem_id"}) {
        EXPECT_TRUE(isPair(rma[key])) << key << " = " << rma[key].dump();
    }
    for (const char *key : {"picking_id", "operation_id", "rma_problem_others_id", "repair_order_id",
                            "reception_move_id"}) {
        EXPECT_TRUE(isPair(rma[key]) || rma[key] == false) << key << " = " << rma[key].dump();
    }
    for (const char *key : {"sent", "under_warranty", "can_be_refunded", "can_be_returned", "can_be_replaced",
                            "require_pickup"}) {
        EXPECT_TRUE(rma[key].is_boolean()) << key;
    }
    EXPECT_TRUE(rma["allowed_picking_ids"].is_array());
    EXPECT_TRUE(rma["product_uom_qty"].is_number_float());
    EXPECT_EQ(rma["rma_problem_id"][1], "Costura rota");
    EXPECT_EQ(rma["repair_order_id"][0], 1);

    const Json repair = call(sid, "repair.order", "app_search_read", Json::parse(R"([[["id", "=", 1]]])"),
                             Json::parse(R"({"fields": []})"))["result"][0];
    // An empty list of links reads as an empty array, whereas a single unset link reads as false.
    EXPECT_EQ(repair["sale_order_ids"], Json::array());
    EXPECT_EQ(repair["repair_refuse_reason_ids"], Json::array());
    EXPECT_TRUE(isPair(repair["rma_id"]));
    EXPECT_TRUE(repair["require_customer_confirmation"].is_boolean());

    // Archived refusal reasons stay out of the client's query.
    const Json reasons = call(sid, "repair.refuse.reason", "app_search_read",
                              Json::parse(R"([[["active", "=", true], ["id", "in", [1, 2]]]])"),
                              Json::parse(R"({"fields": ["id", "client_description"], "context": {"lang": "de_DE"}})"));
    // Ids 1 and 2 were asked for and only 1 comes back, with its text in German as the context
    // asked. The comparison covers the whole result, so an extra field would fail it too.
    EXPECT_EQ(reasons["result"], Json::parse(R"([{"id": 1,
        "client_description": "Der Schaden ist nicht von der Garantie abgedeckt."}])"));
    for (const char *model : {"rma.problem", "rma.problem.others"}) {
        SCOPED_TRACE(model);
        const Json rows = call(sid, model, "search_read", Json::parse("[[]]"),
                               Json::parse(R"({"fields": ["id", "description"]})"))["result"];
        // Without this an empty table would pass, since the loop would have nothing to check.
        ASSERT_FALSE(rows.empty());
        for (const auto &row : rows)
            EXPECT_TRUE(row["description"].is_string());
    }
}

// Sends two lines in one call and follows them into the returns, the photos and the order. The
// line's text needs the json delimiter, because its origin value ends in a bracket followed by a
// quote, which would close a plain raw string.
TEST_F(DevServerTest, CreateRmaMakesOneReturnPerLine)
{
    const std::string sid = login();
    // As the wizard sends them: the whole form in every line, ids of 0 for no choice.
    Json line = Json::parse(R"json({"description": "<p>Torn</p>", "partner_shipping_id": 11,
        "user_reference": "ref", "issue_detection_date": "2024-03-03", "rma_problem_id_other": "",
        "img_cover_full_front": "aGVsbG8=", "img_cover_full_back": "", "origin": "S00007 (APP)",
        "order_id": 7, "partner_id": 10, "picking_id": 1, "move_id": 1, "product_id": 4,
        "product_uom_qty": 1, "product_uom": 1, "rma_problem_id": 2, "rma_problem_others_id": 0,
        "operation_id": 0})json");
    // The second line differs in its product and has null where the first has a picking, a move
    // and a partner, so both ways of leaving a value out, 0 and null, are covered.
    Json second = line;
    second["product_id"] = 3;
    second["picking_id"] = nullptr;
    second["move_id"] = nullptr;
    second["partner_id"] = nullptr;
    const Json created = call(sid, "rma", "app_create_rma", Json::array({7, Json::array({line, second})}));
    // The ids come back in the order of the lines: 6 for the first, 7 for the second.
    ASSERT_EQ(created["result"], Json::parse("[6, 7]")) << created.dump();

    // Newest first, so the rows are 7, 6 and the older return 1. That makes rows[0] the second
    // line's return and rows[1] the first line's.
    const Json rows = call(sid, "rma", "app_search_read", Json::parse(R"([[["order_id", "=", 7]]])"),
                           Json::parse(R"({"fields": [], "order": "id desc"})"))["result"];
    ASSERT_EQ(rows.size(), 3u);
    const Json &b = rows[0];
    const Json &a = rows[1];
    EXPECT_EQ(a["name"], "RMA0006");
    EXPECT_EQ(a["state"], "draft");
    EXPECT_EQ(a["order_id"], Json::parse(R"([7, "S00007"])"));
    EXPECT_EQ(a["rma_problem_id"][0], 2);
    // The 0 that was sent for no choice is stored as unset and reads as false, not as a link to a
    // record 0.
    EXPECT_EQ(a["operation_id"], false);
    EXPECT_EQ(a["rma_problem_others_id"], false);
    EXPECT_EQ(a["product_uom"], Json::parse(R"([1, "Units"])"));
    EXPECT_EQ(a["product_uom_qty"], 1.0);
    EXPECT_EQ(a["partner_shipping_id"][0], 11);
    EXPECT_EQ(a["allowed_picking_ids"], Json::parse("[1]"));
    EXPECT_EQ(a["serial_number"], "QC000007");
    EXPECT_EQ(a["repair_order_id"], false);
    EXPECT_EQ(a["linked_order_delivery_count"], 0);
    EXPECT_FALSE(a.contains("img_cover_full_front")) << "photos are attachments, not fields";
    EXPECT_EQ(b["partner_id"][0], 10) << "no partner given: the order's";
    EXPECT_EQ(b["picking_id"], false);

    const Json photos = call(sid, "ir.attachment", "search_read",
                             Json::parse(R"([[["res_model", "=", "rma"]]])"),
                             Json::parse(R"({"fields": ["name", "res_id"]})"))["result"];
    // Both lines carry a front photo and an empty back one, so four image fields give two
    // attachments.
    ASSERT_EQ(photos.size(), 2u) << "one non-empty photo per line";
    EXPECT_EQ(photos[0]["name"], "img_cover_full_front.jpg");
    EXPECT_EQ(photos[0]["res_id"], 6);
    // The order lists its returns.
    EXPECT_EQ(call(sid, "sale.order", "read", Json::parse(R"([[7], ["rma_ids"]])"))["result"][0]["rma_ids"],
              Json::parse("[1, 6, 7]"));
}

// One bad line refuses the whole request. The last case proves it: its first line would be
// accepted alone, yet the count of returns must not rise.
TEST_F(DevServerTest, CreateRmaRefusesBadRequestsWhole)
{
    const std::string sid = login();
    const Json good = Json::parse(R"({"product_id": 4, "product_uom_qty": 1, "rma_problem_id": 1})");
    // Both helpers change a copy, so the good line stays intact and each case differs from it in
    // one field.
    auto without = [&](const char *key) {
        Json l = good;
        l.erase(key);
        return l;
    };
    auto with = [&](const char *key, const Json &value) {
        Json l = good;
        l[key] = value;
        return l;
    };
    struct Case {
        const char *name;
        Json args;
        const char *error;
    };
    // Arguments of the wrong shape expect a TypeError, an unknown order a MissingError and
    // unusable lines a ValidationError. In the case without an order id, the list of lines lands
    // in the first position, where the id belongs.
    const Case cases[] = {
        {"unknown order", Json::array({999, Json::array({good})}), "odoo.exceptions.MissingError"},
        {"no lines", Json::array({7, Json::array()}), "odoo.exceptions.ValidationError"},
        {"lines not a list", Json::array({7, good}), "builtins.TypeError"},
        {"order id missing", Json::array({Json::array({good})}), "builtins.TypeError"},
        {"no problem", Json::array({7, Json::array({without("rma_problem_id")})}), "odoo.exceptions.ValidationError"},
        {"unknown product", Json::array({7, Json::array({with("product_id", 999)})}), "odoo.exceptions.ValidationError"},
        {"zero quantity", Json::array({7, Json::array({with("product_uom_qty", 0)})}), "odoo.exceptions.ValidationError"},
        {"good line then a bad one", Json::array({7, Json::array({good, without("product_id")})}),
         "odoo.exceptions.ValidationError"},
    };
    // Taken once, before the loop, so a return left behind by one case would also fail the cases
    // after it.
    const Json before = call(sid, "rma", "search_count", Json::parse("[[]]"))["result"];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = call(sid, "rma", "app_create_rma", c.args);
        EXPECT_EQ(errorCode(reply), 200) << reply.dump();
        EXPECT_EQ(reply["error"]["data"]["name"], c.error);
        EXPECT_EQ(call(sid, "rma", "search_count", Json::parse("[[]]"))["result"], before) << "nothing created";
    }
    // The same good line without a session gets code 100, the code for a missing or expired
    // session, rather than 200.
    EXPECT_EQ(errorCode(call("", "rma", "app_create_rma", Json::array({7, Json::array({good})}))), 100);
}
