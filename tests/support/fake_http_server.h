#pragma once

#include "wait_task.h"

#include <QByteArray>
#include <QTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <httplib.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <exception>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

class QTcpServer;
class QTcpSocket;

// One request as the fake server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;

    bool hasHeader(const std::string &name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string &name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A tiny HTTP server on 127.0.0.1 (free port) running on its own thread. Routes are exact
// (method, path) pairs; unknown routes answer 404. Every request is recorded.
class FakeHttpServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    int port() const { return _port; }
    QString baseUrl() const;

    void on(const std::string &method, const std::string &path, Handler handler);
    // Answers POSTs on `path` with a JSON body, optional Set-Cookie headers and status.
    void replyJson(const std::string &path, const std::string &body, std::vector<std::string> setCookies = {},
                   int status = 200, const std::string &contentType = "application/json");

    // Hostile answers. A 200 reply whose body `head` is followed by one space every `every`,
    // until the client goes away (or `limit` passes).
    static Handler trickle(std::string head, std::chrono::milliseconds every,
                           std::chrono::milliseconds limit = std::chrono::seconds(4));
    // A declared body of `bytes` bytes, sent as fast as the client reads.
    static Handler sized(std::size_t bytes);
    // A chunked body that never ends, sent as fast as the client reads; `compressed` sends
    // it gzipped when the client accepts that (a few KB on the wire per MB unpacked).
    static Handler endless(bool compressed = false);
    // Answers `handler`'s reply only after `delay`.
    static Handler delayed(std::chrono::milliseconds delay, Handler handler);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;

private:
    void dispatch(const httplib::Request &req, httplib::Response &res);

    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, Handler> _routes;
    std::vector<RecordedRequest> _requests;
};

// A raw TCP server on the test's own event loop for answers no HTTP library gives:
// never answering, dropping the connection, or writing exact bytes.
class RawHttpServer : public QObject {
public:
    enum class Mode {
        hang,  // accepts and never answers
        drop,  // accepts and closes at once
        bytes, // after the first request bytes arrive, writes `reply` and closes
        keepAlive, // writes `reply` after each request head and keeps the connection
        trickle,   // once the whole request (head and declared body) has arrived, writes `reply` over
                   // and over, a byte every 30 ms
    };

    explicit RawHttpServer(Mode mode, QByteArray reply = {});
    ~RawHttpServer() override;

    quint16 port() const;
    QString baseUrl() const;
    int connections() const { return _connections; }

private:
    void onConnection();

    Mode _mode;
    QByteArray _reply;
    QTcpServer *_server;
    QList<QPointer<QTcpSocket>> _held;
    int _connections = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 unusedLocalPort();

// Runs the events queued so far (stream events are delivered on a later loop turn).
void drainEvents();

// Waits for a task under a watchdog and rethrows its failure.
template<typename T>
T awaitBounded(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    return waitTask(std::move(task), int(bound.count()));
}
