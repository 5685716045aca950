#include "platform/json.h"
#include "platform/off_thread.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <type_traits>

namespace {

// What a QCoro task can co_await.
template<typename T>
concept AwaitableInTask = requires { typename QCoro::detail::awaiter_type_t<std::remove_cvref_t<T>>; };

// A capturing lambda written inside the co_await expression has its captures destroyed twice
// by GCC 12: the answer is kept first, so that form does not compile.
static_assert(!AwaitableInTask<decltype(qorb::runOffThread([] { return 1; }))>);
static_assert(AwaitableInTask<QFuture<int>>);

std::atomic<int> liveCopies{0};

// Counts its live copies: a copy destroyed twice, or never, shows in the count.
struct Counted {
    Counted() { ++liveCopies; }
    Counted(const Counted &) { ++liveCopies; }
    Counted(Counted &&) noexcept { ++liveCopies; }
    Counted &operator=(const Counted &) = default;
    ~Counted() { --liveCopies; }
};

QCoro::Task<std::optional<Json>> parseOffThread(QByteArray bytes)
{
    QFuture<std::optional<Json>> parsing =
        qorb::runOffThread([bytes, counted = Counted()] { return qorb::json::tryParse(bytes); });
    co_return co_await parsing;
}

QCoro::Task<void> touchOffThread(QByteArray bytes, std::atomic<qsizetype> *seen)
{
    QFuture<void> touching = qorb::runOffThread([bytes, seen, counted = Counted()] { *seen += bytes.size(); });
    co_await touching;
}

// A map parsed off the UI thread, as the translation maps are, comes back whole, and what the
// work captured is released once, round after round: the heap stays sound.
TEST(OffThreadAwait, CapturesOfAwaitedWorkAreReleasedOnceAndTheAnswerComesBackWhole)
{
    QByteArray text = "{";
    for (int i = 0; i < 2000; ++i)
        text += "\"key" + QByteArray::number(i) + "\":\"value " + QByteArray::number(i) + "\",";
    text += "\"end\":true}";
    std::atomic<qsizetype> seen{0};
    for (int round = 0; round < 200; ++round) {
        const std::optional<Json> parsed = qorb::test::waitTask(parseOffThread(text));
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->size(), 2001u);
        EXPECT_EQ(parsed->at("key1999"), "value 1999");
        qorb::test::waitTask(touchOffThread(text, &seen));
    }
    qorb::offThreadPool().waitForDone();
    EXPECT_EQ(seen.load(), 200 * text.size());
    EXPECT_EQ(liveCopies.load(), 0);
    EXPECT_TRUE(text.isDetached());
}

} // namespace
