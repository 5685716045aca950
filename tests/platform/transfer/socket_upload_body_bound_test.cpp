/*
 * Checks two ends of an upload whose answer has no usable end: a success body that trickles on
 * must be cut off, and an empty success on an open connection must count as delivered. The server
 * runs on the test's own event loop and makes progress while QTest::qWaitFor turns it.
 */
#include "platform/transfer/socket_upload.h"
#include "platform/transfer/upload_answer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


using namespace qorb;
using namespace std::chrono_literals;

namespace {
// A server that answers every connection with `head`, then calls `more` every `everyMs`.
class HostileServer : public QObject {
public:
    HostileServer(QByteArray head, std::function<QByteArray(int)> more, int everyMs, bool answerAtOnce = false)
        : _head(std::move(head)), _more(std::move(more)), _every(everyMs), _atOnce(answerAtOnce)
    {
        // Port 0 lets the system choose a free port, which url() then reads back.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                _held << socket;
                connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    received += socket->readAll().size();
                    if (socket->property("answered").toBool())
                        return;
                    // The mark lives on the socket, so the head goes out once per connection, at
                    // the first request bytes. Later reads just drain the upload.
                    socket->setProperty("answered", true);
                    socket->write(_head);
                    if (!_more)
                        return;
                    auto *timer = new QTimer(socket);
                    // The counter `n` belongs to this connection's lambda. A null array from
                    // `_more` closes the connection, while an empty but non-null one keeps it
                    // open. The timer is a child of the socket and stops with it.
                    connect(timer, &QTimer::timeout, socket, [this, socket, n = 0]() mutable {
                        const QByteArray next = _more(n++);
                        if (next.isNull())
                            socket->disconnectFromHost();
                        else
                            socket->write(next);
                    });
                    timer->start(_every);
                });
            }
        });
    }
    ~HostileServer() override
    {
        // The list holds QPointers because a socket may already have been deleted; those entries
        // are null and are skipped.
        for (const auto &s : std::as_const(_held))
            if (s)
                s->abort();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/up").arg(_server.serverPort()); }
    qint64 received = 0;

private:
    QByteArray _head;
    std::function<QByteArray(int)> _more;
    int _every;
    bool _atOnce;
    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _held;
};

TransferJob job(const QString &url, const QString &file)
{
    TransferJob j;
    j.url = url;
    j.method = QStringLiteral("POST");
    j.fileField = QStringLiteral("ufile");
    j.filename = QStringLiteral("a.jpg");
    j.filePath = file;
    // Both bounds are 2 s. A byte every 500 ms keeps coming well inside the idle bound, so
    // something other than idleness has to end the first case.
    j.timeout = 2s;
    j.answerTimeout = 2s;
    return j;
}

QString makeFile(QTemporaryDir &dir, qint64 size)
{
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(size, 'x'));
    return file.fileName();
}


} // namespace

TEST(SocketUploadBodyBound, ASuccessBodyIsBoundedInAllAndAnEmptyOneStaysDelivered)
{
    QTemporaryDir dir;
    const QString file = makeFile(dir, 1000);
    {
        // A body that trickles under the idle bound without end: the attempt ends, cut short.
        HostileServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"id\":\"",
                             [](int) { return QByteArray("a"); }, 500);
        SocketUpload upload(job(server.url(), file));
        QSignalSpy finished(&upload, &SocketUpload::finished);
        upload.start();
        // At two bytes a second the declared 100000 bytes would take about 50000 s, nearly 14
        // hours. Finishing within 40 s therefore proves a bound on the whole body.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 40000)) << "a trickle holds the upload";
        const auto a = finished.at(0).at(0).value<TransferAttempt>();
        EXPECT_FALSE(a.refusal.isEmpty()) << "an unfinished body is no delivery";
    }
    {
        // An empty success on a connection the server leaves open is the delivery it says.
        HostileServer server("HTTP/1.1 200 OK\r\n\r\n", {}, 0);
        SocketUpload upload(job(server.url(), file));
        QSignalSpy finished(&upload, &SocketUpload::finished);
        upload.start();
        // The answer has neither a length nor a close, and the server sends nothing more. The
        // upload has to settle by its own 2 s bounds, well inside these 15 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 15000));
        const auto a = finished.at(0).at(0).value<TransferAttempt>();
        EXPECT_EQ(a.httpStatus, 200);
        EXPECT_TRUE(a.refusal.isEmpty()) << qPrintable(a.refusal);
    }
}
