#pragma once

#include "platform/transfer/transfer_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <vector>

class QTcpSocket;

namespace qorb {

// One multipart/form-data upload over its own connection (HTTP/1.1, TLS for https): the
// request head and form written at once, the file fed to the socket in large blocks as it
// drains, the answer read up to its status line. Redirects are not followed; the
// connection closes after the answer. `job.timeout` bounds every wait without progress.
class SocketUpload : public QObject {
    Q_OBJECT
public:
    SocketUpload(const TransferJob &job, QObject *parent = nullptr);
    ~SocketUpload() override;

    // Answered once by finished(), possibly before start() returns.
    void start();
    void abort();

    // The form's layout for a job: what goes before and after the file's bytes.
    struct Form {
        QByteArray contentType;
        QByteArray head;
        QByteArray tail;
    };
    static Form form(const TransferJob &job, const QByteArray &boundary);
    // The HTTP status of a complete status line ("HTTP/1.1 200 OK"), or 0 when malformed.
    static int statusOf(const QByteArray &statusLine);

Q_SIGNALS:
    void progress(qint64 sent, qint64 total);
    void finished(const qorb::TransferAttempt &attempt);

private:
    void _onConnected();
    void _feed();
    QByteArray &_freeBlock();
    void _onReadyRead();
    void _finish(TransferAttempt attempt);
    void _fail(const QString &error);
    void _touch();

    TransferJob _job;
    QUrl _url;
    QFile _file;
    QTcpSocket *_socket = nullptr;
    QTimer _idle;
    QElapsedTimer _lastReport;
    Form _form;
    QByteArray _answer;
    // Blocks of the file handed to the socket; see _freeBlock().
    std::vector<QByteArray> _blocks;
    qint64 _total = 0;
    qint64 _queued = 0;
    qint64 _written = 0;
    bool _tailQueued = false;
    bool _done = false;
};

} // namespace qorb
