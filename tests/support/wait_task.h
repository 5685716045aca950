#pragma once

#include <QCoro/QCoroTask>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace qorb::test {

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template<typename T>
QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::optional<Stored<T>> *value, std::exception_ptr *error)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value->emplace();
        } else {
            value->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
}

// Runs a coroutine to completion in a nested event loop and hands back its value or
// rethrows its failure (QCoro::waitFor alone never returns when the task throws).
// A run past the limit aborts the test program with a message instead of hanging.
template<typename T>
T waitTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [timeoutMs] {
        std::fprintf(stderr, "Watchdog: a coroutine ran longer than %d ms\n", timeoutMs);
        std::abort();
    });
    watchdog.start(timeoutMs);
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    QCoro::waitFor(captureOutcome<T>(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace qorb::test

using qorb::test::waitTask;
