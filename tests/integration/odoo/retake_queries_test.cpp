/*
 * Checks the two retake queries of the order manager against the development server: how many
 * items of an order need a retake, and why a captured item was refused. The count combines two
 * sources, a search_count on the line media and an execution snapshot read for each line, so the
 * tests compare the requests as well as the totals.
 */
#include "integration/backend_manager_fixture.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/uploads/process_files/execution_snapshot.h"

using RetakeQueryTest = DevServerManagerTest;

// The ids in the count request come from the reply to the lines request, so the order of the two
// is part of the expectation.
TEST_F(RetakeQueryTest, RetakeQueriesSendTheirRequests)
{
    expectCalls({
        {"lines of order 3, then the retake count of those with a definition",
            [] { drive(orderManager().getRetakeItemCount(3)); },
            {R"({"model":"sale.order.line","method":"search_read","args":[[["order_id","=",3],["product_id","<>",false]]],"kwargs":{"fields":["id","order_process_definition_id"],"limit":false}})",
                R"({"model":"sale.order.line.media","method":"search_count","args":[[["sale_order_line_id","in",[3]],["status","=","retake"]]],"kwargs":{}})"}},
        {"reasons of a line capture item", [] { drive(orderManager().getMediaRetakeReasons(3)); },
            {R"({"model":"retake.reason","method":"search_read","args":[[["sale_order_line_media_ids.id","=",3]]],"kwargs":{"fields":["id","name","description"],"context":{"lang":"en_US"}}})"}},
    });
}

// Order 3 shows the sum: two retake photos plus the slots 301 and 302 make 4. Slot 301 is rejected
// in two steps but counts once; counting it per step would give 5.
TEST_F(RetakeQueryTest, CountAddsRetakePhotosAndDistinctRejectedSlots)
{
    struct Case {
        const char *name;
        qint64 orderId;
        int count;
        std::size_t modelCalls;
        std::size_t snapshotReads;
    };
    const Case cases[] = {
        // Two retake photos; slots 301 (rejected in two steps) and 302 rejected.
        {"refused order", 3, 4, 2, 1},
        // No definition: no count call; the line has no execution.
        {"line without an execution", 2, 0, 1, 1},
        // One rejected slot in an active execution.
        {"draft order with a rejected slot", 1, 1, 1, 1},
        {"order without lines", 12, 0, 1, 0},
        // Every line is read: line 6 has accepted and pending slots, line 9 no execution.
        {"two lines, nothing rejected", 6, 0, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both tallies below read the server log, so it must hold this case's requests alone.
        server().clearLog();
        EXPECT_EQ(waitTask(orderManager().getRetakeItemCount(c.orderId)), c.count);
        EXPECT_EQ(calls().size(), c.modelCalls);
        std::size_t reads = 0;
        for (const Json &entry : server().log())
            reads += entry.value("path", std::string()).rfind("/web/app/order_process_execution/", 0) == 0;
        EXPECT_EQ(reads, c.snapshotReads);
    }

    // Without a session id the first snapshot read fails before sending anything.
    odoo().session().set(std::nullopt);
    server().clearLog();
    EXPECT_NE(failureOf(orderManager().getRetakeItemCount(3)), "");
    EXPECT_TRUE(server().requestsTo(QStringLiteral("/web/app/order_process_execution/3")).empty());
}

TEST_F(RetakeQueryTest, ReasonsOfALineCaptureItem)
{
    struct Case {
        qint64 lineMediaId;
        QStringList names;
    };
    for (const Case &c : {Case{3, {QStringLiteral("Blurred photo")}}, Case{4, {}}}) {
        SCOPED_TRACE(c.lineMediaId);
        QStringList names;
        for (const RetakeReason &reason : waitTask(orderManager().getMediaRetakeReasons(c.lineMediaId)))
            names << reason.name;
        EXPECT_EQ(names, c.names);
    }
}
