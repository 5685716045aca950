/*
 * Checks that SharedOperation lets concurrent callers share one running coroutine, and that a
 * detached coroutine's exception goes to a reporter. The helper coroutines count their starts
 * through a pointer, which tells a joined call from a new one. The delays need a running event
 * loop, which waitTask provides.
 */
#include "platform/detached_task.h"
#include "platform/shared_operation.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> slowValue(int *runs, int value, std::chrono::milliseconds delay)
{
    // Counted before the first suspension, so the counter shows starts and not completions. The
    // caller's variable must outlive the coroutine.
    ++*runs;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return value;
}

QCoro::Task<int> failing(int *runs)
{
    ++*runs;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5ms);
    co_await timer;
    throw std::runtime_error("boom");
}

QCoro::Task<int> immediate(int *runs)
{
    ++*runs;
    co_return 7;
}

} // namespace

TEST(SharedOperation, SecondCallerJoinsAndNextCallStartsAnew)
{
    qorb::SharedOperation<int> op;
    int runs = 0;
    auto a = op.run([&runs] { return slowValue(&runs, 1, 30ms); });
    // This factory would yield 2. Getting 1 from both tasks, with one start counted, shows that
    // the second caller joined the first operation.
    auto b = op.run([&runs] { return slowValue(&runs, 2, 30ms); });
    EXPECT_TRUE(op.isRunning());
    EXPECT_EQ(waitTask(std::move(a)), 1);
    EXPECT_EQ(waitTask(std::move(b)), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(op.isRunning());
    EXPECT_EQ(waitTask(op.run([&runs] { return slowValue(&runs, 3, 1ms); })), 3);
    EXPECT_EQ(runs, 2);
}

TEST(SharedOperation, FailureReachesEveryCallerAndIsForgotten)
{
    qorb::SharedOperation<int> op;
    int runs = 0;
    auto a = op.run([&runs] { return failing(&runs); });
    auto b = op.run([&runs] { return failing(&runs); });
    EXPECT_THROW(waitTask(std::move(a)), std::runtime_error);
    // The second waiter must get the exception too, although the first has already taken it.
    EXPECT_THROW(waitTask(std::move(b)), std::runtime_error);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(op.isRunning());
}

TEST(SharedOperation, OperationThatCompletesAtOnceStillAnswers)
{
    qorb::SharedOperation<int> op;
    int runs = 0;
    EXPECT_EQ(waitTask(op.run([&runs] { return immediate(&runs); })), 7);
    EXPECT_FALSE(op.isRunning());
}

TEST(SharedOperation, BoundedWaitDoesNotCancel)
{
    qorb::SharedOperation<int> op;
    int runs = 0;
    auto running = op.run([&runs] { return slowValue(&runs, 5, 80ms); });
    // The operation needs 80 ms, so a 5 ms wait ends with no value. The 2 s wait then receives 5
    // from the same run, which shows that the first timeout stopped nothing.
    EXPECT_FALSE(waitTask(op.waitFor(5ms)).has_value());
    EXPECT_TRUE(op.isRunning());
    EXPECT_EQ(waitTask(op.waitFor(2000ms)), std::optional<int>(5));
    EXPECT_EQ(waitTask(std::move(running)), 5);
    EXPECT_FALSE(waitTask(op.waitFor(5ms)).has_value()); // nothing runs
}

namespace {
QCoro::Task<void> throwsLater()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
    throw std::runtime_error("detached failure");
}
} // namespace

TEST(DetachedTask, FailureIsReportedNotFatal)
{
    QStringList reports;
    // The reporter captures a local list by reference, so it has to be cleared before the test
    // returns.
    qorb::setDetachedErrorReporter(
        [&](const QString &what, const QString &, const QString &text) { reports << what + ": " + text; });
    qorb::runDetached(throwsLater(), QStringLiteral("link opening"));
    // The failure comes after about 1 ms; waiting 50 ms keeps the event loop turning until it has
    // been reported.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50ms);
    waitTask(qCoro(timer).waitForTimeout());
    qorb::setDetachedErrorReporter({});
    EXPECT_EQ(reports, QStringList{QStringLiteral("link opening: detached failure")});
}
