/*
 * Pins down the JSON that the order manager sends to an Odoo backend and how it treats the
 * answers. Tests on DevServerManagerTest use a development server with demo data, read back its
 * request log or make its calls fail. Tests on ScriptedManagerTest register an answer per model
 * and method, which allows odd values and slow replies. Results are judged by the task's value or
 * failure text, the state on the manager and the recorded events. Logs and events pile up within a
 * test, so they are cleared before a step that counts them.
 */
#include "integration/backend_manager_fixture.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/session/backend_rpc_client.h"
#include "platform/network_timeouts.h"
#include "short_writes.h"

#include <atomic>
#include <thread>

namespace {

// Name and url derive from the id: 81 gives mockup-81.png and /web/content/81. The expected
// request bodies spell these out, and the mockup_response check expects a count of 2.
QList<SaleOrderMessageAttachment> twoImages()
{
    QList<SaleOrderMessageAttachment> images;
    for (qint64 id : {81, 82}) {
        SaleOrderMessageAttachment a;
        a.id = id;
        a.name = QStringLiteral("mockup-%1.png").arg(id);
        a.mimetype = QStringLiteral("image/png");
        a.url = QStringLiteral("/web/content/%1").arg(id);
        images.append(a);
    }
    return images;
}

#define LIST_FIELDS R"(["id","name","date_order","partner_id","serial_number","state","qorb_state","qorb_state_display","qorb_previous_state","customer_status_id","client_order_ref","patient_reference","order_line"])"
// Unlike the list fields, these include cpo, the two mockup switches and access_token, but not
// customer_status_id. The token is thus requested for a single order and not for list pages.
#define DETAIL_FIELDS R"(["id","name","date_order","partner_id","serial_number","state","qorb_state","qorb_state_display","qorb_previous_state","client_order_ref","patient_reference","cpo","show_mockups","editable_mockups","order_line","access_token"])"
#define EN R"({"lang":"en_US"})"

} // namespace

using OrderRequestTest = DevServerManagerTest;

