/*
 * Checks the session object through which framework callbacks hand events to the window thread.
 * QueueUpdateEvent takes no session: it looks up the current one, updates its flags, appends the
 * event and posts a wake-up to the owner window. The tests cover the flags per event, the loss of
 * events without a session, and many threads queuing at once. Readers that run beside the
 * callbacks must hold the session's lock while they touch the queue.
 */
#include "host/core/update/desktop_update_session.h"

#include "update_fakes.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

using namespace testing;

TEST(DesktopUpdateSession, QueuedEventsMarkTheSessionAndEachWakesTheWindow)
{
    // "finished" means that the event ends the session's work, which shutdown alone does not.
    // "checkDone" is set just by the two events that report the end of a check, not found and
    // failed.
    const struct {
        const char *event;
        bool finished;
        bool checkDone;
    } cases[] = {
        {"accepted", true, false},          {"candidate_changed", true, false},
        {"installer_launch_failed", true, false}, {"update_not_found", true, true},
        {"native_update_failed", true, true}, {"update_cancelled", true, false},
        {"dismissed", true, false},         {"shutdown", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        auto poster = std::make_shared<CountingPoster>();
        auto session = std::make_shared<DesktopUpdateSession>();
        session->ownerWindow = poster;
        SetCurrentUpdateSession(session);
        QueueUpdateEvent(c.event);
        EXPECT_EQ(session->finished, c.finished);
        EXPECT_EQ(session->checkDone, c.checkDone);
        EXPECT_EQ(session->eventQueue, std::vector<std::string>{c.event});
        EXPECT_EQ(poster->pending, 1);
    }
    // The pointer is global and would carry this session into later tests.
    SetCurrentUpdateSession(nullptr);
}

TEST(DesktopUpdateSession, WithoutACurrentSessionEventsAreDropped)
{
    auto poster = std::make_shared<CountingPoster>();
    auto session = std::make_shared<DesktopUpdateSession>();
    session->ownerWindow = poster;
    SetCurrentUpdateSession(session);
    ClearCurrentUpdateSessionIf(nullptr); // another session: kept
    EXPECT_EQ(CurrentUpdateSession(), session);
    ClearCurrentUpdateSessionIf(session.get());
    EXPECT_EQ(CurrentUpdateSession(), nullptr);

    QueueUpdateEvent("update_not_found");
    // Dropped for good, not kept for the next session.
    EXPECT_TRUE(session->eventQueue.empty());
    EXPECT_FALSE(session->finished);
    EXPECT_EQ(poster->pending, 0);
}

// Callbacks on many threads while the window thread drains: every event
// arrives once, in each thread's order, with one wake-up per event.
TEST(DesktopUpdateSession, EventsFromManyThreadsEachArriveOnce)
{
    auto poster = std::make_shared<CountingPoster>();
    auto session = std::make_shared<DesktopUpdateSession>();
    session->ownerWindow = poster;
    SetCurrentUpdateSession(session);

    constexpr int kThreads = 4;
    constexpr int kEvents = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEvents; ++i)
                QueueUpdateEvent(std::to_string(t) + ":" + std::to_string(i));
        });
    }
    std::vector<std::string> drained;
    // Swaps the queue out under the lock and copies it afterwards, so the callback threads wait
    // just for the swap.
    const auto drain = [&] {
        std::vector<std::string> taken;
        {
            std::lock_guard guard(session->lock);
            taken.swap(session->eventQueue);
        }
        drained.insert(drained.end(), taken.begin(), taken.end());
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (static_cast<int>(drained.size()) < kThreads * kEvents && std::chrono::steady_clock::now() < deadline) {
        drain();
        std::this_thread::yield();
    }
    for (std::thread &t : threads)
        t.join();
    // The threads have ended, so this takes whatever came after the loop's last drain, and nothing
    // can follow. The session must stay current until here, since QueueUpdateEvent would otherwise
    // drop events.
    drain();
    SetCurrentUpdateSession(nullptr);

    EXPECT_EQ(drained.size(), static_cast<std::size_t>(kThreads * kEvents));
    EXPECT_EQ(poster->pending, kThreads * kEvents);
    // Holds the next number due from each thread. Event "2:17" passes just when next[2] is 17, so
    // a lost, doubled or swapped event shows up at once.
    std::vector<int> next(kThreads, 0);
    for (const std::string &event : drained) {
        const int t = std::stoi(event.substr(0, event.find(':')));
        EXPECT_EQ(event, std::to_string(t) + ":" + std::to_string(next[t]));
        ++next[t];
    }
}

} // namespace
} // namespace qorb::host
