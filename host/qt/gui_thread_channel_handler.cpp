#include "host/qt/gui_thread_channel_handler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

namespace qorb::host {

void GuiThreadChannelHandler::HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    if (QThread::currentThread() == _context.thread()) {
        _handler.HandleMethodCall(call, std::move(result));
        return;
    }
    // The queued copy must be copyable; the result travels in a shared holder.
    auto pending = std::make_shared<std::unique_ptr<MethodResult>>(std::move(result));
    ChannelHandler *handler = &_handler;
    QMetaObject::invokeMethod(
        &_context, [handler, call, pending] { handler->HandleMethodCall(call, std::move(*pending)); },
        Qt::QueuedConnection);
}

} // namespace qorb::host
