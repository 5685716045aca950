/*
 * Drives the two step media managers with made-up transfer updates and checks what they report,
 * requeue and log. Both managers listen to one shared update stream and must pick out their own
 * tasks, which differ only in a retake field. Their gateways write to one common list of enqueued
 * tasks, while each has its own list of reported statuses, so a test can tell which manager
 * reacted. Since the managers work asynchronously, the tests pump the event loop or wait before
 * they look at these lists.
 */
#include "app_test_env.h"
#include "fake_http_server.h"
#include "fake_media_task_gateway.h"

#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using qorb::TransferStatus;

namespace {


// The store is handed over to a manager, so it writes to a list owned by the test through a plain
// pointer. That list must outlive the manager.
struct FakeStatusStore : ClassicMediaStatusStore {
    std::vector<std::pair<qint64, MediaStatus>> *reported;
    explicit FakeStatusStore(std::vector<std::pair<qint64, MediaStatus>> *sink) : reported(sink) {}
    QCoro::Task<void> updateMediaStatus(qint64 id, MediaStatus status) override
    {
        reported->emplace_back(id, status);
        co_return;
    }
};

// The id serves both as task id and as the res_id field, and the retake_mode field alone makes it
// a retake task. Nothing is sent to the address, because the gateway is a fake.
qorb::TransferTask uploadTask(const QString &id, bool retake = false)
{
    qorb::TransferTask t;
    t.taskId = id;
    t.url = QStringLiteral("http://127.0.0.1:1/web/app/order_line_media/upload");
    t.fileField = QStringLiteral("ufile");
    t.fields = {{QStringLiteral("res_id"), id}};
    if (retake)
        t.fields.append({QStringLiteral("retake_mode"), QStringLiteral("1")});
    t.headers = {{QStringLiteral("Known-Content-Length"), QStringLiteral("10")}};
    t.directory = QStringLiteral("/tmp");
    t.filename = id + QStringLiteral(".jpg");
    return t;
}

qorb::TransferUpdate statusUpdate(const qorb::TransferTask &task, TransferStatus status)
{
    return qorb::TransferStatusUpdate{task, status, std::nullopt};
}

class StepMediaManagerTest : public ::testing::Test {
protected:
    // The classic manager takes the stream itself, the retake manager a function that returns it.
    // Both are initialised before a test body runs, so no update is sent to a manager that is not
    // ready. The 20 ms given to each are short enough for the waits of 60 and 80 ms in the tests.
    StepMediaManagerTest()
    {
        auto gateway = std::make_unique<FakeMediaTaskGateway>(&enqueued);
        fake = gateway.get();
        classic = std::make_unique<OrderStepMediaManager>(std::move(gateway), std::make_unique<FakeStatusStore>(&reported),
                                                          updates, 20ms);
        auto retakeGateway = std::make_unique<FakeMediaTaskGateway>(&enqueued);
        retake = std::make_unique<OrderStepMediaRetakeManager>(
            std::move(retakeGateway), std::make_unique<FakeStatusStore>(&retakeReported),
            [this]() -> qorb::BroadcastStream<qorb::TransferUpdate> & { return updates; }, 20ms);
        waitTask(classic->init());
        waitTask(retake->init());
    }

    // Events are drained twice so that work posted during the first pass also gets its turn before
    // the test looks at the results.
    void send(const qorb::TransferUpdate &u)
    {
        updates.add(u);
        drainEvents();
        drainEvents();
    }

    std::vector<QString> names(const char *event) const
    {
        std::vector<QString> out;
        for (const auto &[name, params] : env.events) {
            if (name == QLatin1String(event))
                out.push_back(name);
        }
        return out;
    }

    // The order of these members matters. They are destroyed from last to first, so both managers
    // go before the lists and the stream they refer to.
    AppTestEnv env{QStringLiteral("http://127.0.0.1:1")};
    qorb::BroadcastStream<qorb::TransferUpdate> updates;
    std::vector<qorb::TransferTask> enqueued;
    std::vector<std::pair<qint64, MediaStatus>> reported;
    std::vector<std::pair<qint64, MediaStatus>> retakeReported;
    FakeMediaTaskGateway *fake = nullptr;
    std::unique_ptr<OrderStepMediaManager> classic;
    std::unique_ptr<OrderStepMediaRetakeManager> retake;
};

TEST_F(StepMediaManagerTest, TransferStatusGivesMediaStatusAndSideAction)
{
    // A failed, cancelled or missing transfer is reported as an error even though it is requeued.
    // States in which the transfer has yet to run or continue count as pending and trigger nothing
    // else.
    struct Case {
        TransferStatus status;
        MediaStatus media;
        const char *event; // emitted at once, or nullptr
        bool requeued;
    } cases[] = {
        {TransferStatus::running, MediaStatus::uploading, nullptr, false},
        {TransferStatus::complete, MediaStatus::done, "media_upload_completed", false},
        {TransferStatus::notFound, MediaStatus::error, "media_upload_retried", true},
        {TransferStatus::failed, MediaStatus::error, "media_upload_retried", true},
        {TransferStatus::canceled, MediaStatus::error, "media_upload_retried", true},
        {TransferStatus::enqueued, MediaStatus::upload_pending, nullptr, false},
        {TransferStatus::waitingToRetry, MediaStatus::upload_pending, nullptr, false},
        {TransferStatus::paused, MediaStatus::upload_pending, nullptr, false},
    };
    qint64 id = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(qorb::transferStatusName(c.status)));
        // Each row gets its own id, 101 to 108, because retries are counted per task. With a
        // shared id, the second failing row would count as a repeated failure and would not be
        // requeued.
        ++id;
        reported.clear();
        enqueued.clear();
        env.events.clear();
        send(statusUpdate(uploadTask(QString::number(id)), c.status));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.empty(); }, 2000));
        EXPECT_EQ(reported.front(), std::make_pair(id, c.media));
        if (c.requeued) {
            // Requeuing happens some time after the status report, so it has to be waited for. The
            // drain after it gives a surplus requeue the chance to show up before the count is
            // compared.
            ASSERT_TRUE(QTest::qWaitFor([&] { return enqueued.size() == 1; }, 2000));
        }
        drainEvents();
        EXPECT_EQ(enqueued.size(), c.requeued ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(names(c.event).size(), 1u);
        }
        EXPECT_TRUE(retakeReported.empty());
    }
}

