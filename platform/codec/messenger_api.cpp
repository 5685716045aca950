/*
 * Carries messages and replies between two C++ BinaryMessengers through plain C callbacks. The
 * host functions turn C calls into calls on the messenger in context, and ImportedMessenger does
 * the reverse on the library side. C++ closures cross as heap objects behind opaque pointers, and
 * one call takes each back: libraryReply for the reply to a library send, hostSendReply for a
 * reply handle, the release callback for a handler. Both directions rely on that call coming
 * exactly once.
 */
#include "platform/codec/messenger_api.h"

#include "platform/codec/codec_log.h"

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>

struct qorb_reply_handle {
    qorb::BinaryMessenger::Reply reply;
};

namespace qorb {

namespace {

// Must run inside a catch block: the bare throw rethrows the exception in flight to read its text,
// and with none in flight it would end the program.
void warnException(const char *where)
{
    try {
        throw;
    } catch (const std::exception &e) {
        codecWarning(std::string(where) + " threw: " + e.what());
    } catch (...) {
        codecWarning(std::string(where) + " threw");
    }
}

// ---- host side ----

// A handler given through the struct, released when the host drops it.
struct ForeignHandler {
    qorb_message_callback onMessage;
    void *userData;
    qorb_release_callback release;

    // Held only through a shared_ptr, since a copied struct would release the same user data
    // twice.
    ~ForeignHandler()
    {
        if (release)
            release(userData);
    }
};

void hostSend(void *context, const char *channel, const uint8_t *data, size_t size, qorb_reply_callback onReply,
              void *replyUserData)
{
    BinaryMessenger::Reply reply;
    if (onReply)
        reply = [onReply, replyUserData](ByteList bytes) { onReply(bytes.data(), bytes.size(), replyUserData); };
    // Null data is accepted with size 0. A refused send still answers with empty bytes, because
    // ImportedMessenger's replyUserData is freed only by its callback.
    if (!channel || (!data && size != 0)) {
        codecWarning("send without channel or data");
        if (reply)
            reply({});
        return;
    }
    try {
        static_cast<BinaryMessenger *>(context)->send(channel, ByteList(data, data + size), std::move(reply));
    } catch (...) {
        warnException("send");
    }
}

void hostSetMessageHandler(void *context, const char *channel, qorb_message_callback onMessage, void *userData,
                           qorb_release_callback release)
{
    // Built in place: the holder's destruction releases the user data.
    std::shared_ptr<ForeignHandler> holder(new ForeignHandler{onMessage, userData, release});
    // Returning drops the holder, so the user data is released even for a refused registration;
    // the same happens after a removal below.
    if (!channel)
        return;
    auto &messenger = *static_cast<BinaryMessenger *>(context);
    if (!onMessage) {
        messenger.setMessageHandler(channel, {});
        return;
    }
    messenger.setMessageHandler(channel, [holder](ByteList message, BinaryMessenger::Reply reply) {
        // Ownership of the handle goes to onMessage. It comes back through hostSendReply, which
        // deletes it, so new and delete stay on the host side.
        auto *handle = new qorb_reply_handle{std::move(reply)};
        holder->onMessage(message.data(), message.size(), handle, holder->userData);
    });
}

void hostSendReply(qorb_reply_handle *handle, const uint8_t *data, size_t size)
{
    if (!handle)
        return;
    // Owned before the reply runs, so the handle is freed even if the reply throws. The caller's
    // pointer is invalid afterwards.
    std::unique_ptr<qorb_reply_handle> owned(handle);
    try {
        if (owned->reply)
            owned->reply(data && size ? ByteList(data, data + size) : ByteList());
    } catch (...) {
        warnException("reply");
    }
}

// ---- library side ----

void libraryReply(const uint8_t *data, size_t size, void *userData)
{
    // Frees the Reply that ImportedMessenger::send allocated; a second call with the same pointer
    // would read freed memory.
    std::unique_ptr<BinaryMessenger::Reply> reply(static_cast<BinaryMessenger::Reply *>(userData));
    try {
        (*reply)(data && size ? ByteList(data, data + size) : ByteList());
    } catch (...) {
        warnException("reply callback");
    }
}

// Passes the host's reply handle back exactly once; unanswered, it sends the empty reply.
struct ReplyHandleGuard {
    void (*sendReply)(qorb_reply_handle *, const uint8_t *, size_t);
    qorb_reply_handle *handle;
    std::atomic<bool> answered = false;

    ReplyHandleGuard(void (*s)(qorb_reply_handle *, const uint8_t *, size_t), qorb_reply_handle *h)
        : sendReply(s), handle(h)
    {
    }
    ~ReplyHandleGuard()
    {
        if (!answered.exchange(true))
            sendReply(handle, nullptr, 0);
    }
};

// What the library registers as a handler's user data.
struct LibraryHandler {
    BinaryMessenger::Handler handler;
    void (*sendReply)(qorb_reply_handle *, const uint8_t *, size_t);
};

void libraryMessage(const uint8_t *data, size_t size, qorb_reply_handle *handle, void *userData)
{
    const auto &entry = *static_cast<const LibraryHandler *>(userData);
    // The guard copies the function pointer instead of pointing at entry, so a reply kept by the
    // handler can still be sent after libraryRelease has deleted the entry.
    auto guard = std::make_shared<ReplyHandleGuard>(entry.sendReply, handle);
    BinaryMessenger::Reply reply = [guard](ByteList bytes) {
        if (guard->answered.exchange(true)) {
            codecWarning("second reply ignored");
            return;
        }
        guard->sendReply(guard->handle, bytes.data(), bytes.size());
    };
    try {
        entry.handler(data && size ? ByteList(data, data + size) : ByteList(), std::move(reply));
    } catch (...) {
        warnException("message handler");
    }
}

void libraryRelease(void *userData)
{
    delete static_cast<LibraryHandler *>(userData);
}

} // namespace

qorb_messenger_api exportMessenger(BinaryMessenger &messenger)
{
    qorb_messenger_api api{};
    api.struct_size = sizeof(qorb_messenger_api);
    api.context = &messenger;
    api.send = &hostSend;
    api.set_message_handler = &hostSetMessageHandler;
    api.send_reply = &hostSendReply;
    return api;
}

ImportedMessenger::ImportedMessenger(const qorb_messenger_api &api) : _api(api)
{
    // A larger struct_size passes, so a host whose struct has further members at the end is
    // accepted; a smaller one may lack functions used here.
    if (api.struct_size < sizeof(qorb_messenger_api) || !api.send || !api.set_message_handler || !api.send_reply)
        throw std::invalid_argument("incomplete messenger interface");
}

void ImportedMessenger::send(const std::string &channel, ByteList message, Reply reply)
{
    if (!reply) {
        _api.send(_api.context, channel.c_str(), message.data(), message.size(), nullptr, nullptr);
        return;
    }
    auto *owned = new Reply(std::move(reply));
    _api.send(_api.context, channel.c_str(), message.data(), message.size(), &libraryReply, owned);
}

void ImportedMessenger::setMessageHandler(const std::string &channel, Handler handler)
{
    if (!handler) {
        _api.set_message_handler(_api.context, channel.c_str(), nullptr, nullptr, nullptr);
        return;
    }
    auto *entry = new LibraryHandler{std::move(handler), _api.send_reply};
    _api.set_message_handler(_api.context, channel.c_str(), &libraryMessage, entry, &libraryRelease);
}

} // namespace qorb
