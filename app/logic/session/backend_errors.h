#pragma once

#include <QString>

#include <stdexcept>

// The backend answered with error code 100: the session is no longer valid.
// The text is the reply's "error" member as compact JSON.
class SessionExpiredError : public std::runtime_error {
public:
    explicit SessionExpiredError(const QString &errorText);
};

// Any other backend error, a refused sign-in ("Authentication failed"), or a
// Set-Cookie value that cannot be parsed.
class BackendRpcError : public std::runtime_error {
public:
    explicit BackendRpcError(const QString &message);
};

// HTTP-layer failure of the JSON-RPC client: refused, reset, time-out, closed client.
class RpcTransportError : public std::runtime_error {
public:
    RpcTransportError(const QString &message, int networkError);

    int networkError = 0; // QNetworkReply::NetworkError
};

// A request that did not finish within its overall bound. For a call that writes, the
// backend may still have done the work: the outcome is unknown, and callers get the failure
// itself rather than a default.
class BackendTimeout : public RpcTransportError {
public:
    BackendTimeout(const QString &message, bool write);

    bool write = false;
};

// The reply body is not a JSON object.
class RpcDecodeError : public std::runtime_error {
public:
    explicit RpcDecodeError(const QString &message);
};
