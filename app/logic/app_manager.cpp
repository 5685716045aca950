/*
 * Coordinates start-up and the update status. bootstrap goes through _runStartup to a pipeline
 * whose stages are lambdas over the registry's managers; a failure there becomes a retry text in
 * startupError and an app_error event instead of an exception for the caller. Completion, error
 * and update status are published through observables. Most work is asynchronous, so code that
 * resumes after an await has to allow for managers, or this object, being gone.
 */
#include "logic/app_manager.h"

#include "flavor_config.h"
#include "flavors/flavor.h"
#include "i18n/supported_locales.h"
#include "logic/activity_tracker.h"
#include "logic/device/device_manager.h"
#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/startup/desktop_preflight_messages.h"
#include "logic/startup/desktop_startup_preflight.h"
#include "logic/update/desktop_update_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"

#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcAppManager, "qorb.app")

#ifndef QORB_APP_BUILD_NUMBER
#define QORB_APP_BUILD_NUMBER "1"
#endif

namespace {

QString currentLocaleCode(const AppManager::ContextPtr &context)
{
    // Without a context the translation layer's own locale is used.
    return qorb::localeCode(context ? context->currentLocale() : qorb::Translations::instance().currentLocale());
}

// A manager of the registry, checked at each use: the registry may be reset mid-run.
template<typename T>
T &alive(const QPointer<T> &manager)
{
    // A QPointer turns null when its object is destroyed. Throwing here ends the stage with an
    // error where a plain dereference would be undefined behaviour.
    if (!manager)
        throw std::logic_error("A manager went away during start-up");
    return *manager;
}

} // namespace

QString updateCheckStatusToString(UpdateCheckStatus status)
{
    switch (status) {
    case UpdateCheckStatus::pending: return QStringLiteral("UpdateCheckStatus.pending");
    case UpdateCheckStatus::clear: return QStringLiteral("UpdateCheckStatus.clear");
    case UpdateCheckStatus::criticalUpdateRequired: return QStringLiteral("UpdateCheckStatus.criticalUpdateRequired");
    }
    return {};
}

AppManager::AppManager() = default;
AppManager::~AppManager() = default;

QCoro::Task<void> AppManager::bootstrap(ContextPtr context)
{
    // The pipeline's result is dropped; a caller of bootstrap learns the outcome from the
    // startupComplete and startupError observables.
    co_await _runStartup(std::move(context));
}

QCoro::Task<StartupPipelineResult> AppManager::_runStartup(ContextPtr context)
{
    // Cleared before the run, so that a retry does not go on showing the previous failure.
    _startupError.set(std::nullopt);
    return _startup.run([this, context] { return _runStartupPipeline(context); });
}