TEST_F(OrderRequestTest, EveryOrderCallSendsItsRequest)
{
    // In a search domain the operators stand in front of their operands, so the four ilike
    // conditions of the text search need three "|" signs. Offset 20 with limit 10 asks for rows 21
    // to 30. The value 10 in the message rows is the partner of the session, not an argument of
    // the call. Refusing and accepting mockups share one backend method and differ in the last
    // argument, false or true.
    expectCalls({
        {"orders by the precheck-refused domain",
         [] { drive(orderManager().getOrdersByDomain(orderManager().precheckRefusedDomain)); },
         {R"({"model":"sale.order","method":"search_read","args":[[["qorb_state","=","precheck_refused"]]],"kwargs":{"fields":)" LIST_FIELDS R"(,"context":)" EN R"(,"order":"id desc","offset":0,"limit":10}})"}},
        {"orders page at offset 20", [] { drive(orderManager().getOrders(20, QString())); },
         {R"({"model":"sale.order","method":"search_read","args":[[]],"kwargs":{"fields":)" LIST_FIELDS R"(,"context":)" EN R"(,"order":"id desc","offset":20,"limit":10}})"}},
        {"orders matching ab", [] { drive(orderManager().getOrders(0, QStringLiteral("ab"))); },
         {R"({"model":"sale.order","method":"search_read","args":[["|","|","|",["name","ilike","%ab%"],["serial_number","ilike","%ab%"],["client_order_ref","ilike","%ab%"],["patient_reference","ilike","%ab%"]]],"kwargs":{"fields":)" LIST_FIELDS R"(,"context":)" EN R"(,"order":"id desc","offset":0,"limit":10}})"}},
        {"last orders", [] { drive(orderManager().getLastOrders()); },
         {R"({"model":"sale.order","method":"search_read","args":[[]],"kwargs":{"fields":)" LIST_FIELDS R"(,"context":)" EN R"(,"order":"date_order desc","limit":5}})"}},
        {"order lines with a product", [] { drive(orderManager().getOrderLines(7)); },
         {R"({"model":"sale.order.line","method":"search_read","args":[[["order_id","=",7],["product_id","<>",false]]],"kwargs":{"fields":["id","product_id"],"context":)" EN R"(}})"}},
        {"line product, archived too, no language", [] { drive(orderManager().getProduct(42)); },
         {R"({"model":"product.product","method":"app_search_read","args":[[["id","=",42]]],"kwargs":{"fields":["id","name","image_256","image_512","default_code"],"context":{"active_test":false}}})"}},
        {"order detail", [] { drive(orderManager().getOrderExtended(42)); },
         {R"({"model":"sale.order","method":"search_read","args":[[["id","=",42]]],"kwargs":{"fields":)" DETAIL_FIELDS R"(,"context":)" EN R"(}})"}},
        {"extended lines", [] { drive(orderManager().getOrderLinesExtended(7)); },
         {R"({"model":"sale.order.line","method":"search_read","args":[[["order_id","=",7],["product_id","<>",false]]],"kwargs":{"fields":["id","order_id","product_id","name","product_uom_qty","product_uom","price_unit","discount","price_total","customer_lead","product_attributes_localized","is_cover","valid_process_types","direct_upload_extensions","media_ids","order_process_definition_id"],"context":)" EN R"(}})"}},
        {"line capture items", [] { drive(orderManager().getOrderLineMedias(40)); },
         {R"({"model":"sale.order.line.media","method":"search_read","args":[[["sale_order_line_id.id","=",40]]],"kwargs":{"fields":["id","sale_order_line_id","order_process_definition_step_media_id","status","retake_reason_ids","retake_additional_info","order_process_definition_id","order_process_definition_step_id","order_process_definition_step_code","order_process_definition_step_step","order_process_definition_step_title","order_process_definition_step_media_title"],"context":)" EN R"(}})"}},
        {"line attribute values", [] { drive(orderManager().getOrderLineAttributes(9, {12, 15})); },
         {R"({"model":"product.template.attribute.value","method":"search_read","args":[[["product_tmpl_id.id","=",9],["product_attribute_value_id.id","in",[12,15]]]],"kwargs":{"fields":["id","attribute_id","attribute_line_id","is_custom","name","display_name","product_attribute_value_id"],"context":)" EN R"(}})"}},
        {"linked repairs", [] { drive(orderManager().getLinkedOrderRepairs(7)); },
         {R"({"model":"sale.order","method":"app_search_read","args":[[["id","=",7]]],"kwargs":{"fields":["repair_order_ids"],"context":)" EN R"(}})"}},
        {"create asks for the medium first",
         [] {
             // create() takes the map by reference and writes into it, so it needs a named
             // variable. The row lists the opening call alone; the app_create that follows is
             // checked in CreateWritesTheMediumIntoTheCallersValues.
             Json values = Json::object();
             drive(orderManager().create(values));
         },
         {R"({"model":"sale.order","method":"get_app_medium_id","args":[],"kwargs":{}})"}},
        {"update order 7", [] { drive(orderManager().update(7, Json{{"cpo", "x"}})); },
         {R"({"model":"sale.order","method":"app_write","args":[7,{"cpo":"x"}],"kwargs":{}})"}},
        {"confirm order 7", [] { drive(orderManager().confirmAppOrder(7)); },
         {R"({"model":"sale.order","method":"confirm_app_order","args":[7],"kwargs":{}})"}},
        {"update line 40", [] { drive(orderManager().updateLine(40, Json{{"process_type", "direct_upload"}})); },
         {R"({"model":"sale.order.line","method":"app_write","args":[40,{"process_type":"direct_upload"}],"kwargs":{}})"}},
        {"order chat", [] { drive(orderManager().getOrderChat(15)); },
         {R"({"model":"sale.order","method":"get_customer_messages","args":[15],"kwargs":{"context":)" EN R"(}})"}},
        {"mockup chat", [] { drive(orderManager().getMockupChat(40)); },
         {R"({"model":"sale.order.line","method":"get_customer_messages","args":[40],"kwargs":{"context":)" EN R"(}})"}},
        {"order message as the session's partner", [] { drive(orderManager().createClientMessage(15, QStringLiteral("hello"))); },
         {R"({"model":"sale.order","method":"app_create_customer_message","args":[15,10,"hello"],"kwargs":{}})"}},
        {"mockup message", [] { drive(orderManager().createClientMockupMessage(40, QStringLiteral("hello"))); },
         {R"({"model":"sale.order.line","method":"app_create_customer_message","args":[40,10,"hello"],"kwargs":{}})"}},
        {"refuse two mockup images", [] { drive(orderManager().refuseMockupImages(twoImages(), 40)); },
         {R"({"model":"sale.order.line","method":"accept_mockup_images","args":[40,[{"id":81,"name":"mockup-81.png","mimetype":"image/png","url":"/web/content/81"},{"id":82,"name":"mockup-82.png","mimetype":"image/png","url":"/web/content/82"}],false],"kwargs":{}})"}},
        {"accept mockup images", [] { drive(orderManager().acceptMockupImages(twoImages().mid(0, 1), 40)); },
         {R"({"model":"sale.order.line","method":"accept_mockup_images","args":[40,[{"id":81,"name":"mockup-81.png","mimetype":"image/png","url":"/web/content/81"}],true],"kwargs":{}})"}},
    });
}

