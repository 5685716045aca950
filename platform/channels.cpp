/*
 * Lets application code call a method on the host and await the decoded reply as a coroutine. One
 * mutex guards the process-wide messenger slot, and every call copies the shared pointer out of
 * it. A reply completes a PendingReply, either directly on the calling thread or queued through
 * the application's event loop, and its signal resumes the waiting coroutine.
 */
#include "platform/channels.h"

#include "platform/codec/method_channel.h"
#include "platform/logging.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace qorb {

namespace {

std::mutex &messengerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<BinaryMessenger> &installedMessenger()
{
    static std::shared_ptr<BinaryMessenger> messenger;
    return messenger;
}

} // namespace

namespace detail {
// Carries one reply back to the thread that made the call.
class PendingReply : public QObject {
    Q_OBJECT
public:
    bool done = false;
    MethodResponse response;

    void complete(MethodResponse value)
    {
        // The first reply wins; a later one neither overwrites the response nor emits the signal
        // again.
        if (done)
            return;
        // Both fields are set before the signal, because the coroutine it resumes reads them.
        response = std::move(value);
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};
} // namespace detail

void HostMessenger::install(std::shared_ptr<BinaryMessenger> messenger)
{
    std::lock_guard lock(messengerMutex());
    installedMessenger() = std::move(messenger);
}

void HostMessenger::uninstall()
{
    install(nullptr);
}

std::shared_ptr<BinaryMessenger> HostMessenger::get()
{
    std::lock_guard lock(messengerMutex());
    return installedMessenger();
}

QCoro::Task<MethodResponse> invokeHostMethod(std::string channel, std::string method, EncodableValue arguments,
                                            std::optional<std::chrono::milliseconds> deadline)
{
    // This copy lives in the coroutine frame, so an uninstall during the wait does not destroy the
    // messenger under the call.
    const std::shared_ptr<BinaryMessenger> messenger = HostMessenger::get();
    if (!messenger)
        co_return MethodResponse::notImplemented();

    // The frame owns the pending object. Once a timeout has ended the call, the QPointer reads
    // null and a late reply is dropped.
    auto pending = std::make_shared<detail::PendingReply>();
    QPointer<detail::PendingReply> target(pending.get());
    QThread *callerThread = QThread::currentThread();

    MethodChannel(*messenger, channel).invokeMethod(method, arguments, [target, callerThread](MethodResponse r) {
        if (QThread::currentThread() == callerThread) {
            if (target)
                target->complete(std::move(r));
            return;
        }
        // The QPointer is read on the caller's thread, where the object lives.
        QMetaObject::invokeMethod(
            qApp, [target, r = std::move(r)]() mutable {
                if (target)
                    target->complete(std::move(r));
            },
            Qt::QueuedConnection);
    });

    // A handler that answers inside invokeMethod has already emitted finished by now, so awaiting
    // the signal then would miss it and hang or time out.
    if (!pending->done) {
        if (deadline)
            co_await qCoro(pending.get(), &detail::PendingReply::finished, *deadline);
        else
            co_await qCoro(pending.get(), &detail::PendingReply::finished);
    }
    if (!pending->done)
        throw ChannelTimeoutError("No reply from \"" + channel + "\" to \"" + method + "\" in time");
    co_return pending->response;
}

// The base class is initialised first, so its text is composed before code and message are moved
// into the members.
HostMethodError::HostMethodError(std::string code, std::optional<std::string> message, EncodableValue details)
    : std::runtime_error("Host error " + code + ": " + message.value_or(""))
    , code(std::move(code))
    , message(std::move(message))
    , details(std::move(details))
{
}

QString describeResponse(const MethodResponse &response)
{
    if (response.isSuccess())
        return QStringLiteral("success");
    if (response.isNotImplemented())
        return QStringLiteral("not implemented");
    return QStringLiteral("error %1: %2")
        .arg(QString::fromStdString(response.code), QString::fromStdString(response.message.value_or("")));
}

} // namespace qorb

#include "channels.moc"
