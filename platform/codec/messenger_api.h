#pragma once

// The messenger as a plain C struct of function pointers, handed from the
// host program to the application library so that the two share no C++ ABI.
//
// Rules:
// - send: on_reply may be null. Otherwise it is called exactly once, possibly
//   later, on the thread that answers; the data is valid only during the call.
// - set_message_handler: a null on_message removes the channel's handler.
//   release (may be null) is called with user_data once the host no longer
//   uses the handler (replaced, removed or messenger gone).
// - on_message gets a reply handle that must be passed to send_reply exactly
//   once; send_reply consumes it. An empty reply means "not implemented".

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qorb_reply_handle qorb_reply_handle;

typedef void (*qorb_reply_callback)(const uint8_t *data, size_t size, void *user_data);
typedef void (*qorb_message_callback)(const uint8_t *data, size_t size, qorb_reply_handle *reply, void *user_data);
typedef void (*qorb_release_callback)(void *user_data);

typedef struct qorb_messenger_api {
    uint32_t struct_size; /* sizeof(qorb_messenger_api) of the host */
    void *context;
    void (*send)(void *context, const char *channel, const uint8_t *data, size_t size, qorb_reply_callback on_reply,
                 void *reply_user_data);
    void (*set_message_handler)(void *context, const char *channel, qorb_message_callback on_message, void *user_data,
                                qorb_release_callback release);
    void (*send_reply)(qorb_reply_handle *reply, const uint8_t *data, size_t size);
} qorb_messenger_api;

#ifdef __cplusplus
}

#include "platform/codec/binary_messenger.h"

namespace qorb {

// Host side: the struct for a messenger, which must outlive every use of it.
qorb_messenger_api exportMessenger(BinaryMessenger &messenger);

// Library side: a BinaryMessenger over the host's struct.
class ImportedMessenger : public BinaryMessenger {
public:
    // Throws std::invalid_argument for a struct that is too small or lacks a function.
    explicit ImportedMessenger(const qorb_messenger_api &api);

    void send(const std::string &channel, ByteList message, Reply reply) override;
    void setMessageHandler(const std::string &channel, Handler handler) override;

private:
    qorb_messenger_api _api;
};

} // namespace qorb
#endif
