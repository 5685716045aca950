/*
 * Accepts a drop only if it is exactly one file item with a path, then leaves reading and checking
 * to the normaliser.
 */
#include "qorb_camera/src/repository/photo_drop_adapter.h"

#include "qorb_camera/src/model/import_failure.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPhotoDrop, "qorb.camera.drop")

namespace qorb::camera {

QCoro::Task<QString> PhotoDropAdapter::normalizeOne(QList<DropItem> items,
                                                    std::shared_ptr<PhotoImportNormalizer> normalizer)
{
    if (items.size() != 1 || !items.front().isFile || items.front().path.isEmpty())
        throw PhotoImportException(ImportFailure::invalidFormat);
    try {
        co_return co_await normalizer->normalize(items.front().path);
    } catch (const PhotoImportException &) {
        // Caught first because this type is also a std::exception; the handler below would replace
        // its kind with sourceUnavailable.
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcPhotoDrop) << "The dropped photo failed:" << e.what();
        throw PhotoImportException(ImportFailure::sourceUnavailable);
    }
}

} // namespace qorb::camera
