#pragma once

#include "platform/network_timeouts.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcPlainHttp)

class QNetworkAccessManager;
class QNetworkReply;

namespace qorb {

// Failure of a plain GET: no connection, a time-out, too many redirects, a body over the
// cap, or a status outside 200-299 when the options ask for that to fail.
class PlainHttpError : public std::runtime_error {
public:
    PlainHttpError(const QString &message, int status, bool connectionFailure);

    int status = 0;                 // final HTTP status; 0 when none arrived
    bool connectionFailure = false; // nothing usable came back from the server
};

struct PlainHttpOptions {
    // Until the connection is established and the request sent.
    std::chrono::milliseconds connectTimeout = kPlainConnectTimeout;
    // Whole request, redirects included, counted from its start.
    std::chrono::milliseconds overallTimeout = kPlainOverallTimeout;
    // Largest body read; a larger one fails the request as soon as the cap is passed.
    qint64 maxBytes = kPlainReplyMaxBytes;
    int maxRedirects = kPlainMaxRedirects;
    // A final status outside 200-299 fails with PlainHttpError instead of being returned.
    bool throwOnErrorStatus = true;
};

struct PlainHttpResponse {
    int status = 0;
    QByteArray body;
    QString text; // body as UTF-8
};

// A small GET-only HTTP client without a cookie jar.
class PlainHttpClient {
public:
    PlainHttpClient();
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient &) = delete;
    PlainHttpClient &operator=(const PlainHttpClient &) = delete;

    QCoro::Task<PlainHttpResponse> get(QUrl url, PlainHttpOptions options = {});

private:
    struct State;
    std::shared_ptr<State> _state;
};

} // namespace qorb
