/*
 * Awaits the system file dialog and reduces its answer to one path or none, turning a
 * std::exception from the dialog into a PhotoImportException the caller can show.
 */
#include "qorb_camera/src/repository/photo_picker.h"

#include "platform/file_picker.h"
#include "qorb_camera/src/model/import_failure.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPhotoPicker, "qorb.camera.picker")

namespace qorb::camera {

QCoro::Task<std::optional<QString>> FilePickerPhotoPicker::pickPhoto()
{
    QStringList chosen;
    FilePickRequest request;
    request.extensions = QStringList{QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png")};
    try {
        QCoro::Task<QStringList> dialog = FilePicker::open(std::move(request));
        chosen = co_await std::move(dialog);
    } catch (const std::exception &e) {
        qCWarning(lcPhotoPicker) << "The file dialog failed:" << e.what();
        throw PhotoImportException(ImportFailure::pickerUnavailable);
    }
    // Zero or several files, or an empty path, count as no choice rather than as a failure.
    if (chosen.size() != 1 || chosen.front().isEmpty())
        co_return std::nullopt;
    co_return chosen.front();
}

} // namespace qorb::camera
