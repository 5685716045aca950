/*
 * Sends JSON-RPC calls to the backend over HTTP and keeps the client's session in step with the
 * replies. Calls go through _post, which builds the request, bounds its time and size and turns
 * transport failures into exceptions; signIn and callPath then decode the body, take over session
 * cookies and raise backend errors. Later changes of the session id run through _setSessionId,
 * which also sends the login and session events. The client can be destroyed while a request is
 * awaited, so the coroutines hold the Shared block and test its alive flag before they touch
 * members again.
 */
#include "logic/session/backend_rpc_client.h"

#include "logic/session/backend_errors.h"
#include "logic/session/session_cookie.h"
#include "logic/session/set_cookie_parser.h"
#include "platform/bounded_reply.h"
#include "platform/json_parse.h"
#include "platform/network_access.h"
#include "platform/network_timeouts.h"

#include <cstdio>

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <cstdio>
#include <set>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcBackendRpc, "qorb.backend.rpc")

namespace {

constexpr const char *kDatabase = "bcqi-fhsw";

// These limits belong to the process and not to one client: a test setter changes them for all
// clients at once.
std::chrono::milliseconds s_requestTimeout = qorb::kRpcRequestTimeout;
std::chrono::milliseconds s_writeTimeout = qorb::kRpcWriteTimeout;
qint64 s_replyMaxBytes = qorb::kRpcReplyMaxBytes;

// SHA-1 of the local date-time text, 40 lowercase hex digits.
std::string requestId()
{
    // "yyyy-MM-dd HH:mm:ss.zzz" in local time, written without parsing a format each call.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // With a four-digit year the text has 23 characters, which fits the buffer with its
    // terminating zero. Only those n characters are hashed.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                                t.hour(), t.minute(), t.second(), t.msec());
    return QCryptographicHash::hash(QByteArrayView(text, n), QCryptographicHash::Sha1).toHex().toStdString();
}

// Malformed JSON and valid JSON of another kind both end as RpcDecodeError. A body of [1,2], for
// example, parses and then fails the is_object() test.
Json decodeObject(const QByteArray &body)
{
    Json parsed;
    try {
        parsed = qorb::json::parse(body);
    } catch (const qorb::json::ParseError &e) {
        throw RpcDecodeError(QStringLiteral("Reply body is %1 (%2 bytes)").arg(QString::fromUtf8(e.what())).arg(body.size()));
    }
    if (!parsed.is_object())
        throw RpcDecodeError(QStringLiteral("Reply body is a JSON %1, not an object")
                                 .arg(QString::fromLatin1(qorb::json::kindName(parsed))));
    return parsed;
}

// Lets callers treat a missing member and an explicit null alike. The result refers into obj or to
// the shared null, so obj must outlive its use.
const Json &member(const Json &obj, const char *key)
{
    static const Json null;
    const auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

// Turns the cookie parser's error into BackendRpcError, so callers of the client need not handle
// the parser's own type.
std::vector<SetCookie> parseCookies(const QStringList &values)
{
    try {
        return SetCookieParser::parseAll(values);
    } catch (const SetCookieParseError &e) {
        throw BackendRpcError(QString::fromUtf8(e.what()));
    }
}

RpcTransportError clientGone()
{
    return RpcTransportError(QStringLiteral("The client was destroyed"), QNetworkReply::OperationCanceledError);
}

} // namespace

// Owned jointly by the client and its running coroutines, so the flags can still be read after the
// client is gone. Both flags change once and never go back: alive in the destructor, closed in
// close().
struct BackendRpcClient::Shared {
    // Cookies and redirects are handled here, per request: the manager holds no session state.
    std::shared_ptr<QNetworkAccessManager> nam = qorb::plainNetworkAccess();
    bool alive = true;
    bool closed = false;
};

BackendRpcClient::BackendRpcClient(const QString &baseAddress, std::optional<BackendSession> session, QObject *parent)
    : QObject(parent)
    , _session(std::move(session))
    , _shared(std::make_shared<Shared>())
{
    const QUrl url(baseAddress, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.isRelative() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw std::invalid_argument("Backend address must be an absolute http or https address: "
                                    + baseAddress.toStdString());
    // Keeps only scheme, host and a port that differs from the default, since _post appends each
    // call's path directly. Port 443 with https is dropped and 8069 is kept, so different
    // spellings of one backend give the same text, which BackendPrincipal compares and hashes.
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    const int defaultPort = scheme == u"https" ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        origin.setPort(url.port());
    _baseAddress = origin.toString();
}

BackendRpcClient::~BackendRpcClient()
{
    // Requests in flight finish on their own but no longer touch this object.
    _shared->alive = false;
}

QString BackendRpcClient::baseAddress() const { return _baseAddress; }
std::optional<BackendSession> BackendRpcClient::currentSession() const { return _session; }
QString BackendRpcClient::frontendLanguage() const { return _frontendLanguage; }
void BackendRpcClient::setFrontendLanguage(const QString &language) { _frontendLanguage = language; }

// May be called repeatedly. It only sets a flag that _post reads once, before sending, which is
// why requests already under way complete.
void BackendRpcClient::close()
{
    if (!_shared->closed)
        qCDebug(lcBackendRpc) << "client closed";
    _shared->closed = true;
}

bool BackendRpcClient::isClosed() const { return _shared->closed; }

qorb::BroadcastStream<BackendSession> &BackendRpcClient::sessionChanges() { return _sessionChanges; }
qorb::BroadcastStream<LoginEvent> &BackendRpcClient::loginEvents() { return _loginEvents; }
qorb::BroadcastStream<bool> &BackendRpcClient::requestActivity() { return _requestActivity; }

void BackendRpcClient::setRequestTimeoutForTesting(std::chrono::milliseconds read, std::chrono::milliseconds write)
{
    s_requestTimeout = read;
    // A write value of zero, the default, restores the normal write bound, whereas the read value
    // is taken as given.
    s_writeTimeout = write.count() > 0 ? write : qorb::kRpcWriteTimeout;
}
std::chrono::milliseconds BackendRpcClient::requestTimeout() { return s_requestTimeout; }
void BackendRpcClient::setReplyCapForTesting(qint64 maxBytes)
{
    s_replyMaxBytes = maxBytes > 0 ? maxBytes : qorb::kRpcReplyMaxBytes;
}

// Decides which time bound applies and what BackendTimeout reports as write. An accept route
// counts whatever its params are; a call_kw request counts only if its method is in the set below.
// A method that changes data must be added there, or its time-out is reported as that of a read.
bool BackendRpcClient::isWriteCall(const QString &path, const Json &params)
{
    // Exactly one path segment may stand for the order: /my/orders/42/accept matches,
    // /my/orders/42/lines/accept does not.
    static const QRegularExpression acceptRoute(QStringLiteral("^/my/orders/[^/]+/accept$"));
    if (acceptRoute.match(path).hasMatch())
        return true;
    if (path != u"/web/dataset/call_kw" || !params.is_object())
        return false;
    const auto method = params.find("method");
    if (method == params.end() || !method->is_string())
        return false;
    // Every method that changes something on the backend: the order, its lines and the device
    // record, the confirmation, the retake's closing, the mockup answer, the posted messages
    // and the return creation.
    static const std::set<std::string, std::less<>> writes = {
        "app_create", "app_write", "confirm_app_order", "retake_done", "accept_mockup_images",
        "app_create_customer_message", "app_create_rma"};
    return writes.contains(method->get_ref<const std::string &>());
}

// Tells callers the bound that _post will use for the same path and params. _post makes this
// choice itself, as it also needs the write flag, so the two must be kept in step.
std::chrono::milliseconds BackendRpcClient::requestBound(const QString &path, const Json &params)
{
    return isWriteCall(path, params) ? s_writeTimeout : s_requestTimeout;
}

QString BackendRpcClient::buildCookieHeader(const std::optional<BackendSession> &session,
                                            const QString &frontendLanguage)
{
    QString cookie;
    if (session)
        cookie = SessionCookie::header(session->id);
    // Tests the text built so far and not the session, so a missing session part leaves no stray
    // separator in front of the language.
    if (!frontendLanguage.isEmpty())
        cookie += (cookie.isEmpty() ? QStringLiteral("frontend_lang=") : QStringLiteral("; frontend_lang="))
            + frontendLanguage;
    return cookie;
}

// Signs in without sending the old session's cookie and replaces the session only once the whole
// reply has been accepted. Login and password are taken by value because the coroutine can outlive
// the caller's strings. One activity event with true is matched by one with false, either before
// the return or in the handler.
QCoro::Task<BackendSession> BackendRpcClient::signIn(QString login, QString password)
{
    std::shared_ptr<Shared> shared = _shared;
    Json params = Json::object();
    params["db"] = kDatabase;
    params["login"] = qorb::json::toStd(login);
    params["password"] = qorb::json::toStd(password);

    _raiseActivity(true);
    try {
        RawReply raw = co_await _post(QStringLiteral("/web/session/authenticate"), std::move(params), false);
        // After the wait, members may only be touched once this test has passed; the handler below
        // repeats it for the same reason.
        if (!shared->alive)
            throw clientGone();
        const Json reply = decodeObject(raw.body);
        if (const Json &error = member(reply, "error"); !error.is_null())
            _failWithError(error);
        const Json &result = member(reply, "result");
        // A refusal arrives as an ordinary result whose uid is a boolean, not as an error member,
        // so it has to be caught before the result is read as a session.
        if (result.is_object() && member(result, "uid").is_boolean()) {
            qCWarning(lcBackendRpc) << "sign-in refused";
            throw BackendRpcError(QStringLiteral("Authentication failed"));
        }
        BackendSession session = BackendSession::fromLoginReply(result);
        // Parsed before anything changes: a bad cookie leaves the client as it was.
        const std::vector<SetCookie> cookies = parseCookies(raw.setCookies);
        // The session is stored before the cookies are applied, because _setSessionId works on the
        // stored one. If its id is still empty, the cookie's id fills it, which signIn mode
        // permits and which raises loggedIn.
        _session = std::move(session);
        for (const SetCookie &cookie : cookies) {
            if (cookie.name == u"session_id")
                _setSessionId(cookie.value, SessionIdMode::signIn);
        }
        // Copied before the activity event goes out, so the caller gets the session as it was
        // signed in, whatever listeners do.
        BackendSession current = *_session;
        _raiseActivity(false);
        co_return current;
    } catch (...) {
        if (shared->alive)
            _raiseActivity(false);
        throw;
    }
}

QCoro::Task<Json> BackendRpcClient::callModelMethod(Json params)
{
    return callPath(QStringLiteral("/web/dataset/call_kw"), std::move(params));
}

QCoro::Task<Json> BackendRpcClient::verifySession()
{
    return callPath(QStringLiteral("/web/session/check"), Json::object());
}

// The common path of the calls made after sign-in. It notes the session id in use when sending and
// judges the reply by it, since another call may change the session during the wait.
QCoro::Task<Json> BackendRpcClient::callPath(QString path, Json params)
{
    std::shared_ptr<Shared> shared = _shared;
    const QString sentWith = _session ? _session->id : QString();
    _raiseActivity(true);
    try {
        RawReply raw = co_await _post(path, std::move(params), true);
        if (!shared->alive)
            throw clientGone();
        // The answer to a request sent with a session replaced since leaves the new one alone.
        const bool sameSession = (_session ? _session->id : QString()) == sentWith;
        // Runs before the body is decoded, so a reply that carries an error can still renew the
        // id. If the request went out with id A and the session now has id B, the cookies of the A
        // reply are ignored.
        if (sameSession)
            _applySetCookies(raw.setCookies, SessionIdMode::normal);
        Json reply = decodeObject(raw.body);
        if (const Json &error = member(reply, "error"); !error.is_null())
            _failWithError(error, sentWith);
        // Moved out, not copied: a result can be large.
        const auto found = reply.find("result");
        // A reply without a result member yields a null Json and no exception.
        Json result = found == reply.end() ? Json() : std::move(*found);
        _raiseActivity(false);
        co_return result;
    } catch (...) {
        if (shared->alive)
            _raiseActivity(false);
        throw;
    }
}

// Failures are only logged, so the local session ends even when the backend cannot be reached or
// the client is closed.
QCoro::Task<void> BackendRpcClient::endSession()
{
    std::shared_ptr<Shared> shared = _shared;
    try {
        co_await callPath(QStringLiteral("/web/session/destroy"), Json::object());
    } catch (const std::exception &e) {
        qCDebug(lcBackendRpc) << "session destroy failed:" << e.what();
    } catch (...) {
        qCDebug(lcBackendRpc) << "session destroy failed";
    }
    // The handlers above also swallow the error for a destroyed client, so its existence must be
    // tested again here.
    if (!shared->alive)
        co_return;
    // If the backend answered that the session had expired, the id is already empty and this call
    // does nothing, so loggedOut is not sent twice.
    _setSessionId(QString(), SessionIdMode::normal);
}

// Performs one POST and returns the raw body with its Set-Cookie values, leaving JSON and session
// handling to the caller. It throws BackendTimeout at the deadline and RpcTransportError for a
// closed client, an oversized reply or a failed connection.
QCoro::Task<BackendRpcClient::RawReply> BackendRpcClient::_post(QString path, Json params, bool sendCookie)
{
    std::shared_ptr<Shared> shared = _shared;
    if (shared->closed) {
        qCWarning(lcBackendRpc) << "POST" << path << "on a closed client";
        throw RpcTransportError(QStringLiteral("The client is closed"), QNetworkReply::OperationCanceledError);
    }

    QNetworkRequest request(QUrl(_baseAddress + path));
    request.setRawHeader("Content-type", "application/json");
    if (sendCookie) {
        const QString cookie = buildCookieHeader(_session, _frontendLanguage);
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie.toUtf8());
    }
    // Manual cookie handling keeps Qt from adding or storing cookies beside the header set above.
    // With the manual redirect policy a redirect is handed back and not followed, so that header
    // is not carried on to another address.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Has to be worked out before params is moved into the envelope below.
    const bool write = isWriteCall(path, params);
    const auto bound = write ? s_writeTimeout : s_requestTimeout;

    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["method"] = "call";
    envelope["params"] = std::move(params);
    envelope["id"] = requestId();

    qCDebug(lcBackendRpc) << "POST" << path;
    qorb::OwnedReply reply(shared->nam->post(request, qorb::json::dump(envelope)));
    const std::shared_ptr<qorb::BoundedBody> body = qorb::boundReply(reply.get(), bound, s_replyMaxBytes);
    // The client may be destroyed during this wait. The code after it uses only locals and
    // file-level values, and shared keeps the network manager alive until the end.
    co_await reply.get();
    body->collectRest(reply.get());

    // The stop reasons are tested before the general network error, so a passed deadline surfaces
    // as BackendTimeout with its write flag.
    if (body->stop == qorb::BoundedBody::Stop::deadline) {
        qCWarning(lcBackendRpc) << "POST" << path << "timed out";
        throw BackendTimeout(QStringLiteral("Request timed out after %1 ms").arg(bound.count()), write);
    }
    if (body->stop == qorb::BoundedBody::Stop::tooLarge) {
        qCWarning(lcBackendRpc) << "POST" << path << "reply too large";
        throw RpcTransportError(QStringLiteral("Reply larger than %1 bytes").arg(s_replyMaxBytes),
                                QNetworkReply::UnknownContentError);
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (body->stop == qorb::BoundedBody::Stop::failed) {
        qCWarning(lcBackendRpc) << "POST" << path << "reply broke off:" << error;
        throw RpcTransportError(reply->errorString(), error);
    }
    // Qt numbers its content errors from ContentAccessDenied (201) upwards. A 404 gives 203 and
    // has a status, so its body goes on to the caller; a refused connection gives 1 and throws. A
    // high error number without a status throws as well.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // HTTP error statuses still carry a JSON-RPC body; only a missing or broken answer is a
    // transport failure.
    if (error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied || !answered)) {
        qCWarning(lcBackendRpc) << "POST" << path << "failed:" << error;
        throw RpcTransportError(reply->errorString(), error);
    }

    RawReply raw;
    raw.body = std::move(body->bytes);
    // Several Set-Cookie headers may arrive as separate pairs or joined with "\n".
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) != 0)
            continue;
        // A value without a line break comes out of split() whole, so both forms take the same
        // path.
        for (const QByteArray &one : value.split('\n'))
            raw.setCookies << QString::fromLatin1(one);
    }
    co_return raw;
}

