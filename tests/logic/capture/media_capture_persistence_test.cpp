#include "logic/capture/media_capture_persistence.h"
#include "wait_task.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<bool> answerLater(int *runs, bool answer, std::chrono::milliseconds delay)
{
    ++*runs;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return answer;
}

TEST(MediaCapturePersistenceRegistry, RunsOncePerMediaUntilWithdrawn)
{
    MediaCapturePersistenceRegistry registry;
    int runs = 0;
    EXPECT_FALSE(waitTask(registry.forMedia(7)));
    auto first = registry.persistOnce(7, [&] { return answerLater(&runs, true, 30ms); });
    auto second = registry.persistOnce(7, [&] { return answerLater(&runs, false, 0ms); });
    EXPECT_TRUE(waitTask(std::move(second))) << "the second gets the first's answer";
    EXPECT_TRUE(waitTask(std::move(first)));
    EXPECT_TRUE(waitTask(registry.persistOnce(7, [&] { return answerLater(&runs, false, 0ms); })));
    EXPECT_EQ(runs, 1);
    registry.retry(7);
    EXPECT_FALSE(registry.contains(7));
    EXPECT_FALSE(waitTask(registry.persistOnce(7, [&] { return answerLater(&runs, false, 0ms); })));
    EXPECT_EQ(runs, 2);
}

} // namespace
