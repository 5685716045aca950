/*
 * Runs SocketUpload against a scripted local HTTP server and checks its parsing and form building,
 * the reuse of connections through ConnectionPool, and its verdict on the answer's body.
 * ScriptedServer lives on the test's thread, so it makes progress only while QTest::qWaitFor or
 * qWait turns the event loop; a blocking wait would stall it. A networked test builds a
 * TransferJob, attaches a QSignalSpy, calls start() and reads the single TransferAttempt from
 * finished. The tables pair a canned reply with an After value, which fixes how it is sent and
 * what then becomes of the connection.
 */
#include "platform/transfer/connection_pool.h"
#include "platform/transfer/socket_upload.h"
#include "brotli_coded.h"
#include "zlib_coded.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace qorb;
using namespace std::chrono_literals;

namespace {

// An HTTP server on the test's event loop that reads each request whole (head and declared
// body) and answers it with `reply`; `after` then decides what becomes of the connection.
class ScriptedServer : public QObject {
public:
    // _answerEarly serves the two early values and _read the other six. `keep` has no branch of
    // its own: the reply goes out and the connection is left alone.
    enum class After {
        keep,            // stays open
        closeOnNext,     // closed unanswered when the next request's first bytes arrive
        garbageLater,    // stays open, then sends bytes nobody asked for
        bodyLater,       // the reply's last two bytes follow a moment later
        trickle,         // the reply's head, then its body in kTricklePieces pieces, one every kTrickleMs
        close,           // closed once the reply is written
        earlyThenRead,   // answered at the request's first bytes, the rest read
        earlyThenClose,  // answered at the request's first bytes, closed a moment later, the rest unread
    };
    // Twenty pieces at 100 ms spread a body over about 2 s. The verdict test derives its short
    // answer bound from these two constants, so changing them moves that bound too.
    static constexpr int kTricklePieces = 20;
    static constexpr int kTrickleMs = 100;

