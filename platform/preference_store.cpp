/*
 * Keeps text preferences in memory as one JSON object and saves the whole object through a
 * background writer. Construction clears leftover temporary files and loads the file; after that,
 * look-ups are answered from memory alone. A change edits the in-memory object first, then hands a
 * full dump to the Writer, which the first change creates. The Writer guards its waiting contents
 * with a mutex, but the in-memory object has no lock, so calls on one store must not overlap. A
 * file that could not be loaded is renamed before anything is written in its place.
 */
#include "platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

Q_LOGGING_CATEGORY(lcPreferences, "qorb.preferences")

namespace qorb {

bool makePrivateDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    // Create from the first missing ancestor down, each one owner-only.
    QStringList missing;
    QString current = clean;
    // With only /a present, /a/b/c is collected first and /a/b is put before it, so the later loop
    // finds each parent in place.
    while (!current.isEmpty() && !QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString &dir : std::as_const(missing)) {
        // A failed mkdir still counts as success if the folder is there by now, for instance
        // because another process made it in between.
        if (!QDir().mkdir(dir, ownerOnly) && !QFileInfo(dir).isDir())
            return false;
    }
    return QFileInfo(clean).isDir();
}

} // namespace qorb

namespace {

std::unique_ptr<PreferenceStore> &instanceSlot()
{
    static std::unique_ptr<PreferenceStore> slot;
    return slot;
}

QString &defaultPathSlot()
{
    static QString path;
    return path;
}

} // namespace

namespace {

// A free name for a side file: the base, or the base with a number.
QString freeSidePath(const QString &base)
{
    // With x.corrupt and x.corrupt.1 both present, the result is x.corrupt.2.
    QString path = base;
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('.') + QString::number(n);
    return path;
}

} // namespace

// Writes the file off the caller's thread. A write still waiting is replaced by a newer one,
// so the file always ends up with the latest contents; the thread ends when nothing is left.
class PreferenceStore::Writer {
public:
    Writer(QString filePath, bool corruptOnDisk) : _filePath(std::move(filePath)), _corruptOnDisk(corruptOnDisk) {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    // The running thread uses this object's members, and destroying a joinable std::thread ends
    // the program, so the destructor has to wait and join.
    ~Writer() { flush(); }

    void submit(QByteArray bytes)
    {
        std::unique_lock lock(_mutex);
        _pending = std::move(bytes);
        // _run() clears _running under this same mutex and only after finding nothing pending, so
        // a run seen here is certain to pick up the new bytes.
        if (_running)
            return;
        // Assigning over a joinable std::thread terminates the program. The join cannot deadlock:
        // with _running false and the mutex held here, the old run has no more locking to do.
        if (_thread.joinable())
            _thread.join(); // an earlier run that has ended
        try {
            // The new thread blocks on the mutex until submit() returns, so it cannot clear
            // _running before the next line sets it.
            _thread = std::thread([this] { _run(); });
            _running = true;
        } catch (const std::system_error &) {
            // No thread to be had: write here rather than lose the change.
            QByteArray now = std::move(*_pending);
            _pending.reset();
            _writeFile(now);
        }
    }

    void flush()
    {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return !_running; });
        if (_thread.joinable())
            _thread.join();
    }

private:
    void _run()
    {
        pthread_setname_np(pthread_self(), "preferences");
        std::unique_lock lock(_mutex);
        // If B and C are submitted while A is being written, C replaces B and the next pass writes
        // C alone.
        while (_pending) {
            QByteArray bytes = std::move(*_pending);
            _pending.reset();
            // Released during the disk work so that submit() can leave newer contents without
            // waiting for it.
            lock.unlock();
            _writeFile(bytes);
            lock.lock();
        }
        _running = false;
        _idle.notify_all();
    }

    bool _moveCorruptFileAside()
    {
        if (!QFile::exists(_filePath))
            return true;
        const QString target = freeSidePath(_filePath + QStringLiteral(".corrupt"));
        if (!QFile::rename(_filePath, target)) {
            qCWarning(lcPreferences).noquote()
                << "Cannot move the unreadable preference file aside; not writing:" << _filePath;
            return false;
        }
        qCWarning(lcPreferences).noquote() << "Unreadable preference file moved to" << target;
        return true;
    }

    void _writeFile(const QByteArray &bytes)
    {
        // If the move fails the flag stays set, so nothing overwrites the old file and the next
        // write tries the move again.
        if (_corruptOnDisk) {
            if (!_moveCorruptFileAside())
                return;
            _corruptOnDisk = false;
        }
        const QString dir = QFileInfo(_filePath).absolutePath();
        if (!qorb::makePrivateDirectory(dir)) {
            qCWarning(lcPreferences).noquote() << "Cannot create the preference folder" << dir;
            return;
        }
        // The bytes go to a temporary file that replaces the real one only in commit(); a failure
        // before that leaves the previous contents in place.
        QSaveFile file(_filePath);
        if (!file.open(QIODevice::WriteOnly)) {
            qCWarning(lcPreferences).noquote() << "Cannot open the preference file for writing:" << file.errorString();
            return;
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // The result needs no check here, since QSaveFile remembers a write error and commit()
        // then returns false.
        file.write(bytes);
        if (!file.commit())
            qCWarning(lcPreferences).noquote() << "Writing the preference file failed:" << file.errorString();
    }

    const QString _filePath;
    bool _corruptOnDisk; // touched only by the write in progress
    // Guards _pending, _running and _thread.
    std::mutex _mutex;
    std::condition_variable _idle;
    std::optional<QByteArray> _pending;
    bool _running = false;
    std::thread _thread;
};

