#include "integration/backend_manager_fixture.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_api.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "platform/network_timeouts.h"

#include <QCoreApplication>
#include <QFile>

#include <functional>
#include <string>

namespace {

using Status = OrderProcessFileUploadSlotStatus;

constexpr qint64 kOrder = 3; // line 3 holds the rejected file slot 301
constexpr qint64 kLine = 3;
constexpr qint64 kSlot = 301;
constexpr int kRounds = 20;

class OversizeAnswers : public DevServerManagerTest {
public:
    using DevServerManagerTest::env;

    // The last failure the program reported for a backend call ("" when none since `from`).
    std::string rpcFailureSince(std::size_t from) const
    {
        for (std::size_t i = env->events.size(); i > from; --i) {
            const auto &[name, parameters] = env->events[i - 1];
            if (name == u"rpc_error")
                return parameters.value("error_message", std::string());
        }
        return {};
    }

    // The rejected slot of line 3 with a file chosen for it, as the retake screen leaves it.
    ExecutionSlot chooseFile()
    {
        waitTask(orderWizard().initWizard());
        QFile file(env->root() + QStringLiteral("/scan.pdf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("solid 3d scan");
        file.close();
        OrderProcessFileUploadManager &uploads = orderProcessFileUploadManager();
        const ExecutionSnapshot snapshot = waitTask(uploads.retrieveSnapshot(kLine));
        const ExecutionSlot *slot = snapshot.findSlot(kSlot);
        EXPECT_TRUE(slot);
        waitTask(uploads.selectFile(file.fileName(), kLine, QStringLiteral("scan.pdf"), *slot));
        return *slot;
    }

    static Status slotStatus()
    {
        return orderProcessFileUploadManager().slotStatuses().value().value(kSlot, Status::idle);
    }
};

// An answer far over its reply limit, its length declared or streamed chunked in socket-sized
// writes, ends every road with the failure the user is shown, again and again, with nothing
// adopted; the same road then works. Run under the sanitizer stage too, where a reply or its
// manager deleted while the network stack still delivers to it is caught.
TEST_F(OversizeAnswers, EndEachRoadWithItsFailureAndTheProgramAlive)
{
    struct Road {
        const char *name;
        Json fault;        // where the flood answers
        qint64 limit;      // the reply limit of that road
        std::string body;  // how the answer starts
        std::string shown; // part of the failure the user is shown
        // Runs the road against the flood; answers the failure the user is shown.
        std::function<std::string(OversizeAnswers &)> run;
        // Runs it again with the backend answering normally.
        std::function<void(OversizeAnswers &)> works;
    };
    const std::string rpcStart = R"({"jsonrpc": "2.0", "id": null, "result": [{"id": 1, "name": ")";
    const Road roads[] = {
        {"orders", Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"}},
         qorb::kRpcReplyMaxBytes, rpcStart, "larger than 33554432 bytes",
         [](OversizeAnswers &t) {
             const std::size_t from = t.env->events.size();
             EXPECT_TRUE(waitTask(orderManager().getOrders(0, QString())).isEmpty()) << "nothing of the flood is shown";
             return t.rpcFailureSince(from);
         },
         [](OversizeAnswers &) { EXPECT_FALSE(waitTask(orderManager().getOrders(0, QString())).isEmpty()); }},
        {"chat", Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "get_customer_messages"}},
         qorb::kRpcReplyMaxBytes, rpcStart, "larger than 33554432 bytes",
         [](OversizeAnswers &t) {
             const std::size_t from = t.env->events.size();
             EXPECT_TRUE(waitTask(orderManager().getOrderChat(kOrder)).isEmpty()) << "nothing of the flood is shown";
             return t.rpcFailureSince(from);
         },
         [](OversizeAnswers &t) {
             const std::size_t from = t.env->events.size();
             waitTask(orderManager().getOrderChat(kOrder));
             EXPECT_EQ(t.rpcFailureSince(from), "");
         }},
        {"process definitions on opening a retake",
         Json{{"path", "/web/app/order_process_execution/" + std::to_string(kLine)}}, kUploadReplyMaxBytes,
         R"({"line_id": 3, "state": "open", "steps": [{"name": ")", "larger than 4194304 bytes",
         [](OversizeAnswers &) {
             OrderRetakeManager &retakes = retakeManager();
             retakes.beginRetake(kOrder);
             waitTask(retakes.initWizard());
             const std::string failure = failureOf(retakes.getOrderLinesRetakeInfo(kOrder));
             EXPECT_FALSE(retakes.retakeLines().value()) << "no retake opened from the flood";
             return failure;
         },
         [](OversizeAnswers &) {
             retakeManager().beginRetake(kOrder);
             waitTask(retakeManager().initWizard());
             EXPECT_FALSE(waitTask(retakeManager().getOrderLinesRetakeInfo(kOrder)).isEmpty());
         }},
        {"upload of a retaken file",
         Json{{"path", "/web/app/order_process_slot/" + std::to_string(kSlot) + "/upload"}}, kUploadReplyMaxBytes,
         R"({"state": "uploaded", "generation": 1, "name": ")", "failed",
         [](OversizeAnswers &t) {
             const ExecutionSlot slot = t.chooseFile();
             waitTask(orderProcessFileUploadManager().submitSelected(kLine, slot));
             EXPECT_EQ(slotStatus(), Status::failed);
             // The upload failure reaches the screen as the slot's state, not as a text.
             return slotStatus() == Status::failed ? std::string("failed") : std::string();
         },
         [](OversizeAnswers &t) {
             const ExecutionSlot slot = t.chooseFile();
             waitTask(orderProcessFileUploadManager().submitSelected(kLine, slot));
             EXPECT_EQ(slotStatus(), Status::accepted);
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        for (int round = 0; round < kRounds; ++round) {
            const bool declared = round % 2 == 0;
            SCOPED_TRACE((declared ? "declared length, round " : "chunked, round ") + std::to_string(round));
            Json fault = road.fault;
            fault["kind"] = "flood";
            fault["status"] = 200;
            fault["body"] = road.body;
            // Far past the limit; the chunked flood is read in socket-sized pieces up to it.
            fault["content_length"] = int(road.limit * 3);
            fault["declare_length"] = declared;
            // Typed with its charset, as many servers send JSON: the development server's HTTP
            // library then sends a chunked flood as it is, where it would code a plain
            // "application/json" one with brotli at a pace of seconds a megabyte of filler.
            fault["content_type"] = "application/json; charset=utf-8";
            server().fault(fault);
            const std::string failure = road.run(*this);
            EXPECT_TRUE(failure.find(road.shown) != std::string::npos) << "failure shown: \"" << failure << "\"";
            // Whatever the network stack still queued for the aborted reply is delivered now.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        server().reset();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
        road.works(*this);
    }
}

} // namespace
