#pragma once

#include "platform/shared_operation.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// A started call whose outcome stays readable after it ends, so that a later attempt
// can await it again instead of sending it twice. Waits on it are bounded and never
// cancel it.
class HeldCall {
public:
    static std::shared_ptr<HeldCall> start(QCoro::Task<bool> call)
    {
        auto held = std::shared_ptr<HeldCall>(new HeldCall);
        drive(held->_state, std::move(call));
        return held;
    }

    // The answer; nullopt when the call is still running after `timeout`. Rethrows its failure.
    QCoro::Task<std::optional<bool>> waitFor(std::chrono::milliseconds timeout)
    {
        return boundedWait(_state, timeout);
    }

    // The call has ended, answered or failed.
    bool finished() const { return _state->done; }

private:
    struct State {
        qorb::detail::OperationSignal signal;
        bool done = false;
        bool value = false;
        std::exception_ptr error;
    };

    HeldCall() = default;

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<bool> call)
    {
        try {
            state->value = co_await std::move(call);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        Q_EMIT state->signal.finished();
    }

    static QCoro::Task<std::optional<bool>> boundedWait(std::shared_ptr<State> state, std::chrono::milliseconds timeout)
    {
        if (!state->done)
            co_await qCoro(&state->signal, &qorb::detail::OperationSignal::finished, timeout);
        if (!state->done)
            co_return std::nullopt;
        if (state->error)
            std::rethrow_exception(state->error);
        co_return state->value;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};
