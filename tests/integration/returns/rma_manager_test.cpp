/*
 * Checks the return manager from both ends: the exact JSON it sends for a call, and what it does
 * with the reply. The request tests drive manager calls and compare the bodies sent, then repeat
 * calls with the backend failing. The scripted tests set a reply for a model and method, run one
 * call and look at the result, the current return, the order of requests and the logged events.
 * Events and recorded requests gather in shared lists, so loops over rows empty them before each
 * call they measure.
 */
#include "integration/backend_manager_fixture.h"

#include "log_capture.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/returns/rma_manager.h"

#include <QDateTime>

// Holds the context object as its own raw string, so that adjacent-literal joining can splice it
// into an expected body. In the rows below, )" closes one raw string and R"( opens the next. The
// spaces around EN matter: written directly against a closing quote, it would be read as a literal
// suffix and not as the macro.
#define EN R"({"lang":"en_US"})"

using RmaRequestTest = DevServerManagerTest;

// Each row pairs one manager call with the body it must produce. A search puts its "or" signs in
// front: four conditions need three "|", since each joins two operands. An empty search sends an
// empty filter instead. Paged calls carry offset and limit 10, while the returns of one order
// carry neither, so none are cut off. In the message row the 10 is not passed by the test; the
// manager adds it.
TEST_F(RmaRequestTest, EveryReturnCallSendsItsRequest)
{
    expectCalls({
        {"returns page at offset 20", [] { drive(rmaManager().getRmas(20, QString())); },
         {R"({"model":"rma","method":"app_search_read","args":[[]],"kwargs":{"fields":[],"context":)" EN R"(,"order":"id desc","offset":20,"limit":10}})"}},
        {"returns matching ab", [] { drive(rmaManager().getRmas(0, QStringLiteral("ab"))); },
         {R"({"model":"rma","method":"app_search_read","args":[["|","|","|",["name","ilike","%ab%"],["serial_number","ilike","%ab%"],["client_order_ref","ilike","%ab%"],["patient_reference","ilike","%ab%"]]],"kwargs":{"fields":[],"context":)" EN R"(,"order":"id desc","offset":0,"limit":10}})"}},
        {"returns of order 7, all of them", [] { drive(rmaManager().getOrderRmas(7)); },
         {R"({"model":"rma","method":"app_search_read","args":[[["order_id","=",7]]],"kwargs":{"fields":[],"context":)" EN R"(,"order":"id desc"}})"}},
        {"one return", [] { drive(rmaManager().getRma(3)); },
         {R"({"model":"rma","method":"app_search_read","args":[[["id","=",3]]],"kwargs":{"fields":[],"context":)" EN R"(}})"}},
        {"repair", [] { drive(rmaManager().getRepair(4)); },
         {R"({"model":"repair.order","method":"app_search_read","args":[[["id","=",4]]],"kwargs":{"fields":[],"context":)" EN R"(}})"}},
        {"quotation order", [] { drive(rmaManager().getRepairOrder(7)); },
         {R"({"model":"sale.order","method":"search_read","args":[[["id","=",7]]],"kwargs":{"fields":["id","name","date_order","partner_id","serial_number","state","qorb_state","qorb_state_display","qorb_previous_state","client_order_ref","patient_reference","cpo","show_mockups","editable_mockups","order_line","access_token"],"context":)" EN R"(}})"}},
        {"active refusal reasons", [] { drive(rmaManager().getRepairRefuseReasons({1, 2})); },
         {R"({"model":"repair.refuse.reason","method":"app_search_read","args":[[["active","=",true],["id","in",[1,2]]]],"kwargs":{"fields":["id","client_description"],"context":)" EN R"(}})"}},
        {"stock move, no context", [] { drive(rmaManager().getStockMove(5)); },
         {R"({"model":"stock.move","method":"app_search_read","args":[[["id","=",5]]],"kwargs":{"fields":[]}})"}},
        {"picking, no context", [] { drive(rmaManager().getPicking(6)); },
         {R"({"model":"stock.picking","method":"app_search_read","args":[[["id","=",6]]],"kwargs":{"fields":["id","name","scheduled_date","carrier_tracking_ref","state"]}})"}},
        {"shipping addresses", [] { drive(rmaManager().getShippingAddresses(7)); },
         {R"({"model":"rma","method":"get_shipping_addresses","args":[[7]],"kwargs":{"context":)" EN R"(}})"}},
        {"selectable lines", [] { drive(rmaManager().getSelectablesOrderLines(7)); },
         {R"({"model":"rma","method":"get_selectables_order_lines","args":[[7]],"kwargs":{"context":)" EN R"(}})"}},
        {"operations", [] { drive(rmaManager().getRmaOperations()); },
         {R"({"model":"rma.operation","method":"app_search_read","args":[[]],"kwargs":{"fields":["id","name"],"context":)" EN R"(}})"}},
        {"problems", [] { drive(rmaManager().getRmaProblems()); },
         {R"({"model":"rma.problem","method":"search_read","args":[[]],"kwargs":{"fields":["id","description"],"context":)" EN R"(}})"}},
        {"other problems", [] { drive(rmaManager().getRmaProblemsOthers()); },
         {R"({"model":"rma.problem.others","method":"search_read","args":[[]],"kwargs":{"fields":["id","description"],"context":)" EN R"(}})"}},
        {"create with two lines, dates as days",
         [] {
             // QVariantMap keeps its keys sorted, which is why issue_detection_date comes first in
             // the expected body although it is written last here. The 15:30 is dropped on the way
             // out: only 2024-03-03 is sent.
             QList<QVariantMap> lines{
                 {{"order_id", 7}, {"product_id", 8}, {"issue_detection_date", QDateTime(QDate(2024, 3, 3), QTime(15, 30))}},
                 {{"order_id", 7}, {"product_uom_qty", 1.5}}};
             // The order id goes out as the first argument, ahead of the lines, and this call
             // carries no context.
             drive(rmaManager().createRma(lines, 7));
         },
         {R"({"model":"rma","method":"app_create_rma","args":[7,[{"issue_detection_date":"2024-03-03","order_id":7,"product_id":8},{"order_id":7,"product_uom_qty":1.5}]],"kwargs":{}})"}},
        {"repair chat", [] { drive(rmaManager().getRepairChat(4)); },
         {R"({"model":"repair.order","method":"get_customer_messages","args":[4],"kwargs":{"context":)" EN R"(}})"}},
        {"repair message as the session's partner",
         [] { drive(rmaManager().createClientRepairMessage(4, QStringLiteral("hi"))); },
         {R"({"model":"repair.order","method":"app_create_customer_message","args":[4,10,"hi"],"kwargs":{}})"}},
    });
}

