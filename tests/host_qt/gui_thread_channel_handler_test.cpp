/*
 * Checks that a wrapped channel handler runs on the GUI thread wherever the call came from. A call
 * from that thread is answered before it returns; one from a worker waits in the event loop, and
 * both the handler and the reply then run on the GUI thread.
 */
#include "host/qt/gui_thread_channel_handler.h"
#include "platform/codec/in_process_messenger.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace qorb::host {
namespace {

struct ThreadRecorder : ChannelHandler {
    std::atomic<QThread *> thread{nullptr};
    void HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) override
    {
        thread = QThread::currentThread();
        result->success(EncodableValue(call.method));
    }
};

TEST(GuiThreadChannelHandler, CallsFromOtherThreadsAreAnsweredOnTheGuiThread)
{
    ThreadRecorder recorder;
    GuiThreadChannelHandler onGui(recorder);
    InProcessMessenger messenger;
    BoundChannel bound(messenger, "test/channel", onGui);

    // Same thread: handled at once.
    MethodChannel caller(messenger, "test/channel");
    std::optional<MethodResponse> direct;
    caller.invokeMethod("now", {}, [&](MethodResponse r) { direct = std::move(r); });
    // No event loop has run so far, so an answer here proves that the call was direct.
    ASSERT_TRUE(direct);
    EXPECT_EQ(recorder.thread.load(), QThread::currentThread());

    // Cleared so that the thread noted by the direct call cannot pass for the result of the second
    // one.
    recorder.thread = nullptr;
    std::atomic<bool> answered{false};
    std::atomic<QThread *> replyThread{nullptr};
    std::thread worker([&] {
        // This channel is gone before the answer comes, so the reply must not depend on the
        // caller's channel object.
        MethodChannel fromWorker(messenger, "test/channel");
        fromWorker.invokeMethod("later", {}, [&](MethodResponse r) {
            EXPECT_EQ(r.value, EncodableValue("later"));
            replyThread = QThread::currentThread();
            // Set last, so that replyThread is already stored when the waiting thread sees the
            // flag.
            answered = true;
        });
    });
    // Joined before the event loop runs: a call that blocked the worker until the GUI thread
    // answered would hang here.
    worker.join();
    // Nothing ran on the worker; the GUI thread's event loop handles the call.
    EXPECT_FALSE(answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 5000));
    EXPECT_EQ(recorder.thread.load(), QThread::currentThread());
    EXPECT_EQ(replyThread.load(), QThread::currentThread());
}

} // namespace
} // namespace qorb::host
