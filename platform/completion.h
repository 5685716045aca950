#pragma once

// Usage:
//   auto done = std::make_shared<qorb::Completion<int>>();
//   ...somewhere else: done->complete(42);
//   std::optional<int> value = co_await done->wait();   // in a coroutine that holds `done`
//
// A result delivered once to at most one waiting coroutine. The waiter resumes on a
// later turn of the event loop, never inside the code that completes it; completing
// again changes nothing. Keep the object alive in the waiting coroutine (shared_ptr).

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <optional>
#include <utility>

namespace qorb {

template<typename T>
class Completion {
public:
    Completion() = default;
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;

    void complete(std::optional<T> result)
    {
        if (_done)
            return;
        _done = true;
        _result = std::move(result);
        if (const auto waiter = std::exchange(_waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); },
                                      Qt::QueuedConnection);
    }
    bool isDone() const { return _done; }

    // Awaits through a pointer, so that a copy of the awaiter still reaches this object.
    struct Awaiter {
        Completion *completion;
        bool await_ready() const noexcept { return completion->_done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { completion->_waiter = waiter; }
        std::optional<T> await_resume() const { return completion->_result; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool _done = false;
    std::optional<T> _result;
    std::coroutine_handle<> _waiter;
};

} // namespace qorb
