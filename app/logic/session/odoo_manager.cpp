/*
 * Runs the backend sign-in: it restores a stored session, signs in with credentials, signs out,
 * keeps the session alive and renews an expired one. Restore and sign-in each make a new RPC
 * client and subscribe to it, so that its session changes reach the preference store and its login
 * events the login flag. A renewal signs in again on the client already in place; if that fails, a
 * forced logout clears the state and opens the login route. The longer coroutines hold a QPointer
 * to the manager, because it may be destroyed while they wait.
 */
#include "logic/session/odoo_manager.h"

#include "flavors/flavor.h"
#include "i18n/supported_locales.h"
#include "logic/activity_tracker.h"
#include "logic/app_manager.h"
#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "logic/session/backend_principal.h"
#include "logic/session/secure_credentials_store.h"
#include "logic/settings_manager.h"
#include "platform/network_timeouts.h"
#include "platform/plain_http_client.h"
#include "platform/preference_store.h"

#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcOdoo, "qorb.odoo")

namespace {

// The handler lives in a function-local static, so it is independent of any one manager and can
// still be called after a manager is gone. It is empty until set, which callers must check.
OdooManager::LoginRouteHandler &loginRouteHandler()
{
    static OdooManager::LoginRouteHandler handler;
    return handler;
}

// Tests the type by rethrowing, so an error of a class derived from E matches too. The pointer
// must not be null, since rethrowing a null exception_ptr is undefined.
template<typename E>
bool holds(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void trackActivity(const QString &name, const Json &parameters)
{
    // Without a registered tracker the event is dropped, so callers need no check of their own.
    if (qorb::ServiceLocator::instance().isRegistered<ActivityTracker>())
        activityTracker().trackEvent(name, parameters);
}

QString truncatedErrorText(const QString &text)
{
    // The limit counts UTF-16 units: a text of 100 stays whole, one of 101 loses its last unit.
    return text.size() > 100 ? text.left(100) : text;
}

OdooManager::OdooManager() = default;

OdooManager::~OdooManager()
{
    // The client's listeners capture this manager, and the client may outlive it through other
    // shared pointers, so they must be cancelled here.
    stopKeepalive();
    _cancelSubscriptions();
}

void OdooManager::setLoginRouteHandler(LoginRouteHandler handler)
{
    loginRouteHandler() = std::move(handler);
}

OdooManager::ClientPtr OdooManager::odooClient() const
{
    // Throws instead of returning null, so callers can use the result without a check.
    if (!_odooClient)
        throw std::logic_error("OdooManager::odooClient read before init");
    return _odooClient;
}

namespace {
OdooManager::ClientPtr makeClient(const QString &address, std::optional<BackendSession> session)
{
    // Replaced clients may still finish calls; delete them through the event loop.
    return OdooManager::ClientPtr(new BackendRpcClient(address, std::move(session)),
                                  [](BackendRpcClient *c) { c->deleteLater(); });
}
} // namespace

void OdooManager::init()
{
    const QString base = F::backendBaseUrl();
    qCInfo(lcOdoo).noquote() << "Backend" << base << "flavor"
                             << (F::appFlavor ? flavorName(*F::appFlavor) : QStringLiteral("none")) << F::title();
    // This first client has no session; it lets odooClient() work before any restore or sign-in.
    _odooClient = makeClient(base, std::nullopt);

    // One listener, however often init runs.
    _keepaliveSettingSubscription = firebase().sessionKeepaliveInterval().listen([this](const int &) {
        // A new interval takes effect at once, but only while signed in; otherwise the next
        // restore or sign-in reads it when it starts the timer.
        if (_loggedIn.value())
            startKeepalive();
    });
}

QCoro::Task<bool> OdooManager::checkBackendConnectivity()
{
    QPointer<OdooManager> self(this);
    _backendConnectivityError.set(false);
    qorb::PlainHttpClient http;
    qorb::PlainHttpOptions options; // 3 s to connect, an overall bound, at most 5 redirects
    std::exception_ptr failure;
    int status = 0;
    try {
        const qorb::PlainHttpResponse reply = co_await http.get(QUrl(F::backendConnectivityUrl()), options);
        status = reply.status;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        const QString text = qorb::exceptionText(failure);
        qCWarning(lcOdoo).noquote() << "Backend unreachable:" << text;
        _backendConnectivityError.set(true);
        trackActivity(QStringLiteral("connectivity_error"), Json{{"context", "backend_connectivity_check"}});
        FirebaseManager::logFatalError(text);
        co_return false;
    }
    // Only status 200 counts as reachable. A reply such as 503 raises the error flag, but without
    // the tracking and error log that a failed request gets.
    const bool reachable = status == 200;
    _backendConnectivityError.set(!reachable);
    co_return reachable;
}

void OdooManager::_subscribe(const ClientPtr &client)
{
    // The old client's listeners go first: a replaced client may still finish calls, and its
    // events must not overwrite the state of the new one.
    _cancelSubscriptions();
    _clientSubscriptions.push_back(
        client->sessionChanges().listen([this](const BackendSession &s) { _storeSession(s); }));
    _clientSubscriptions.push_back(client->loginEvents().listen([this](const LoginEvent &e) { _loginStateChanged(e); }));
    _clientSubscriptions.push_back(client->requestActivity().listen(
        [](const bool &active) { qCDebug(lcOdoo) << "Backend request activity" << active; }));
}

void OdooManager::_cancelSubscriptions()
{
    for (auto &s : _clientSubscriptions)
        s.cancel();
    _clientSubscriptions.clear();
}

// Keeps the stored copy in step with the client. An empty id removes it, so the next start finds
// nothing to restore. _session is not touched here; restore, sign-in and renewal set it
// themselves.
void OdooManager::_storeSession(const BackendSession &session)
{
    qCInfo(lcOdoo) << "Backend session changed; signed in:" << !session.id.isEmpty();
    if (session.id.isEmpty())
        PreferenceStore::instance().remove(QString::fromLatin1(kSessionPreference));
    else
        PreferenceStore::instance().setString(QString::fromLatin1(kSessionPreference),
                                              qorb::json::dumpString(session.toJson()));
}

void OdooManager::_loginStateChanged(LoginEvent event)
{
    // Any event other than loggedIn turns the flag off, but only loggedOut also clears the user
    // context.
    _loggedIn.set(event == LoginEvent::loggedIn);
    if (event == LoginEvent::loggedOut)
        firebase().clearUserContext();
}

void OdooManager::_clearStoredSession()
{
    _session.set(std::nullopt);
    _loggedIn.set(false);
    PreferenceStore::instance().remove(QString::fromLatin1(kSessionPreference));
}

// Reads _loggedInPartner, so the partner must be loaded before this runs. The user id passed on is
// the partner's id, not the userId of the session. Without a partner the id is an empty string and
// the commercial id, email and name stay unset.
void OdooManager::_raiseUserContext()
{
    const std::optional<Partner> &partner = _loggedInPartner.value();
    std::optional<QString> commercialId;
    std::optional<QString> email;
    std::optional<QString> name;
    QString userId;
    if (partner) {
        if (partner->commercialPartner)
            commercialId = QString::number(partner->commercialPartner->id);
        if (!partner->emailNormalized.isEmpty())
            email = partner->emailNormalized;
        userId = QString::number(partner->id);
        if (!partner->displayName.isEmpty())
            name = partner->displayName;
    }
    firebase().setUserContext(AppManager::getAppVersion(), commercialId, email, userId, name, settings().userType().value());
}

// Rebuilds the signed-in state from the stored session: read it, make a client for it, let the
// backend verify it, then load the partner, raise the user context and start the keep-alive. Gives
// false when nothing is stored or the backend steps fail, and throws when the stored value cannot
// be read.
QCoro::Task<bool> OdooManager::restoreLogin(ContextPtr context)
{
    QPointer<OdooManager> self(this);
    qCInfo(lcOdoo).noquote() << "Restoring session for" << settings().backendUrl().value() << "database"
                             << settings().backendDb().value();
    const QString preferred = _resolvePreferredLanguage(context);

    const std::optional<QString> stored =
        PreferenceStore::instance().getString(QString::fromLatin1(kSessionPreference));
    if (!stored) {
        _session.set(std::nullopt);
        co_return false;
    }
    std::optional<BackendSession> storedSession;
    try {
        const std::optional<Json> storedJson = qorb::json::tryParse(stored->toUtf8());
        if (!storedJson)
            throw std::invalid_argument("Stored session is not JSON");
        storedSession = BackendSession::fromJson(*storedJson);
    } catch (const std::exception &) {
        // This start fails; the unreadable value is kept aside so the next one starts signed out.
        PreferenceStore::instance().moveValueAside(QString::fromLatin1(kSessionPreference));
        throw;
    }
    _session.set(storedSession);

    ClientPtr client = makeClient(settings().backendUrl().value(), _session.value());
    client->setFrontendLanguage(_resolveOdooLanguage(_session.value()->userLang, preferred));
    _odooClient = client;
    // Subscribed before the first call, so that no event raised during the verification is missed.
    _subscribe(client);

    std::exception_ptr failure;
    try {
        co_await client->verifySession();
        if (!self)
            co_return false;
        // _session still holds the record read from the store, so a record stored with an empty id
        // ends as not signed in even if the verification passes.
        _loggedIn.set(!_session.value()->id.isEmpty());
        co_await getLoggedInPartner();
        if (!self)
            co_return false;
        _raiseUserContext();
        trackActivity(QStringLiteral("session_login"), Json{{"method", "restore"}});
        startKeepalive();
        if (context && context->isAttached())
            co_await _syncContextLocaleWithSession(context, preferred);
        co_return _loggedIn.value();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    const QString text = truncatedErrorText(qorb::exceptionText(failure));
    auto failed = [&](const char *errorType) {
        trackActivity(QStringLiteral("session_login_failed"),
                      Json{{"method", "restore"}, {"error_type", errorType}, {"error_message", qorb::json::toStd(text)}});
    };
    // Only the backend can say the session is invalid; a reply that never came, or came
    // broken, says nothing about it, so the stored session stays for the next try.
    if (holds<qorb::PlainHttpError>(failure) || holds<RpcTransportError>(failure) || holds<RpcDecodeError>(failure)) {
        qCWarning(lcOdoo).noquote() << "Session restore hit a network failure:" << text;
        failed("network_error");
        // The client stays in place, but without listeners its later events no longer reach the
        // store or the login flag.
        _cancelSubscriptions();
        _backendConnectivityError.set(true);
        co_return false;
    }
    qCCritical(lcOdoo).noquote() << "Stored session is no longer valid:" << qorb::exceptionTypeName(failure);
    failed("validation_error");
    // Unsubscribing comes before the close, so nothing the client reports while closing is taken
    // for a new state.
    _cancelSubscriptions();
    client->close();
    _clearStoredSession();
    co_return false;
}

// Signs in with a new client in two stages. An error from signIn is sorted by its type; one thrown
// later, while verifying or loading the partner, is reported as validation_error. Both end in the
// fail lambda and give false instead of an exception.
QCoro::Task<bool> OdooManager::login(ContextPtr context, QString password, QString loginName)
{
    QPointer<OdooManager> self(this);
    qCInfo(lcOdoo).noquote() << "Signing in at" << settings().backendUrl().value() << "database"
                             << settings().backendDb().value();
    const QString preferred = _resolvePreferredLanguage(context);

    _session.set(std::nullopt);
    ClientPtr client = makeClient(F::backendBaseUrl(), std::nullopt);
    // No session language is known yet, so the preferred one is used; it is set again below once
    // the reply brings the user's language.
    client->setFrontendLanguage(_resolveOdooLanguage(QString(), preferred));
    _odooClient = client;
    _subscribe(client);

    // Ends a failed attempt: track, unsubscribe, close, clear. It captures locals by reference, so
    // it must not outlive this coroutine. _odooClient keeps pointing to the closed client until
    // another one is made.
    auto fail = [&](const QString &errorType, const std::exception_ptr &error) {
        trackActivity(QStringLiteral("session_login_failed"),
                      Json{{"method", "credentials"},
                           {"error_type", qorb::json::toStd(errorType)},
                           {"error_message", qorb::json::toStd(truncatedErrorText(qorb::exceptionText(error)))}});
        _cancelSubscriptions();
        client->close();
        // A failed sign-in leaves no session behind.
        _clearStoredSession();
    };

    std::exception_ptr failure;
    try {
        BackendSession signedIn = co_await client->signIn(loginName, password);
        if (!self)
            co_return false;
        _session.set(signedIn);
        client->setFrontendLanguage(_resolveOdooLanguage(signedIn.userLang, preferred));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        QString errorType = QStringLiteral("unknown_error");
        // The first match wins, and a catch also takes derived classes, so a narrower error type
        // must be tested before its base.
        if (holds<SessionExpiredError>(failure))
            errorType = QStringLiteral("session_expired");
        else if (holds<BackendRpcError>(failure))
            errorType = QStringLiteral("odoo_error");
        else if (holds<qorb::PlainHttpError>(failure))
            errorType = QStringLiteral("network_error");
        qCWarning(lcOdoo).noquote() << "Sign-in failed:" << errorType;
        fail(errorType, failure);
        co_return false;
    }

    try {
        co_await client->verifySession();
        if (!self)
            co_return false;
        // _session is read again instead of using the reply, because it may have been emptied
        // during the wait, for instance by a forced logout.
        _loggedIn.set(_session.value() && !_session.value()->id.isEmpty());
        co_await getLoggedInPartner();
        if (!self)
            co_return false;
        _raiseUserContext();
        trackActivity(QStringLiteral("session_login"), Json{{"method", "credentials"}});
        // Saved in the background: a slow or absent secret service never holds up the sign-in,
        // and the store logs a failure to save.
        if (_loggedIn.value())
            credentialsStore().saveInBackground(loginName, password);
        startKeepalive();
        if (context && context->isAttached())
            co_await _syncContextLocaleWithSession(context, preferred);
        if (!_loggedIn.value()) {
            // Accepted credentials without a session id are no sign-in.
            _cancelSubscriptions();
            client->close();
            // The timer was started a few lines above without regard to the login flag, so it has
            // to be stopped again here.
            stopKeepalive();
            _clearStoredSession();
        }
        co_return _loggedIn.value();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    qCWarning(lcOdoo).noquote() << "Sign-in could not be completed:" << qorb::exceptionTypeName(failure);
    // The error may have come after the timer was started, and the fail lambda does not stop it.
    stopKeepalive();
    fail(QStringLiteral("validation_error"), failure);
    co_return false;
}

// Signs out at the user's wish. The stored credentials are cleared before the session is ended,
// since a renewal would use them to sign in again. The login flag is not set here; it follows the
// client's login events.
QCoro::Task<bool> OdooManager::logout()
{
    QPointer<OdooManager> self(this);
    qCInfo(lcOdoo) << "Signing out";
    // Tells this logout from a forced one, which sets the flag to true.
    _signedOutForExpiry = false;
    stopKeepalive();
    trackActivity(QStringLiteral("session_logout"));
    co_await credentialsStore().clear();
    if (!self)
        co_return true;
    if (_odooClient) {
        // The local copy keeps the client alive during the wait, even if _odooClient is replaced
        // or the manager destroyed meanwhile.
        ClientPtr client = _odooClient;
        co_await client->endSession();
    }
    if (!self)
        co_return true;
    PreferenceStore::instance().remove(QString::fromLatin1(kSessionPreference));
    // Left-over temporary copies may still hold the session.
    PreferenceStore::instance().removeStaleTempFiles();
    // Runs detached, so the logout returns without waiting for the settings to be cleaned.
    qorb::runDetached(settings().clean(), QStringLiteral("settings clean at logout"));
    co_return true;
}

int OdooManager::keepaliveIntervalMs() const
{
    // A result of 0 means that no timer is running.
    return _keepaliveTimer ? _keepaliveTimer->interval() : 0;
}

// Replaces a running timer, so there is at most one and its period starts anew. An interval of
// zero or less switches the keep-alive off; 15 minutes gives a timer of 900000 ms.
void OdooManager::startKeepalive()
{
    stopKeepalive();
    const int minutes = firebase().sessionKeepaliveInterval().value();
    if (minutes <= 0)
        return;
    _keepaliveTimer = new QTimer(this);
    _keepaliveTimer->setInterval(minutes * 60 * 1000);
    connect(_keepaliveTimer, &QTimer::timeout, this,
            [this] { qorb::runDetached(_keepaliveTick(), QStringLiteral("session keep-alive")); });
    _keepaliveTimer->start();
    qCInfo(lcOdoo) << "Keep-alive every" << minutes << "minutes";
}

void OdooManager::stopKeepalive()
{
    if (_keepaliveTimer) {
        _keepaliveTimer->stop();
        // Deleted through the event loop, because the call may come from code that the timer's own
        // timeout has started.
        _keepaliveTimer->deleteLater();
        _keepaliveTimer = nullptr;
    }
}

// Asks the backend to verify the session. A failure is only logged, and the timer goes on to the
// next tick. No member is used after the wait, so no QPointer check is needed.
QCoro::Task<void> OdooManager::_keepaliveTick()
{
    if (!_loggedIn.value() || !_session.value() || !_odooClient)
        co_return;
    ClientPtr client = _odooClient;
    try {
        co_await client->verifySession();
        qCDebug(lcOdoo) << "Keep-alive check passed";
    } catch (const std::exception &e) {
        qCWarning(lcOdoo) << "Keep-alive check failed:" << e.what();
    }
}

QCoro::Task<std::optional<Partner>> OdooManager::getLoggedInPartner()
{
    return executeRPC<std::optional<Partner>>([this]() { return _loadLoggedInPartner(); });
}

// Makes two requests, one for the partner and one for its commercial partner; if both ids are
// equal, the same row is fetched twice. An unknown partner gives nullopt and leaves the earlier
// _loggedInPartner in place, while an unknown commercial partner is only logged.
QCoro::Task<std::optional<Partner>> OdooManager::_loadLoggedInPartner()
{
    QPointer<OdooManager> self(this);
    // Without a session the search goes out with id -1, and an empty answer is then treated like
    // an unknown partner.
    const qint64 partnerId = _session.value() ? _session.value()->partnerId : -1;
    const Json rows = co_await _getParterRaw(partnerId);
    if (!self)
        co_return std::nullopt;
    if (!rows.is_array() || rows.empty()) {
        qCWarning(lcOdoo) << "getLoggedInPartner: partner not found for partnerId=" << partnerId;
        co_return std::nullopt;
    }
    Partner partner = Partner::fromJson(rows.at(0));
    const Json commercialRows = co_await _getParterRaw(partner.commercialPartnerId);
    if (!self)
        co_return std::nullopt;
    if (commercialRows.is_array() && !commercialRows.empty())
        partner.commercialPartner = std::make_shared<const Partner>(Partner::fromJson(commercialRows.at(0)));
    else
        qCWarning(lcOdoo) << "getLoggedInPartner: commercial partner not found for id=" << partner.commercialPartnerId;
    // Published only after both requests, so listeners do not see a partner whose commercial
    // partner is still being loaded.
    _loggedInPartner.set(partner);
    co_return partner;
}

// Fetches one partner row as raw JSON. The limit of 1 keeps the answer to a list of at most one
// row, which is why the caller looks only at index 0 after checking for an empty list.
QCoro::Task<Json> OdooManager::_getParterRaw(qint64 id)
{
    static const Json fields = Json::array(
        {"id", "name", "display_name", "parent_id", "parent_name", "child_ids", "avatar_256", "calculated_uom_id",
         "contact_address", "street", "street2", "city", "zip", "country_code", "country_id", "state_id", "vat",
         "email_normalized", "phone_sanitized", "mobile", "lang", "company_type", "partner_latitude",
         "partner_longitude", "qorb_engrave_logo_active", "qorb_engrave_logo_image", "qorb_engrave_logo_position",
         "qorb_engrave_size", "user_id", "commercial_partner_id"});
    Json params = Json::object();
    params["model"] = "res.partner";
    params["method"] = "app_search_read";
    // The outer array is the argument list, the next one the search domain and the innermost one
    // condition: id 42 is sent as [[["id", "=", 42]]].
    params["args"] = Json::array({Json::array({Json::array({"id", "=", id})})});
    params["kwargs"] = Json{{"fields", fields}, {"limit", 1}};
    ClientPtr client = odooClient();
    co_return co_await client->callModelMethod(std::move(params));
}

namespace {
// Takes the client by value, so the coroutine itself keeps it alive until the reply is there. A
// reply that is not a string becomes an exception rather than an empty token.
QCoro::Task<QString> fetchTemporalToken(OdooManager::ClientPtr client)
{
    Json params = Json::object();
    params["model"] = "acceso.temporal";
    params["method"] = "get_token";
    params["args"] = Json::array();
    params["kwargs"] = Json::object();
    const Json result = co_await client->callModelMethod(std::move(params));
    if (!result.is_string())
        throw std::runtime_error("Temporal access token is not text");
    co_return qorb::json::toQString(result.get<std::string>());
}
} // namespace

QCoro::Task<QString> OdooManager::getTemporalAccessToken()
{
    // odooClient() is read inside the function, so the request uses the client in place when it
    // runs, not the one at the time of the call.
    return executeRPC<QString>([this]() { return fetchTemporalToken(odooClient()); }, QString());
}

// ---- wrapper helpers ----

bool OdooManager::_isSessionExpired(const std::exception_ptr &error)
{
    return holds<SessionExpiredError>(error);
}

// True only for a timeout during a write: the backend may have carried the change out although no
// reply came, so its outcome is open. A timed-out read or any other error gives false.
bool OdooManager::_isUnknownWriteOutcome(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendTimeout &timeout) {
        return timeout.write;
    } catch (...) {
        return false;
    }
}

void OdooManager::_reportRpcError(const std::exception_ptr &error)
{
    trackActivity(QStringLiteral("rpc_error"),
                  Json{{"error_type", qorb::json::toStd(qorb::exceptionTypeName(error))},
                       {"error_message", qorb::json::toStd(truncatedErrorText(qorb::exceptionText(error)))}});
}

// Settles a refusal that was met outside a normal call. True means that a usable session is in
// place and the caller can try again; false means that there is none, in most cases because this
// call has just forced a logout.
QCoro::Task<bool> OdooManager::renewExpiredSession(QString refusedId, bool mayRenew)
{
    QPointer<OdooManager> self(this);
    // This refers to the value inside the observable, so it is read only before the first wait; a
    // renewal replaces that value.
    const auto &session = _session.value();
    if (!session || session->id.isEmpty())
        co_return false;
    // The session has changed since the caller's request, so another renewal or sign-in got there
    // first. If "a" was refused and the current id is "b", no further renewal is made.
    if (session->id != refusedId)
        co_return true;
    qCWarning(lcOdoo) << (mayRenew ? "Backend session refused outside a call; trying one silent renewal"
                                   : "Renewed backend session refused outside a call");
    trackActivity(QStringLiteral("session_expired"));
    // With mayRenew false the renewal is skipped and the logout follows directly, which keeps a
    // session refused right after its renewal from being renewed over and over.
    if (mayRenew && co_await _renewSession())
        co_return true;
    if (!self)
        co_return false;
    co_await _forcedLogout();
    co_return false;
}

QCoro::Task<bool> OdooManager::_renewSession()
{
    // Calls that meet the expiry together share one renewal.
    return _renewal.run([this]() { return _runRenewal(); });
}

namespace {

// A counter rather than a flag, so that overlapping renewals do not end each other's state.
int renewalsRunning = 0;

// Ties the count to the life of the coroutine frame, so it goes down on every way out, an
// exception included. A copy would count down twice for one increment, hence no copying.
struct RenewalScope {
    RenewalScope() { ++renewalsRunning; }
    ~RenewalScope() { --renewalsRunning; }
    RenewalScope(const RenewalScope &) = delete;
    RenewalScope &operator=(const RenewalScope &) = delete;
};

} // namespace

bool backendSessionRenewing()
{
    return renewalsRunning > 0;
}

// Signs in again with the stored credentials on the current client, so its subscriptions stay in
// force. Missing credentials or an error give false and leave _session and the login flag unset
// here; the caller decides whether to force a logout.
QCoro::Task<bool> OdooManager::_runRenewal()
{
    const RenewalScope renewing;
    QPointer<OdooManager> self(this);
    try {
        if (!co_await credentialsStore().hasCredentials())
            co_return false;
        const auto [storedLogin, storedPassword] = co_await credentialsStore().read();
        if (!self || !storedLogin || !storedPassword)
            co_return false;
        ClientPtr client = odooClient();
        co_await client->signIn(*storedLogin, *storedPassword);
        co_await client->verifySession();
        if (!self)
            co_return false;
        // Taken from the client after the verification, not from the signIn result, so that it
        // includes whatever the verification changed.
        _session.set(client->currentSession());
        _loggedIn.set(true);
        ++_renewals;
        qCInfo(lcOdoo) << "Backend session renewed";
        trackActivity(QStringLiteral("session_renewed"), Json{{"method", "auto"}});
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcOdoo) << "Session renewal failed:" << typeid(e).name();
    }
    co_return false;
}

QCoro::Task<void> OdooManager::_forcedLogout()
{
    // Calls that fail together share one forced logout, so the login route is opened once for all
    // of them.
    return _forcedLogoutOperation.run([this]() { return _runForcedLogout(); });
}

// Clears the local state before it contacts the backend, so the app is signed out even if that
// request is slow or fails. Unlike logout, it does not clear the credentials store.
QCoro::Task<void> OdooManager::_runForcedLogout()
{
    QPointer<OdooManager> self(this);
    _signedOutForExpiry = true;
    _session.set(std::nullopt);
    _loggedIn.set(false);
    _loggedInPartner.set(std::nullopt);
    PreferenceStore::instance().remove(QString::fromLatin1(kSessionPreference));
    firebase().clearUserContext();
    qorb::runDetached(settings().clean(), QStringLiteral("settings clean after session expiry"));
    stopKeepalive();
    if (_odooClient) {
        ClientPtr client = _odooClient;
        // The session has most likely expired already, so an error here is expected and must not
        // stop the way to the login route.
        try {
            co_await client->endSession();
        } catch (const std::exception &e) {
            qCDebug(lcOdoo) << "Error destroying expired session: " << e.what();
        }
    }
    if (!self)
        co_return;
    // Posted to the event loop, so the handler does not run inside this operation while its
    // callers are still waiting for it. The lambda captures nothing and thus does not depend on
    // the manager.
    QTimer::singleShot(0, [] {
        if (auto &handler = loginRouteHandler())
            handler();
    });
}

// ---- language routines ----

QString OdooManager::_resolvePreferredLanguage(const ContextPtr &context)
{
    if (!context)
        return QStringLiteral("en_US");
    return _resolveLocaleToCode(context->deviceLocale()).value_or(QStringLiteral("en_US"));
}

// Looks first for a supported locale with the same language, script and territory, then for the
// first one with the same language. If de_DE is listed but de_AT is not, a de_AT device gets
// de_DE.
std::optional<QString> OdooManager::_resolveLocaleToCode(const QLocale &locale)
{
    for (const QLocale &supported : qorb::supportedLocales()) {
        if (supported.language() == locale.language() && supported.script() == locale.script()
            && supported.territory() == locale.territory())
            return qorb::localeCode(supported);
    }
    for (const QLocale &supported : qorb::supportedLocales()) {
        if (supported.language() == locale.language())
            return qorb::localeCode(supported);
    }
    return std::nullopt;
}

// A code without a country matches every country of its language: "de" matches de_DE, "de_AT" does
// not. The comparison is case-sensitive and splits at underscores only, so "de-DE" matches
// nothing.
bool OdooManager::_localeMatches(const QString &code, const QLocale &locale)
{
    const QStringList parts = code.split(QLatin1Char('_'));
    const QString language = parts.value(0);
    const QString country = parts.size() > 1 ? parts.at(1) : QString();
    const QStringList localeParts = locale.name().split(QLatin1Char('_'));
    if (localeParts.value(0) != language)
        return false;
    return country.isEmpty() || localeParts.value(1) == country;
}

bool OdooManager::_isLocaleSupported(const QString &code)
{
    for (const QLocale &supported : qorb::supportedLocales()) {
        if (_localeMatches(code, supported))
            return true;
    }
    return false;
}

// The fallback is used only when the session has no language. A session language that is present
// but not supported gives en_US, not the fallback.
QString OdooManager::_resolveOdooLanguage(const QString &sessionCode, const QString &fallback)
{
    const QString candidate = sessionCode.isEmpty() ? fallback : sessionCode;
    return _isLocaleSupported(candidate) ? candidate : QStringLiteral("en_US");
}

// Accepts looser spellings than _localeMatches: "de-at.UTF-8" becomes "de_at.UTF_8", loses the
// part from the dot on and is read as de and AT.
QLocale OdooManager::_resolveCodeToLocale(const QString &code)
{
    QString text = code;
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    const auto dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text = text.left(dot);
    text = text.trimmed();
    const QStringList parts = text.split(QLatin1Char('_'));
    const QString language = parts.value(0).toLower();
    const QString country = parts.size() > 1 ? parts.at(1).toUpper() : QString();
    for (const QLocale &supported : qorb::supportedLocales()) {
        const QStringList sp = supported.name().split(QLatin1Char('_'));
        if (sp.value(0) == language && (country.isEmpty() || sp.value(1) == country))
            return supported;
    }
    // No entry has this country, so the first one with the same language is taken; only an unknown
    // language ends at the fallback locale.
    for (const QLocale &supported : qorb::supportedLocales()) {
        if (supported.name().split(QLatin1Char('_')).value(0) == language)
            return supported;
    }
    return qorb::fallbackLocale();
}

// Brings the app's locale in line with the user's language in the backend, or with the fallback if
// the session has none. The context must not be null; both callers check that it is still
// attached.
QCoro::Task<void> OdooManager::_syncContextLocaleWithSession(ContextPtr context, QString fallback)
{
    const QString sessionLang =
        (_odooClient && _odooClient->currentSession()) ? _odooClient->currentSession()->userLang : QString();
    const QLocale target = _resolveCodeToLocale(_resolveOdooLanguage(sessionLang, fallback));
    // Set only when it differs, which spares the context a needless locale change.
    if (context->currentLocale() != target)
        co_await context->setLocale(target);
}
