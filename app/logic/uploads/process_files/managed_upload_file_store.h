#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Copies of files chosen for upload, found again by key.
class UploadFileStore {
public:
    virtual ~UploadFileStore() = default;
    // Copies the file in and returns its new key.
    virtual QCoro::Task<QString> copy(QString sourcePath) = 0;
    // The copy's path, or nothing when there is none.
    virtual QCoro::Task<std::optional<QString>> lookup(QString key) = 0;
    // Deletes the copy when there is one.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The managed upload folder: every file in it is named by its key, 32 lowercase hex
// digits from the secure random source and the source's safe extension.
class ManagedUploadFileStore : public UploadFileStore {
public:
    using RandomByte = std::function<quint8()>;

    // Without a source, the system's cryptographically secure generator.
    explicit ManagedUploadFileStore(QString folder, RandomByte random = {});

    QCoro::Task<QString> copy(QString sourcePath) override;
    QCoro::Task<std::optional<QString>> lookup(QString key) override;
    QCoro::Task<void> remove(QString key) override;

    const QString &folder() const { return _folder; }

    // "" or "." + 1..16 letters or digits of the last segment's extension, in lower case.
    static QString safeExtension(const QString &sourcePath);
    // Whether `key` has the form copy() gives; nothing else is joined into a path.
    static bool isValidKey(const QString &key);

private:
    QString _newKey(const QString &sourcePath) const;

    QString _folder;
    RandomByte _random;
};
