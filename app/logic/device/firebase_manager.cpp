/*
 * Holds settings with built-in defaults, a load that has nothing to fetch, the user context and
 * logging helpers. Loading goes through a shared operation into _loadServices, which counts the
 * run and yields once. The user context is a JSON object, replaced on each set and emptied on
 * clear; the log helpers write to the local logging category.
 */
#include "logic/device/firebase_manager.h"

#include "flavors/flavor.h"

#include <QCoro/QCoroTimer>
#include <QLoggingCategory>

#include <chrono>

Q_LOGGING_CATEGORY(lcFirebase, "qorb.firebase")

namespace {
// Same text as DeviceManager::kDeviceId but declared separately, so a change to one does not reach
// the other.
const char *const kDeviceId = "other";
}

// The numeric settings are not listed here because their defaults stand in the header.
FirebaseManager::FirebaseManager()
    : _promoSplashHome(defaultPromoSplashHome()),
      _productOptionsAttributes(QStringLiteral(
          "FI,AT,KX,KQ,MX,TN,FT,LS,LS2,LSBAK,SR,SZ,KN,KK,C,C-2,(NUEVO) FI,(NUEVO) AT,(NUEVO) LS,(NUEVO) FT,"
          "ROT,SSL,FI-2,AT-2,LS-2,KK,SOL,MR,FT-2,KQ-2,ROT-2,SSL-2")),
      _productOptionsColors(QStringLiteral("GL,FR,BC,BA,DE,F,B,BASE,D,GLO,GL-2,F-2,B-2,BA-2,D-2,CQ,DETA,SC")),
      _productOptionsMeasurement(QStringLiteral("MC,LC,PL,MS,MR")),
      _qorbStateOnSaveSummary(QStringLiteral("precheck")),
      _productOptionSide(QStringLiteral("LS")),
      _cameraResolution(QStringLiteral("max"))
{
}

// Static, so the constructor can call it while the members are still being initialised. The path
// is appended with its own leading slash, so the site address should not end in one.
QString FirebaseManager::defaultPromoSplashHome()
{
    const std::string site = qorb::json::toStd(F::websiteUrl());
    Json global = Json::object();
    global["type"] = "banner";
    global["background-url"] = site + "/images/promo_placeholder.png";
    global["action"] = site;
    Json promo = Json::object();
    promo["global"] = std::move(global);
    return qorb::json::dumpString(promo);
}

QCoro::Task<void> FirebaseManager::loadFirebaseForPlatform()
{
    int *counter = &_loadCount;
    return _loading.run([counter] { return _loadServices(counter); });
}

QCoro::Task<void> FirebaseManager::_loadServices(int *counter)
{
    // Counts runs, not calls: three calls sharing one run add 1. The counter is used only before
    // the suspension, so nothing of the manager is touched after resuming.
    ++*counter;
    // Nothing to load here; yield once so that callers arriving meanwhile share this run.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    qCDebug(lcFirebase) << "Hosted services are not available on this platform";
}

void FirebaseManager::setUserContext(QString appVersion, std::optional<QString> commercialPartnerId,
                                     std::optional<QString> email, QString userId,
                                     std::optional<QString> userName, QString userType)
{
    using qorb::json::toStd;
    _userId = userId;
    _deviceId = QString::fromLatin1(kDeviceId);
    // Built afresh and then swapped in whole, so an optional key of the previous user cannot
    // linger. Absent optional values leave their key out instead of storing null.
    Json keys = Json::object();
    keys["user_id"] = toStd(userId);
    keys["device_id"] = kDeviceId;
    if (userName)
        keys["user_name"] = toStd(*userName);
    if (email)
        keys["user_email"] = toStd(*email);
    keys["device_model"] = kDeviceId;
    keys["app_version"] = toStd(appVersion);
    if (commercialPartnerId)
        keys["commercial_partner_id"] = toStd(*commercialPartnerId);
    keys["user_type"] = toStd(userType);
    keys["os_version"] = "unknown";
    _userContext = std::move(keys);
    qCInfo(lcFirebase).noquote() << "User context established for user: " + userId + ", device: " + kDeviceId;
}

void FirebaseManager::clearUserContext()
{
    _userId.reset();
    _deviceId.reset();
    _userContext = Json::object();
    qCInfo(lcFirebase) << "User context cleared";
}

QCoro::Task<std::optional<QString>> FirebaseManager::getFirebaseMessagingDeviceToken()
{
    // With no token, DeviceManager sends its record with a null messaging token.
    co_return std::nullopt;
}

void FirebaseManager::logFatalError(const QString &error)
{
    // Only logs a warning; the program carries on.
    qCWarning(lcFirebase).noquote() << error;
}

void FirebaseManager::logMessage(const QString &message)
{
    qCDebug(lcFirebase).noquote() << "Crashlytics is unavailable on Linux: " + message;
}
