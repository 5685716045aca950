#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace qorb {

// Receives (what, error type, error text) for every failure of detached work.
using DetachedErrorReporter = std::function<void(const QString &, const QString &, const QString &)>;
void setDetachedErrorReporter(DetachedErrorReporter reporter);

// Runs work that nobody waits for. Every exception is caught, logged and reported;
// none is fatal.
void runDetached(QCoro::Task<void> task, const QString &what);

template<typename T>
void runDetached(QCoro::Task<T> task, const QString &what)
{
    runDetached([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)), what);
}

// Text of an exception_ptr's exception and its type name.
QString exceptionText(const std::exception_ptr &error);
QString exceptionTypeName(const std::exception_ptr &error);

} // namespace qorb
