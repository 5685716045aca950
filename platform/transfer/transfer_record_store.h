#pragma once

#include "platform/transfer/transfer_types.h"

#include <QString>

#include <vector>

struct sqlite3;

namespace qorb {

// One row of the record file.
struct StoredTransfer {
    TransferRecord record;
    bool tracked = false;
};

// The transfer records in "transfers.sqlite", readable and writable by the owner only.
// A file that cannot be read, or one written by a newer program, is moved aside and
// replaced by an empty one. Used from one thread.
class TransferRecordStore {
public:
    static constexpr int kSchemaVersion = 1;

    // Opens or creates the file in `directory`; throws std::runtime_error when no file can be had.
    explicit TransferRecordStore(const QString &directory);
    ~TransferRecordStore();
    TransferRecordStore(const TransferRecordStore &) = delete;
    TransferRecordStore &operator=(const TransferRecordStore &) = delete;

    QString path() const { return _path; }
    // Where an unreadable file was moved at opening; empty when none was.
    QString setAsidePath() const { return _setAside; }

    // Every row, oldest first. Rows whose task cannot be read are skipped with a warning.
    std::vector<StoredTransfer> load();
    // Inserts the row, or replaces the one of the same task id (the row then counts as new).
    void insert(const StoredTransfer &row);
    void update(const StoredTransfer &row);
    void remove(const QString &taskId);

private:
    bool open();
    void exec(const char *sql);
    void close();

    QString _path;
    QString _setAside;
    sqlite3 *_db = nullptr;
};

} // namespace qorb
