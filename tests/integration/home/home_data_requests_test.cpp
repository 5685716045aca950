/*
 * Checks what the home page's requests ask of the backend and what they publish from the answers.
 * Each test builds a HomeFetchRequests through fromRegistry, which starts the loads by itself,
 * lets the event loop run, then compares the server's call log and the published values with what
 * it expects. The fixture's helpers read that log and tell the two count queries from the
 * last-orders query by sort order alone. The expected numbers rest on the demo data, which holds
 * one order in each counted state.
 */
#include "integration/backend_manager_fixture.h"
#include "wait_until.h"

#include "logic/home/home_data_requests.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"

#include <QTest>

namespace {

// A macro rather than a constant, because the tests place it between raw string literals and the
// compiler joins adjacent literals into one JSON text.
#define LIST_FIELDS R"(["id","name","date_order","partner_id","serial_number","state","qorb_state","qorb_state_display","qorb_previous_state","customer_status_id","client_order_ref","patient_reference","order_line"])"


class HomeDataRequestsTest : public DevServerManagerTest {
protected:
    // Runs the event loop until the home's first loads are through.
    void waitForFirstLoads(HomeFetchRequests &requests)
    {
        // Two logged count queries prove only that both were sent, not that their answers have
        // been handled.
        ASSERT_TRUE(waitUntil([&] {
            return requests.categories().value().has_value() && orderManager().lastOrdersLoaded().value()
                   && countRequests() >= 2;
        }));
        // The counts are set once both count requests have answered.
        QTest::qWait(300);
    }

    std::vector<Json> callsOf(const std::string &model)
    {
        std::vector<Json> out;
        for (const Json &c : calls())
            if (c.value("model", std::string()) == model)
                out.push_back(c);
        return out;
    }

    // Matches on "id desc"; the last-orders query sorts by "date_order desc" and so adds nothing
    // to n.
    int countRequests()
    {
        int n = 0;
        for (const Json &c : callsOf("sale.order"))
            n += c["kwargs"].value("order", std::string()) == "id desc";
        return n;
    }

