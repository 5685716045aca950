#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A proxy on 127.0.0.1 (a free port, threads of its own) in front of a loopback HTTP server.
// Every request passes through unchanged, except, while armed, a POST whose path starts with
// `pathPrefix`: that one is answered "200" with `reply` once `bodyRead` bytes of its body have
// been read (none: as soon as its head is in), and its connection is then reset, the rest of
// the body unread. Nothing of such a request reaches the server behind.
class HostileUploadProxy {
public:
    HostileUploadProxy(int upstreamPort, std::string pathPrefix, std::string reply, long long bodyRead = 0);
    ~HostileUploadProxy();
    HostileUploadProxy(const HostileUploadProxy &) = delete;
    HostileUploadProxy &operator=(const HostileUploadProxy &) = delete;

    QString baseUrl() const;
    void setArmed(bool armed) { _armed = armed; }
    void setBodyRead(long long bytes) { _bodyRead = bytes; }
    // Requests answered early so far.
    int answered() const { return _answered; }

private:
    void _accept();
    void _serve(int client);
    // Reads one request head, peeking so that no byte past it is taken; false when the client went.
    bool _readHead(int client, std::string &head);
    bool _hostile(const std::string &head) const;
    void _answerAndReset(int client, const std::string &head);

    int _upstreamPort;
    std::string _pathPrefix;
    std::string _reply;
    std::atomic<long long> _bodyRead;
    std::atomic<bool> _armed{true};
    std::atomic<int> _answered{0};
    std::atomic<bool> _stop{false};
    int _listener = -1;
    int _port = 0;
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<int> _open;
    std::vector<std::thread> _connections;
};
