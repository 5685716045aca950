/*
 * Delivers messages to handlers within the process, synchronously on the sender's thread. A mutex
 * guards the handler table but is released before a handler runs, so a handler may send or
 * register handlers itself.
 */
#include "platform/codec/in_process_messenger.h"

#include "platform/codec/codec_log.h"
#include "platform/codec/reply_once.h"

#include <exception>

namespace qorb {

void InProcessMessenger::send(const std::string &channel, ByteList message, Reply reply)
{
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _handlers.find(channel); it != _handlers.end())
            handler = it->second;
    }
    if (!handler) {
        // The empty reply means "not implemented", so a sender on a channel without a handler
        // still gets its answer.
        if (reply)
            reply({});
        return;
    }
    // The copy keeps the handler alive even if it replaces itself meanwhile.
    try {
        (*handler)(std::move(message), replyOnce(std::move(reply), channel));
    } catch (const std::exception &e) {
        // Exceptions end here as a warning and do not reach the sender.
        codecWarning("handler of \"" + channel + "\" threw: " + e.what());
    } catch (...) {
        codecWarning("handler of \"" + channel + "\" threw");
    }
}

void InProcessMessenger::setMessageHandler(const std::string &channel, Handler handler)
{
    // The old handler is released outside the lock: its destruction may run foreign code.
    std::shared_ptr<const Handler> old;
    {
        std::lock_guard lock(_mutex);
        // The moved-from entry is null only while the lock is held: it is overwritten or erased
        // just below.
        if (auto it = _handlers.find(channel); it != _handlers.end())
            old = std::move(it->second);
        if (handler)
            _handlers[channel] = std::make_shared<const Handler>(std::move(handler));
        else
            _handlers.erase(channel);
    }
}

bool InProcessMessenger::hasHandler(const std::string &channel) const
{
    std::lock_guard lock(_mutex);
    return _handlers.contains(channel);
}

} // namespace qorb
