#pragma once

#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcDevice)

// Registers this installation with the backend as an "app.device" record.
class DeviceManager : public QObject {
    Q_OBJECT
public:
    DeviceManager() = default;

    // Creates or updates the device record of the signed-in user; does nothing without a
    // session. Never fails: every error is logged.
    QCoro::Task<void> createOrUpdateDevice();
    // Reads the platform's device information and keeps nothing of it.
    QCoro::Task<void> loadPlatformInfo();

    // The record sent to the backend, keys in their fixed order.
    static Json deviceValues(qint64 userId, const std::optional<QString> &messagingToken);

    static constexpr const char *kDeviceId = "other";

private:
    QCoro::Task<void> _createOrUpdateDevice();
};