    ScriptedServer(QByteArray reply, After after) : _reply(std::move(reply)), _after(after)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied here.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                ++connections;
                _held << socket;
                // The cap stops Qt from reading on once 64 KB lie unread. Without it the socket
                // would take in the whole file by itself, and the client could finish sending
                // before the connection is dropped.
                if (_after == After::earlyThenClose)
                    socket->setReadBufferSize(64 * 1024);
                connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    if (_after == After::earlyThenRead || _after == After::earlyThenClose)
                        _answerEarly(socket);
                    else
                        _read(socket);
                });
            }
        });
    }
    ~ScriptedServer() override
    {
        // A socket may already be gone, in which case its QPointer is null. The others are aborted
        // so that no connection outlives its server.
        for (const auto &socket : std::as_const(_held)) {
            if (socket)
                socket->abort();
        }
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/up").arg(_server.serverPort()); }

    // `connections` counts accepted sockets. `requests` counts only requests that arrived whole,
    // so an upload broken off halfway raises the first and not the second.
    int connections = 0;
    int requests = 0;

private:
    void _read(QTcpSocket *socket)
    {
        // A request arrives over several readyRead signals. What is still incomplete is kept in a
        // property of the socket, so connections do not mix their bytes.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        // Comes before any parsing, so the bytes that trigger the close are not counted as a
        // request. The mark is missing on a new connection, whose first request is therefore
        // answered normally.
        if (_after == After::closeOnNext && socket->property("answered").toBool()) {
            socket->abort();
            return;
        }
        // Takes whole requests off the front until the head or the body of the next one is
        // incomplete. The remainder goes back into the property below.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            const qsizetype at = buffer.indexOf("Content-Length: ");
            // The header name with its colon and space is 16 characters long, so the text from `at
            // + 16` to the line end is the number. The search is case-sensitive and relies on the
            // client spelling the header exactly this way.
            const qint64 length = buffer.mid(at + 16, buffer.indexOf("\r\n", at) - at - 16).toLongLong();
            // A whole request is the head, the 4 bytes of the blank line and the body. With the
            // blank line at 200 and a length of 1000, 1204 bytes must be there.
            if (buffer.size() < end + 4 + length)
                break;
            buffer.remove(0, end + 4 + length);
            ++requests;
            socket->setProperty("answered", true);
            if (_after == After::bodyLater) {
                // Splits the reply so that its head arrives before its body is complete. For a
                // body of "ok" the head comes alone and the body follows 30 ms later. The socket
                // is the timer's context, so nothing is written once it has been deleted.
                socket->write(_reply.chopped(2));
                QTimer::singleShot(30, socket, [socket, rest = _reply.right(2)] { socket->write(rest); });
            } else if (_after == After::trickle) {
                _trickle(socket);
            } else {
                socket->write(_reply);
            }
            // disconnectFromHost() still sends what is waiting to be written, whereas abort()
            // would discard it and the client might miss the reply.
            if (_after == After::close)
                socket->disconnectFromHost();
            // The 30 ms delay falls inside the 80 ms pause between uploads in the reuse test, so
            // these bytes reach a connection that is lying idle.
            if (_after == After::garbageLater)
                QTimer::singleShot(30, socket, [socket] { socket->write("HTTP/1.1 200 OK\r\n\r\n"); });
        }
        socket->setProperty("buffer", buffer);
    }

    // Answers at the first bytes; counts the request once its declared length has arrived,
    // keeping only its head.
    void _answerEarly(QTcpSocket *socket)
    {
        if (!socket->property("answered").toBool()) {
            socket->setProperty("answered", true);
            socket->write(_reply);
            // Returns without reading, so the request stays unread in the socket. The 200 ms give
            // the reply time to reach the client before the connection is dropped.
            if (_after == After::earlyThenClose) {
                QTimer::singleShot(200, socket, [socket] { socket->abort(); });
                return;
            }
        }
        // Later signals must not read either: draining the socket would let the client go on
        // sending the file.
        if (_after == After::earlyThenClose)
            return;
        const QByteArray read = socket->readAll();
        // Only the number of bytes is kept, because the body can be 32 MB. The head is collected
        // separately, with at most 4096 bytes from each read, until its blank line has been seen.
        const qint64 got = socket->property("got").toLongLong() + read.size();
        socket->setProperty("got", got);
        QByteArray head = socket->property("head").toByteArray();
        if (!head.contains("\r\n\r\n"))
            socket->setProperty("head", head += read.first(std::min<qsizetype>(read.size(), 4096)));
        const qsizetype end = head.indexOf("\r\n\r\n");
        const qsizetype at = head.indexOf("Content-Length: ");
        if (end < 0 || at < 0 || socket->property("counted").toBool())
            return;
        const qint64 length = head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong();
        if (got >= end + 4 + length) {
            // Keeps a further read on the same connection from counting the request a second time.
            socket->setProperty("counted", true);
            ++requests;
        }
    }

    void _trickle(QTcpSocket *socket)
    {
        const qsizetype bodyAt = _reply.indexOf("\r\n\r\n") + 4;
        socket->write(_reply.left(bodyAt));
        const QByteArray body = _reply.mid(bodyAt);
        // Rounds up, so the body never needs more than kTricklePieces pieces. For 37 bytes, (37 +
        // 19) / 20 gives 2 bytes a piece and 19 pieces. Rounding down would give 1 byte a piece
        // and 37 pieces.
        const qsizetype piece = (body.size() + kTricklePieces - 1) / kTricklePieces;
        auto *timer = new QTimer(socket);
        // The position is the lambda's own mutable copy and advances with each tick. mid()
        // shortens the last piece to what is left, and the timer stops after it while the
        // connection stays open.
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, piece, at = qsizetype(0)]() mutable {
            socket->write(body.mid(at, piece));
            at += piece;
            if (at >= body.size())
                timer->stop();
        });
        timer->start(kTrickleMs);
    }

    QByteArray _reply;
    After _after;
    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _held;
};

// A photo upload of `file` to `url`, as the transfer service sends one.
TransferJob photoJob(const QString &url, const QString &file)
{
    TransferJob job;
    job.url = url;
    job.method = QStringLiteral("POST");
    job.fileField = QStringLiteral("ufile");
    job.filename = QStringLiteral("a.jpg");
    job.filePath = file;
    // The bound of the wait without progress. answerTimeout keeps the default of TransferJob here;
    // the verdict test overrides both for each row.
    job.timeout = std::chrono::seconds(5);
    return job;
}

} // namespace

