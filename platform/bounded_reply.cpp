#include "platform/bounded_reply.h"

#include <QNetworkReply>
#include <QTimer>

namespace qorb {

namespace {

// The network thread hands over at most this much before the reply is read: a fast flood
// waits in the peer's socket, not in our memory.
constexpr qint64 kReadBufferBytes = 1 << 20;
constexpr std::chrono::milliseconds kUnfinishedErrorGrace{500};
// The child of a reply that its bound's connections and timers hang on, so that releasing the
// reply ends them all at once.
constexpr const char *kWatchName = "qorb.bound";

QObject *watchOf(QNetworkReply *reply)
{
    if (QObject *watch = reply->findChild<QObject *>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly))
        return watch;
    auto *watch = new QObject(reply);
    watch->setObjectName(QString::fromLatin1(kWatchName));
    return watch;
}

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
    auto *timer = new QTimer(watchOf(reply));
    timer->setSingleShot(true);
    timer->setInterval(deadline);
    QObject::connect(timer, &QTimer::timeout, timer, [reply, body] { stopReply(reply, *body, BoundedBody::Stop::deadline); });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    return timer;
}

} // namespace

void releaseReply(QNetworkReply *reply)
{
    if (QObject *watch = reply->findChild<QObject *>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(reply, nullptr, watch, nullptr);
        for (QTimer *timer : watch->findChildren<QTimer *>()) {
            QObject::disconnect(reply, nullptr, timer, nullptr);
            timer->stop();
        }
    }
    // The awaiting coroutine's resumption hangs on the reply itself.
    QObject::disconnect(reply, &QNetworkReply::finished, reply, nullptr);
    reply->deleteLater();
}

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
    QObject *watch = watchOf(reply);
    limitReadBuffer(reply);
    QTimer::singleShot(0, watch, [reply] { limitReadBuffer(reply); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, watch, [reply] { limitReadBuffer(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, watch, [reply, body] { take(reply, *body); });
    // A body that fails to decompress reports its error but never finishes the reply; any
    // other error finishes it a turn or two later.
    QObject::connect(reply, &QNetworkReply::errorOccurred, watch, [reply, body, watch] {
        QTimer::singleShot(kUnfinishedErrorGrace, watch,
                           [reply, body] { stopReply(reply, *body, BoundedBody::Stop::failed); });
    });
    if (maxBytes > 0) {
        // A declared length over the cap stops the reply before its body is read.
        QObject::connect(reply, &QNetworkReply::downloadProgress, watch, [reply, body](qint64, qint64 total) {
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
