#pragma once

#include "platform/transfer/transfer_engine.h"
#include "platform/transfer/upload_answer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <vector>

class QTcpSocket;

namespace qorb {

class ConnectionPool;

// One multipart/form-data upload (HTTP/1.1, TLS for https): the request head and form
// written at once, the file fed to the socket in large blocks as it drains, the answer read
// up to the end of its head, and for a success status also its body, as far as it may show
// that the upload failed all the same (see UploadAnswerJudge); an answer shorter than its
// declared length, or a chunked one that ends before its last chunk or breaks its framing,
// is a failed attempt, and so is one whose body stops coming, unless what arrived already
// settles the verdict. No content coding is asked for; a body that comes coded all the same
// (content or transfer codings) is decoded (gzip, deflate, brotli) and judged, or, when it
// will not decode, judged as it came. Redirects are not followed; one to the sign-in page, like
// the backend's session error, marks the attempt as refused for an expired session. With a pool, the connection
// comes from it when one is idle and goes back to it when the answer allows; a kept
// connection that the server closed before answering is replaced by a new one once.
// `job.timeout` bounds every wait without progress, `job.answerTimeout` the wait for the
// final answer's head from the moment the request has gone out whole, whatever arrives
// meanwhile; a success's body is bounded by the wait without progress and by ten answer
// bounds in all. A success that comes while the file still goes out counts once the file
// has gone out whole; a connection that ends before then is a failed attempt.
class SocketUpload : public QObject {
    Q_OBJECT
public:
    explicit SocketUpload(const TransferJob &job, ConnectionPool *pool = nullptr, QObject *parent = nullptr);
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
    // For a final answer's head (status line and header lines, without the blank line) of
    // which `received` body bytes have arrived: the body bytes still to come when the
    // connection can carry another request, or -1 when it cannot.
    static qint64 bodyLeftForReuse(const QByteArray &head, qint64 received);

Q_SIGNALS:
    void progress(qint64 sent, qint64 total);
    void finished(const qorb::TransferAttempt &attempt);

private:
    void _open(QTcpSocket *kept);
    void _onBroken(const QString &error);
    void _onConnected();
    void _feed();
    QByteArray &_freeBlock();
    void _onReadyRead();
    // A success answer's head has arrived: its body is read before the attempt ends.
    void _readSuccessBody(int status, const QByteArray &head, const QByteArray &bodyStart);
    void _takeBody(const QByteArray &bytes);
    // Ends the attempt once the body read so far (all that will be read, when `ended`) tells
    // enough; `stalled`: the body stopped coming.
    void _judgeBody(bool ended, bool stalled = false);
    void _finish(TransferAttempt attempt, qint64 keepBodyLeft = -1);
    void _fail(const QString &error);
    void _touch();
    // The whole request has left for the server.
    bool _requestOut() const;

    TransferJob _job;
    QUrl _url;
    QFile _file;
    QPointer<ConnectionPool> _pool;
    QTcpSocket *_socket = nullptr;
    QTimer _idle;
    QTimer _answerDeadline;
    QElapsedTimer _lastReport;
    Form _form;
    QByteArray _answer;
    // Blocks of the file handed to the socket; see _freeBlock().
    std::vector<QByteArray> _blocks;
    qint64 _total = 0;
    qint64 _queued = 0;
    qint64 _written = 0;
    bool _tailQueued = false;
    bool _reused = false;
    bool _heard = false;
    bool _done = false;

    // The success answer whose body is read.
    enum class Framing { none, length, chunked, close };
    struct SuccessAnswer {
        int status = 0;
        QByteArray head;
        Framing framing = Framing::none;
        qint64 length = 0;
        // Raw bytes of the body received; the body, its framing undone, goes to `judge`.
        qint64 received = 0;
        ChunkedBody chunked;
        CodedBodyJudge judge;
    };
    std::optional<SuccessAnswer> _success;
};

} // namespace qorb