    // The creates run one after another. Clearing the log at the end also drops every call made
    // earlier, so a later countRequests starts from zero.
    void createOrders(int n, const char *qorbState)
    {
        for (int i = 0; i < n; ++i) {
            Json values = {{"partner_id", 10}, {"state", "sale"}, {"qorb_state", qorbState}};
            waitTask(OdooModelCall::run(
                OdooModelCall::params("sale.order", "create", Json::array({values})), std::nullopt));
        }
        server().clearLog();
    }
};

TEST_F(HomeDataRequestsTest, TradeUserSendsCategoriesLastOrdersAndTwoCounts)
{
    auto requests = HomeFetchRequests::fromRegistry(true);
    waitForFirstLoads(*requests);

    const auto categories = callsOf("product.public.category");
    ASSERT_EQ(categories.size(), 1u);
    // Both sides pass through dumped, so spacing in the literal does not matter, while an extra,
    // missing or changed argument does.
    EXPECT_EQ(dumped(categories[0]),
              dumped(Json::parse(
                  R"({"model":"product.public.category","method":"search_read","args":[[["parent_id","=",false]]],"kwargs":{"fields":["id","name","image_256","image_512","parent_id","parent_path","display_name"],"context":{"lang":"en_US"},"limit":10}})")));

    std::vector<std::string> orderCalls;
    for (const Json &c : callsOf("sale.order"))
        orderCalls.push_back(dumped(c));
    const std::string lastOrders = dumped(Json::parse(
        R"({"model":"sale.order","method":"search_read","args":[[]],"kwargs":{"fields":)" LIST_FIELDS
        R"(,"context":{"lang":"en_US"},"order":"date_order desc","limit":5}})"));
    const std::string retakes = dumped(Json::parse(
        R"({"model":"sale.order","method":"search_read","args":[[["qorb_state","=","precheck_refused"]]],"kwargs":{"fields":)" LIST_FIELDS
        R"(,"context":{"lang":"en_US"},"order":"id desc","offset":0,"limit":10}})"));
    const std::string mockups = dumped(Json::parse(
        R"({"model":"sale.order","method":"search_read","args":[[["qorb_state","=","mockup_sent"]]],"kwargs":{"fields":)" LIST_FIELDS
        R"(,"context":{"lang":"en_US"},"order":"id desc","offset":0,"limit":10}})"));
    // Each payload must occur exactly once, in whatever order they arrived; the size check after
    // the loop then rules out a fourth sale.order call.
    for (const std::string &expected : {lastOrders, retakes, mockups})
        EXPECT_EQ(std::count(orderCalls.begin(), orderCalls.end(), expected), 1) << expected;
    EXPECT_EQ(orderCalls.size(), 3u);

    EXPECT_EQ(requests->categories().value()->size(), 3) << "three top-level demo categories";
    EXPECT_EQ(orderManager().lastOrders().value().size(), 5);
    EXPECT_EQ(requests->retakeCount().value(), 1);
    EXPECT_EQ(requests->mockupCount().value(), 1);
}

TEST_F(HomeDataRequestsTest, CountsStopAtTheFirstPageOfTen)
{
    // Twelve new orders join the demo one, 13 in all, but the count query asks for at most 10
    // rows, so 10 is published. The orders must exist before fromRegistry sends that query.
    createOrders(12, "precheck_refused");
    auto requests = HomeFetchRequests::fromRegistry(true);
    waitForFirstLoads(*requests);
    EXPECT_EQ(requests->retakeCount().value(), 10) << "13 orders wait for a retake";
    EXPECT_EQ(requests->mockupCount().value(), 1);
}

TEST_F(HomeDataRequestsTest, RefreshCountsFollowsTheBackend)
{
    auto requests = HomeFetchRequests::fromRegistry(true);
    waitForFirstLoads(*requests);
    // This empties the log, so the two count requests expected below belong to the refresh alone.
    // The demo order plus these two gives 3.
    createOrders(2, "mockup_sent");
    waitTask(requests->refreshCounts());
    EXPECT_EQ(requests->mockupCount().value(), 3);
    EXPECT_EQ(countRequests(), 2);
}

TEST_F(HomeDataRequestsTest, OtherUserTypesSendNothing)
{
    auto requests = HomeFetchRequests::fromRegistry(false);
    // The absence of a request cannot be awaited as a condition, so a fixed pause gives a stray
    // one time to reach the log.
    QTest::qWait(500);
    EXPECT_TRUE(calls().empty());
    // An empty list must be present here; an absent value would mean that no result was ever set,
    // as in the disposed case below.
    ASSERT_TRUE(requests->categories().value().has_value());
    EXPECT_TRUE(requests->categories().value()->isEmpty());
    EXPECT_EQ(requests->retakeCount().value(), 0);
    EXPECT_EQ(requests->mockupCount().value(), 0);
}

TEST_F(HomeDataRequestsTest, FailedLastOrdersLoadIsCaughtAndMarked)
{
    // Products cannot be read, so loading the lines of the last orders fails.
    faultCall("product.product", "app_search_read");
    // The fault has to be in place before this line, because fromRegistry already starts the
    // loads.
    auto requests = HomeFetchRequests::fromRegistry(true);
    ASSERT_TRUE(waitUntil([&] { return requests->lastOrdersFailed().value(); }));
    EXPECT_FALSE(orderManager().lastOrdersLoaded().value());
    EXPECT_EQ(requests->retakeCount().value(), 0) << "a failed count keeps the previous value";
}

TEST_F(HomeDataRequestsTest, DisposedRequestsIgnoreLateAnswers)
{
    auto requests = HomeFetchRequests::fromRegistry(true);
    requests->dispose();
    // Gives answers already under way time to arrive. They must change nothing, so categories stay
    // unset rather than empty.
    QTest::qWait(800);
    EXPECT_EQ(requests->retakeCount().value(), 0);
    EXPECT_FALSE(requests->categories().value().has_value());
}

} // namespace
