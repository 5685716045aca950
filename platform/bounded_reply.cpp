#include "platform/bounded_reply.h"

#include <QNetworkReply>
#include <QTimer>

namespace qorb {

namespace {

// The network thread hands over at most this much before the reply is read: a fast flood
// waits in the peer's socket, not in our memory.
constexpr qint64 kReadBufferBytes = 1 << 20;
constexpr std::chrono::milliseconds kUnfinishedErrorGrace{500};

void stopReply(QNetworkReply *reply, BoundedBody &body, BoundedBody::Stop why)
{
    if (body.stop != BoundedBody::Stop::none || reply->isFinished())
        return;
    body.stop = why;
    body.bytes.clear();
    body.bytes.squeeze();
    reply->abort();
}

void take(QNetworkReply *reply, BoundedBody &body)
{
    if (body.stop != BoundedBody::Stop::none)
        return;
    if (body.maxBytes > 0 && body.bytes.size() + reply->bytesAvailable() > body.maxBytes) {
        stopReply(reply, body, BoundedBody::Stop::tooLarge);
        return;
    }
    body.bytes += reply->readAll();
}

void limitReadBuffer(QNetworkReply *reply)
{
    if (!reply->isFinished())
        reply->setReadBufferSize(kReadBufferBytes);
}

// Stops the reply once it runs; stopped when the reply finishes.
QTimer *deadlineTimer(QNetworkReply *reply, const std::shared_ptr<BoundedBody> &body, std::chrono::milliseconds deadline)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(deadline);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, body] { stopReply(reply, *body, BoundedBody::Stop::deadline); });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    return timer;
}

} // namespace

void BoundedBody::collectRest(QNetworkReply *reply)
{
    if (reply->isReadable())
        take(reply, *this);
}

std::shared_ptr<BoundedBody> boundReply(QNetworkReply *reply, std::chrono::milliseconds deadline, qint64 maxBytes)
{
    auto body = std::make_shared<BoundedBody>();
    body->maxBytes = maxBytes;
    // The network thread only learns a read limit set once the request has started (and
    // again for each request a redirect starts); set before that, it is lost and a fast
    // stream piles up unread in the event queue.
    limitReadBuffer(reply);
    QTimer::singleShot(0, reply, [reply] { limitReadBuffer(reply); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] { limitReadBuffer(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] { take(reply, *body); });
    // A body that fails to decompress reports its error but never finishes the reply; any
    // other error finishes it a turn or two later.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply, body] {
        QTimer::singleShot(kUnfinishedErrorGrace, reply,
                           [reply, body] { stopReply(reply, *body, BoundedBody::Stop::failed); });
    });
    if (maxBytes > 0) {
        // A declared length over the cap stops the reply before its body is read.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, body](qint64, qint64 total) {
            if (total > body->maxBytes)
                stopReply(reply, *body, BoundedBody::Stop::tooLarge);
        });
    }
    if (deadline.count() > 0)
        deadlineTimer(reply, body, deadline)->start();
    return body;
}

std::shared_ptr<BoundedBody> boundReplyAfterSending(QNetworkReply *reply, std::chrono::milliseconds deadline,
                                                    qint64 maxBytes)
{
    auto body = boundReply(reply, std::chrono::milliseconds(0), maxBytes);
    if (deadline.count() <= 0)
        return body;
    QTimer *timer = deadlineTimer(reply, body, deadline);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [timer](qint64 sent, qint64 total) {
        if (total > 0 && sent == total && !timer->isActive())
            timer->start();
    });
    return body;
}

} // namespace qorb