TEST(SocketUpload, ReadsTheStatusOfAnAnswerAndRefusesMalformedOnes)
{
    // A status counts when the version is HTTP/1.0 or 1.1 and exactly three digits between 100 and
    // 599 follow. The reason phrase may be missing. Anything else gives 0, which no real status
    // can be.
    struct Case {
        const char *line;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 303 See Other", 303},
        {"HTTP/1.1 100 Continue", 100},
        {"HTTP/1.1 404", 404},
        {"HTTP/2 200 OK", 0},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 +20 OK", 0},
        {"HTTP/1.1 099 Low", 0},
        {"HTTP/1.1 600 High", 0},
        {"ICY 200 OK", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SocketUpload::statusOf(c.line), c.status);
    }
}

TEST(SocketUpload, LaysOutTheFormAndRefusesUnsafeRequestsBeforeConnecting)
{
    TransferJob job;
    job.fields = {{QStringLiteral("res_id"), QStringLiteral("7")}};
    job.fileField = QStringLiteral("ufile");
    job.filename = QStringLiteral("a\"b.jpg");
    // The boundary is passed in, which makes the expected bytes fixed. The quote in the file name
    // has to come out as %22, because a plain one would end the quoted parameter early.
    const SocketUpload::Form form = SocketUpload::form(job, "XY");
    EXPECT_EQ(form.contentType, QByteArray("multipart/form-data; boundary=\"XY\""));
    // The head holds the ordinary fields and then the headers of the file part, up to the blank
    // line. The file's bytes go between this and the tail.
    EXPECT_EQ(form.head, QByteArray("--XY\r\nContent-Disposition: form-data; name=\"res_id\"\r\n\r\n7\r\n"
                                    "--XY\r\nContent-Disposition: form-data; name=\"ufile\"; filename=\"a%22b.jpg\"\r\n"
                                    "Content-Type: image/jpeg\r\n\r\n"));
    // The leading line break belongs to the closing delimiter and not to the file, so it must be
    // present even if the file itself ends with one.
    EXPECT_EQ(form.tail, QByteArray("\r\n--XY--\r\n"));

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // Each row spoils one part of a request that is otherwise well formed, so the expected error
    // names the check that caught it. The line break in the first value would otherwise start a
    // header line of its own.
    struct Case {
        const char *name;
        QString url;
        QByteArray headerName;
        QByteArray headerValue;
        QString method;
        QString error;
    } cases[] = {
        {"header value with a line break", QStringLiteral("http://127.0.0.1:9/up"), "X-A", "1\r\nCookie: b",
            QStringLiteral("POST"), QStringLiteral("Invalid header")},
        {"header name with a colon", QStringLiteral("http://127.0.0.1:9/up"), "X:A", "1", QStringLiteral("POST"),
            QStringLiteral("Invalid header")},
        {"method with a space", QStringLiteral("http://127.0.0.1:9/up"), "X-A", "1", QStringLiteral("POST /x"),
            QStringLiteral("Invalid method")},
        {"another scheme", QStringLiteral("ftp://127.0.0.1/up"), "X-A", "1", QStringLiteral("POST"),
            QStringLiteral("Unsupported address")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        job.url = c.url;
        job.method = c.method;
        job.headers = {{c.headerName, c.headerValue}};
        job.filePath = file.fileName();
        SocketUpload upload(job);
        QSignalSpy finished(&upload, &SocketUpload::finished);
        upload.start();
        // No event loop has run since start(), so the refusal must have been emitted inside that
        // call. This is also why the spy is attached before it.
        ASSERT_EQ(finished.count(), 1);
        const auto attempt = finished.at(0).at(0).value<TransferAttempt>();
        EXPECT_EQ(attempt.kind, TransferAttempt::Kind::networkError);
        EXPECT_EQ(attempt.error, c.error);
    }
}

TEST(SocketUpload, KeepsTheConnectionOnlyWhenTheAnswerEndsWhereItSays)
{
    // `head` is the answer's head without its closing blank line, and `received` is how many body
    // bytes came with it. The result is how many bytes must still be read before the connection
    // can be used again, or -1 if it must not be reused.
    struct Case {
        const char *head;
        qint64 received;
        qint64 bodyLeft;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2", 2, 0},
        {"HTTP/1.1 201 Created\r\ncontent-length:  40 \r\nConnection: keep-alive", 10, 30},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2", 0, 2},
        {"HTTP/1.1 204 No Content", 0, 0},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0", 0, 0},
        // Not reusable: the end of the answer is unknown, or the server will close.
        {"HTTP/1.1 200 OK", 0, -1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2", 0, -1},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive, Close\r\nContent-Length: 2", 2, -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2", 2, -1},
        {"HTTP/1.1 100 Continue\r\nContent-Length: 0", 0, -1},
        // Hostile or broken lengths.
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2", 3, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: +2", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2 2", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1048576", 0, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n folded", 2, -1},
        {"HTTP/1.1 200 OK\r\nno colon\r\nContent-Length: 2", 2, -1},
    };
    // In the second row 40 bytes are declared and 10 have come, which leaves 30. Two equal lengths
    // count as one, two different ones give -1. Three bytes received for a declared 2 also give
    // -1, since the extra byte would be taken for the start of the next answer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(SocketUpload::bodyLeftForReuse(c.head, c.received), c.bodyLeft);
    }
}

TEST(SocketUpload, KeptConnectionsCarryTheNextUploadUnlessTheServerSaysOtherwise)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300 * 1024, 'x'));
    file.close();
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    using After = ScriptedServer::After;
    // Every row sends three uploads. One connection means that the first was reused twice; three
    // mean that no upload was completed on a connection used before.
    struct Case {
        const char *name;
        QByteArray reply;
        After after;
        int connections;
        int requests;
    } cases[] = {
        {"kept", ok, After::keep, 1, 3},
        {"body read after the answer's head", ok, After::bodyLater, 1, 3},
        {"server closes", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", After::keep, 3, 3},
        {"end of answer unknown", "HTTP/1.1 200 OK\r\n\r\nok", After::keep, 3, 3},
        {"unasked bytes while idle", ok, After::garbageLater, 3, 3},
        // Each kept connection is closed as the next request starts; that request goes
        // again over a new connection, which the server then closes the same way.
        {"closed as the next request starts", ok, After::closeOnNext, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.reply, c.after);
        // The pool lives outside the loop over the uploads, so a kept connection outlasts the
        // SocketUpload that opened it. It is new for every row, which keeps connections from
        // reaching another row's counts.
        ConnectionPool pool;
        for (int i = 0; i < 3; ++i) {
            SocketUpload upload(photoJob(server.url(), file.fileName()), &pool);
            QSignalSpy finished(&upload, &SocketUpload::finished);
            QSignalSpy progress(&upload, &SocketUpload::progress);
            upload.start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
            const auto attempt = finished.at(0).at(0).value<TransferAttempt>();
            EXPECT_EQ(attempt.kind, TransferAttempt::Kind::answered) << attempt.error.toStdString();
            EXPECT_EQ(attempt.httpStatus, 200);
            ASSERT_FALSE(progress.isEmpty());
            // The last progress report must show its two values equal, that is, the whole request
            // sent. This also has to hold for an upload that was repeated on a new connection.
            EXPECT_EQ(progress.back().at(0), progress.back().at(1));
            // Let late bytes of the answer, or unasked ones, arrive before the next upload.
            QTest::qWait(80);
        }
        // For closeOnNext, upload 2 starts on connection 1, is cut off and completes on connection
        // 2; upload 3 does the same from 2 to 3. The attempts that were cut off never arrive
        // whole, so both counts are 3.
        EXPECT_EQ(server.connections, c.connections);
        EXPECT_EQ(server.requests, c.requests);
    }
}

