#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qorb::camera {

// Where a photo file comes from.
class PhotoPicker {
public:
    virtual ~PhotoPicker() = default;
    // The chosen file, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickPhoto() = 0;
};

// The system's open-file dialog for one JPEG or PNG file. A failing dialog is
// PhotoImportException(pickerUnavailable).
class FilePickerPhotoPicker : public PhotoPicker {
public:
    QCoro::Task<std::optional<QString>> pickPhoto() override;
};

} // namespace qorb::camera
