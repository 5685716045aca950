/*
 * Keeps private copies of files picked for upload in one folder, each named by a random key that
 * callers hold instead of a path. A copy is written under a temporary name and renamed at the end,
 * so its final name appears only once the copy is complete. Lookup and removal check the key's
 * form before joining it to the folder, so a key such as "../x" is refused.
 */
#include "logic/uploads/process_files/managed_upload_file_store.h"

#include "platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <stdexcept>

namespace {

Q_LOGGING_CATEGORY(lcManagedFiles, "qorb.process_upload.files", QtWarningMsg)

[[noreturn]] void fileError(const QString &what, const QFile &file)
{
    throw std::runtime_error((what + QStringLiteral(": ") + file.errorString()).toStdString());
}

} // namespace

ManagedUploadFileStore::ManagedUploadFileStore(QString folder, RandomByte random) :
    _folder(std::move(folder)), _random(std::move(random))
{
    if (!_random)
        _random = [] { return quint8(QRandomGenerator::system()->bounded(256)); };
}

QString ManagedUploadFileStore::safeExtension(const QString &sourcePath)
{
    // "photo.JPG" gives ".jpg" and "a.tar.gz" gives ".gz". No dot (-1), a name like ".profile" (0)
    // and a trailing dot all give an empty extension.
    static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z0-9]{1,16}$"));
    const QString name = QFileInfo(sourcePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    const QString extension = name.mid(dot + 1);
    if (!allowed.match(extension).hasMatch())
        return {};
    return QLatin1Char('.') + extension.toLower();
}

bool ManagedUploadFileStore::isValidKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}(\\.[a-z0-9]{1,16})?$"));
    return pattern.match(key).hasMatch();
}

QString ManagedUploadFileStore::_newKey(const QString &sourcePath) const
{
    QString key;
    // Each byte is padded to two digits, so 10 becomes "0a"; unpadded keys would vary in length
    // and fail isValidKey().
    for (int i = 0; i < 16; ++i)
        key += QStringLiteral("%1").arg(_random(), 2, 16, QLatin1Char('0'));
    return key + safeExtension(sourcePath);
}

QCoro::Task<QString> ManagedUploadFileStore::copy(QString sourcePath)
{
    if (!qorb::makePrivateDirectory(_folder))
        throw std::runtime_error("Cannot create the managed upload folder");
    const QString key = _newKey(sourcePath);
    const QString target = QDir(_folder).filePath(key);
    const QString partial = target + QStringLiteral(".part");
    // QFile::copy() does not overwrite, so a leftover partial file would make the copy fail.
    QFile::remove(partial);
    QFile source(sourcePath);
    if (!source.copy(partial))
        fileError(QStringLiteral("Cannot copy %1").arg(QFileInfo(sourcePath).fileName()), source);
    // Narrowed before the rename, so the final name never carries the source's wider permissions.
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(target);
    QFile copied(partial);
    if (!copied.rename(target)) {
        QFile::remove(partial);
        fileError(QStringLiteral("Cannot store the copy"), copied);
    }
    co_return key;
}

QCoro::Task<std::optional<QString>> ManagedUploadFileStore::lookup(QString key)
{
    if (!isValidKey(key)) {
        qCWarning(lcManagedFiles) << "Refused a malformed managed file key";
        co_return std::nullopt;
    }
    const QString path = QDir(_folder).filePath(key);
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<void> ManagedUploadFileStore::remove(QString key)
{
    if (!isValidKey(key)) {
        qCWarning(lcManagedFiles) << "Refused to delete by a malformed managed file key";
        co_return;
    }
    QFile file(QDir(_folder).filePath(key));
    // A file that is already gone counts as deleted; only a failed deletion throws.
    if (file.exists() && !file.remove())
        fileError(QStringLiteral("Cannot delete a managed file"), file);
}