TEST_F(OrderRequestTest, CreateWritesTheMediumIntoTheCallersValues)
{
    Json values = Json::object();
    values["medium_id"] = 99;
    drive(orderManager().create(values));
    const auto sent = calls();
    // Index 0 is the medium request and index 1 the create. More calls may follow, since create()
    // reads the new order back, hence at least two rather than exactly two.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1]["method"], "app_create");
    EXPECT_EQ(sent[1]["kwargs"], Json::object());
    ASSERT_TRUE(values.contains("medium_id"));
    EXPECT_NE(values["medium_id"], Json(99)) << "replaced by the medium call's answer";
    EXPECT_EQ(dumped(sent[1]["args"]), dumped(Json::array({values}))) << "the caller's map, with the medium";
}

TEST_F(OrderRequestTest, AcceptanceGoesToThePortalRouteUnwrapped)
{
    // This call has no model and method envelope: the four fields sit directly in params, and the
    // order id appears in both the path and the body.
    drive(orderManager().acceptSaleOrder(12, QStringLiteral("tok-123"), QStringLiteral("Ana"), QStringLiteral("iVBORw0KGgo=")));
    const auto sent = server().requestsTo(QStringLiteral("/my/orders/12/accept"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(dumped(sent[0]["json"]["params"]),
              dumped(Json::parse(R"({"order_id":12,"access_token":"tok-123","name":"Ana","signature":"iVBORw0KGgo="})")));

    // The log has to be empty for the check on /web/session/authenticate, as an earlier login
    // would be counted as a renewal. The events are cleared too, so that order_error can stem only
    // from order 13.
    server().clearLog();
    env->events.clear();
    // The fault is tied to the path of order 13. An expired session on this route is reported to
    // the caller with no new login in between.
    server().fault(Json{{"path", "/my/orders/13/accept"}, {"kind", "expired"}});
    EXPECT_FALSE(failureOf(orderManager().acceptSaleOrder(13, QString(), QStringLiteral("Ana"), QString())).empty());
    EXPECT_TRUE(server().requestsTo(QStringLiteral("/web/session/authenticate")).empty()) << "no renewal";
    const Json event = lastEvent(QStringLiteral("order_error"));
    EXPECT_EQ(event.value("operation", std::string()), "accept_sale_order");
    EXPECT_EQ(event.value("order_id", 0), 13);
    EXPECT_EQ(eventCount(QStringLiteral("order_accepted")), 0);
}

TEST_F(OrderRequestTest, BackendFailuresFollowEachOperationsRule)
{
    // With the calls failing, list reads turn the error into an empty list, single reads and
    // message posts fail the task, and confirmAppOrder returns false. The rows share one manager,
    // so state left by one row is still there for the next.
    faultAllCalls();
    struct Row {
        const char *name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"order lists are empty",
         [] {
             EXPECT_TRUE(waitTask(orderManager().getOrders(0, QString())).isEmpty());
             EXPECT_TRUE(waitTask(orderManager().getOrdersByDomain(orderManager().mockupSentDomain)).isEmpty());
         }},
        {"last orders: empty, loaded",
         [] {
             EXPECT_TRUE(waitTask(orderManager().getLastOrders()).isEmpty());
             // The flag goes up even though the read failed, so it marks the end of the attempt
             // and not its success. Code waiting for it would otherwise be stuck after an error.
             EXPECT_TRUE(orderManager().lastOrdersLoaded().value());
         }},
        {"lines stored empty",
         [] {
             EXPECT_TRUE(waitTask(orderManager().getOrderLines(7)).isEmpty());
             EXPECT_TRUE(orderManager().linesByOrder().value().contains(7));
         }},
        {"product not found", [] { EXPECT_EQ(failureOf(orderManager().getProduct(42)), "Product with id 42 not found"); }},
        {"order 42 not found, current order kept",
         [] {
             orderManager().currentOrder().set(SaleOrderExtended::placeholder(5));
             EXPECT_EQ(failureOf(orderManager().getOrderExtended(42)), "Order with id 42 not found");
             ASSERT_TRUE(orderManager().currentOrder().value().has_value());
             EXPECT_EQ(orderManager().currentOrder().value()->id, 5);
         }},
        {"create fails as order -1 not found",
         [] {
             Json values = Json::object();
             // A failed app_create yields no id, and create() reports this as -1 in the same
             // message that a missing order gets. An answer of the wrong type is covered by
             // CreateRefusesANonIntegerAnswerBeforeReadingBack.
             EXPECT_EQ(failureOf(orderManager().create(values)), "Order with id -1 not found");
             EXPECT_TRUE(values["medium_id"].is_null());
         }},
        {"failed update reaches the caller", [] { EXPECT_FALSE(failureOf(orderManager().update(7, Json::object())).empty()); }},
        {"failed confirmation is false, no event",
         [] { EXPECT_FALSE(waitTask(orderManager().confirmAppOrder(7))); }},
        {"failed line write is a rejection",
         [] {
             EXPECT_EQ(failureOf(orderManager().updateLine(40, Json::object())),
                       "Order line update was rejected by the server");
         }},
        {"conversation is empty", [] { EXPECT_TRUE(waitTask(orderManager().getOrderChat(15)).isEmpty()); }},
        {"failed message post fails", [] { EXPECT_FALSE(failureOf(orderManager().createClientMessage(15, QStringLiteral("x"))).empty()); }},
        {"failed mockup reply fails, no event",
         [] { EXPECT_FALSE(failureOf(orderManager().acceptMockupImages(twoImages(), 40)).empty()); }},
        {"repairs are empty", [] { EXPECT_TRUE(waitTask(orderManager().getLinkedOrderRepairs(7)).isEmpty()); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        env->events.clear();
        row.check();
        // At least one, since an operation may send several calls; the first row alone makes two
        // reads. The two zero checks below make sure that a failure is not also announced as a
        // success.
        EXPECT_GE(eventCount(QStringLiteral("rpc_error")), 1);
        EXPECT_EQ(eventCount(QStringLiteral("order_completed")), 0);
        EXPECT_EQ(eventCount(QStringLiteral("mockup_response")), 0);
    }
}

// The check is for the JSON value true itself, not for truthiness: the number 1 and the string
// "true" are turned down.
TEST(OrderLineUpdateAnswer, OnlyTrueIsSuccess)
{
    const struct {
        const char *answer;
        bool ok;
    } rows[] = {{"true", true}, {"false", false}, {"1", false}, {"\"true\"", false}, {"[]", false}, {"null", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(OdooOrderManager::isLineUpdateSuccessful(Json::parse(row.answer)), row.ok);
    }
}

// Answers the demo data cannot give.
using OrderScriptTest = ScriptedManagerTest;

namespace {
Json orderDetailRow(qint64 id)
{
    // An unset field arrives from Odoo as false, even for text, and a relation as an id and name
    // pair. In these braces {10, "Ana"} becomes a JSON array, since its first element is not a
    // string, while {"name", "S00042"} becomes a key with its value.
    return Json{{"id", id}, {"name", "S00042"}, {"date_order", "2024-03-03 10:00:00"}, {"partner_id", {10, "Ana"}},
                {"serial_number", "SN-1"}, {"state", "sale"}, {"qorb_state", "mockup_sent"},
                {"qorb_state_display", "Mockup sent"}, {"qorb_previous_state", false}, {"client_order_ref", false},
                {"patient_reference", false}, {"cpo", false}, {"show_mockups", true}, {"editable_mockups", false},
                {"order_line", {1, 2}}, {"access_token", "secret-token"}};
}
// definition is either false, for a line with no process definition, or a pair such as [3,"Def"].
// This choice decides whether the capture items of the line are read.
Json lineRow(qint64 id, qint64 product, bool cover, Json definition)
{
    return Json{{"id", id}, {"order_id", {42, "S00042"}}, {"product_id", {product, "Cover"}}, {"name", "x"},
                {"product_uom_qty", 1.0}, {"product_uom", {1, "Units"}}, {"price_unit", 10.0}, {"discount", 0.0},
                {"price_total", 10.0}, {"customer_lead", 0.0}, {"product_attributes_localized", "{}"},
                {"is_cover", cover}, {"valid_process_types", "steps"}, {"direct_upload_extensions", false},
                {"media_ids", Json::array()}, {"order_process_definition_id", definition}};
}
Json productRow(qint64 id)
{
    return Json::array({Json{{"id", id}, {"name", "P"}, {"image_256", false}, {"image_512", false}, {"default_code", false}}});
}
} // namespace

TEST_F(OrderScriptTest, OrderDetailLoadsLinesCoverAndProductsInOrder)
{
    answer("sale.order", "search_read", Json::array({orderDetailRow(42)}));
    answer("sale.order.line", "search_read",
           Json::array({lineRow(1, 7, false, false), lineRow(2, 8, true, Json::array({3, "Def"}))}));
    answer("sale.order.line.media", "search_read", Json::array());
    // The product id is taken out of the request's domain: args [[["id","=",7]]] gives 7 through
    // the indices 0, 0 and 2. One handler thus serves both lines, and each gets the product it
    // asked for.
    answerWith("product.product", "app_search_read",
               [](const Json &params) { return productRow(params["args"][0][0][2].get<qint64>()); });

    const SaleOrderExtended order = waitTask(orderManager().getOrderExtended(42));
    EXPECT_EQ(sentMethods(), (std::vector<std::string>{"sale.order.search_read", "sale.order.line.search_read",
                                                       "sale.order.line.media.search_read",
                                                       "product.product.app_search_read",
                                                       "product.product.app_search_read"}))
        << "capture items only for the line with a definition";
    ASSERT_TRUE(order.lines.has_value());
    ASSERT_EQ(order.lines->size(), 2);
    // The line whose items were not requested still holds an empty list, not an unset optional.
    EXPECT_TRUE((*order.lines)[0].medias.has_value() && (*order.lines)[0].medias->isEmpty());
    ASSERT_TRUE(orderManager().coverLine().value().has_value());
    EXPECT_EQ(orderManager().coverLine().value()->id, 2);
    ASSERT_TRUE(orderManager().coverLine().value()->product.has_value());
    EXPECT_EQ(orderManager().coverLine().value()->product->id, 8);
    ASSERT_TRUE(orderManager().currentOrder().value().has_value());
    EXPECT_EQ(orderManager().currentOrder().value()->accessToken, std::optional<QString>(QStringLiteral("secret-token")));
}

TEST_F(OrderScriptTest, LinesWithoutProductsCauseNoProductRead)
{
    answer("sale.order", "search_read",
           Json::array({Json{{"id", 7}, {"name", "S7"}, {"date_order", "2024-01-01"}, {"partner_id", {10, "Ana"}},
                             {"serial_number", false}, {"state", "draft"}, {"qorb_state", "draft"},
                             {"qorb_state_display", "Draft"}, {"qorb_previous_state", false},
                             {"customer_status_id", false}, {"client_order_ref", false}, {"patient_reference", false},
                             {"order_line", Json::array()}}}));
    answer("sale.order.line", "search_read", Json::array());
    const auto orders = waitTask(orderManager().getLastOrders());
    ASSERT_EQ(orders.size(), 1);
    // customer_status_id is false in the answer, and the manager puts this text in its place. The
    // literal has to match it letter for letter.
    EXPECT_EQ(orders[0].customerStatusId, QStringLiteral("(unknow)"));
    EXPECT_TRUE(orderManager().linesByOrder().value().value(7).isEmpty());
    EXPECT_EQ(sentMethods(), (std::vector<std::string>{"sale.order.search_read", "sale.order.line.search_read"}));
    EXPECT_TRUE(orderManager().lastOrdersLoaded().value());
}

TEST_F(OrderScriptTest, AnswersDecideLineUpdateAndMockupReply)
{
    struct Row {
        const char *answer;
        bool lineOk;
        bool mockupOk;
    };
    // The two operations read the same answer differently. updateLine accepts only true, while of
    // these answers a mockup reply fails on false alone. So 1 and [] reject the line write and
    // still let the reply through.
    const Row rows[] = {{"true", true, true}, {"1", false, true}, {"false", false, false}, {"[]", false, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        answer("sale.order.line", "app_write", Json::parse(row.answer));
        answer("sale.order.line", "accept_mockup_images", Json::parse(row.answer));
        env->events.clear();
        EXPECT_EQ(failureOf(orderManager().updateLine(40, Json::object())).empty(), row.lineOk);
        EXPECT_EQ(failureOf(orderManager().refuseMockupImages(twoImages(), 40)).empty(), row.mockupOk);
        EXPECT_EQ(eventCount(QStringLiteral("mockup_response")), row.mockupOk ? 1 : 0);
        if (row.mockupOk) {
            const Json event = lastEvent(QStringLiteral("mockup_response"));
            // refuseMockupImages gets just the line id 40. No order is loaded in this test, so
            // order_id is 0 and the serial number is empty.
            EXPECT_EQ(dumped(event), R"({"order_line_id":40,"order_id":0,"serial_number":"","action":"refused","count":2})");
        }
    }
}

TEST_F(OrderScriptTest, ConfirmationReportsTheCurrentOrder)
{
    // An empty list is no error here: confirmAppOrder counts it as confirmed, unlike updateLine,
    // which insists on true. The serial number in the event is empty because no order has been
    // loaded.
    answer("sale.order", "confirm_app_order", Json::array());
    EXPECT_TRUE(waitTask(orderManager().confirmAppOrder(7)));
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("order_completed"))), R"({"order_id":7,"serial_number":""})");
}

TEST_F(OrderScriptTest, CreateRefusesANonIntegerAnswerBeforeReadingBack)
{
    answer("sale.order", "get_app_medium_id", 3);
    // The answer is the JSON string "42", not the number. It looks like a usable id but is
    // refused, and the sequence below ends at app_create. The medium was stored beforehand and
    // stays in the caller's map.
    answer("sale.order", "app_create", "42");
    Json values = Json::object();
    EXPECT_FALSE(failureOf(orderManager().create(values)).empty());
    EXPECT_EQ(values["medium_id"], Json(3));
    EXPECT_EQ(sentMethods(), (std::vector<std::string>{"sale.order.get_app_medium_id", "sale.order.app_create"}));
}

namespace {
// A global, because qInstallMessageHandler takes a plain function pointer, so the handler cannot
// capture a local list.
QStringList g_logLines;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines.append(message);
}
} // namespace

// The token is offered by four routes: the order row, the values given to update(), the argument
// of acceptSaleOrder and the redirect_url in the portal's answer.
TEST_F(OrderScriptTest, TheAccessTokenNeverReachesALog)
{
    answer("sale.order", "search_read", Json::array({orderDetailRow(42)}));
    answer("sale.order", "app_write", true);
    answer("sale.order.line", "search_read", Json::array());
    fake->on("POST", "/my/orders/42/accept", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"jsonrpc":"2.0","id":null,"result":{"redirect_url":"/my/orders/42?access_token=secret-token&message=sign_ok"}})",
                        "application/json");
    });
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    g_logLines.clear();
    const auto previous = qInstallMessageHandler(captureLog);
    Json values = Json::object();
    values["access_token"] = "secret-token";
    drive(orderManager().update(42, values));
    drive(orderManager().acceptSaleOrder(42, QStringLiteral("secret-token"), QStringLiteral("Ana"), QStringLiteral("sig")));
    // Handler and filter rules belong to the whole process, so both are reset before the checks
    // and do not carry over into later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Without this check the test would pass even if no message had been captured at all.
    EXPECT_TRUE(g_logLines.join(QLatin1Char('\n')).contains(QStringLiteral("updatedOrder = "))) << "the debug lines ran";
    for (const QString &line : g_logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("secret-token"))) << line.toStdString();
}

