#pragma once

#include "logic/session/backend_principal.h"
#include "model/order_wizard_data_step.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

enum class OrderProcessUploadWorkState : quint8 {
    selected = 0,
    preparing = 1,
    uploading = 2,
    reconciling = 3,
    retryWait = 4,
    needsReselect = 5,
    failed = 6,
};

const char *toString(OrderProcessUploadWorkState state);

// The durable record of one direct upload into an order-process slot; identity (lineId, slotId).
struct OrderProcessUploadWork {
    std::optional<qint64> lineId;
    std::optional<qint64> slotId;
    std::optional<QString> fileKey;
    qint64 callbackEpoch = 0;
    qint64 retryCount = 0;
    OrderProcessUploadWorkState state = OrderProcessUploadWorkState::selected;

    bool sameSlot(const OrderProcessUploadWork &other) const
    {
        return lineId == other.lineId && slotId == other.slotId;
    }
};

// One order-wizard draft, the record of the draft collection.
struct OrderWizardData {
    static constexpr qint64 autoIncrement = std::numeric_limits<qint64>::min();

    qint64 localId = autoIncrement;
    std::optional<qint64> id;
    std::optional<QString> serialNumber;
    std::optional<QStringList> validProcessTypes;
    std::optional<QStringList> directUploadExtensions;
    QList<OrderProcessUploadWork> orderProcessUploadWork;
    QList<OrderWizardDataStep> steps;
    // Whose draft this is; absent for drafts started without a session.
    std::optional<BackendPrincipal> principal;

    // Direct-upload work, or a photo waiting for or in its upload.
    bool holdsUploadWork() const;
};
