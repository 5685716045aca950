#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace qorb {

namespace detail {
class OperationSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};
} // namespace detail

// One running operation that many callers can await. A second caller while it runs
// gets the same outcome; once it completes it is forgotten and the next call starts anew.
// A bounded wait never cancels the operation.
template<typename T>
class SharedOperation {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        detail::OperationSignal signal;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };

public:
    using Factory = std::function<QCoro::Task<T>()>;

    SharedOperation() = default;
    SharedOperation(const SharedOperation &) = delete;
    SharedOperation &operator=(const SharedOperation &) = delete;

    bool isRunning() const { return _holder->current && !_holder->current->done; }

    // Joins the running operation, or starts one with the factory.
    QCoro::Task<T> run(Factory start)
    {
        std::shared_ptr<State> state = _holder->current;
        if (!state || state->done) {
            state = std::make_shared<State>();
            _holder->current = state;
            drive(state, std::weak_ptr<Holder>(_holder), start());
        }
        return awaitState(state);
    }

    // Waits at most `timeout` for the running operation. nullopt when it is still running
    // then, or when none runs. The operation goes on either way.
    QCoro::Task<std::optional<Stored>> waitFor(std::chrono::milliseconds timeout)
    {
        return boundedWait(_holder->current, timeout);
    }

private:
    struct Holder {
        std::shared_ptr<State> current;
    };

    static QCoro::Task<void> drive(std::shared_ptr<State> state, std::weak_ptr<Holder> owner,
                                   QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (auto holder = owner.lock(); holder && holder->current == state)
            holder->current.reset();
        Q_EMIT state->signal.finished();
    }

    static QCoro::Task<T> awaitState(std::shared_ptr<State> state)
    {
        if (!state->done)
            co_await qCoro(&state->signal, &detail::OperationSignal::finished);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            co_return *state->value;
    }

    static QCoro::Task<std::optional<Stored>> boundedWait(std::shared_ptr<State> state,
                                                          std::chrono::milliseconds timeout)
    {
        if (!state)
            co_return std::nullopt;
        if (!state->done)
            co_await qCoro(&state->signal, &detail::OperationSignal::finished, timeout);
        if (!state->done)
            co_return std::nullopt;
        if (state->error)
            std::rethrow_exception(state->error);
        co_return state->value;
    }

    std::shared_ptr<Holder> _holder = std::make_shared<Holder>();
};

} // namespace qorb
