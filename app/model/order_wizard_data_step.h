#pragma once

#include "model/retake_reason.h"

#include <QList>
#include <QString>

#include <optional>

// Stored as one byte each: the value's index.
enum class StepStatus : quint8 { pending = 0, upload_pending = 1, uploading = 2, error = 3, done = 4 };
enum class MediaStatus : quint8 { pending = 0, upload_pending = 1, uploading = 2, error = 3, done = 4 };

const char *toString(StepStatus status);
const char *toString(MediaStatus status);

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
