/*
 * Builds the session cookie from the session OdooManager holds at the moment of the call, decides
 * which addresses may receive it, and prepares requests with it. Nothing is cached here, so a
 * request made after a renewal carries the new id.
 */
#include "logic/session/session_cookie.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/utils/backend_url.h"

namespace SessionCookie {

QString header(const QString &sessionId)
{
    return QStringLiteral("session_id=") + sessionId;
}

QString currentId()
{
    const auto &session = odoo().session().value();
    return session ? session->id : QString();
}

bool mayCarry(const QUrl &url)
{
    return BackendUrl::mayCarryCredentials(url) && !currentId().isEmpty();
}

QNetworkRequest resourceRequest(const QUrl &url, bool withSession, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    // Manual on both sides keeps Qt's cookie jar out: it adds no cookie of its own and stores none
    // from the reply.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The cookie is a raw header on the request, so redirects stay on one origin while it is
    // present.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        withSession ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(timeout.count()));
    // Whether `url` may receive the cookie is not checked here; the caller settles that with
    // mayCarry() beforehand.
    if (withSession)
        request.setRawHeader("Cookie", header(currentId()).toUtf8());
    return request;
}

} // namespace SessionCookie
