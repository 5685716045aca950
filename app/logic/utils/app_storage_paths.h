#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A failure to resolve or create one of the application's folders.
class AppStorageException : public std::runtime_error {
public:
    AppStorageException(QString operation, QString platform, QString reason, QString folder = {});

    const QString &operation() const { return _operation; }
    const QString &platform() const { return _platform; }
    const QString &reason() const { return _reason; }
    // The folder that could not be made; empty when it was not known yet.
    const QString &folder() const { return _folder; }

private:
    QString _operation;
    QString _platform;
    QString _reason;
    QString _folder;
};

// A file path split for the background transfer service.
struct UploadLocation {
    QString baseDirectory; // always "root": the directory is absolute on its own
    QString directory;
    QString fileName;
};

// Where the application keeps its local files: <data root>/com.qorb/app/<flavour>/<leaf>,
// folders created owner-only. Stateless; create it where needed.
class AppStoragePaths {
public:
    // Gives the local application-data folder, nullopt when unknown.
    using RootProvider = std::function<std::optional<QString>()>;

    static constexpr const char *platformName = "linux";

    // Without a provider, the user's data folder ($XDG_DATA_HOME, default ~/.local/share).
    explicit AppStoragePaths(RootProvider rootProvider = {});

    QCoro::Task<QString> databaseDirectory() const;
    QCoro::Task<QString> photoDirectory() const;
    QCoro::Task<QString> managedUploadDirectory() const;
    // The same two folders made on the spot, for start-up code that cannot await: they throw
    // AppStorageException here, where a plain catch sees it.
    QString photoDirectoryNow() const;
    QString managedUploadDirectoryNow() const;
    // Downloads kept only while a view shows them (guide videos); created if missing.
    // Throws AppStorageException ("video_cache", ...) like the folders above.
    QString videoCacheDirectory() const;
    // Throws AppStorageException ("upload_path", UnsupportedRoot) for an unsupported path.
    QCoro::Task<UploadLocation> uploadLocation(QString path) const;

    // Absolute and not a network path ("//host/share/...").
    static bool _isSupportedPath(const QString &path);

private:
    QString _directory(const QString &operation, const QString &leaf) const;
    std::optional<QString> _localRoot() const;

    RootProvider _rootProvider;
};