// A confirmation without an answer in time may have gone through: the next one for that order
// reads the order back first and is sent again only while the order is still a draft.
TEST_F(OrderScriptTest, AConfirmationWithoutAnswerIsReadBackBeforeItIsSentAgain)
{
    using Confirmation = OdooOrderManager::Confirmation;
    ShortWrites shortWrites;
    // The answering lambdas run on the fake server's threads while the test body changes the
    // script, hence the atomic flag here and the mutex around the string.
    std::atomic<bool> slow{false};
    std::mutex stateMutex;
    std::optional<std::string> state;
    answerWith("sale.order", "confirm_app_order", [&](const Json &) {
        // The handler sleeps first and then still answers true, like a server that finished the
        // work too late for the client. For the slow steps to end as unknown, the client must give
        // up in less than these 900 ms.
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        return Json(true);
    });
    answerWith("sale.order", "search_read", [&](const Json &) {
        std::lock_guard lock(stateMutex);
        // An empty list reads as order not found, which is how the nullptr step makes the reading
        // back fail.
        return state ? Json::array({Json{{"id", 7}, {"state", *state}}}) : Json::array();
    });
    const std::string confirm = "sale.order.confirm_app_order";
    const std::string read = "sale.order.search_read";
    // The steps build on each other and cannot be reordered: an unknown outcome leaves order 7
    // marked, and the next call starts with a read. In steps two to four the confirmation gets no
    // answer, the read finds nothing and the mark stays, then the read finds a draft and the
    // confirmation is sent. That answer clears the mark, so step five sends at once. On reading
    // back, draft and sent lead to a new confirmation, sale and done count as confirmed, and
    // cancel gives refused; these last three also clear the mark.
    const struct Step {
        const char *name;
        bool slow;
        const char *state; // nullptr: the order cannot be read back
        Confirmation outcome;
        std::vector<std::string> sent;
    } steps[] = {
        {"answered in time", false, "draft", Confirmation::confirmed, {confirm}},
        {"no answer in time", true, "draft", Confirmation::unknown, {confirm}},
        {"the order cannot be read back", false, nullptr, Confirmation::unknown, {read}},
        {"still a draft: sent again", false, "draft", Confirmation::confirmed, {read, confirm}},
        {"no answer again", true, "draft", Confirmation::unknown, {confirm}},
        {"confirmed meanwhile: not sent again", false, "sale", Confirmation::confirmed, {read}},
        {"settled: sent without reading back", false, "sale", Confirmation::confirmed, {confirm}},
        // The quotation was mailed meanwhile: still not confirmed, so sent again.
        {"no answer, then sent by mail", true, "draft", Confirmation::unknown, {confirm}},
        {"a sent quotation: sent again", false, "sent", Confirmation::confirmed, {read, confirm}},
        {"no answer, then done", true, "draft", Confirmation::unknown, {confirm}},
        {"done meanwhile: not sent again", false, "done", Confirmation::confirmed, {read}},
        // Cancelled meanwhile: neither counted as confirmed nor confirmed again.
        {"no answer, then cancelled", true, "draft", Confirmation::unknown, {confirm}},
        {"cancelled meanwhile: refused, not sent", false, "cancel", Confirmation::refused, {read}},
        {"settled after the cancel: sent", false, "sale", Confirmation::confirmed, {confirm}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        slow = step.slow;
        {
            std::lock_guard lock(stateMutex);
            state = step.state ? std::optional<std::string>(step.state) : std::nullopt;
        }
        {
            // The list of sent calls has a lock of its own, apart from stateMutex. Clearing it
            // limits the comparison below to the calls of this step.
            std::lock_guard lock(mutex);
            sent.clear();
        }
        EXPECT_EQ(waitTask(orderManager().confirmOnce(7), 10000), step.outcome);
        EXPECT_EQ(sentMethods(), step.sent);
    }
}
