#pragma once

#include "platform/broadcast_stream.h"
#include "platform/json.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The remote configuration of the home's header picture.
struct HomeHeaderBannerConfig {
    std::optional<QString> imageUrl;
    // What a tap does, in the banner action's text form ("type", "view", "params", "url").
    std::optional<Json> action;

    bool operator==(const HomeHeaderBannerConfig &) const = default;
};

// A push message. This build receives none.
struct PushMessage {};

// Remote settings with built-in defaults, push-message streams and the crash-report user
// context. No hosted service is connected on this build: the settings keep their defaults,
// the streams stay silent and nothing leaves the process.
class FirebaseManager {
public:
    FirebaseManager();
    FirebaseManager(const FirebaseManager &) = delete;
    FirebaseManager &operator=(const FirebaseManager &) = delete;

    qorb::Observable<QString> &promoSplashHome() { return _promoSplashHome; }
    qorb::Observable<std::optional<HomeHeaderBannerConfig>> &homeHeaderBanner() { return _homeHeaderBanner; }
    qorb::Observable<QString> &productOptionsAttributes() { return _productOptionsAttributes; }
    qorb::Observable<QString> &productOptionsColors() { return _productOptionsColors; }
    qorb::Observable<QString> &productOptionsMeasurement() { return _productOptionsMeasurement; }
    qorb::Observable<int> &companyEngraveId() { return _companyEngraveId; }
    qorb::Observable<int> &companyEngravePositionAttributeId() { return _companyEngravePositionAttributeId; }
    qorb::Observable<int> &companyEngraveSizeAttributeId() { return _companyEngraveSizeAttributeId; }
    qorb::Observable<QString> &qorbStateOnSaveSummary() { return _qorbStateOnSaveSummary; }
    qorb::Observable<QString> &productOptionSide() { return _productOptionSide; }
    qorb::Observable<QString> &cameraResolution() { return _cameraResolution; }
    // Minutes between session checks; 0 or less turns them off.
    qorb::Observable<int> &sessionKeepaliveInterval() { return _sessionKeepaliveInterval; }

    // Loads the hosted services (nothing to load on this build). A call while one runs
    // joins it.
    QCoro::Task<void> loadFirebaseForPlatform();
    // How many loadings have run.
    int loadCount() const { return _loadCount; }

    void setUserContext(QString appVersion, std::optional<QString> commercialPartnerId,
                        std::optional<QString> email, QString userId, std::optional<QString> userName,
                        QString userType);
    void clearUserContext();
    const Json &userContext() const { return _userContext; }
    const std::optional<QString> &userId() const { return _userId; }
    const std::optional<QString> &deviceId() const { return _deviceId; }

    // No push messaging on this build: always nullopt.
    QCoro::Task<std::optional<QString>> getFirebaseMessagingDeviceToken();

    static void logFatalError(const QString &error);
    static void logMessage(const QString &message);

    qorb::BroadcastStream<PushMessage> &pushMessagesSaleOrderStream() { return _saleOrderStream; }
    qorb::BroadcastStream<PushMessage> &pushMessagesSaleOrderChatterStream() { return _saleOrderChatterStream; }
    qorb::BroadcastStream<PushMessage> &pushMessagesRmaStream() { return _rmaStream; }
    qorb::BroadcastStream<PushMessage> &pushMessagesRmaRepairStream() { return _rmaRepairStream; }
    qorb::BroadcastStream<PushMessage> &pushMessagesRmaRepairChatterStream() { return _rmaRepairChatterStream; }

    static QString defaultPromoSplashHome();

private:
    static QCoro::Task<void> _loadServices(int *counter);

    qorb::Observable<QString> _promoSplashHome;
    qorb::Observable<std::optional<HomeHeaderBannerConfig>> _homeHeaderBanner;
    qorb::Observable<QString> _productOptionsAttributes;
    qorb::Observable<QString> _productOptionsColors;
    qorb::Observable<QString> _productOptionsMeasurement;
    qorb::Observable<int> _companyEngraveId{1037};
    qorb::Observable<int> _companyEngravePositionAttributeId{86};
    qorb::Observable<int> _companyEngraveSizeAttributeId{87};
    qorb::Observable<QString> _qorbStateOnSaveSummary;
    qorb::Observable<QString> _productOptionSide;
    qorb::Observable<QString> _cameraResolution;
    qorb::Observable<int> _sessionKeepaliveInterval{5};

    qorb::SharedOperation<void> _loading;
    int _loadCount = 0;

    std::optional<QString> _userId;
    std::optional<QString> _deviceId;
    Json _userContext = Json::object();

    qorb::BroadcastStream<PushMessage> _saleOrderStream;
    qorb::BroadcastStream<PushMessage> _saleOrderChatterStream;
    qorb::BroadcastStream<PushMessage> _rmaStream;
    qorb::BroadcastStream<PushMessage> _rmaRepairStream;
    qorb::BroadcastStream<PushMessage> _rmaRepairChatterStream;
};
