#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <vector>

class QTcpSocket;
class QTimer;
class QUrl;

namespace qorb {

// Connections kept open between uploads to the same server (scheme, host and port), so
// that the next upload skips the connection set-up and starts with the window the last one
// grew. A connection comes back once its request went out whole and its answer's head was
// read; the rest of the answer's body is read and dropped before it is handed out again.
// A connection that stays idle too long, closes, or sends anything unasked is dropped.
class ConnectionPool : public QObject {
    Q_OBJECT
public:
    explicit ConnectionPool(QObject *parent = nullptr);
    ~ConnectionPool() override;

    // An idle connection to the server of `url`, now owned by the caller; nullptr when none.
    QTcpSocket *take(const QUrl &url);
    // Takes `socket` back, no longer connected to its last user, with `bodyLeft` bytes of its
    // last answer still to come; closes it instead when the server has enough idle ones.
    void give(const QUrl &url, QTcpSocket *socket, qint64 bodyLeft);

    // How long a connection is kept without use.
    static constexpr int kIdleMs = 2000;
    // Idle connections kept per server.
    static constexpr int kPerServer = 6;

private:
    struct Kept {
        QTcpSocket *socket = nullptr;
        QTimer *expiry = nullptr;
        qint64 bodyLeft = 0;
    };
    static QString keyOf(const QUrl &url);
    void _onReadyRead(QTcpSocket *socket);
    void _drop(QTcpSocket *socket);
    Kept *_find(QTcpSocket *socket);

    QHash<QString, std::vector<Kept>> _kept;
};

} // namespace qorb
