#pragma once

#include "platform/transfer/transfer_types.h"

#include <QString>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qorb {

// One row of the record file.
struct StoredTransfer {
    TransferRecord record;
    bool tracked = false;
};

// The transfer records in "transfers.sqlite", readable and writable by the owner only.
// A file that cannot be read, or one written by a newer program, is moved aside and
// replaced by an empty one. Used from one thread. Writes never wait for the disk: the log
// is copied into the file (the step that syncs it) on a thread of its own.
class TransferRecordStore {
public:
    static constexpr int kSchemaVersion = 1;

    // Opens or creates the file in `directory`; throws std::runtime_error when no file can be had.
    explicit TransferRecordStore(const QString &directory);
    ~TransferRecordStore();
    TransferRecordStore(const TransferRecordStore &) = delete;
    TransferRecordStore &operator=(const TransferRecordStore &) = delete;

    QString path() const { return _path; }
    // The file's path in `directory`.
    static QString pathIn(const QString &directory);
    // Where an unreadable file was moved at opening; empty when none was.
    QString setAsidePath() const { return _setAside; }

    // Every row, oldest first. Rows whose task cannot be read are skipped with a warning.
    std::vector<StoredTransfer> load();
    // Inserts the row, or replaces the one of the same task id (the row then counts as new).
    void insert(const StoredTransfer &row);
    void update(const StoredTransfer &row);
    void remove(const QString &taskId);

    // Writes between beginBatch and commitBatch go to the file as one transaction: one
    // append to the log instead of one per write. Closing commits an open batch.
    void beginBatch();
    // Throws std::runtime_error when the batch cannot be written (its writes are then lost).
    void commitBatch();
    bool inBatch() const;

private:
    bool open();
    void exec(const char *sql);
    void close();
    // The statement for `sql` (a literal), prepared once.
    sqlite3_stmt *_prepared(const char *sql);
    void _written();

    QString _path;
    QString _setAside;
    sqlite3 *_db = nullptr;
    std::map<const char *, sqlite3_stmt *> _statements;
    int _writesSinceCheckpoint = 0;
    std::thread _checkpointer;
    std::atomic<bool> _checkpointing = false;
    std::atomic<bool> _closing = false;
};

} // namespace qorb