QCoro::Task<StartupPipelineResult> AppManager::_runStartupPipeline(ContextPtr context)
{
    // This object may be destroyed while the pipeline is suspended. The weak pointer is tested
    // after a failure, before a member is touched.
    QPointer<AppManager> self(this);
    // Taken first: a failure shows the text of the locale that was current before any stage.
    const QString localeText = currentLocaleCode(context);

    std::exception_ptr failure;
    try {
        StartupPipeline pipeline(_buildStages(context));
        co_return co_await pipeline.run();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after a failure, because a successful run has already returned from inside the
    // try block.
    qCWarning(lcAppManager).noquote() << "Start-up failed:" << qorb::exceptionTypeName(failure)
                                      << qorb::exceptionText(failure);
    if (!self)
        co_return StartupPipelineResult{};
    _startupError.set(DesktopPreflightMessages::forLocale(localeText).startupRetryBody);
    Json parameters = Json::object();
    parameters["operation"] = "bootstrap";
    parameters["error_type"] = qorb::json::toStd(qorb::exceptionTypeName(failure));
    activityTracker().trackEvent(QStringLiteral("app_error"), parameters);
    co_return StartupPipelineResult{};
}

StartupStages AppManager::_buildStages(ContextPtr context)
{
    // The stages run later than this method, so they hold weak pointers and go through alive at
    // each use. A raw pointer could dangle after a registry reset.
    const QPointer<SettingsManager> settingsManager(&settings());
    const QPointer<OdooManager> odooManager(&odoo());
    const QPointer<DeviceManager> devices(&deviceManager());

    StartupStages s;
    // Filling in the fields runs nothing yet; the work is done when a stage is called.
    s.clearBackendConnectivityError = [odooManager] { alive(odooManager).backendConnectivityError().set(false); };
    s.applyOrientationPolicy = [this] { applyOrientationPolicy(); };
    s.createUpdateChecker = [this] { _createUpdateChecker(); };
    s.loadSettings = [settingsManager] { return alive(settingsManager).load(); };
    s.initBackend = [odooManager] { alive(odooManager).init(); };
    s.loadPlatformInfo = [devices] { return alive(devices).loadPlatformInfo(); };
    s.applyDeviceLocale = [this, context] { return _applyDeviceLocale(context); };
    s.loadFirebase = [] { return firebase().loadFirebaseForPlatform(); };
    s.desktopPreflight = [this, context] { return _runDesktopPreflight(context); };
    s.checkBackendConnectivity = [odooManager] { return alive(odooManager).checkBackendConnectivity(); };
    s.restoreLogin = [odooManager, context] {
        // Attachment is tested when the stage runs, not when it is built. A context that has lost
        // its screen by then is passed on as null.
        return alive(odooManager).restoreLogin(context && context->isAttached() ? context : nullptr);
    };
    s.registerDevice = [devices] { return alive(devices).createOrUpdateDevice(); };
    s.applyOdooLocale = [this, context] { return _applyOdooLocale(context); };
    s.recoverPendingUploads = [this] {
        if (_uploadHooks.recoverPendingWork)
            qorb::runDetached(_uploadHooks.recoverPendingWork(), QStringLiteral("recover pending order-process uploads"));
    };
    s.markStartupComplete = [this] { _startupComplete.set(true); };
    s.checkForUpdates = [this] { return checkForUpdates(); };
    // The hooks are read when the stage runs, so one set after the stages were built still takes
    // effect. They are copied into the coroutine, which is suspended before it uses them.
    s.startStepMediaUploads = [this] {
        return _startUploads(_uploadHooks.stepMediaInit, _uploadHooks.stepMediaReconcilePendingUploads);
    };
    s.startRetakeMediaUploads = [this] {
        return _startUploads(_uploadHooks.retakeMediaInit, _uploadHooks.retakeMediaReconcilePendingUploads);
    };
    return s;
}

QCoro::Task<void> AppManager::_startUploads(std::function<QCoro::Task<void>()> init,
                                            std::function<QCoro::Task<void>()> reconcile)
{
    // Background work waits for the screen that start-up has just unlocked: a zero timer
    // fires after the events queued so far (the screen's swap), the second one after those
    // they queued in turn (its first paint).
    for (int turn = 0; turn < 2; ++turn)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Initialisation comes first and does not depend on a login.
    if (init)
        co_await init();
    // The login is read after init has finished, so a session that ended meanwhile skips the
    // reconciliation.
    if (reconcile && odoo().loggedIn().value())
        co_await reconcile();
}

void AppManager::_createUpdateChecker()
{
    // A second start-up run gets here again; without this test the four feeds would be appended
    // twice.
    if (_updateCheckerCreated)
        return;
    _updateCheckerCreated = true;
    // Built for parity with the other platforms; nothing asks it to check.
    QString base = QStringLiteral(QORB_UPDATE_FEED_BASE);
    // An unset flavour also differs from flavor_prod and so takes the development branch. The
    // first feed is then the base followed by "dev/windows/appcast.xml"; for flavor_prod it is the
    // base followed by "windows/appcast.xml".
    if (F::appFlavor != Flavor::flavor_prod)
        base += QStringLiteral("dev/");
    for (const char *platform : {"windows", "macos", "ios", "android"})
        _updateCheckerFeeds << base + QLatin1String(platform) + QStringLiteral("/appcast.xml");
}

QCoro::Task<void> AppManager::checkForUpdates()
{
    QPointer<AppManager> self(this);
    DesktopUpdateManager &manager = desktopUpdateManager();
    // Repeated checks against the same manager keep the one subscription. If the registry hands
    // out a new manager, the old subscription is cancelled first, so that the status follows one
    // manager at a time.
    if (_listenedUpdateManager != &manager) {
        _availableUpdateSubscription.cancel();
        _listenedUpdateManager = &manager;
        _availableUpdateSubscription = manager.availableUpdate().listen(
            [this](const std::optional<DesktopUpdate> &) { _syncDesktopUpdateStatus(); });
    }
    co_await manager.check();
    // The manager's check may outlast this object, so the members are left alone when it is gone.
    if (!self)
        co_return;
    // Synced directly as well as through the listener: a check that finds nothing may not change
    // the observable, and the status would then stay pending.
    _syncDesktopUpdateStatus();
}

void AppManager::_syncDesktopUpdateStatus()
{
    // The pointer is tested before the update, and the update before its flag. No manager, no
    // update and a non-critical update all count as clear.
    const bool critical = _listenedUpdateManager && _listenedUpdateManager->availableUpdate().value()
        && _listenedUpdateManager->availableUpdate().value()->critical;
    _updateStatus.set(critical ? UpdateCheckStatus::criticalUpdateRequired : UpdateCheckStatus::clear);
}

QString AppManager::getAppVersion()
{
    return QStringLiteral(QORB_APP_VERSION) + QStringLiteral(" (") + QStringLiteral(QORB_APP_BUILD_NUMBER)
        + QLatin1Char(')');
}

QLocale AppManager::_resolveDeviceLocale(const QLocale &locale)
{
    return qorb::resolveSupportedLocale(locale);
}

TranslationBackend AppManager::translationBackend()
{
    // Both callbacks ask the registry when they are called, not when they are made, so they do not
    // hold on to a manager that has been replaced.
    return {[] { return settings().backendUrl().value(); },
            [] { odoo().backendConnectivityError().set(true); }};
}

// Reduces a backend language code to a supported locale. "es-ES.UTF-8" becomes "es_ES.UTF-8", then
// "es_ES", and resolves to es_ES. "de_AT" has no exact match and resolves to de_DE, the first
// locale of the same language, while "pt_BR" ends at the fallback en_US.
QLocale AppManager::_resolveOdooLocale(const QString &language)
{
    static const QRegularExpression languagePattern(QStringLiteral("^[a-zA-Z]{2,3}"));
    static const QRegularExpression countryPattern(QStringLiteral("^[a-zA-Z]{2}"));

    QString text = language;
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    text = text.section(QLatin1Char('.'), 0, 0).trimmed();
    const QStringList parts = text.split(QLatin1Char('_'));

    // Only the leading letters count, so "sr@latin" reads as "sr". Text that does not start with
    // two letters, empty text included, is taken as "en".
    const auto languageMatch = languagePattern.match(parts.value(0));
    const QString code = (languageMatch.hasMatch() ? languageMatch.captured(0) : QStringLiteral("en")).toLower();
    QString country;
    if (parts.size() >= 2) {
        // A region without two leading letters is ignored: "es_419" is parsed as plain "es" and
        // resolves to es_ES.
        if (const auto countryMatch = countryPattern.match(parts[1]); countryMatch.hasMatch())
            country = countryMatch.captured(0).toUpper();
    }
    const QLocale parsed(country.isEmpty() ? code : code + QLatin1Char('_') + country);
    // An unknown language code parses as the C locale, which no supported locale matches.
    return _resolveDeviceLocale(parsed);
}

QCoro::Task<void> AppManager::_applyDeviceLocale(ContextPtr context)
{
    if (!context || !context->isAttached())
        co_return;
    const QLocale resolved = _resolveDeviceLocale(context->deviceLocale());
    // An equal locale is left alone, so nothing is switched or waited for.
    if (resolved != context->currentLocale())
        co_await context->setLocale(resolved);
}

QCoro::Task<void> AppManager::_applyOdooLocale(ContextPtr context)
{
    if (!context || !context->isAttached())
        co_return;
    QString language;
    // A missing client, session or user language leaves the text empty, and en_US is then applied
    // whatever locale is current.
    if (odoo().hasClient()) {
        if (const std::optional<BackendSession> session = odoo().odooClient()->currentSession())
            language = session->userLang;
    }
    if (language.isEmpty())
        language = QStringLiteral("en_US");
    const QLocale resolved = _resolveOdooLocale(language);
    if (resolved != context->currentLocale())
        co_await context->setLocale(resolved);
}

QCoro::Task<bool> AppManager::_runDesktopPreflight(ContextPtr context)
{
    // The preflight is a local of this coroutine and so lives until its awaited run is over. The
    // locale code is read once, here, and a later change of locale does not reach it.
    DesktopStartupPreflight preflight(std::make_shared<DesktopPreflightChannel>(),
                                      std::make_shared<WindowsDesktopPreflightTelemetry>(),
                                      currentLocaleCode(context));
    co_return co_await preflight.run();
}
