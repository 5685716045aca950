#pragma once

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace qorb {

// The threads of runOffThread: a pool of their own, since Qt's painter splits its work over
// the global pool and waits for it on the UI thread.
QThreadPool &offThreadPool();

// Runs `work` on a thread of offThreadPool(); `co_await` the answer (QCoro resumes the
// awaiting coroutine on its own thread) to have its result, or what `work` threw rethrown.
// `work` is copied in whole and must not touch objects of the awaiting thread. A plain
// function, not a coroutine: the lambda given is never a coroutine's parameter.
template<typename F, typename R = std::invoke_result_t<F>>
QFuture<R> runOffThread(F work)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    offThreadPool().start([promise, work = std::move(work)]() mutable {
        promise->start();
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace qorb
