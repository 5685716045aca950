#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>

class QNetworkReply;

namespace qorb {

// The body of a reply read under an overall deadline and a size cap. The reply is aborted the
// moment either is passed, so nothing more is read from a slow or endless answer.
struct BoundedBody {
    // `failed`: the network layer reported an error mid-body and left the reply unfinished.
    enum class Stop { none, deadline, tooLarge, failed };

    QByteArray bytes;
    Stop stop = Stop::none;
    qint64 maxBytes = 0;

    // Reads what the finished reply still holds (nothing after a stop).
    void collectRest(QNetworkReply *reply);
};

// Ends the program's hold on a reply: nothing the program connected to it (its bound, the
// coroutine awaiting it) hears from it again, and the event loop deletes it later. Never a
// direct delete: the reply may be inside one of its own signals (an abort from a handler
// finishes it there) or still have events queued for it.
void releaseReply(QNetworkReply *reply);

struct ReleaseReply {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            releaseReply(reply);
    }
};

// A reply owned by the coroutine that awaits it.
using OwnedReply = std::unique_ptr<QNetworkReply, ReleaseReply>;

// Watches `reply` from now on: the deadline counts from this call, not from the last byte.
// A deadline of zero or less means none; so does a cap of zero or less.
std::shared_ptr<BoundedBody> boundReply(QNetworkReply *reply, std::chrono::milliseconds deadline, qint64 maxBytes);

// The same for a request that sends a body: the deadline counts from the moment the body has
// been sent (its sending is bounded by the transfer time-out), the cap from the start.
std::shared_ptr<BoundedBody> boundReplyAfterSending(QNetworkReply *reply, std::chrono::milliseconds deadline,
                                                    qint64 maxBytes);

} // namespace qorb
