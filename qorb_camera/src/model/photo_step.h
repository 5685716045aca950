#pragma once

#include "platform/translation_key.h"

#include <QList>
#include <QString>

#include <optional>

namespace qorb::camera {

// Why an earlier photo of a step was rejected.
struct PhotoError {
    qint64 id = 0;
    QString name;
    QString description;
    bool operator==(const PhotoError &) const = default;
};

// One guided photo step. Every member has a default, so an initializer may name only some.
struct PhotoStep {
    qint64 id = 0;
    QString title{};
    QString description{};
    // Reference image: a network address or an application asset path.
    std::optional<QString> overlay{};
    bool overlayIsNetwork = false;
    std::optional<QList<PhotoError>> photoErrors{};
    std::optional<QString> retakeInfo{};
    int inclination = 0;
    bool inclinationRequired = false;
    // The host could not keep the photo delivered for this step (it offers a retry of its
    // own): it does not count as delivered.
    bool notKept = false;
    bool operator==(const PhotoStep &) const = default;
};

enum class CameraMode { automatic, manual, selectable };

// Device posture for the inclination guidance; posture sources may relay further values.
enum class TabletPosture { unknown, notRequired, unavailable, upright, tilted };

enum class CameraErrorKind { cameraNotFound, tiltUnavailable, automaticUnavailable };

struct CameraError {
    CameraErrorKind kind = CameraErrorKind::cameraNotFound;
};

enum class CameraInitializationOutcome { ready, failed, timedOut };

enum class CameraResolutionPreset { low, medium, high, veryHigh, ultraHigh, max };

// The four labels of the import screen: translation keys, looked up each time they are shown.
struct ImportPresentation {
    QString selectLabel = QStringLiteral(QORB_TR_KEY("Select photo"));
    QString replaceLabel = QStringLiteral(QORB_TR_KEY("Replace photo"));
    QString confirmLabel = QStringLiteral(QORB_TR_KEY("Confirm photo"));
    QString processingLabel = QStringLiteral(QORB_TR_KEY("Processing photo"));
};

QString toString(CameraMode mode);
QString toString(TabletPosture posture);
QString toString(CameraErrorKind kind);

} // namespace qorb::camera
