#pragma once

#include "exceptions/app_session_timeout_exception.h"
#include "logic/session/backend_errors.h"
#include "logic/session/backend_rpc_client.h"
#include "logic/session/backend_session.h"
#include "model/partner.h"
#include "platform/detached_task.h"
#include "platform/json.h"
#include "platform/logging.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"
#include "platform/ui_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcOdoo)

namespace detail {
template<typename T>
struct IsOptional : std::false_type {};
template<typename U>
struct IsOptional<std::optional<U>> : std::true_type {};
} // namespace detail

// Owns the user's backend session: client, reachability probe, restore, login,
// keep-alive, logout, and the wrapper through which every backend call runs.
class OdooManager : public QObject {
    Q_OBJECT
public:
    using ClientPtr = std::shared_ptr<BackendRpcClient>;
    using ContextPtr = std::shared_ptr<qorb::UiContext>;

    OdooManager();
    ~OdooManager() override;

    qorb::Observable<bool> &loggedIn() { return _loggedIn; }
    qorb::Observable<std::optional<Partner>> &loggedInPartner() { return _loggedInPartner; }
    qorb::Observable<std::optional<BackendSession>> &session() { return _session; }
    qorb::Observable<bool> &backendConnectivityError() { return _backendConnectivityError; }

    // The client every backend call uses; reading it before init() is a programming error.
    ClientPtr odooClient() const;
    bool hasClient() const { return bool(_odooClient); }

    void init();
    QCoro::Task<bool> checkBackendConnectivity();
    QCoro::Task<bool> restoreLogin(ContextPtr context = nullptr);
    QCoro::Task<bool> login(ContextPtr context, QString password, QString loginName);
    QCoro::Task<bool> logout();
    void startKeepalive();
    void stopKeepalive();
    bool keepaliveRunning() const { return _keepaliveTimer != nullptr; }
    int keepaliveIntervalMs() const;
    QCoro::Task<std::optional<Partner>> getLoggedInPartner();
    QCoro::Task<QString> getTemporalAccessToken();

    // Runs a backend call: one silent renewal on an expired session, else the caller's default.
    template<typename T>
    QCoro::Task<T> executeRPC(std::function<QCoro::Task<T>()> call, std::optional<T> defaultValue = std::nullopt)
    {
        return _executeWithSessionHandling<T>(std::move(call), std::move(defaultValue));
    }

    // An expired session met outside the call wrapper (an upload refused): the wrapper's one
    // renewal, shared with every caller, or when it cannot renew (or `mayRenew` is false: the
    // renewed session was refused too) the wrapper's sign-out. `refusedId` is the session id
    // that was refused; a session renewed or signed in since is kept. True while signed in.
    QCoro::Task<bool> renewExpiredSession(QString refusedId, bool mayRenew = true);
    // True while signed out because an expired session could not be renewed.
    bool signedOutForExpiry() const { return _signedOutForExpiry && !_session.value(); }

    // Shows the login screen as the only route; installed by the root view.
    using LoginRouteHandler = std::function<void()>;
    static void setLoginRouteHandler(LoginRouteHandler handler);

    // Language routines.
    static QString _resolvePreferredLanguage(const ContextPtr &context);
    static std::optional<QString> _resolveLocaleToCode(const QLocale &locale);
    static QString _resolveOdooLanguage(const QString &sessionCode, const QString &fallback);
    static bool _isLocaleSupported(const QString &code);
    static bool _localeMatches(const QString &code, const QLocale &locale);
    static QLocale _resolveCodeToLocale(const QString &code);
    QCoro::Task<void> _syncContextLocaleWithSession(ContextPtr context, QString fallback);

    static constexpr const char *kSessionPreference = "odoo-session";

private:
    template<typename T>
    QCoro::Task<T> _executeWithSessionHandling(std::function<QCoro::Task<T>()> call, std::optional<T> defaultValue);

    QCoro::Task<bool> _renewSession();
    QCoro::Task<bool> _runRenewal();
    QCoro::Task<void> _forcedLogout();
    QCoro::Task<void> _runForcedLogout();
    void _reportRpcError(const std::exception_ptr &error);
    static bool _isSessionExpired(const std::exception_ptr &error);
    // A write that timed out: it may have happened, so no default may stand for it.
    static bool _isUnknownWriteOutcome(const std::exception_ptr &error);

    void _subscribe(const ClientPtr &client);
    void _cancelSubscriptions();
    void _storeSession(const BackendSession &session);
    void _loginStateChanged(LoginEvent event);
    void _clearStoredSession();
    void _raiseUserContext();
    QCoro::Task<void> _keepaliveTick();
    QCoro::Task<std::optional<Partner>> _loadLoggedInPartner();
    QCoro::Task<Json> _getParterRaw(qint64 id);

    qorb::Observable<bool> _loggedIn{false};
    qorb::Observable<std::optional<Partner>> _loggedInPartner;
    qorb::Observable<std::optional<BackendSession>> _session;
    qorb::Observable<bool> _backendConnectivityError{false};
    ClientPtr _odooClient;
    QTimer *_keepaliveTimer = nullptr;
    std::vector<qorb::Subscription> _clientSubscriptions;
    qorb::Subscription _keepaliveSettingSubscription;
    qorb::SharedOperation<bool> _renewal;
    quint64 _renewals = 0; // successful silent renewals
    qorb::SharedOperation<void> _forcedLogoutOperation;
    bool _signedOutForExpiry = false;
};

void trackActivity(const QString &name, const Json &parameters = Json::object());
// Cuts an error text to the 100 characters the activity events carry.
QString truncatedErrorText(const QString &text);

template<typename T>
QCoro::Task<T> OdooManager::_executeWithSessionHandling(std::function<QCoro::Task<T>()> call,
                                                        std::optional<T> defaultValue)
{
    QPointer<OdooManager> self(this);
    const quint64 startedWith = _renewals;
    std::exception_ptr failure;
    try {
        co_return co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    // The registry may have dropped the manager while the call ran.
    if (!self)
        std::rethrow_exception(failure);

    if (_isSessionExpired(failure)) {
        // A call that went out before another call renewed the session is repeated with the
        // new one; renewing again would end the session the other calls now use.
        const bool renewedMeanwhile = _renewals != startedWith;
        qCWarning(lcOdoo) << (renewedMeanwhile ? "Backend session expired; repeating with the session renewed meanwhile"
                                               : "Backend session expired; trying one silent renewal");
        trackActivity(QStringLiteral("session_expired"));
        const QString causedBy = qorb::exceptionText(failure);
        if (renewedMeanwhile || co_await _renewSession()) {
            std::exception_ptr repeatFailure;
            try {
                co_return co_await call();
            } catch (...) {
                repeatFailure = std::current_exception();
            }
            qCWarning(lcOdoo).noquote() << "Repeated call failed after renewal:" << qorb::exceptionTypeName(repeatFailure);
        }
        co_await _forcedLogout();
        throw AppSessionTimeoutException(causedBy);
    }

    _reportRpcError(failure);
    if (_isUnknownWriteOutcome(failure))
        std::rethrow_exception(failure);
    if (defaultValue) {
        qCWarning(lcOdoo).noquote() << "Backend call failed, using the default:" << qorb::exceptionText(failure);
        co_return std::move(*defaultValue);
    }
    if constexpr (detail::IsOptional<T>::value) {
        qCWarning(lcOdoo).noquote() << "Backend call failed, giving nothing:" << qorb::exceptionText(failure);
        co_return T{};
    } else {
        std::rethrow_exception(failure);
    }
}
