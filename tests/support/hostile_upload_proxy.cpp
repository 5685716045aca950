/*
 * Relays loopback HTTP traffic to an upstream port and, for matching POSTs while armed, answers
 * early and resets the client connection. The acceptor thread gives each client a thread of its
 * own, which opens one upstream connection and then either reads a request head or copies body
 * bytes, passing upstream replies back as they come. Sockets in use are listed in _open under
 * _mutex so that the destructor can wake threads blocked on them, and the poll loops recheck _stop
 * at least every kPollMs while idle.
 */
#include "hostile_upload_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

namespace {

constexpr std::size_t kBuffer = 64 * 1024;
constexpr int kPollMs = 100;
// Between the early answer and the reset: the client reads the answer before it meets the reset.
constexpr auto kResetAfter = std::chrono::milliseconds(200);

// A single send may take only part of the data, so this loops until all is gone. MSG_NOSIGNAL
// turns a vanished peer into a false return instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

long long contentLength(const std::string &head)
{
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    // 17 is the length of the search text, CRLF included, so parsing starts right after the colon.
    // No such header counts as an empty body.
    return at == std::string::npos ? 0 : std::atoll(lower.c_str() + at + 17);
}

} // namespace

HostileUploadProxy::HostileUploadProxy(int upstreamPort, std::string pathPrefix, std::string reply, long long bodyRead)
    : _upstreamPort(upstreamPort), _pathPrefix(std::move(pathPrefix)), _reply(std::move(reply)), _bodyRead(bodyRead)
{
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(_listener, 64);
    // The port was left at 0, so the kernel picked a free one; it has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length);
    _port = ntohs(address.sin_port);
    // Started last, because the thread uses the listener at once.
    _acceptor = std::thread([this] { _accept(); });
}

HostileUploadProxy::~HostileUploadProxy()
{
    _stop = true;
    // With the acceptor gone no connection can be added, so the joining loop below needs no lock.
    _acceptor.join();
    {
        // The lock covers only the shutdowns: _serve takes the same mutex on its way out, so
        // joining while holding it would deadlock.
        const std::lock_guard lock(_mutex);
        for (int fd : _open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &connection : _connections)
        connection.join();
    for (int fd : _open)
        ::close(fd);
    ::close(_listener);
}

QString HostileUploadProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

void HostileUploadProxy::_accept()
{
    while (!_stop) {
        pollfd waiting{_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept(_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const std::lock_guard lock(_mutex);
        _open.push_back(client);
        _connections.emplace_back([this, client] { _serve(client); });
    }
}

bool HostileUploadProxy::_readHead(int client, std::string &head)
{
    char buffer[kBuffer];
    while (!_stop) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const ssize_t peeked = ::recv(client, buffer, sizeof buffer, MSG_PEEK);
        if (peeked <= 0)
            return false;
        // The blank line may be split between two peeks, so the search backs up three bytes. With
        // 100 bytes held, ending in CR LF CR, and LF arriving next, the match is at 97 and take is
        // 97 + 4 - 100 = 1.
        const std::size_t from = head.size() >= 3 ? head.size() - 3 : 0;
        const std::size_t before = head.size();
        head.append(buffer, std::size_t(peeked));
        const std::size_t end = head.find("\r\n\r\n", from);
        // Only the bytes up to the head's end are taken.
        const std::size_t take = end == std::string::npos ? std::size_t(peeked) : end + 4 - before;
        head.resize(before + take);
        // Peeked bytes are still queued in the socket. This removes exactly those already added to
        // head, leaving any body bytes for the caller.
        for (std::size_t got = 0; got < take;) {
            const ssize_t n = ::recv(client, buffer, take - got, 0);
            if (n <= 0)
                return false;
            got += std::size_t(n);
        }
        if (end != std::string::npos)
            return true;
    }
    return false;
}

bool HostileUploadProxy::_hostile(const std::string &head) const
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return _armed && head.rfind("POST " + _pathPrefix, 0) == 0;
}

void HostileUploadProxy::_answerAndReset(int client, const std::string &head)
{
    char buffer[kBuffer];
    // Capped by the declared length, since waiting for more than the client sends would stall:
    // 1000 wanted of a 400-byte body reads 400.
    long long left = std::min(_bodyRead.load(), contentLength(head));
    while (left > 0 && !_stop) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const ssize_t n = ::recv(client, buffer, std::size_t(std::min<long long>(left, sizeof buffer)), 0);
        if (n <= 0)
            return;
        left -= n;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                               + std::to_string(_reply.size()) + "\r\n\r\n" + _reply;
    sendAll(client, answer.data(), answer.size());
    ++_answered;
    std::this_thread::sleep_for(kResetAfter);
    // Lingering with a zero timeout makes the later close in _serve send a reset instead of an
    // orderly end.
    const linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void HostileUploadProxy::_serve(int client)
{
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    {
        const std::lock_guard lock(_mutex);
        _open.push_back(upstream);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(_upstreamPort));
    bool open = ::connect(upstream, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    char buffer[kBuffer];
    // Declared body bytes still to forward; at zero, the next client bytes begin a new head.
    long long bodyLeft = 0;
    while (open && !_stop) {
        pollfd waiting[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(waiting, 2, kPollMs) <= 0)
            continue;
        if (waiting[1].revents) {
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            open = n > 0 && sendAll(client, buffer, std::size_t(n));
        }
        if (!open || !waiting[0].revents)
            continue;
        if (bodyLeft > 0) {
            // Never reads past the body, so a following request's head stays queued for _readHead.
            const ssize_t n = ::recv(client, buffer, std::size_t(std::min<long long>(bodyLeft, sizeof buffer)), 0);
            open = n > 0 && sendAll(upstream, buffer, std::size_t(n));
            bodyLeft -= std::max<ssize_t>(n, 0);
            continue;
        }
        std::string head;
        if (!_readHead(client, head))
            break;
        if (_hostile(head)) {
            _answerAndReset(client, head);
            break;
        }
        open = sendAll(upstream, head.data(), head.size());
        bodyLeft = contentLength(head);
    }
    // Unlisting and closing happen under one lock: a closed descriptor's number can be reused, and
    // the destructor must not shut down a stranger's socket.
    const std::lock_guard lock(_mutex);
    for (int fd : {client, upstream}) {
        _open.erase(std::remove(_open.begin(), _open.end(), fd), _open.end());
        ::close(fd);
    }
}
