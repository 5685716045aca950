#pragma once

#include "logic/session/backend_session.h"
#include "platform/broadcast_stream.h"
#include "platform/json.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcBackendRpc)

enum class LoginEvent { loggedIn, loggedOut };

// The one JSON-RPC client of the backend. Keeps the session, builds the session cookie by
// hand (no cookie jar) and follows the session id that replies set.
class BackendRpcClient : public QObject {
    Q_OBJECT
public:
    // Throws std::invalid_argument unless the address is an absolute http(s) address.
    explicit BackendRpcClient(const QString &baseAddress, std::optional<BackendSession> session = std::nullopt,
                              QObject *parent = nullptr);
    ~BackendRpcClient() override;

    QString baseAddress() const;
    std::optional<BackendSession> currentSession() const;
    QString frontendLanguage() const;
    void setFrontendLanguage(const QString &language);

    QCoro::Task<BackendSession> signIn(QString login, QString password);
    // {"model", "method", "args", "kwargs"} on "/web/dataset/call_kw".
    QCoro::Task<Json> callModelMethod(Json params);
    QCoro::Task<Json> callPath(QString path, Json params);
    QCoro::Task<Json> verifySession();
    // Destroys the server-side session and empties the id; never fails.
    QCoro::Task<void> endSession();

    // Later requests fail with RpcTransportError; requests in flight complete.
    void close();
    bool isClosed() const;

    qorb::BroadcastStream<BackendSession> &sessionChanges();
    qorb::BroadcastStream<LoginEvent> &loginEvents();
    qorb::BroadcastStream<bool> &requestActivity();

    // The "Cookie" header text (empty: no header).
    static QString buildCookieHeader(const std::optional<BackendSession> &session, const QString &frontendLanguage);

    // Overall bound of a request, counted from its start: longer for calls that write.
    static std::chrono::milliseconds requestBound(const QString &path, const Json &params);
    static bool isWriteCall(const QString &path, const Json &params);
    // Tests shorten the bounds.
    static void setRequestTimeoutForTesting(std::chrono::milliseconds read,
                                            std::chrono::milliseconds write = std::chrono::milliseconds(0));
    static std::chrono::milliseconds requestTimeout();
    // Tests shorten the reply size cap; zero restores it.
    static void setReplyCapForTesting(qint64 maxBytes);

private:
    enum class SessionIdMode { normal, signIn };
    struct RawReply {
        QByteArray body;
        QStringList setCookies;
    };
    struct Shared;

    QCoro::Task<RawReply> _post(QString path, Json params, bool sendCookie);
    void _applySetCookies(const QStringList &values, SessionIdMode mode);
    void _setSessionId(const QString &id, SessionIdMode mode);
    // `sentWith`: the session id the request carried; an expiry ends the session only while
    // it is still that one (a late answer must not end a session renewed meanwhile).
    [[noreturn]] void _failWithError(const Json &error, const std::optional<QString> &sentWith = std::nullopt);
    void _raiseActivity(bool active);

    QString _baseAddress;
    std::optional<BackendSession> _session;
    QString _frontendLanguage;
    std::shared_ptr<Shared> _shared;
    qorb::BroadcastStream<BackendSession> _sessionChanges;
    qorb::BroadcastStream<LoginEvent> _loginEvents;
    qorb::BroadcastStream<bool> _requestActivity;
};