TEST_F(StepMediaManagerTest, TwoFailuresInOneRunRequeueOnceThenFailForGood)
{
    // The first failure requeues the task and raises its count to 1. The second finds the one
    // retry used up, so it logs the final failure with retry_count 1 and enqueues nothing.
    const auto task = uploadTask(QStringLiteral("4711"));
    send(statusUpdate(task, TransferStatus::failed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return enqueued.size() == 1; }, 2000));
    send(statusUpdate(task, TransferStatus::failed));
    // An absent requeue can only be shown by waiting: 80 ms is four times the delay given to the
    // managers.
    QTest::qWait(80);
    EXPECT_EQ(enqueued.size(), 1u);
    EXPECT_EQ(names("media_upload_retried").size(), 1u);
    ASSERT_EQ(names("media_upload_failed").size(), 1u);
    for (const auto &[name, params] : env.events) {
        if (name == QLatin1String("media_upload_failed")) {
            EXPECT_EQ(params["retry_count"], 1);
        }
    }
    EXPECT_EQ(reported.back(), std::make_pair(qint64(4711), MediaStatus::error));
}

TEST_F(StepMediaManagerTest, ClassicForgetsItsCountOnCompletionAndRetakeKeepsIt)
{
    const auto classicTask = uploadTask(QStringLiteral("1"));
    const auto retakeTask = uploadTask(QStringLiteral("2"), true);
    // Both tasks go through failure, completion and failure. For task 1 the completion clears the
    // count, so the second failure is again a first one and is requeued. For task 2 the count
    // stays at 1, so the second failure is final.
    for (const auto &task : {classicTask, retakeTask}) {
        send(statusUpdate(task, TransferStatus::failed));
        // Lets the pending requeue go through before the completion arrives, so the two do not
        // overlap.
        QTest::qWait(60);
        send(statusUpdate(task, TransferStatus::complete));
        send(statusUpdate(task, TransferStatus::failed));
        QTest::qWait(60);
    }
    // Classic: retried twice; retake: retried once, then failed for good.
    EXPECT_EQ(std::count_if(enqueued.begin(), enqueued.end(), [](const auto &t) { return t.taskId == "1"; }), 2);
    EXPECT_EQ(std::count_if(enqueued.begin(), enqueued.end(), [](const auto &t) { return t.taskId == "2"; }), 1);
    EXPECT_EQ(names("media_upload_failed").size(), 1u);
}

TEST_F(StepMediaManagerTest, IgnoresProgressOtherScopesAndIdsThatAreNoNumber)
{
    // The progress update and the id "x7" leave no trace. Task 6 carries the retake field and
    // reaches only the retake manager. A minus sign still makes a number, so -3 is accepted.
    // Comparing the whole lists also rules out extra reports.
    send(qorb::TransferProgressUpdate{uploadTask(QStringLiteral("5")), 0.5});
    send(statusUpdate(uploadTask(QStringLiteral("x7")), TransferStatus::running));
    send(statusUpdate(uploadTask(QStringLiteral("6"), true), TransferStatus::running));
    send(statusUpdate(uploadTask(QStringLiteral("-3")), TransferStatus::running));
    EXPECT_EQ(reported, (std::vector<std::pair<qint64, MediaStatus>>{{-3, MediaStatus::uploading}}));
    EXPECT_EQ(retakeReported, (std::vector<std::pair<qint64, MediaStatus>>{{6, MediaStatus::uploading}}));
}

} // namespace

TEST_F(StepMediaManagerTest, QueuingWithoutASessionFailsAndQueuesNothing)
{
    // The calls are wrapped in functions so that they start inside the try block, where an
    // exception thrown at any point is caught.
    const std::function<QCoro::Task<bool>()> calls[] = {
        [this] { return classic->queuedUpload(5, QStringLiteral("/tmp/5.jpg")); },
        [this] { return retake->queuedUpload(5, QStringLiteral("/tmp/5.jpg")); },
    };
    for (const auto &call : calls) {
        try {
            waitTask(call());
            ADD_FAILURE() << "queued without a session";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "User not authenticated");
        }
    }
    // The refusal has to come before any side effect: no task may reach the gateway and no queued
    // event may be logged.
    EXPECT_TRUE(enqueued.empty());
    EXPECT_TRUE(names("media_upload_queued").empty());
}
