#include "platform/transfer/transfer_record_store.h"

#include "platform/logging.h"
#include "platform/sqlite_memory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace qorb {

namespace {

constexpr char kFileName[] = "transfers.sqlite";

class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("transfer records: ") + sqlite3_errmsg(db));
    }
    // A statement kept by the store: reset for its next use instead of finalised.
    explicit Statement(sqlite3_stmt *kept) : _stmt(kept), _kept(true) {}
    ~Statement()
    {
        if (!_kept) {
            sqlite3_finalize(_stmt);
            return;
        }
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QString &value)
    {
        const QByteArray bytes = value.toUtf8();
        sqlite3_bind_text(_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const QByteArray &bytes)
    {
        sqlite3_bind_text(_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, double value) { sqlite3_bind_double(_stmt, index, value); }
    void bind(int index, int value) { sqlite3_bind_int(_stmt, index, value); }
    void bindNull(int index) { sqlite3_bind_null(_stmt, index); }

    bool step(sqlite3 *db)
    {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("transfer records: ") + sqlite3_errmsg(db));
        return false;
    }
    QByteArray bytes(int column) const
    {
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column)),
                          sqlite3_column_bytes(_stmt, column));
    }
    bool isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }
    double real(int column) const { return sqlite3_column_double(_stmt, column); }
    int integer(int column) const { return sqlite3_column_int(_stmt, column); }

private:
    sqlite3_stmt *_stmt = nullptr;
    bool _kept = false;
};

// The log is copied into the file after this many writes.
constexpr int kCheckpointEvery = 256;
constexpr int kCheckpointTries = 20;
constexpr std::chrono::milliseconds kCheckpointRetryDelay{25};

// Creates the file readable and writable by its owner only (SQLite gives its journal
// files the same mode), and narrows the mode of an existing one.
void restrictFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("transfer records: cannot create " + native.toStdString());
    ::fchmod(fd, 0600);
    ::close(fd);
}

void bindRecord(Statement &s, const StoredTransfer &row)
{
    s.bind(1, row.record.task.taskId);
    s.bind(2, json::dump(row.record.task.toJson()));
    s.bind(3, transferStatusName(row.record.status));
    s.bind(4, row.record.progress);
    if (row.record.exception) {
        Json e = Json::object();
        e["description"] = json::toStd(row.record.exception->description);
        e["httpStatus"] = row.record.exception->httpStatus;
        s.bind(5, json::dump(e));
    } else {
        s.bindNull(5);
    }
    s.bind(6, row.tracked ? 1 : 0);
}

} // namespace

QString TransferRecordStore::pathIn(const QString &directory)
{
    return QDir(directory).filePath(QLatin1String(kFileName));
}

TransferRecordStore::TransferRecordStore(const QString &directory)
{
    QDir().mkpath(directory);
    _path = pathIn(directory);
    if (open())
        return;
    close();
    _setAside = _path + QStringLiteral(".bad-")
                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    qCWarning(lcPlatform) << "Transfer records unreadable; moved aside to" << _setAside;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString from = _path + QLatin1String(suffix);
        if (QFile::exists(from) && !QFile::rename(from, _setAside + QLatin1String(suffix)))
            throw std::runtime_error("transfer records: cannot move aside " + from.toStdString());
    }
    if (!open()) {
        close();
        throw std::runtime_error("transfer records: cannot create " + _path.toStdString());
    }
}

TransferRecordStore::~TransferRecordStore()
{
    close();
}

void TransferRecordStore::close()
{
    if (inBatch()) {
        try {
            commitBatch();
        } catch (const std::exception &e) {
            qCWarning(lcPlatform) << "Transfer records:" << e.what();
        }
    }
    _closing = true;
    if (_checkpointer.joinable())
        _checkpointer.join();
    for (auto &[sql, statement] : _statements)
        sqlite3_finalize(statement);
    _statements.clear();
    if (_db)
        sqlite3_close(_db);
    _db = nullptr;
}

sqlite3_stmt *TransferRecordStore::_prepared(const char *sql)
{
    auto it = _statements.find(sql);
    if (it != _statements.end())
        return it->second;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("transfer records: ") + sqlite3_errmsg(_db));
    _statements.emplace(sql, statement);
    return statement;
}

// Every so many writes, a connection of its own copies the log into the file (and syncs
// it) meanwhile; writers go on appending to the log.
void TransferRecordStore::_written()
{
    if (++_writesSinceCheckpoint < kCheckpointEvery || _checkpointing)
        return;
    _writesSinceCheckpoint = 0;
    if (_checkpointer.joinable())
        _checkpointer.join();
    _checkpointing = true;
    _checkpointer = std::thread([path = QFile::encodeName(_path), busy = &_checkpointing, closing = &_closing] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            // Waits out the writer's brief locks instead of giving up at once.
            sqlite3_busy_timeout(db, 2000);
            // A pass that overlapped new writes copies only what was committed when it began,
            // and the file alone is not whole until the log is copied through: it goes again a
            // little later, until the whole log is in the file, the store closes or tries run out.
            for (int attempt = 0; attempt < kCheckpointTries && !*closing; ++attempt) {
                if (attempt > 0)
                    std::this_thread::sleep_for(kCheckpointRetryDelay);
                // The pragma reads the file first, so the connection knows it is in WAL mode.
                // Its row: busy, frames in the log, frames copied.
                std::pair<int, int> frames{0, 0};
                sqlite3_exec(
                    db, "PRAGMA wal_checkpoint(PASSIVE)",
                    [](void *out, int columns, char **values, char **) {
                        if (columns >= 3 && values[1] && values[2])
                            *static_cast<std::pair<int, int> *>(out) = {std::atoi(values[1]), std::atoi(values[2])};
                        return 0;
                    },
                    &frames, nullptr);
                if (frames.second >= frames.first)
                    break;
            }
        }
        sqlite3_close(db);
        *busy = false;
    });
}

