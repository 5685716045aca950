#pragma once

#include "logic/odoo/backend_principal.h"
#include "model/retake_reason.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

// Stored as one byte each: the value's index.
enum class StepStatus : quint8 { pending = 0, upload_pending = 1, uploading = 2, error = 3, done = 4 };
enum class MediaStatus : quint8 { pending = 0, upload_pending = 1, uploading = 2, error = 3, done = 4 };
enum class OrderProcessUploadWorkState : quint8 {
    selected = 0,
    preparing = 1,
    uploading = 2,
    reconciling = 3,
    retryWait = 4,
    needsReselect = 5,
    failed = 6,
};

const char *toString(StepStatus status);
const char *toString(MediaStatus status);
const char *toString(OrderProcessUploadWorkState state);

// One capture item of a draft step.
struct OrderWizardDataStepMedia {
    std::optional<qint64> id;
    std::optional<qint64> orderProcessDefinitionStepId;
    std::optional<qint64> lineMediaId;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> mediaType;
    std::optional<qint64> angle;
    bool angleRequired = false;
    std::optional<qint64> inclination;
    bool inclinationRequired = false;
    std::optional<QString> overlayLeft;
    std::optional<QString> overlayRight;
    MediaStatus status = MediaStatus::pending;
    std::optional<QString> precheckStatus;
    // In memory only.
    QList<RetakeReason> retakeReasons;
    std::optional<QString> retakeAdditionalInfo;
};

// One capture step of a draft.
struct OrderWizardDataStep {
    std::optional<qint64> id;
    std::optional<qint64> orderProcessDefinitionId;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> description;
    std::optional<QString> adquisitionMode;
    // Absent for steps of the order wizard; the retake mode for retake steps.
    std::optional<QString> retakeMode;
    StepStatus status = StepStatus::pending;
    QList<OrderWizardDataStepMedia> medias;
    std::optional<QString> guideInfoHtml;
    std::optional<QString> guideInfoImage;
    std::optional<QString> guideInfoUrlManual;
    std::optional<QString> guideInfoUrlVideo;
    std::optional<QString> guideHtml;
    std::optional<QString> guideVideo;
};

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
