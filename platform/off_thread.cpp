#include "platform/off_thread.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <atomic>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcOffThread, "qorb.off_thread")

namespace qorb {

namespace {
// A preview decode, a photo's normalisation and a file copy may run at once.
constexpr int kThreads = 3;

std::atomic<bool> stopping{false};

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
    stopping.store(true, std::memory_order_release);
    QThreadPool &pool = offThreadPool();
    // Dropped runnables are destroyed unrun: their promises end cancelled.
    pool.clear();
    return pool.waitForDone(int(bound.count()));
}

} // namespace qorb
