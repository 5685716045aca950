#pragma once

#include "host/core/channel_handler.h"

#include <QObject>

namespace qorb::host {

// Runs every call of the wrapped handler on the GUI thread: a call arriving
// on another thread is queued there, so replies always leave from the GUI
// thread. Create it on the GUI thread; calls still queued when it is
// destroyed are dropped (their results answer "no_reply").
class GuiThreadChannelHandler : public ChannelHandler {
public:
    explicit GuiThreadChannelHandler(ChannelHandler &handler) : _handler(handler) {}

    void HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) override;

private:
    ChannelHandler &_handler;
    QObject _context; // lives on the GUI thread; queued calls are delivered through it
};

} // namespace qorb::host