PreferenceStore::PreferenceStore(QString filePath) : _filePath(std::move(filePath))
{
    removeStaleTempFiles();
    _load();
}

// Defined here because unique_ptr needs the complete Writer type to delete it; deleting it waits
// for the last write.
PreferenceStore::~PreferenceStore() = default;

PreferenceStore &PreferenceStore::instance()
{
    auto &slot = instanceSlot();
    // The default path is read only while the slot is empty, so changing it later does not affect
    // a store that already exists.
    if (!slot)
        slot = std::make_unique<PreferenceStore>(defaultFilePath());
    return *slot;
}

void PreferenceStore::setDefaultFilePath(QString path)
{
    defaultPathSlot() = std::move(path);
}

QString PreferenceStore::defaultFilePath()
{
    if (!defaultPathSlot().isEmpty())
        return defaultPathSlot();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/com.qorb/app/shared_preferences.json");
}

void PreferenceStore::resetInstanceForTesting()
{
    instanceSlot().reset();
}

void PreferenceStore::flushInstance()
{
    if (instanceSlot())
        instanceSlot()->flush();
}

void PreferenceStore::flush()
{
    if (_writer)
        _writer->flush();
}

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    const auto it = _values.find(qorb::json::toStd(key));
    // A value of another JSON type reads as absent, yet it stays in _values and is written back
    // with the rest.
    if (it == _values.end() || !it->is_string())
        return std::nullopt;
    return qorb::json::toQString(it->get<std::string>());
}

void PreferenceStore::setString(const QString &key, const QString &value)
{
    _values[qorb::json::toStd(key)] = qorb::json::toStd(value);
    _write();
}

void PreferenceStore::remove(const QString &key)
{
    if (_values.erase(qorb::json::toStd(key)) == 0)
        return;
    _write();
}

QString PreferenceStore::filePath() const
{
    return _filePath;
}

bool PreferenceStore::moveValueAside(const QString &key)
{
    const std::optional<QString> value = getString(key);
    if (!value)
        return true;
    const QString dir = QFileInfo(_filePath).absolutePath();
    const QString target = freeSidePath(_filePath + QLatin1Char('.') + key + QStringLiteral(".unreadable"));
    QSaveFile side(target);
    // The folder has to exist before the side file is opened, so the order of the two tests
    // matters.
    if (!qorb::makePrivateDirectory(dir) || !side.open(QIODevice::WriteOnly)) {
        qCWarning(lcPreferences).noquote() << "Cannot keep the unreadable value" << key << "aside; it stays";
        return false;
    }
    side.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    side.write(value->toUtf8());
    if (!side.commit()) {
        qCWarning(lcPreferences).noquote() << "Cannot keep the unreadable value" << key << "aside; it stays";
        return false;
    }
    qCWarning(lcPreferences).noquote() << "Unreadable value" << key << "moved to" << target;
    // Removed only after the side file is committed, so a failure at an earlier step leaves the
    // value in the store.
    remove(key);
    return true;
}

int PreferenceStore::removeStaleTempFiles()
{
    // A write in progress has a temporary file of its own.
    flush();
    const QFileInfo info(_filePath);
    // Temporary names of atomic writes: the file name, a dot and six letters or digits.
    const QString prefix = info.fileName() + QLatin1Char('.');
    const auto isTemporary = [&prefix](const QString &name) {
        // For shared_preferences.json the prefix has 24 characters, so only 30-character names
        // qualify. The side file ending in .corrupt has seven characters after the dot and is
        // kept.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        return std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) {
            return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        });
    };
    int removed = 0;
    // No name filter: QDir would compile one into a regular expression.
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (isTemporary(name) && QFile::remove(info.absolutePath() + QLatin1Char('/') + name))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcPreferences) << "Removed" << removed << "stale temporary preference files";
    return removed;
}

void PreferenceStore::_load()
{
    QFile file(_filePath);
    // No file is an ordinary empty start, not a damaged one, so the flag stays clear.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferences).noquote() << "Preference file cannot be read:" << _filePath << file.errorString();
        _corruptOnDisk = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    auto parsed = qorb::json::tryParse(bytes);
    if (!parsed || !parsed->is_object()) {
        qCWarning(lcPreferences).noquote() << "Preference file is not a JSON object; starting empty:" << _filePath;
        _corruptOnDisk = true;
        return;
    }
    _values = std::move(*parsed);
}

void PreferenceStore::_write()
{
    if (!_writer) {
        _writer = std::make_unique<Writer>(_filePath, _corruptOnDisk);
        _corruptOnDisk = false;
    }
    // The dump is made on the caller's thread, so the writer thread works on its own bytes and
    // never reads _values.
    _writer->submit(qorb::json::dump(_values));
}
