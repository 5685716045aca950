/*
 * Runs coroutines that nobody awaits and turns what they throw into a log line and a call of the
 * installed reporter. A guard coroutine awaits each task, keeps its exception and describes it
 * through the two text helpers. The reporter is looked up when a failure happens, so replacing it
 * also affects work already running.
 */
#include "platform/detached_task.h"

#include "platform/logging.h"

#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace qorb {
namespace {

DetachedErrorReporter &reporter()
{
    static DetachedErrorReporter r;
    return r;
}

// Both parameters are values, so the coroutine frame owns them while it is suspended; a reference
// to the caller's string could dangle by then.
QCoro::Task<void> runGuarded(QCoro::Task<void> task, QString what)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString type = exceptionTypeName(error);
        const QString text = exceptionText(error);
        qCWarning(lcPlatform).noquote() << "Detached work failed:" << what << type << text;
        if (auto &r = reporter())
            r(what, type, text);
    }
}

QString demangle(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    // The mangled N4qorb21FilePickerUnavailableE becomes qorb::FilePickerUnavailable, and the cut
    // leaves FilePickerUnavailable. When demangling fails, the raw name is used.
    QString text = QString::fromLatin1(status == 0 && out ? out.get() : name);
    const auto colons = text.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? text.mid(colons + 2) : text;
}

} // namespace

void setDetachedErrorReporter(DetachedErrorReporter r)
{
    reporter() = std::move(r);
}

void runDetached(QCoro::Task<void> task, const QString &what)
{
    // The guard keeps running after its Task handle is dropped.
    runGuarded(std::move(task), what);
}

// The pointer must hold an exception, since rethrowing a null one is undefined.
QString exceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString exceptionTypeName(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangle(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace qorb
