#include "platform/bounded_reply.h"

#include <QNetworkReply>
#include <QTimer>

namespace qorb {

namespace {

// Reading in small steps keeps the network thread from buffering far ahead of the cap.
constexpr qint64 kReadBufferBytes = 1 << 20;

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
    reply->setReadBufferSize(kReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] { take(reply, *body); });
    if (maxBytes > 0) {
        // A declared length over the cap stops the reply before its body is read.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, body](qint64, qint64 total) {
            if (total > body->maxBytes)
                stopReply(reply, *body, BoundedBody::Stop::tooLarge);
        });
    }
    if (deadline.count() > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply,
                         [reply, body] { stopReply(reply, *body, BoundedBody::Stop::deadline); });
        QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
        timer->start(deadline);
    }
    return body;
}

} // namespace qorb
