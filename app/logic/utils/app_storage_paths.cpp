/*
 * Resolves the application's folders through _directory, which takes the root, adds the flavour
 * and the folder's own name, creates the folder and returns its path. Nothing is remembered
 * between calls, so each call checks and creates again. A failure there is logged and leaves as an
 * AppStorageException; in the coroutine versions it surfaces when the task is awaited.
 * F::appFlavor must be set before a folder is asked for.
 */
#include "logic/utils/app_storage_paths.h"

#include "flavors/flavor.h"
#include "platform/detached_task.h"
#include "platform/preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcStoragePaths, "qorb.storage_paths")

namespace {

// Stays within this file: the general handler in _directory turns it into an AppStorageException.
class FileSystemException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString platform()
{
    return QString::fromLatin1(AppStoragePaths::platformName);
}

std::string describe(const QString &operation, const QString &platform, const QString &reason)
{
    return QStringLiteral("App storage %1 failed on %2 (%3)").arg(operation, platform, reason).toStdString();
}

} // namespace

// The base class is built first, so describe() still reads the strings before the members move
// them away.
AppStorageException::AppStorageException(QString operation, QString platform, QString reason, QString folder)
    : std::runtime_error(describe(operation, platform, reason)),
      _operation(std::move(operation)),
      _platform(std::move(platform)),
      _reason(std::move(reason)),
      _folder(std::move(folder))
{
}

AppStoragePaths::AppStoragePaths(RootProvider rootProvider) : _rootProvider(std::move(rootProvider)) {}

QCoro::Task<QString> AppStoragePaths::databaseDirectory() const
{
    co_return _directory(QStringLiteral("database"), QStringLiteral("isar"));
}

QCoro::Task<QString> AppStoragePaths::photoDirectory() const
{
    co_return photoDirectoryNow();
}

QCoro::Task<QString> AppStoragePaths::managedUploadDirectory() const
{
    co_return managedUploadDirectoryNow();
}

QString AppStoragePaths::photoDirectoryNow() const
{
    return _directory(QStringLiteral("photos"), QStringLiteral("order_photos"));
}

QString AppStoragePaths::managedUploadDirectoryNow() const
{
    return _directory(QStringLiteral("managed_uploads"), QStringLiteral("order_process_uploads"));
}

QString AppStoragePaths::videoCacheDirectory() const
{
    return _directory(QStringLiteral("video_cache"), QStringLiteral("cache/videos"));
}

QCoro::Task<UploadLocation> AppStoragePaths::uploadLocation(QString path) const
{
    if (!_isSupportedPath(path))
        throw AppStorageException(QStringLiteral("upload_path"), platform(), QStringLiteral("UnsupportedRoot"));
    // Splits the text only, without looking at the disk: "/a/b.jpg" gives "/a" and "b.jpg".
    const QFileInfo info(path);
    co_return UploadLocation{QStringLiteral("root"), info.path(), info.fileName()};
}

bool AppStoragePaths::_isSupportedPath(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // "//host/share" names a network location.
    return !path.startsWith(QLatin1String("//"));
}

std::optional<QString> AppStoragePaths::_localRoot() const
{
    // A provider's nullopt is final: there is no fallback to the standard location.
    if (_rootProvider)
        return _rootProvider();
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty())
        return std::nullopt;
    return root;
}

QString AppStoragePaths::_directory(const QString &operation, const QString &leaf) const
{
    QString folder;
    try {
        if (!F::appFlavor)
            throw AppStorageException(operation, platform(), QStringLiteral("MissingFlavor"));
        const std::optional<QString> root = _localRoot();
        if (!root || !_isSupportedPath(*root))
            throw AppStorageException(operation, platform(), QStringLiteral("InvalidLocalRoot"));
        // cleanPath drops doubled slashes, so a root of "/data/" still gives "/data/com.qorb/app/"
        // and the flavour's name.
        const QString flavorRoot =
            QDir::cleanPath(*root + QStringLiteral("/com.qorb/app/") + flavorName(*F::appFlavor));
        if (!QDir::isAbsolutePath(flavorRoot))
            throw AppStorageException(operation, platform(), QStringLiteral("InvalidRoot"));
        // Set before the attempt, so that a failure to create it can name the folder in the
        // exception.
        folder = flavorRoot + QLatin1Char('/') + leaf;
        if (!qorb::makePrivateDirectory(folder))
            throw FileSystemException("Cannot create folder");
        return folder;
    } catch (const AppStorageException &e) {
        // Caught ahead of the general handler, which would replace a reason such as MissingFlavor
        // by the exception's type name.
        qCCritical(lcStoragePaths).noquote() << e.what();
        throw;
    } catch (...) {
        const AppStorageException wrapped(operation, platform(), qorb::exceptionTypeName(std::current_exception()),
                                          folder);
        qCCritical(lcStoragePaths).noquote() << wrapped.what();
        throw wrapped;
    }
}