// The whole list is parsed first, so an unreadable cookie throws before an id is applied. The
// cookies then act in order: in normal mode an emptying session_id followed by a filled one leaves
// the session empty.
void BackendRpcClient::_applySetCookies(const QStringList &values, SessionIdMode mode)
{
    for (const SetCookie &cookie : parseCookies(values)) {
        if (cookie.name == u"session_id")
            _setSessionId(cookie.value, mode);
    }
}

// Moves the session to another id and reports the change. From "A" to "B" only sessionChanges
// fires; from "A" to empty loggedOut comes first; from empty to "A", possible only in signIn mode,
// loggedIn comes first. Without a session, or with the same id, nothing happens.
void BackendRpcClient::_setSessionId(const QString &id, SessionIdMode mode)
{
    if (!_session || _session->id == id)
        return;
    const bool wasEmpty = _session->id.isEmpty();
    // Only a sign-in revives an emptied session.
    if (wasEmpty && mode == SessionIdMode::normal)
        return;
    // Stored before the events go out, so a listener that asks for currentSession() gets the new
    // id.
    _session = _session->withSessionId(id);
    if (wasEmpty)
        _loginEvents.add(LoginEvent::loggedIn);
    if (id.isEmpty())
        _loginEvents.add(LoginEvent::loggedOut);
    _sessionChanges.add(*_session);
}

// Throws on both paths: SessionExpiredError for code 100, BackendRpcError with the same JSON text
// otherwise.
void BackendRpcClient::_failWithError(const Json &error, const std::optional<QString> &sentWith)
{
    const QString text = qorb::json::dumpString(error);
    if (error.is_object() && member(error, "code") == 100) {
        qCWarning(lcBackendRpc) << "session expired";
        // signIn passes no sentWith, so an expiry there empties the session whatever its id. For
        // other calls, an expiry of id A while the session already has id B leaves B in place. The
        // session is emptied before the throw, so handlers already find it ended.
        if (!sentWith || (_session && _session->id == *sentWith))
            _setSessionId(QString(), SessionIdMode::normal);
        throw SessionExpiredError(text);
    }
    qCWarning(lcBackendRpc) << "backend error";
    throw BackendRpcError(text);
}

// Each request sends true once and false once while the client lives. Requests can overlap, as in
// true, true, false, false, so a listener has to count them and not take the last value as the
// state.
void BackendRpcClient::_raiseActivity(bool active)
{
    _requestActivity.add(active);
}