// createRma rewrites the list it is given, so after the call the caller holds day strings where it
// had date-times. Code that needs the original times must keep its own copy.
TEST_F(RmaRequestTest, CreateConvertsDatesInTheCallersLines)
{
    QList<QVariantMap> lines{{{"date", QDateTime(QDate(2024, 3, 3), QTime(15, 30))}, {"note", QStringLiteral("x")}}};
    drive(rmaManager().createRma(lines, 7));
    EXPECT_EQ(lines[0].value(QStringLiteral("date")), QVariant(QStringLiteral("2024-03-03")));
    EXPECT_EQ(lines[0].value(QStringLiteral("note")), QVariant(QStringLiteral("x")));
}

// Pins how each operation reports a failed call. Plain lists come back empty, a return or repair
// fails with a fixed text, optional records come back without a value, and creation gives false.
// Selectable lines are the exception among the lists: they fail, so a caller can tell an error
// from an order with nothing to select.
TEST_F(RmaRequestTest, BackendFailuresFollowEachOperationsRule)
{
    faultAllCalls();
    struct Row {
        const char *name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"lists are empty",
         [] {
             EXPECT_TRUE(waitTask(rmaManager().getRmas(0, QString())).isEmpty());
             EXPECT_TRUE(waitTask(rmaManager().getOrderRmas(7)).isEmpty());
             EXPECT_TRUE(waitTask(rmaManager().getRmaOperations()).isEmpty());
             EXPECT_TRUE(waitTask(rmaManager().getRmaProblems()).isEmpty());
             EXPECT_TRUE(waitTask(rmaManager().getShippingAddresses(7)).isEmpty());
             EXPECT_TRUE(waitTask(rmaManager().getRepairChat(4)).isEmpty());
             EXPECT_TRUE(waitTask(rmaManager().getRepairRefuseReasons({1})).isEmpty());
         }},
        {"missing return, current kept",
         [] {
             // The failed load must also leave the current return alone. Nothing has been loaded
             // in this test, so it stays without a value.
             EXPECT_EQ(failureOf(rmaManager().getRma(3)), "RMA not found");
             EXPECT_FALSE(rmaManager().currentRma().value().has_value());
         }},
        {"missing repair", [] { EXPECT_EQ(failureOf(rmaManager().getRepair(4)), "Repair not found"); }},
        {"missing move, picking, quotation are nothing",
         [] {
             EXPECT_FALSE(waitTask(rmaManager().getStockMove(5)).has_value());
             EXPECT_FALSE(waitTask(rmaManager().getPicking(6)).has_value());
             EXPECT_FALSE(waitTask(rmaManager().getRepairOrder(7)).has_value());
         }},
        {"selectable lines fail", [] { EXPECT_FALSE(failureOf(rmaManager().getSelectablesOrderLines(7)).empty()); }},
        {"repair message fails",
         [] { EXPECT_FALSE(failureOf(rmaManager().createClientRepairMessage(4, QStringLiteral("x"))).empty()); }},
        {"failed creation is false",
         [] {
             // This row has to stay last, because the check after the loop reads the event it
             // leaves behind.
             QList<QVariantMap> lines{{{"order_id", 7}}};
             EXPECT_FALSE(waitTask(rmaManager().createRma(lines, 7)));
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, an event from an earlier row could satisfy the counts below.
        env->events.clear();
        row.check();
        // At least one rather than exactly one, because a row may make several calls; the first
        // makes seven.
        EXPECT_GE(eventCount(QStringLiteral("rpc_error")), 1);
        EXPECT_EQ(eventCount(QStringLiteral("rma_created")), 0);
    }
    // Events are cleared at the start of a pass and not at its end, so the last row's are still
    // here. The empty default makes a missing key fail the comparison instead of throwing.
    EXPECT_EQ(lastEvent(QStringLiteral("rma_error")).value("operation", std::string()), "create_rma");
}

// Answers the demo data cannot give.
using RmaScriptTest = ScriptedManagerTest;

namespace {
// Builds a return record in the backend's style, where false marks an unset field and a link is an
// id and name pair. The parameters are the parts that decide which further requests getRma makes;
// everything else is fixed.
Json rmaRow(qint64 id, Json repair, Json move, qint64 deliveries, Json deliveryMoves)
{
    // The braces decide the JSON type: a list made only of pairs that start with a string becomes
    // an object, while {42, "S00042"} starts with a number and becomes an array.
    return Json{{"id", id}, {"name", "RMA/1"}, {"sent", false}, {"origin", false}, {"date", "2024-03-03 10:00:00"},
                {"issue_detection_date", false}, {"order_id", {42, "S00042"}}, {"deadline", false},
                {"partner_id", {10, "Ana"}}, {"partner_shipping_id", {10, "Ana"}}, {"partner_invoice_id", {10, "Ana"}},
                {"commercial_partner_id", {10, "Ana"}}, {"picking_id", false}, {"product_id", {8, "Cover"}},
                {"product_uom", {1, "Units"}}, {"product_uom_qty", 1.0}, {"operation_id", false}, {"state", "draft"},
                {"description", false}, {"rma_problem_id", {1, "Broken"}}, {"rma_problem_id_other", false},
                {"rma_problem_others_id", false}, {"rma_problem_others_other", false}, {"user_reference", false},
                {"warranty_end_date", false}, {"under_warranty", false}, {"can_be_refunded", false},
                {"can_be_returned", false}, {"can_be_replaced", false}, {"require_pickup", false},
                {"repair_order_id", repair}, {"reception_move_id", move}, {"allowed_picking_ids", Json::array()},
                {"linked_order_delivery_move_ids", deliveryMoves}, {"linked_order_delivery_count", deliveries}};
}
// The id matches the order link in rmaRow. The serial number appears only here, so finding SN-9 in
// the rma_viewed event shows that it was taken from the loaded order.
Json orderRow()
{
    return Json{{"id", 42}, {"name", "S00042"}, {"date_order", "2024-03-03 10:00:00"}, {"partner_id", {10, "Ana"}},
                {"serial_number", "SN-9"}, {"state", "sale"}, {"qorb_state", "production"},
                {"qorb_state_display", "Production"}, {"qorb_previous_state", false}, {"client_order_ref", false},
                {"patient_reference", false}, {"cpo", false}, {"show_mockups", false}, {"editable_mockups", false},
                {"order_line", Json::array()}, {"access_token", false}};
}
} // namespace

// getRma loads the return, its product, its order and the order lines, then follows only the links
// that are set. A reception move adds a move request, and a delivery count above zero adds a
// picking request.
TEST_F(RmaScriptTest, ReturnLoadsOnlyTheLinksItHas)
{
    struct Row {
        const char *name;
        Json row;
        std::vector<std::string> calls;
    };
    // The order counts too, since the recorded calls are compared as a sequence.
    const std::vector<std::string> base{"rma.app_search_read", "product.product.search_read", "sale.order.search_read",
                                        "sale.order.line.search_read"};
    // Appends to a copy, so base stays the same for the other rows.
    auto with = [&](std::vector<std::string> more) {
        auto all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Row rows[] = {
        {"no repair, move or deliveries", rmaRow(3, false, false, 0, Json::array()), base},
        {"reception move without picking", rmaRow(3, false, Json::array({5, "MOVE"}), 0, Json::array()),
         with({"stock.move.app_search_read"})},
        {"deliveries without moves ask for picking 0", rmaRow(3, false, false, 2, Json::array()),
         with({"stock.picking.app_search_read"})},
    };
    answer("product.product", "search_read",
           Json::array({Json{{"id", 8}, {"name", "Cover"}, {"image_256", false}, {"image_512", false}, {"default_code", false}}}));
    answer("sale.order", "search_read", Json::array({orderRow()}));
    answer("sale.order.line", "search_read", Json::array());
    // The move has no picking, so the second row must stop after the move request.
    answer("stock.move", "app_search_read", Json::array({Json{{"id", 5}, {"name", "MOVE"}, {"picking_id", false}}}));
    // An empty reply leaves the picking without a value, which is what the third row expects even
    // though it asks for one.
    answer("stock.picking", "app_search_read", Json::array());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        answer("rma", "app_search_read", Json::array({row.row}));
        {
            // The inner block releases the lock before getRma runs, so that recording the new
            // calls is not held up by this thread.
            std::lock_guard lock(mutex);
            sent.clear();
        }
        env->events.clear();
        const Rma rma = waitTask(rmaManager().getRma(3));
        EXPECT_EQ(sentMethods(), row.calls);
        EXPECT_FALSE(rma.picking.has_value());
        // A fatal check, which ends the test here if the product is missing.
        ASSERT_TRUE(rma.product.has_value());
        ASSERT_TRUE(rmaManager().currentRma().value().has_value());
        // Compared as text, so the keys, their order and their values all have to match.
        EXPECT_EQ(dumped(lastEvent(QStringLiteral("rma_viewed"))),
                  R"({"rma_id":3,"state":"draft","order_id":42,"serial_number":"SN-9"})");
    }
    // Still holds the third row's calls, as the list is emptied only at the start of a pass. With
    // two deliveries but no move ids there is no picking to name, and the request goes out with id
    // 0. Moving that row would break this check.
    const auto lastCalls = sentCalls();
    EXPECT_EQ(lastCalls.back()["args"], Json::parse(R"([[["id","=",0]]])"));
}

// A reply that arrives is not enough; its content decides. A list of ids or true counts as
// created, while false, a success flag of false or an error object counts as refused.
TEST_F(RmaScriptTest, CreationIsTrueOnlyWhenTheBackendTookIt)
{
    struct Row {
        const char *answer;
        bool created;
    };
    const Row rows[] = {{"[1]", true}, {"true", true}, {"false", false}, {R"({"success":false})", false},
                        {R"({"error":"no lines"})", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        answer("rma", "app_create_rma", Json::parse(row.answer));
        env->events.clear();
        // Made anew for each pass because createRma changes the list it receives.
        QList<QVariantMap> lines{{{"order_id", 7}}};
        EXPECT_EQ(waitTask(rmaManager().createRma(lines, 7)), row.created);
        // Exactly one event is allowed, so a refusal must not log a creation as well. It must not
        // log rpc_error either, since the call itself went through.
        EXPECT_EQ(env->eventNames(),
                  std::vector<QString>{row.created ? QStringLiteral("rma_created") : QStringLiteral("rma_error")});
    }
}

// The creation log may show ids, quantities and the number of photos, but not the free text or the
// image data. The two img_cover_ entries are what should give photos=2.
TEST_F(RmaRequestTest, CreateLogsIdsAndCountsOnly)
{
    const QString photo = QStringLiteral("/9j/4AAQSkZJRg=="); // short enough to pass any length cut
    QList<QVariantMap> lines{{{"order_id", 7},
                              {"product_id", 8},
                              {"product_uom_qty", 2},
                              {"partner_shipping_id", 3},
                              {"description", QStringLiteral("Sore skin under the liner")},
                              {"user_reference", QStringLiteral("Patient Ana")},
                              {"img_cover_full_front", photo},
                              {"img_cover_full_back", photo}}};
    // Has to exist before the call, or the lines logged by createRma would not be captured.
    LogCapture log;
    drive(rmaManager().createRma(lines, 7));
    const QString line = log.lineWith(QStringLiteral("Creating RMA"));
    EXPECT_TRUE(line.contains(QStringLiteral("product_id=8"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("product_uom_qty=2"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("photos=2"))) << line.toStdString();
    // Looks through every captured line, not just the summary. The photo and description are
    // searched by their opening characters, so a shortened copy is caught as well.
    for (const QString &text : log.lines())
        for (const char *secret : {"/9j/4AAQ", "Sore skin", "Patient Ana"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
}
