#pragma once

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qorb {

// The threads of runOffThread: a pool of their own, since Qt's painter splits its work over
// the global pool and waits for it on the UI thread. The pool is drained before the
// application object goes (drainOffThread runs from its destructor).
QThreadPool &offThreadPool();

// True once the pool drains: long work polls it to give up early.
bool offThreadStopping();

// Drops the queued work and waits up to `bound` for the running work, except work blocked
// inside an AbandonableWait; later work is refused. False when work still ran at the bound.
bool drainOffThread(std::chrono::milliseconds bound = std::chrono::seconds(10));

// Thrown into the awaiting coroutine for work started or dropped while the pool drains.
class OffThreadStopped : public std::runtime_error {
public:
    OffThreadStopped() : std::runtime_error("The program is closing") {}
};

// Long work calls this between its chunks: throws OffThreadStopped once the pool drains.
inline void stopIfOffThreadStopping()
{
    if (offThreadStopping())
        throw OffThreadStopped();
}

// Wraps a call that may block for good (a read from a network folder whose server went away,
// a pulled USB stick, a silent pipe) in work whose result nobody keeps once the program
// leaves, such as a copy into a file that is then dropped. The drain gives work blocked here
// a moment to come back, then waits for it no longer; work that comes back after that goes no
// further: its thread sleeps, touching nothing, until the process ends. Throws
// OffThreadStopped when the pool already drains. Never for work that must be saved.
class AbandonableWait {
public:
    AbandonableWait();
    ~AbandonableWait();
    AbandonableWait(const AbandonableWait &) = delete;
    AbandonableWait &operator=(const AbandonableWait &) = delete;
};

namespace detail {
// Counts one piece of work from its hand-over to the pool until it has run or been dropped.
class WorkTicket {
public:
    WorkTicket();
    ~WorkTicket();
    WorkTicket(const WorkTicket &) = delete;
    WorkTicket &operator=(const WorkTicket &) = delete;
};
} // namespace detail

// The answer of runOffThread: a QFuture to keep in a variable of its own (QFuture<R>) before
// it is awaited. GCC 12 destroys the captures of a lambda written inside a co_await
// expression twice, which corrupts the heap once the work has run; QCoro does not await
// this type, so `co_await runOffThread([x] {...})` does not compile.
template<typename R>
class OffThreadFuture : public QFuture<R> {
public:
    explicit OffThreadFuture(QFuture<R> future) : QFuture<R>(std::move(future)) {}
};

// Runs `work` on a thread of offThreadPool(); `co_await` the answer, kept as a QFuture
// (QCoro resumes the awaiting coroutine on its own thread), to have its result, or what
// `work` threw rethrown:
//   QFuture<Json> parsing = qorb::runOffThread([bytes] { return parse(bytes); });
//   const Json value = co_await parsing;
// `work` is copied in whole and must not touch objects of the awaiting thread. A plain
// function, not a coroutine: the lambda given is never a coroutine's parameter.
template<typename F, typename R = std::invoke_result_t<F>>
OffThreadFuture<R> runOffThread(F work)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    auto run = [promise, work = std::move(work), ticket = std::make_shared<detail::WorkTicket>()]() mutable {
        promise->start();
        try {
            stopIfOffThreadStopping();
            if constexpr (std::is_void_v<R>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    if (offThreadStopping()) {
        run();
        return OffThreadFuture<R>(std::move(future));
    }
    offThreadPool().start(std::move(run));
    return OffThreadFuture<R>(std::move(future));
}

} // namespace qorb
