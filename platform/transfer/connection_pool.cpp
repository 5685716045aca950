/*
 * Parks idle sockets by server and hands them out again. give() stores a socket with an expiry
 * timer and listens to its signals; arriving bytes are counted off against the unread answer, and
 * expiry, closing or an error leads to _drop(). take() undoes that wiring and passes the socket
 * on. A socket belongs to the pool only between the two calls.
 */
#include "platform/transfer/connection_pool.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace qorb {

ConnectionPool::ConnectionPool(QObject *parent) : QObject(parent) {}

ConnectionPool::~ConnectionPool()
{
    // Disconnected first, because abort() can emit disconnected, and _drop() would then change the
    // lists being walked.
    for (auto &kept : _kept) {
        for (const Kept &k : kept) {
            k.socket->disconnect(this);
            k.socket->abort();
        }
    }
}

QString ConnectionPool::keyOf(const QUrl &url)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + url.host().toLower() + ':' +
           QString::number(url.port(tls ? 443 : 80));
}

QTcpSocket *ConnectionPool::take(const QUrl &url)
{
    const auto it = _kept.find(keyOf(url));
    if (it == _kept.end())
        return nullptr;
    // The most recently used first: its window is the widest and its server the least likely
    // to have closed it.
    for (auto k = it->rbegin(); k != it->rend(); ++k) {
        // A socket still owed body bytes stays in the pool and an older one is tried.
        if (k->bodyLeft > 0 || k->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        QTcpSocket *socket = k->socket;
        socket->disconnect(this);
        delete k->expiry;
        // A reverse iterator's base() is one element further on, hence the next() to erase k
        // itself.
        it->erase(std::next(k).base());
        if (it->empty())
            _kept.erase(it);
        socket->setParent(nullptr);
        return socket;
    }
    return nullptr;
}

void ConnectionPool::give(const QUrl &url, QTcpSocket *socket, qint64 bodyLeft)
{
    const QString key = keyOf(url);
    const auto full = _kept.constFind(key);
    if ((full != _kept.cend() && int(full->size()) >= kPerServer)
        || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    std::vector<Kept> &kept = _kept[key];
    socket->setParent(this);
    auto *expiry = new QTimer(this);
    expiry->setSingleShot(true);
    connect(expiry, &QTimer::timeout, this, [this, socket] { _drop(socket); });
    // Bytes that arrive do not restart this timer, so reading off the old body counts as idle
    // time.
    expiry->start(kIdleMs);
    kept.push_back({socket, expiry, bodyLeft});
    connect(socket, &QIODevice::readyRead, this, [this, socket] { _onReadyRead(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { _drop(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { _drop(socket); });
    // Bytes already buffered raise no new readyRead. This call may drop the socket, so the entry
    // must not be used after it.
    if (socket->bytesAvailable() > 0)
        _onReadyRead(socket);
}

ConnectionPool::Kept *ConnectionPool::_find(QTcpSocket *socket)
{
    for (auto &kept : _kept) {
        for (Kept &k : kept) {
            if (k.socket == socket)
                return &k;
        }
    }
    return nullptr;
}

void ConnectionPool::_onReadyRead(QTcpSocket *socket)
{
    Kept *k = _find(socket);
    if (!k)
        return;
    // With 100 bytes owed and 30 available, 70 remain owed; if 80 come next, 70 are skipped and
    // the 10 left over drop the connection.
    const qint64 skip = std::min(k->bodyLeft, socket->bytesAvailable());
    if (skip > 0) {
        socket->skip(skip);
        k->bodyLeft -= skip;
    }
    // Bytes beyond the answer were never asked for.
    if (socket->bytesAvailable() > 0)
        _drop(socket);
}

void ConnectionPool::_drop(QTcpSocket *socket)
{
    for (auto it = _kept.begin(); it != _kept.end(); ++it) {
        for (auto k = it->begin(); k != it->end(); ++k) {
            if (k->socket != socket)
                continue;
            // Disconnected before abort(), whose signal would re-enter here and invalidate the
            // iterators. Deletion is deferred because the socket or timer may be the one emitting
            // right now.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            k->expiry->deleteLater();
            it->erase(k);
            if (it->empty())
                _kept.erase(it);
            return;
        }
    }
}

} // namespace qorb