void TransferRecordStore::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("transfer records: " + text);
    }
}

bool TransferRecordStore::open()
{
    _closing = false;
    try {
        restrictFile(_path);
        const QByteArray native = QFile::encodeName(_path);
        configureSqliteMemory();
        if (sqlite3_open_v2(native.constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
            != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(_db, 2000);
        // The store stays open for the program's life: its page cache does not grow with the file.
        exec("PRAGMA cache_size=-64");
        int version = 0;
        {
            Statement s(_db, "PRAGMA user_version");
            if (s.step(_db))
                version = s.integer(0);
        }
        if (version > kSchemaVersion) {
            qCWarning(lcPlatform) << "Transfer records written by a newer program, version" << version;
            return false;
        }
        {
            Statement s(_db, "PRAGMA quick_check");
            if (!s.step(_db) || s.bytes(0) != "ok")
                return false;
        }
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        // Copying the log into the file syncs it: never on the writer's thread (see _written).
        exec("PRAGMA wal_autocheckpoint=0");
        exec("PRAGMA journal_size_limit=4194304");
        if (version < 1) {
            exec("BEGIN");
            exec("CREATE TABLE transfer_records ("
                 " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                 " task_id TEXT NOT NULL UNIQUE,"
                 " task TEXT NOT NULL,"
                 " status TEXT NOT NULL,"
                 " progress REAL NOT NULL DEFAULT 0,"
                 " exception TEXT,"
                 " tracked INTEGER NOT NULL DEFAULT 0)");
            exec("PRAGMA user_version = 1");
            exec("COMMIT");
        }
        // Validates the table of a file that claims the current version.
        Statement probe(_db, "SELECT seq, task_id, task, status, progress, exception, tracked "
                             "FROM transfer_records LIMIT 0");
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcPlatform) << "Transfer records:" << e.what();
        return false;
    }
}

std::vector<StoredTransfer> TransferRecordStore::load()
{
    std::vector<StoredTransfer> out;
    Statement s(_db, "SELECT task_id, task, status, progress, exception, tracked "
                     "FROM transfer_records ORDER BY seq");
    while (s.step(_db)) {
        const QString taskId = QString::fromUtf8(s.bytes(0));
        try {
            StoredTransfer row;
            const auto task = json::tryParse(s.bytes(1));
            if (!task)
                throw std::runtime_error("transfer task: not JSON");
            row.record.task = TransferTask::fromJson(*task);
            const auto status = transferStatusFromName(QString::fromUtf8(s.bytes(2)));
            if (!status)
                throw std::runtime_error("unknown status");
            row.record.status = *status;
            row.record.progress = s.real(3);
            if (!s.isNull(4)) {
                const auto e = json::tryParse(s.bytes(4));
                if (!e || !e->is_object())
                    throw std::runtime_error("exception: not a JSON object");
                TransferException ex;
                ex.description = json::toQString(e->value("description", std::string()));
                ex.httpStatus = e->value("httpStatus", 0);
                row.record.exception = ex;
            }
            row.tracked = s.integer(5) != 0;
            out.push_back(std::move(row));
        } catch (const std::exception &e) {
            qCWarning(lcPlatform) << "Transfer record" << taskId << "skipped:" << e.what();
        }
    }
    return out;
}

void TransferRecordStore::insert(const StoredTransfer &row)
{
    // A row of the same task is deleted and this one added with a new sequence number.
    Statement s(_prepared("REPLACE INTO transfer_records (task_id, task, status, progress, exception, tracked) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    bindRecord(s, row);
    s.step(_db);
    _written();
}

void TransferRecordStore::update(const StoredTransfer &row)
{
    Statement s(_prepared("UPDATE transfer_records SET task = ?2, status = ?3, progress = ?4, exception = ?5, "
                          "tracked = ?6 WHERE task_id = ?1"));
    bindRecord(s, row);
    s.step(_db);
    _written();
}

void TransferRecordStore::beginBatch()
{
    if (!inBatch())
        exec("BEGIN");
}

void TransferRecordStore::commitBatch()
{
    // A failed write may have rolled the transaction back already.
    if (inBatch())
        exec("COMMIT");
}

bool TransferRecordStore::inBatch() const
{
    return _db && !sqlite3_get_autocommit(_db);
}

void TransferRecordStore::remove(const QString &taskId)
{
    Statement s(_prepared("DELETE FROM transfer_records WHERE task_id = ?1"));
    s.bind(1, taskId);
    s.step(_db);
    _written();
}

} // namespace qorb