// A success status delivers the upload unless its body, whatever its type, is plainly a
// failure: an HTML document, by its opening markup, or a JSON object with a top-level "error"
// that is not empty, false, null or a number. Whatever the body's framing, it is read as far as
// needed; an answer shorter than its declared length is a failed attempt.
TEST(SocketUpload, ASuccessAnswerThatIsPlainlyAFailureIsRefused)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    file.close();
    QFile bigUpload(dir.filePath(QStringLiteral("big.jpg")));
    ASSERT_TRUE(bigUpload.open(QIODevice::WriteOnly));
    // Sets the length to 32 MiB without building the contents in memory. The size has to exceed
    // what the socket buffers on both sides can hold, or the file could be gone before the early
    // answer matters.
    ASSERT_TRUE(bigUpload.resize(32 << 20));
    bigUpload.close();
    // The length is computed from the body, so the framing is right by construction and the row
    // tests the content alone.
    auto sized = [](const char *type, const QByteArray &body, const char *status = "200 OK") {
        return "HTTP/1.1 " + QByteArray(status) + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // A body that declares more than it sends; the server then closes.
    auto cut = [](const QByteArray &body, int declared) {
        // Together with After::keep the same reply stands for a body whose rest never arrives
        // while the connection stays open.
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(declared) +
               "\r\n\r\n" + body;
    };
    // Chunk sizes are hexadecimal: a body of 12000 bytes becomes chunks of 1388, 1388 and 7d0. The
    // closing chunk is exactly 5 bytes long, which is why rows that leave it out use chopped(5).
    auto chunks = [](const QByteArray &body) {
        QByteArray out;
        for (qsizetype at = 0; at < body.size(); at += 5000) {
            const QByteArray chunk = body.mid(at, 5000);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    auto chunked = [&](const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks(body);
    };
    const QByteArray html = "<html><head><title>Sign in</title></head><body></body></html>";
    const QByteArray jsonError = R"({"jsonrpc":"2.0","id":null,"error":{"code":100,"message":"Session expired"}})";
    // An object left open after its first member; the rows append the member that decides. The 70
    // KB in front push that member far behind the start of the body.
    const QByteArray padding = R"({"padding":")" + QByteArray(70 * 1024, 'p') + R"(",)";
    const QByteArray lateError = padding + R"("error":"not_found"})";
    const QByteArray xhtml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
                             "Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n" + html;
    // Past the scan limit: Odoo sets a length on every answer it does not stream, and one that
    // reads back the created attachment carries the photo's base64 data.
    const QByteArray large = R"({"datas":")" + QByteArray(4 * 1024 * 1024 + 200 * 1024, 'A') + R"("})";
    // The opening is 10 bytes long, so the error value ends at byte 4194232, 72 bytes below 4 MiB.
    // The 200 KB after it make the whole body larger than that.
    const QByteArray errorAtTheLimit = R"({"datas":")" + QByteArray(4 * 1024 * 1024 - 100, 'A') +
                                       R"(","error":"denied","more":")" + QByteArray(200 * 1024, 'A') + R"("})";
    // A proxy's page in place of the chunks it declared, with its usual line ends and with bare ones.
    const QByteArray proxyPage = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                 "<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n";
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    // `body` is already coded, and the length is that of the coded bytes, as HTTP requires.
    auto coded = [](const char *coding, const char *type, const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + QByteArray(type) + "\r\nContent-Encoding: " + coding +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QString page = QStringLiteral("an HTML page");
    const QString error = QStringLiteral("a JSON error");
    const QString cutShort = QStringLiteral("an answer cut short");
    const QString malformed = QStringLiteral("a malformed answer");
    // A body that trickles for longer than the bound of the wait for the answer.
    const QByteArray slowSuccess = R"({"id":5,"datas":")" + QByteArray(4000, 'A') + R"("})";
    // 20 * 100 / 3 is 666 ms, about a third of the time a trickled body takes. The bound of the
    // wait for the answer therefore passes while the body is still coming.
    const auto slow = std::chrono::milliseconds(ScriptedServer::kTricklePieces * ScriptedServer::kTrickleMs / 3);
    // For rows that can end only by idleness: they take about 1 s instead of the default 5 s. It
    // must stay well above the 100 ms between trickled pieces, or a body still on its way would
    // count as stopped.
    const auto shortIdle = 1s;
    // Pushes the page's opening markup 70 KB into the body, so a look at the first bytes alone
    // cannot find it.
    const QByteArray longComment = "<!--" + QByteArray(70 * 1024, '-').replace(3, 3, " x ") + "-->\n";
    // Coded bodies that decode to nothing, past the scan limit of the raw bytes: a gzip header
    // whose file name never ends, and empty stored deflate blocks.
    const QByteArray nameWithoutEnd = QByteArray("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10) + QByteArray(6 << 20, 'a');
    // Again sized explicitly because of the zero bytes. The division gives 1258291 repeats,
    // 6291455 bytes in all, just under 6 MiB.
    const QByteArray emptyBlocks = QByteArray("\0\0\0\xff\xff", 5).repeated((6 << 20) / 5);
    // The declared 100000000000 bytes are far more than the server sends, so the body never
    // reaches its stated end and the verdict has to come from somewhere else.
    auto codedWithoutEnd = [](const char *coding, const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nContent-Encoding: " + QByteArray(coding) + "\r\nContent-Length: 100000000000\r\n\r\n" +
               body;
    };
    // Plain bodies labelled with a coding, in pieces and without a length.
    auto mislabelled = [](const char *coding, const QByteArray &body) {
        // With neither a length nor a close, the end of the body is not marked. Such a row is
        // settled by its content or by the idle bound.
        return "HTTP/1.1 200 OK\r\nContent-Encoding: " + QByteArray(coding) + "\r\n\r\n" + body;
    };
    const QByteArray shortError = R"({"error":"Session expired","id":null})";
    using After = ScriptedServer::After;
    // An empty refusal means that the answer's body was not held against the upload. It does not
    // by itself mean success, as the row with status 500 shows.
    struct Case {
        const char *name;
        QByteArray reply;
        After after;
        int status;
        QString refusal;
        // The bounds of the wait without progress and of the wait for the answer.
        std::chrono::milliseconds idle = 5s;
        std::chrono::milliseconds answer = kTransferAnswerTimeout;
        // Sends a file of 32 MB, more than the connection holds unread.
        bool bigFile = false;
    } cases[] = {
        {"empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", After::keep, 200, {}},
        {"empty as HTML", sized("text/html; charset=utf-8", ""), After::keep, 200, {}},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", After::keep, 204, {}},
        {"JSON success", sized("application/json", R"({"id":5})"), After::keep, 200, {}},
        {"JSON success as HTML", sized("text/html; charset=utf-8", R"({"success": true, "id": 5})"), After::keep,
            200, {}},
        {"JSON success as XHTML", sized("Application/XHTML+XML", R"({"id":5})"), After::keep, 200, {}},
        {"JSON with a null error", sized("application/json", R"({"error":null,"id":5})"), After::keep, 200, {}},
        {"JSON with a false error", sized("application/json", R"({"result":true,"error":false})"), After::keep, 200, {}},
        {"JSON with an empty error", sized("text/html", R"({"error": ""})"), After::keep, 200, {}},
        {"JSON with a zero error", sized("application/json", R"({"error": 0})"), After::keep, 200, {}},
        {"JSON with an empty error list", sized("application/json", R"({"error": [ ]})"), After::keep, 200, {}},
        {"JSON with an empty error object", sized("application/json", R"({"error": {}})"), After::keep, 200, {}},
        {"JSON success with an empty error", sized("text/html; charset=utf-8", R"({"success": true, "error": ""})"),
            After::keep, 200, {}},
        {"JSON with an error further in", sized("application/json", R"({"result":{"error":"x"},"errors":["x"]})"),
            After::keep, 200, {}},
        {"JSON with an error in a text", sized("application/json", R"({"note":"{\"error\": \"x\"}"})"), After::keep,
            200, {}},
        {"JSON success past the read limit", sized("application/json", padding + R"("id":5})"), After::keep, 200, {}},
        {"JSON list", sized("application/json", R"([{"error":1}])"), After::keep, 200, {}},
        {"plain text", sized("text/plain", "OK"), After::keep, 200, {}},
        {"text under an HTML type", sized("text/html; charset=utf-8", "Welcome"), After::keep, 200, {}},
        {"XML", sized("application/xml", "<?xml version=\"1.0\"?><ok/>"), After::keep, 200, {}},
        {"markup that is not a page", sized("text/plain", "<htmlish/><header>"), After::keep, 200, {}},
        {"encoded body", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: application/json\r\n"
                         "Content-Length: 4\r\n\r\n\x1f\x8b\x08\x08", After::keep, 200, {}},
        {"JSON error value cut before its first character", "HTTP/1.1 200 OK\r\n\r\n{\"error\": \"", After::close,
            200, {}},
        {"HTML by markup", sized("application/octet-stream", "\xEF\xBB\xBF\r\n <!DOCTYPE HTML>\n" + html), After::keep, 200, page},
        {"HTML after a comment", sized("text/plain", "<!-- proxy -->\n<!--\n-->" + html), After::keep, 200, page},
        {"HTML opening with head", sized("application/octet-stream", "<HEAD><title>Sign in</title></HEAD>"),
            After::keep, 200, page},
        {"HTML opening with body", sized("", "\n<body onload=\"go()\">Sign in</body>"), After::keep, 200, page},
        {"XHTML after an XML prolog", sized("application/xml", xhtml), After::keep, 200, page},
        {"HTML markup completed after the head", sized("text/plain", "<html>"), After::bodyLater, 200, page},
        {"JSON error", sized("application/json", jsonError), After::keep, 200, error},
        {"JSON error as true", sized("application/json", R"({"id":5, "error" : true})"), After::keep, 200, error},
        {"JSON error list", sized("application/json", R"({"error": [null]})"), After::keep, 200, error},
        {"JSON error of another success", sized("application/json", R"({"error":"denied"})", "201 Created"), After::keep, 201, error},
        {"JSON error whose end follows the head", sized("application/json", jsonError), After::bodyLater, 200, error},
        {"JSON error in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "7\r\n{\"error\r\n9;x=1\r\n\":\"denied\r\n2\r\n\"}\r\n0\r\n\r\n",
            After::keep, 200, error},
        {"JSON error ended by closing", "HTTP/1.1 200 OK\r\n\r\n" + jsonError, After::close, 200, error},
        {"JSON error past the read limit", sized("application/json", lateError), After::keep, 200, error},
        {"JSON error past the read limit in chunks", chunked(lateError), After::keep, 200, error},
        {"JSON error past the read limit ended by closing", "HTTP/1.1 200 OK\r\n\r\n" + lateError, After::close, 200,
            error},
        {"JSON error cut short by closing", cut(R"({"error": "not_found")", 200), After::close, 200, error},
        {"JSON error cut short without a length", "HTTP/1.1 200 OK\r\n\r\n{\"error\": \"not_f", After::close, 200,
            error},
        {"JSON success cut short", cut(R"({"success": true)", 200), After::close, 200, cutShort},
        {"JSON success past the scan limit", sized("application/json", large), After::keep, 200, {}},
        {"JSON success past the scan limit in chunks", chunked(large), After::keep, 200, {}},
        {"JSON error at the scan limit", sized("application/json", errorAtTheLimit), After::keep, 200, error},
        {"JSON error after white space", sized("application/json", QByteArray(100 * 1024, ' ') + jsonError),
            After::keep, 200, error},
        {"chunked success cut before its last chunk", chunked("Uploaded").chopped(5), After::close, 200, cutShort},
        // The verdict is settled before the body ends: the rest is not waited for.
        {"chunked JSON success without its last chunk", chunked(R"({"id":5})").chopped(5), After::keep, 200, {},
            shortIdle},
        {"JSON success whose rest never comes", cut(R"({"id":5})", 200), After::keep, 200, {}, shortIdle},
        {"JSON success past the scan limit whose rest never comes", cut(large.first(large.size() - 100 * 1024), 6 << 20),
            After::keep, 200, {}, shortIdle},
        // A body that keeps coming is read past the bound of the wait for the answer.
        {"JSON success trickled past the answer's bound", sized("application/json", slowSuccess), After::trickle, 200,
            {}, 5s, slow},
        {"chunked success trickled past the answer's bound", chunked(slowSuccess), After::trickle, 200, {}, 5s, slow},
        {"JSON error trickled past the answer's bound", sized("application/json", slowSuccess.chopped(1) + R"(,"error":"x"})"),
            After::trickle, 200, error, 5s, slow},
        // A body that trickles under the wait without progress is bounded in all by ten answer bounds.
        {"JSON success trickled past ten answer bounds", cut(R"({"id":")" + QByteArray(4000, 'A'), 100000), After::trickle,
            200, cutShort, 30s, 100ms},
        {"empty success without a length on a connection left open", "HTTP/1.1 200 OK\r\n\r\n", After::keep, 200, {},
            shortIdle},
        // A body that stops coming for the wait without progress, whatever its framing.
        {"JSON success that stops coming", cut(R"({"id":5,)", 200), After::keep, 200, cutShort, shortIdle},
        {"chunked success that stops coming", chunkedHead + "8\r\n{\"id\":5,\r\n", After::keep, 200, cutShort, shortIdle},
        {"JSON success without a length that stops coming", "HTTP/1.1 200 OK\r\n\r\n{\"id\":5,", After::keep, 200,
            cutShort, shortIdle},
        {"chunked declaration, then a page", chunkedHead + proxyPage, After::keep, 200, malformed},
        {"chunked declaration, then a page with bare line ends", chunkedHead + QByteArray(proxyPage).replace("\r\n", "\n"),
            After::close, 200, cutShort},
        {"gzip page", coded("gzip", "text/html", gzipCoded(html)), After::keep, 200, page},
        {"gzip JSON error", coded("x-gzip", "application/json", gzipCoded(jsonError)), After::keep, 200, error},
        {"deflate page", coded("deflate", "text/html", zlibCoded(html, MAX_WBITS)), After::keep, 200, page},
        {"raw deflate JSON error", coded("deflate", "application/json", zlibCoded(jsonError, -MAX_WBITS)), After::keep,
            200, error},
        {"gzip JSON error in chunks", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
            chunks(gzipCoded(jsonError)),
            After::keep, 200, error},
        {"gzip success", coded("gzip", "application/json", gzipCoded(R"({"id":5})")), After::keep, 200, {}},
        {"JSON error coded as none", coded("none", "application/json", jsonError), After::keep, 200, error},
        {"page coded as a charset", coded("UTF-8", "text/html", html), After::keep, 200, page},
        {"brotli page", coded("br", "text/html", brotliCoded(html)), After::keep, 200, page},
        {"gzip page under a transfer coding", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
            chunks(gzipCoded(proxyPage)), After::keep, 200, page},
        {"gzip JSON error under a transfer coding ended by closing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n"
            "Content-Length: 4\r\n\r\n" + gzipCoded(jsonError), After::close, 200, error},
        // A body that will not decode is judged as it came.
        {"plain page named gzip", coded("gzip", "text/html", proxyPage), After::keep, 200, page},
        {"JSON error named deflate", coded("deflate", "application/json", jsonError), After::keep, 200, error},
        {"page named brotli", coded("br", "text/html", html), After::keep, 200, page},
        {"page in a coding that cannot be undone", coded("zstd", "text/html", html), After::keep, 200, page},
        {"JSON error named deflate in pieces", mislabelled("deflate", shortError), After::trickle, 200, error, shortIdle},
        {"JSON error named gzip in pieces", mislabelled("gzip", shortError), After::trickle, 200, error, shortIdle},
        {"page named deflate in pieces", mislabelled("deflate", html), After::trickle, 200, page, shortIdle},
        // Judged on the raw bytes at the scan limit, long before the wait without progress ends.
        {"gzip file name without end", codedWithoutEnd("gzip", nameWithoutEnd), After::trickle, 200, {}, 30s},
        {"empty deflate blocks without end", codedWithoutEnd("deflate", emptyBlocks), After::trickle, 200, {}, 30s},
        // A success that comes while the file still goes out counts once it has gone out whole.
        {"success before the file went out, the rest read", sized("application/json", R"({"id":5})"),
            After::earlyThenRead, 200, {}, 5s, kTransferAnswerTimeout, true},
        {"success before the file went out, then closed", sized("application/json", R"({"id":5})"),
            After::earlyThenClose, 200, QStringLiteral("a success before the file went out"), 5s, kTransferAnswerTimeout, true},
        {"page after a long comment", sized("text/html", longComment + proxyPage), After::keep, 200, page},
        {"page after a byte-order mark and a long comment", sized("text/html", "\xEF\xBB\xBF" + longComment + html),
            After::keep, 200, page},
        {"text cut short", cut("OK", 10), After::close, 200, cutShort},
        // Not a success: its status decides, not its body.
        {"server error page", sized("text/html", html, "500 Internal Server Error"), After::keep, 500, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own server and no pool, so its request count starts at zero and no
        // earlier connection can play a part.
        ScriptedServer server(c.reply, c.after);
        TransferJob job = photoJob(server.url(), c.bigFile ? bigUpload.fileName() : file.fileName());
        job.timeout = c.idle;
        job.answerTimeout = c.answer;
        SocketUpload upload(job);
        QSignalSpy finished(&upload, &SocketUpload::finished);
        upload.start();
        // The 15 s are shorter than the 30 s idle bound of some rows, so those pass only if
        // another rule ends them first. In the row with an answer bound of 100 ms, ten bounds make
        // 1 s, while its body trickles for about 2 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 15000));
        const auto attempt = finished.at(0).at(0).value<TransferAttempt>();
        // A refused answer is still an answer: kind and status report what the server sent, and
        // the refusal alone marks the failure.
        EXPECT_EQ(attempt.kind, TransferAttempt::Kind::answered) << attempt.error.toStdString();
        EXPECT_EQ(attempt.httpStatus, c.status);
        EXPECT_EQ(attempt.refusal, c.refusal);
        // A delivered upload must also have reached the server whole. The wait is needed because
        // the client can finish before the server has read its last bytes. The success followed by
        // an early close is left out through its refusal, and the server error through its status.
        if (attempt.refusal.isEmpty() && c.status < 300) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests == 1; }, 5000)) << "delivered, not whole at the server";
        }
    }
}
