#include "platform/plain_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

Q_LOGGING_CATEGORY(lcPlainHttp, "qorb.plainhttp")

namespace qorb {

namespace {

struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

bool isNetworkLayerError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied;
}

bool isProtocolError(QNetworkReply::NetworkError e)
{
    return e >= QNetworkReply::ProtocolUnknownError && e < QNetworkReply::InternalServerError;
}

// Aborts the reply after `ms` and records why; returns the timer so callers can stop it.
QTimer *armTimeout(QNetworkReply *reply, std::chrono::milliseconds ms, const std::shared_ptr<QString> &reason,
                   const QString &text)
{
    if (ms.count() <= 0)
        return nullptr;
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, reason, text] {
        if (reply->isFinished())
            return;
        if (reason->isEmpty())
            *reason = text;
        reply->abort();
    });
    timer->start(ms);
    return timer;
}

} // namespace

PlainHttpError::PlainHttpError(const QString &message, int status, bool connectionFailure)
    : std::runtime_error(message.toStdString())
    , status(status)
    , connectionFailure(connectionFailure)
{
}

struct PlainHttpClient::State {
    // Deleted later: the last request may finish inside one of its replies' signals.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> nam{new QNetworkAccessManager};
};

PlainHttpClient::PlainHttpClient()
    : _state(std::make_shared<State>())
{
}

PlainHttpClient::~PlainHttpClient() = default;

QCoro::Task<PlainHttpResponse> PlainHttpClient::get(QUrl url, PlainHttpOptions options)
{
    // Requests in flight keep the network manager alive even if the client goes away.
    std::shared_ptr<State> state = _state;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    qCDebug(lcPlainHttp) << "GET" << url.path();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(state->nam->get(request));
    QNetworkReply *r = reply.get();

    auto timeoutReason = std::make_shared<QString>();
    QTimer *connectTimer = armTimeout(
        r, options.connectTimeout, timeoutReason,
        QStringLiteral("Connection timed out: no answer within %1 ms").arg(options.connectTimeout.count()));
    armTimeout(r, options.overallTimeout, timeoutReason,
               QStringLiteral("Request timed out after %1 ms").arg(options.overallTimeout.count()));
    if (connectTimer) {
        const auto answered = [connectTimer] { connectTimer->stop(); };
        QObject::connect(r, &QNetworkReply::metaDataChanged, connectTimer, answered);
        QObject::connect(r, &QNetworkReply::readyRead, connectTimer, answered);
        QObject::connect(r, &QNetworkReply::redirected, connectTimer, answered);
    }

    co_await r;

    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = r->error();

    if (!timeoutReason->isEmpty()) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "timed out";
        throw PlainHttpError(*timeoutReason, status, status == 0);
    }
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
    response.body = r->readAll();
    response.text = QString::fromUtf8(response.body);
    if ((status < 200 || status > 299) && options.throwOnErrorStatus) {
        qCWarning(lcPlainHttp) << "GET" << url.path() << "status" << status;
        throw PlainHttpError(QStringLiteral("HTTP status %1").arg(status), status, false);
    }
    co_return response;
}

} // namespace qorb
