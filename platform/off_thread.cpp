#include "platform/off_thread.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcOffThread, "qorb.off_thread")

namespace qorb {

namespace {
// A preview decode, a photo's normalisation and a file copy may run at once.
constexpr int kThreads = 3;

std::atomic<bool> stopping{false};

// Work handed to the pool and not yet run or dropped, and how much of it is blocked in an
// AbandonableWait. Never destroyed: abandoned work may still come back to it at exit.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
    int waiting = 0;
    // Set once the drain stops waiting for the work blocked in an AbandonableWait.
    bool abandoned = false;
};

// What blocked work is given to come back and end as usual (a slow source answers within it).
constexpr auto kAbandonGrace = std::chrono::milliseconds(250);

Gate &gate()
{
    static Gate *g = new Gate;
    return *g;
}

void drainAtExit()
{
    if (!drainOffThread()) {
        // Work still running would touch Qt while its libraries are torn down.
        qCCritical(lcOffThread) << "Work off the UI thread did not end in time; leaving at once";
        std::_Exit(EXIT_FAILURE);
    }
}
} // namespace

QThreadPool &offThreadPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kThreads);
        p->setObjectName(QStringLiteral("off-thread"));
        // Runs from the application object's destructor, before Qt's own pool and plug-ins go.
        qAddPostRoutine(drainAtExit);
        return p;
    }();
    return *pool;
}

bool offThreadStopping()
{
    return stopping.load(std::memory_order_acquire);
}

bool drainOffThread(std::chrono::milliseconds bound)
{
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        stopping.store(true, std::memory_order_release);
    }
    QThreadPool &pool = offThreadPool();
    // Dropped runnables are destroyed unrun: their promises end cancelled.
    pool.clear();
    std::unique_lock lock(g.mutex);
    if (g.changed.wait_for(lock, std::min(bound, std::chrono::milliseconds(kAbandonGrace)), [&g] { return g.live == 0; }))
        return true;
    const bool ended = g.changed.wait_for(lock, bound, [&g] { return g.live == g.waiting; });
    g.abandoned = true;
    return ended;
}

AbandonableWait::AbandonableWait()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    if (stopping.load(std::memory_order_acquire))
        throw OffThreadStopped();
    ++g.waiting;
    g.changed.notify_all();
    // Its pool slot goes to other work while this one waits on a source that may never answer.
    offThreadPool().releaseThread();
}

AbandonableWait::~AbandonableWait()
{
    Gate &g = gate();
    bool abandoned;
    {
        const std::lock_guard lock(g.mutex);
        abandoned = g.abandoned;
        if (!abandoned) {
            --g.waiting;
            g.changed.notify_all();
        }
    }
    if (!abandoned) {
        offThreadPool().reserveThread();
        return;
    }
    // The program is leaving without this work and may already tear down what it would touch
    // next. Still counted as waiting.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace detail {

WorkTicket::WorkTicket()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    ++g.live;
}

WorkTicket::~WorkTicket()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    --g.live;
    g.changed.notify_all();
}

} // namespace detail

} // namespace qorb
