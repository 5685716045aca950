#include "platform/off_thread.h"

namespace qorb {

namespace {
// A preview decode, a photo's normalisation and a file copy may run at once.
constexpr int kThreads = 3;
} // namespace

QThreadPool &offThreadPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kThreads);
        p->setObjectName(QStringLiteral("off-thread"));
        return p;
    }();
    return *pool;
}

} // namespace qorb
