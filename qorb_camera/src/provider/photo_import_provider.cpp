/*
 * Runs one import at a time and holds its result as the pending photo until it is confirmed,
 * replaced or disposed of. A source yields a normalised file, importSource() stores it, and
 * confirm() passes it on to the flow. The processing flag keeps the two operations from
 * overlapping, and listeners are told when work starts and when it ends.
 */
#include "qorb_camera/src/provider/photo_import_provider.h"

#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/repository/photo_picker.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPhotoImport, "qorb.camera.import")

namespace qorb::camera {

namespace {

// Both pointers are taken by value, so the coroutine's own frame keeps picker and normaliser alive
// across its suspensions.
QCoro::Task<std::optional<QString>> pickAndNormalize(std::shared_ptr<PhotoPicker> picker,
                                                     std::shared_ptr<PhotoImportNormalizer> normalizer)
{
    const std::optional<QString> chosen = co_await picker->pickPhoto();
    if (!chosen)
        co_return std::nullopt;
    co_return co_await normalizer->normalize(*chosen);
}

} // namespace

PhotoImportProvider::PhotoImportProvider(std::shared_ptr<PhotoStepFlowController> flow,
                                         std::shared_ptr<PhotoImportNormalizer> normalizer,
                                         std::shared_ptr<PhotoPicker> picker)
    : _flow(std::move(flow)), _normalizer(std::move(normalizer)),
      _picker(picker ? std::move(picker) : std::make_shared<FilePickerPhotoPicker>())
{
}

PhotoImportProvider::~PhotoImportProvider()
{
    if (_pendingPhoto)
        deleteFileQuietly(*_pendingPhoto);
}

QCoro::Task<void> PhotoImportProvider::importSource(Source source)
{
    if (_processing || _disposed)
        co_return;
    // Holds the provider until the coroutine ends, even if the screen drops its last pointer
    // during the await.
    const auto self = shared_from_this();
    _processing = true;
    _failure.reset();
    const int generation = ++_generation;
    _notify();

    try {
        QCoro::Task<std::optional<QString>> run = source(_normalizer);
        const std::optional<QString> file = co_await std::move(run);
        // A cancelled pick yields no file and leaves an earlier pending photo in place.
        if (file) {
            // dispose() may have run during the await; the late file then has no owner and is
            // deleted below.
            if (!_disposed && generation == _generation) {
                if (_pendingPhoto)
                    deleteFileQuietly(*_pendingPhoto);
                _pendingPhoto = file;
            } else {
                deleteFileQuietly(*file);
            }
        }
    } catch (const PhotoImportException &e) {
        _failure = e.kind();
    } catch (const std::exception &e) {
        qCWarning(lcPhotoImport) << "Import failed:" << e.what();
        _failure = ImportFailure::normalizationFailed;
    }
    _processing = false;
    _notify();
}

QCoro::Task<void> PhotoImportProvider::select()
{
    auto picker = _picker;
    Source source = [picker](std::shared_ptr<PhotoImportNormalizer> normalizer) {
        return pickAndNormalize(picker, std::move(normalizer));
    };
    co_await importSource(std::move(source));
}

QCoro::Task<void> PhotoImportProvider::confirm()
{
    if (_processing || _disposed || !_pendingPhoto)
        co_return;
    const auto self = shared_from_this();
    _processing = true;
    // Emptied before the await, so that dispose() during the delivery cannot delete the file the
    // flow is working with.
    const QString file = *std::exchange(_pendingPhoto, std::nullopt);
    _notify();
    try {
        co_await _flow->confirm(file);
    } catch (...) {
        _processing = false;
        _notify();
        throw;
    }
    _processing = false;
    _notify();
}

void PhotoImportProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // Makes the number held by a running import stale, so its result is not stored.
    ++_generation;
    if (auto pending = std::exchange(_pendingPhoto, std::nullopt))
        deleteFileQuietly(*pending);
}

QCoro::Task<void> PhotoImportProvider::disposeAsync()
{
    dispose();
    co_return;
}

void PhotoImportProvider::_notify()
{
    if (!_disposed)
        _listeners.notify();
}

} // namespace qorb::camera
