/*
 * Runs one HTTP GET as a coroutine and turns its outcome into a response or a PlainHttpError. The
 * request goes out without the cookie jar, under limits on redirects, total time, body size and,
 * if set, connecting. Once the reply has finished, the checks run from the most specific cause to
 * the most general: the client's own limits, redirect failures, other transport errors, then the
 * HTTP status. The order matters, because an aborted reply also carries a general network error.
 */
#include "platform/plain_http_client.h"

#include "platform/bounded_reply.h"
#include "platform/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

Q_LOGGING_CATEGORY(lcPlainHttp, "qorb.plainhttp")

namespace qorb {

namespace {

// Relies on the numeric order of Qt's error codes, where connection and proxy errors come before
// the content errors. Redirect errors fall in this range too.
bool isNetworkLayerError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied;
}

// Covers the protocol errors between the content and server ones. A 404 or a 500 matches neither
// helper, so get() judges it by its status.
bool isProtocolError(QNetworkReply::NetworkError e)
{
    return e >= QNetworkReply::ProtocolUnknownError && e < QNetworkReply::InternalServerError;
}

} // namespace

PlainHttpError::PlainHttpError(const QString &message, int status, bool connectionFailure)
    : std::runtime_error(message.toStdString())
    , status(status)
    , connectionFailure(connectionFailure)
{
}

struct PlainHttpClient::State {
    std::shared_ptr<QNetworkAccessManager> nam = plainNetworkAccess();
};

PlainHttpClient::PlainHttpClient()
    : _state(std::make_shared<State>())
{
}

PlainHttpClient::~PlainHttpClient() = default;

// The parameters are taken by value because the coroutine uses them after it suspends, when a
// caller's temporaries may be gone.
QCoro::Task<PlainHttpResponse> PlainHttpClient::get(QUrl url, PlainHttpOptions options)
{
    // Requests in flight keep the network manager alive even if the client goes away.
    std::shared_ptr<State> state = _state;

    QNetworkRequest request(url);
    // Follows redirects except from https to http, which ends in InsecureRedirectError.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    // Manual loading sends no cookies from the jar, and manual saving stores none from the reply.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    qCDebug(lcPlainHttp) << "GET" << url.path();
    OwnedReply reply(state->nam->get(request));
    QNetworkReply *r = reply.get();

    const std::shared_ptr<BoundedBody> body = boundReply(r, options.overallTimeout, options.maxBytes);
    // The connection limit ends once the request is on its way; the answer may take longer.
    auto connectTimedOut = std::make_shared<bool>(false);
    if (options.connectTimeout.count() > 0) {
        // The reply owns the timer, so the timer cannot outlive the pointer its handler uses.
        auto *connectTimer = new QTimer(r);
        connectTimer->setSingleShot(true);
        QObject::connect(connectTimer, &QTimer::timeout, r, [r, connectTimedOut] {
            if (r->isFinished())
                return;
            *connectTimedOut = true;
            r->abort();
        });
        QObject::connect(r, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
        QObject::connect(r, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
        // A redirect may need a new connection, so the limit starts afresh with the same interval:
        // at 5000 ms, two redirects allow up to three waits of 5000 ms.
        QObject::connect(r, &QNetworkReply::redirected, connectTimer, [connectTimer] { connectTimer->start(); });
        QObject::connect(r, &QNetworkReply::finished, connectTimer, &QTimer::stop);
        connectTimer->start(options.connectTimeout);
    }

    co_await r;
    body->collectRest(r);

    // Without an HTTP answer the attribute is empty and status becomes 0, which the checks below
    // read as never having reached the server.
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = r->error();

    if (*connectTimedOut) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "could not connect in time";
        throw PlainHttpError(
            QStringLiteral("Connection timed out: not connected within %1 ms").arg(options.connectTimeout.count()),
            status, true);
    }
    if (body->stop == BoundedBody::Stop::deadline) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "timed out";
        // A deadline before any status counts as a connection failure; one that strikes after a
        // 200 has arrived does not.
        throw PlainHttpError(QStringLiteral("Request timed out after %1 ms").arg(options.overallTimeout.count()),
                             status, status == 0);
    }
    if (body->stop == BoundedBody::Stop::tooLarge) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "body too large";
        throw PlainHttpError(QStringLiteral("Reply larger than %1 bytes").arg(options.maxBytes), status, false);
    }
    if (body->stop == BoundedBody::Stop::failed) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "body broke off:" << error;
        throw PlainHttpError(r->errorString(), status, false);
    }
    // Must precede the next check, which would also match these errors but could report them as
    // connection failures.
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "redirect failure" << error;
        throw PlainHttpError(r->errorString(), status, false);
    }
    if (isNetworkLayerError(error) || isProtocolError(error)) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "failed:" << error;
        throw PlainHttpError(r->errorString(), status, status == 0);
    }

    PlainHttpResponse response;
    response.status = status;
    response.body = std::move(body->bytes);
    // Reads response.body because the bytes have just been moved there. Invalid UTF-8 becomes
    // replacement characters in text, while body keeps the raw bytes.
    response.text = QString::fromUtf8(response.body);
    // With throwOnErrorStatus off, a 404 is returned like any other response, with its status and
    // body.
    if ((status < 200 || status > 299) && options.throwOnErrorStatus) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "status" << status;
        throw PlainHttpError(QStringLiteral("HTTP status %1").arg(status), status, false);
    }
    co_return response;
}

} // namespace qorb
