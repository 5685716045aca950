#include "fake_http_server.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <stdexcept>

FakeHttpServer::FakeHttpServer()
{
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); };
    _server.Get(".*", handler);
    _server.Post(".*", handler);
    // One request per connection: a kept-alive connection would hold stop() for seconds.
    _server.set_keep_alive_max_count(1);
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
    _server.stop();
    if (_thread.joinable())
        _thread.join();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

void FakeHttpServer::on(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(_mutex);
    _routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::replyJson(const std::string &path, const std::string &body, std::vector<std::string> setCookies,
                               int status, const std::string &contentType)
{
    on("POST", path, [=](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        for (const std::string &cookie : setCookies)
            res.set_header("Set-Cookie", cookie);
        res.set_content(body, contentType.c_str());
    });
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
                if (socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write(_reply);
                socket->disconnectFromHost();
            });
            break;
        }
    }
}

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
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
