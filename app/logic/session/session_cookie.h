#pragma once

// The backend's session cookie, spelled here and nowhere else, and the request of a
// backend-served resource (a picture, a guide) that carries it.

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>

namespace SessionCookie {

// "session_id=<id>".
QString header(const QString &sessionId);
// The id of the session the client holds now; empty without one.
QString currentId();
// True when a request to `url` may carry the current session: a session is held and the
// address is the backend's own.
bool mayCarry(const QUrl &url);
// A GET of `url` with cookies handled by hand and a transfer time-out. With `withSession`
// it carries the current session's cookie and follows redirects only on the same origin;
// without, it never follows one to a less safe address.
QNetworkRequest resourceRequest(const QUrl &url, bool withSession, std::chrono::milliseconds timeout);

} // namespace SessionCookie
