/*
 * Provides local HTTP servers that answer correctly, slowly or badly, to test a client against.
 * FakeHttpServer runs httplib on its own threads: dispatch() records each GET or POST and looks up
 * its handler in a route table, both guarded by one mutex because the test thread reads and
 * changes them. Its handler factories build slow, large or unending bodies to register with on().
 * RawHttpServer works on bare sockets instead and needs the Qt event loop of its thread to turn
 * before it can accept or answer.
 */
#include "fake_http_server.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>

FakeHttpServer::FakeHttpServer()
{
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); };
    // The pattern matches any path, so routing is left to dispatch(), which also records requests
    // that have no route.
    _server.Get(".*", handler);
    _server.Post(".*", handler);
    // One request per connection: a kept-alive connection would hold stop() for seconds.
    _server.set_keep_alive_max_count(1);
    // Binding before the thread starts makes the port known, and a failure throwable, in the
    // constructor.
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("fake server: cannot bind");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // stop() is ignored until the accept loop runs.
    while (!_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer()
{
    // Stopping first makes listen_after_bind() return, so the join can finish; both come before
    // the routes and mutex are destroyed.
    _server.stop();
    if (_thread.joinable())
        _thread.join();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

// A second call for the same method and path replaces the handler; requests already being handled
// keep their copy.
void FakeHttpServer::on(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(_mutex);
    _routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::replyJson(const std::string &path, const std::string &body, std::vector<std::string> setCookies,
                               int status, const std::string &contentType)
{
    // Everything is captured by value because the handler runs later, on a server thread. Each
    // cookie gets its own Set-Cookie header, since set_header() adds rather than replaces.
    on("POST", path, [=](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        for (const std::string &cookie : setCookies)
            res.set_header("Set-Cookie", cookie);
        res.set_content(body, contentType.c_str());
    });
}

namespace {
const std::string &filler()
{
    // Spaces are valid JSON whitespace and compress extremely well, so a small coded body can
    // expand to a huge one.
    static const std::string block(64 * 1024, ' ');
    return block;
}
} // namespace

// Sends head at once, then one space per interval: with 100 ms and a limit of 1 s, about ten
// spaces. The provider ends with false and never calls sink.done(), so the closing chunk is not
// sent and the client sees a body cut short.
FakeHttpServer::Handler FakeHttpServer::trickle(std::string head, std::chrono::milliseconds every,
                                                std::chrono::milliseconds limit)
{
    return [=](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/json", [=](size_t, httplib::DataSink &sink) {
            const auto end = std::chrono::steady_clock::now() + limit;
            if (!sink.write(head.data(), head.size()))
                return false;
            while (std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(every);
                if (!sink.write(" ", 1))
                    return false;
            }
            return false;
        });
    };
}

FakeHttpServer::Handler FakeHttpServer::sized(std::size_t bytes)
{
    return [=](const httplib::Request &, httplib::Response &res) {
        // httplib calls the provider again with the remaining length until all bytes are out:
        // 100000 bytes go as 65536 and then 34464.
        res.set_content_provider(bytes, "application/json", [](size_t offset, size_t length, httplib::DataSink &sink) {
            (void)offset;
            return sink.write(filler().data(), std::min(length, filler().size()));
        });
    };
}

FakeHttpServer::Handler FakeHttpServer::endless(bool compressed)
{
    // The server compresses only a bare "application/json".
    const char *type = compressed ? "application/json" : "application/json; charset=utf-8";
    return [type](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider(type, [](size_t, httplib::DataSink &sink) {
            // The write's own result is returned, so the body goes on until a write fails or the
            // server stops.
            return sink.write(filler().data(), filler().size());
        });
    };
}

FakeHttpServer::Handler FakeHttpServer::delayed(std::chrono::milliseconds delay, Handler handler)
{
    return [=](const httplib::Request &req, httplib::Response &res) {
        // dispatch() has recorded the request before this sleep, so a test can see it while the
        // answer is still pending.
        std::this_thread::sleep_for(delay);
        handler(req, res);
    };
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

RecordedRequest FakeHttpServer::lastRequest() const
{
    std::lock_guard lock(_mutex);
    return _requests.empty() ? RecordedRequest{} : _requests.back();
}

void FakeHttpServer::dispatch(const httplib::Request &req, httplib::Response &res)
{
    // The handler is copied under the lock and run after it is released; otherwise a slow or
    // endless one would block requests(), on() and other connections.
    Handler handler;
    {
        std::lock_guard lock(_mutex);
        _requests.push_back({req.method, req.path, req.body, req.headers});
        const auto it = _routes.find({req.method, req.path});
        if (it != _routes.end())
            handler = it->second;
    }
    if (handler)
        handler(req, res);
    else
        res.status = 404;
}

RawHttpServer::RawHttpServer(Mode mode, QByteArray reply)
    : _mode(mode)
    , _reply(std::move(reply))
    , _server(new QTcpServer(this))
{
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("raw server: cannot listen");
    connect(_server, &QTcpServer::newConnection, this, &RawHttpServer::onConnection);
}

RawHttpServer::~RawHttpServer()
{
    // The guarded pointers turn null when a socket is deleted elsewhere, so only those still
    // existing are aborted.
    for (const QPointer<QTcpSocket> &socket : std::as_const(_held)) {
        if (socket)
            socket->abort();
    }
}

quint16 RawHttpServer::port() const { return _server->serverPort(); }

QString RawHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void RawHttpServer::onConnection()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connections;
        switch (_mode) {
        case Mode::hang:
            // The connection is accepted and kept open, but nothing is read or answered.
            _held << socket;
            break;
        case Mode::drop:
            socket->abort();
            socket->deleteLater();
            break;
        case Mode::bytes:
            _held << socket;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                // The first bytes received trigger the reply, even if the request is incomplete;
                // the property stops later bytes from triggering another. disconnectFromHost()
                // closes after the written reply has gone out.
                if (socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write(_reply);
                socket->disconnectFromHost();
            });
            break;
        case Mode::keepAlive:
            _held << socket;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
                // Each blank line that ends a request head earns one reply, so two heads in one
                // read get two replies. An unfinished head stays in "pending" for the next read.
                for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
                    pending.remove(0, end + 4);
                    socket->write(_reply);
                }
                socket->setProperty("pending", pending);
            });
            break;
        case Mode::trickle:
            _held << socket;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The request's length from its head; the answer starts once all of it is in.
                QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
                const qsizetype end = pending.indexOf("\r\n\r\n");
                const qsizetype at = pending.toLower().indexOf("content-length:");
                if (end < 0 || socket->property("answering").toBool()) {
                    socket->setProperty("pending", pending);
                    return;
                }
                // No Content-Length header means no body to wait for. Otherwise the number starts
                // 15 characters on, after the header's name and colon.
                const qint64 length =
                    at < 0 ? 0 : pending.mid(at + 15, pending.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                socket->setProperty("pending", pending);
                // Counts the body bytes so far: with the blank line at 96 and 105 bytes read, 105
                // - 96 - 4 = 5, so a length of 12 waits for more.
                if (pending.size() - end - 4 < length)
                    return;
                socket->setProperty("answering", true);
                auto *timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [this, socket] {
                    const int next = socket->property("next").toInt();
                    // One byte goes out per tick, and the modulo starts the reply over at its end,
                    // so the answer never finishes: with a 3-byte reply, next = 4 sends byte 1.
                    // The reply must not be empty. The timer belongs to the socket and goes with
                    // it.
                    socket->write(_reply.mid(next % _reply.size(), 1));
                    socket->setProperty("next", next + 1);
                });
                timer->start(30);
            });
            break;
        }
    }
}

// The system picks the free port and the probe is closed before returning, so a connection there
// is refused as long as nothing else takes the port.
quint16 unusedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void drainEvents()
{
    // Handling one event can post further ones, so several rounds are made; events that keep
    // posting more are not followed to the end.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
