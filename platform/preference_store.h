#pragma once

#include "platform/json.h"

#include <QLoggingCategory>
#include <QString>

#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcPreferences)

namespace qorb {
// Creates the folder and any missing parents; every folder created here is owner-only (0700).
// Folders that already exist keep their permissions. False when the folder cannot be made.
bool makePrivateDirectory(const QString &path);
} // namespace qorb

// Key-value preferences (text values by key) kept as one JSON object file.
// The in-memory copy changes at once. The file is written atomically on a thread of its own,
// in order, so that a slow disk never stalls the caller; flush() waits for it, and so does
// the destructor.
class PreferenceStore {
public:
    explicit PreferenceStore(QString filePath);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    // The process-wide store, created on first use at the default file path.
    static PreferenceStore &instance();
    // File of the instance created after this call.
    static void setDefaultFilePath(QString path);
    static QString defaultFilePath();
    static void resetInstanceForTesting();
    // Waits for the process-wide store's writes, when it exists.
    static void flushInstance();

    std::optional<QString> getString(const QString &key) const;
    void setString(const QString &key, const QString &value);
    void remove(const QString &key);
    QString filePath() const;
    // Returns once the file holds every change made so far (or its write has failed).
    void flush();

    // Moves an unreadable value out of the store into a side file beside it (owner-only),
    // kept for support. False, and the value stays, when the side file cannot be written.
    bool moveValueAside(const QString &key);
    // Removes temporary files of the store left behind by writes that never finished
    // (a killed process); they may hold old values. Returns how many were removed.
    int removeStaleTempFiles();

private:
    class Writer;

    void _load();
    void _write();

    QString _filePath;
    Json _values = Json::object();
    // The file on disk could not be read as an object; it is moved aside before the next write.
    bool _corruptOnDisk = false;
    std::unique_ptr<Writer> _writer; // created by the first write
};
