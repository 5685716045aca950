/*
 * Turns the enums of the photo model into text: fixed names such as "CameraMode.manual", and
 * translated sentences for failed imports. The names come from arrays indexed by the enum's
 * number, so each array must keep the order of its enum. The sentences are looked up in the
 * translation table on every call and follow a change of locale.
 */
#include "qorb_camera/src/model/import_failure.h"
#include "platform/translations.h"
#include "qorb_camera/src/model/photo_step.h"

namespace qorb::camera {

namespace {
// N is deduced from the array, so the bounds test follows its length. Value 3 with the three
// camera mode names gives "CameraMode.unknown" instead of a read past the end.
template<std::size_t N>
QString named(const char *type, const char *const (&names)[N], int value)
{
    const char *name = value >= 0 && std::size_t(value) < N ? names[value] : "unknown";
    return QString::fromLatin1(type) + QLatin1Char('.') + QString::fromLatin1(name);
}
} // namespace

QString toString(ImportFailure kind)
{
    // The position is the enum's value: timeout is 7 and picks the eighth entry. A new enumerator
    // needs its name at the same position.
    static const char *const names[] = {"cancelled",          "pickerUnavailable",  "invalidFormat",
                                        "truncatedInput",     "resourceLimit",      "sourceUnavailable",
                                        "normalizationFailed", "timeout",           "temporaryStorageFailed",
                                        "confirmationFailed", "unreadableSource"};
    return named("ImportFailure", names, int(kind));
}

QString importFailureMessage(ImportFailure kind)
{
    switch (kind) {
    case ImportFailure::cancelled:
        return qorb::tr(QStringLiteral("Photo selection was cancelled."));
    case ImportFailure::pickerUnavailable:
        return qorb::tr(QStringLiteral("Photo selection is unavailable."));
    case ImportFailure::invalidFormat:
        return qorb::tr(QStringLiteral("Select a JPEG or PNG photo."));
    case ImportFailure::truncatedInput:
    case ImportFailure::unreadableSource:
        return qorb::tr(QStringLiteral("The selected photo could not be read."));
    case ImportFailure::resourceLimit:
        return qorb::tr(QStringLiteral("The selected photo exceeds import limits."));
    case ImportFailure::sourceUnavailable:
        return qorb::tr(QStringLiteral("The selected photo is no longer available."));
    case ImportFailure::normalizationFailed:
        return qorb::tr(QStringLiteral("The selected photo could not be prepared."));
    case ImportFailure::timeout:
        return qorb::tr(QStringLiteral("Photo preparation timed out."));
    case ImportFailure::temporaryStorageFailed:
        return qorb::tr(QStringLiteral("The photo could not be stored temporarily."));
    case ImportFailure::confirmationFailed:
        return qorb::tr(QStringLiteral("The photo could not be confirmed."));
    }
    // Reached only by a number that matches no enumerator, for instance one made by a cast.
    return qorb::tr(QStringLiteral("The selected photo could not be prepared."));
}

// The what() text holds the untranslated name, such as
// "PhotoImportException(ImportFailure.timeout)"; code that reacts to the failure reads kind()
// instead.
PhotoImportException::PhotoImportException(ImportFailure kind)
    : std::runtime_error(("PhotoImportException(" + toString(kind) + ")").toStdString()), _kind(kind)
{
}

QString toString(CameraMode mode)
{
    static const char *const names[] = {"automatic", "manual", "selectable"};
    return named("CameraMode", names, int(mode));
}

QString toString(TabletPosture posture)
{
    // The first name equals the fallback in named(), so value 0 and an out-of-range value give the
    // same text.
    static const char *const names[] = {"unknown", "notRequired", "unavailable", "upright", "tilted"};
    return named("TabletPosture", names, int(posture));
}

QString toString(CameraErrorKind kind)
{
    static const char *const names[] = {"cameraNotFound", "tiltUnavailable", "automaticUnavailable"};
    return named("CameraErrorKind", names, int(kind));
}

} // namespace qorb::camera
