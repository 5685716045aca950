/*
 * Keeps opaque byte records in one SQLite file per store, with an integer column for each declared
 * index. A store is opened by name, checked or upgraded against its schema, and kept in a
 * process-wide registry until it is closed. Reads step through a statement and copy the rows out.
 * Writes happen inside writeTxn, which hands its body a transaction object, commits, and only then
 * announces the touched ids through the changed signal. Failures are thrown as ObjectStoreError,
 * and so is a read or write after close.
 */
#include "platform/object_store/object_store.h"

#include "platform/sqlite_memory.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

#include <sqlite3.h>

namespace qorb {

namespace {

Q_LOGGING_CATEGORY(lcObjectStore, "qorb.object_store", QtWarningMsg)

QHash<QString, std::shared_ptr<ObjectStore>> &instances()
{
    static QHash<QString, std::shared_ptr<ObjectStore>> open;
    return open;
}

int &pendingWriteFailures()
{
    static int count = 0;
    return count;
}

// Accepts a letter followed by up to 63 letters, digits or underscores. Table and column names
// cannot be bound as parameters, so the names checked here are pasted into SQL text; the store
// name also becomes the file name.
bool isPlainName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,63}$"));
    return pattern.match(name).hasMatch();
}

// A prepared statement, finalised on every path out.
class Statement {
public:
    // Bind positions start at 1, result columns at 0. When preparing fails the destructor does not
    // run, but _stmt is then null and there is nothing to finalise.
    Statement(sqlite3 *db, const QByteArray &sql) : _db(db)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &_stmt, nullptr) != SQLITE_OK)
            throw ObjectStoreError(std::string("Cannot prepare statement: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, qint64 value) { _check(sqlite3_bind_int64(_stmt, index, value)); }
    void bind(int index, const std::optional<qint64> &value)
    {
        _check(value ? sqlite3_bind_int64(_stmt, index, *value) : sqlite3_bind_null(_stmt, index));
    }
    void bind(int index, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this function returns.
        _check(sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void bind(int index, const QByteArray &value)
    {
        _check(sqlite3_bind_blob(_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT));
    }
    // true while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw ObjectStoreError(std::string("Statement failed: ") + sqlite3_errmsg(_db));
    }
    void reset()
    {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(_stmt, column); }
    QString text(int column) const
    {
        // The text is fetched before its size, so that the byte count refers to the UTF-8 form.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column));
    }
    QByteArray blob(int column) const
    {
        // SQLite gives a null pointer for an empty blob; with a size of 0 this becomes an empty
        // array.
        const auto *data = static_cast<const char *>(sqlite3_column_blob(_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(_stmt, column));
    }

private:
    void _check(int rc)
    {
        if (rc != SQLITE_OK)
            throw ObjectStoreError(std::string("Cannot bind value: ") + sqlite3_errmsg(_db));
    }
    sqlite3 *_db;
    sqlite3_stmt *_stmt = nullptr;
};

QByteArray indexColumn(const ObjectStoreSchema::Entry &index)
{
    return "idx_" + index.name.toLatin1();
}

} // namespace

// _table is built from _schema because the parameter has been moved from by then; this relies on
// _schema being declared before _table.
ObjectStore::ObjectStore(QString name, QString path, ObjectStoreSchema schema) :
    _name(std::move(name)), _path(std::move(path)), _schema(std::move(schema)),
    _table("records_" + _schema.collection.name.toLatin1())
{
}

ObjectStore::~ObjectStore()
{
    if (_db)
        sqlite3_close_v2(_db);
}

std::shared_ptr<ObjectStore> ObjectStore::getInstance(const QString &name)
{
    const auto it = instances().constFind(name);
    if (it == instances().constEnd() || !(*it)->isOpen())
        return nullptr;
    return *it;
}

std::shared_ptr<ObjectStore> ObjectStore::open(
    const QString &directory, const ObjectStoreSchema &schema, const QString &name)
{
    if (!isPlainName(name) || !isPlainName(schema.collection.name))
        throw ObjectStoreError("Invalid store or collection name");
    for (const auto &index : schema.indexes) {
        if (!isPlainName(index.name))
            throw ObjectStoreError("Invalid index name");
    }
    const QString path = QDir(directory).filePath(name + QStringLiteral(".sqlite"));
    // Opening a name again with the same path gives the same object, which keeps the schema it was
    // first opened with; a different path is refused.
    if (auto existing = getInstance(name)) {
        if (existing->path() != path)
            throw ObjectStoreError("Instance \"" + name.toStdString() + "\" is already open in another folder");
        return existing;
    }
    std::shared_ptr<ObjectStore> store(new ObjectStore(name, path, schema));
    store->_openFile();
    instances().insert(name, store);
    qCInfo(lcObjectStore).noquote() << "Opened" << path;
    return store;
}

void ObjectStore::closeAllInstances()
{
    // The copied list keeps each store alive and stays valid while close() removes entries from
    // the registry.
    const auto open = instances().values();
    for (const auto &store : open)
        store->close();
    instances().clear();
}

void ObjectStore::close()
{
    if (!_db)
        return;
    sqlite3_close_v2(_db);
    _db = nullptr;
    // Erasing the entry may drop the last reference to this store, so no member may be touched
    // afterwards.
    const auto it = instances().constFind(_name);
    if (it != instances().constEnd() && it->get() == this)
        instances().erase(it);
}

void ObjectStore::failNextWritesForTesting(int count)
{
    pendingWriteFailures() = count;
}

sqlite3 *ObjectStore::_handle() const
{
    if (!_db)
        throw ObjectStoreError("Object store \"" + _name.toStdString() + "\" has already been closed");
    return _db;
}

void ObjectStore::_fail(const QString &what) const
{
    throw ObjectStoreError(what.toStdString());
}

void ObjectStore::_exec(const char *sql) const
{
    char *message = nullptr;
    if (sqlite3_exec(_handle(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw ObjectStoreError("Object store statement failed: " + text);
    }
}

void ObjectStore::_openFile()
{
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(_path);
    configureSqliteMemory();
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. It owns the error text, so the
        // text is copied before the handle is closed.
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw ObjectStoreError("Cannot open object store " + file.toStdString() + ": " + text);
    }
    _db = db;
    try {
        // Waits up to 5000 ms for another connection's lock instead of failing at once; set first
        // because the steps below need locks themselves.
        sqlite3_busy_timeout(_db, 5000);
        {
            Statement wal(_db, "PRAGMA journal_mode=WAL");
            if (!wal.step() || wal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                _fail(QStringLiteral("Object store cannot use write-ahead logging"));
        }
        // In WAL mode a committed transaction survives a crash of the process.
        _exec("PRAGMA synchronous=NORMAL");
        _prepareSchema();
        QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (...) {
        sqlite3_close_v2(_db);
        _db = nullptr;
        throw;
    }
}

namespace {

QList<std::pair<QString, ObjectStoreSchema::Entry>> declaredEntries(const ObjectStoreSchema &schema)
{
    QList<std::pair<QString, ObjectStoreSchema::Entry>> expected;
    expected.append({QStringLiteral("collection"), schema.collection});
    for (const auto &e : schema.embedded)
        expected.append({QStringLiteral("embedded"), e});
    for (const auto &e : schema.indexes)
        expected.append({QStringLiteral("index"), e});
    return expected;
}

} // namespace

// Creates, checks or upgrades the tables in one transaction, so the version number and the tables
// change together or not at all. Taking the write lock at the start keeps two processes from both
// seeing a new file. With 3 declared, a stored 0 creates, 3 checks, 2 upgrades and 4 is refused.
// Since 0 marks a new file, a declared version has to be above 0.
void ObjectStore::_prepareSchema()
{
    _exec("BEGIN IMMEDIATE");
    try {
        qint64 version = 0;
        {
            Statement read(_db, "PRAGMA user_version");
            if (read.step())
                version = read.integer(0);
        }
        if (version == 0) {
            _createTables();
        } else if (version == _schema.version) {
            _checkStoredSchema(false);
        } else if (version < _schema.version) {
            qCInfo(lcObjectStore) << "Upgrading" << _path << "from version" << version << "to" << _schema.version;
            _checkStoredSchema(true);
        } else {
            _fail(QStringLiteral("Object store format %1 is not supported").arg(version));
        }
        _exec(QByteArray("PRAGMA user_version=" + QByteArray::number(_schema.version)).constData());
        _exec("COMMIT");
    } catch (...) {
        // Called directly rather than through _exec, whose exception would replace the one being
        // handled.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void ObjectStore::_createTables()
{
    _exec("CREATE TABLE IF NOT EXISTS qorb_schema (kind TEXT NOT NULL, name TEXT NOT NULL, "
          "id INTEGER NOT NULL, PRIMARY KEY (kind, name))");
    _exec(QByteArray("CREATE TABLE " + _table + " (local_id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL)")
              .constData());
    // Index entries go through _addIndex, which adds the column and writes the qorb_schema row
    // itself, so new and upgraded files get their indexes the same way.
    for (const auto &[kind, entry] : declaredEntries(_schema)) {
        if (kind == QLatin1String("index")) {
            _addIndex(entry);
            continue;
        }
        Statement insert(_db, "INSERT INTO qorb_schema (kind, name, id) VALUES (?, ?, ?)");
        insert.bind(1, kind);
        insert.bind(2, entry.name);
        insert.bind(3, entry.id);
        insert.step();
    }
}

// Every stored entry must be declared with the same identifier. An upgrade may find
// declared indexes missing: they are added and filled.
void ObjectStore::_checkStoredSchema(bool upgrading)
{
    QHash<QString, qint64> stored;
    {
        Statement read(_db, "SELECT kind, name, id FROM qorb_schema");
        while (read.step())
            stored.insert(read.text(0) + QLatin1Char('/') + read.text(1), read.integer(2));
    }
    const auto expected = declaredEntries(_schema);
    QList<ObjectStoreSchema::Entry> missing;
    for (const auto &[kind, entry] : expected) {
        const auto it = stored.constFind(kind + QLatin1Char('/') + entry.name);
        if (it == stored.constEnd() && upgrading && kind == QLatin1String("index")) {
            missing.append(entry);
            continue;
        }
        if (it == stored.constEnd() || *it != entry.id)
            _fail(QStringLiteral("Object store schema does not match for %1 %2").arg(kind, entry.name));
    }
    // Each declared entry is now either stored or missing, so a difference means the file has
    // entries that are no longer declared. 4 stored and 1 missing fit 5 declared; 5 stored and 0
    // missing do not fit 4.
    if (stored.size() + missing.size() != expected.size())
        _fail(QStringLiteral("Object store schema does not match: %1 stored entries, %2 declared")
                  .arg(stored.size())
                  .arg(expected.size()));
    for (const auto &index : missing)
        _addIndex(index);
    if (!missing.isEmpty())
        _fillIndexes(missing);
}

void ObjectStore::_addIndex(const ObjectStoreSchema::Entry &index)
{
    _exec(QByteArray("ALTER TABLE " + _table + " ADD COLUMN " + indexColumn(index) + " INTEGER").constData());
    _exec(QByteArray("CREATE INDEX " + _table + "_" + indexColumn(index) + " ON " + _table + " (" +
                     indexColumn(index) + ")")
              .constData());
    Statement insert(_db, "INSERT INTO qorb_schema (kind, name, id) VALUES ('index', ?, ?)");
    insert.bind(1, index.name);
    insert.bind(2, index.id);
    insert.step();
}

// Computes the new columns for records written before the indexes existed. Without indexValuesOf
// they stay NULL, and where() does not find those rows by them.
void ObjectStore::_fillIndexes(const QList<ObjectStoreSchema::Entry> &added)
{
    if (!_schema.indexValuesOf)
        return;
    QByteArray assignments;
    for (const auto &index : added)
        assignments += (assignments.isEmpty() ? "" : ", ") + indexColumn(index) + " = ?";
    Statement update(_db, "UPDATE " + _table + " SET " + assignments + " WHERE local_id = ?");
    Statement read(_db, "SELECT local_id, data FROM " + _table);
    while (read.step()) {
        const QList<std::optional<qint64>> values = _schema.indexValuesOf(read.blob(1));
        int column = 1;
        for (const auto &index : added) {
            // indexValuesOf answers in the order of _schema.indexes, not of added. With indexes a,
            // b, c and only c added, position becomes 2, values[2] goes to parameter 1 and the id
            // to parameter 2. The search ends because added comes from _schema.indexes; a list too
            // short gives NULL.
            qsizetype position = 0;
            while (_schema.indexes[position].name != index.name)
                ++position;
            update.bind(column++, position < values.size() ? values[position] : std::nullopt);
        }
        update.bind(column, read.integer(0));
        update.step();
        update.reset();
    }
}

std::optional<QByteArray> ObjectStore::get(qint64 localId) const
{
    Statement read(_handle(), "SELECT data FROM " + _table + " WHERE local_id = ?");
    read.bind(1, localId);
    if (!read.step())
        return std::nullopt;
    return read.blob(0);
}

std::vector<StoredRecord> ObjectStore::all() const
{
    std::vector<StoredRecord> records;
    Statement read(_handle(), "SELECT local_id, data FROM " + _table + " ORDER BY local_id");
    while (read.step())
        records.push_back(StoredRecord{read.integer(0), read.blob(1)});
    return records;
}

// Finds records that match all the given index values; an empty list gives every record. {owner,
// 7} and {state, 2} become " WHERE idx_owner = ? AND idx_state = ?" with 7 and 2 bound in that
// order. The column text comes from the schema, and a name not declared there throws.
std::vector<StoredRecord> ObjectStore::where(const QList<std::pair<QString, qint64>> &equal) const
{
    QByteArray condition;
    for (const auto &[name, value] : equal) {
        const auto it = std::find_if(_schema.indexes.begin(), _schema.indexes.end(),
            [&name](const ObjectStoreSchema::Entry &index) { return index.name == name; });
        if (it == _schema.indexes.end())
            throw ObjectStoreError("No index named " + name.toStdString());
        condition += (condition.isEmpty() ? " WHERE " : " AND ") + indexColumn(*it) + " = ?";
    }
    std::vector<StoredRecord> records;
    Statement read(_handle(), "SELECT local_id, data FROM " + _table + condition + " ORDER BY local_id");
    int column = 1;
    for (const auto &entry : equal)
        read.bind(column++, entry.second);
    while (read.step())
        records.push_back(StoredRecord{read.integer(0), read.blob(1)});
    return records;
}

bool ObjectStore::WriteTxn::remove(qint64 localId)
{
    Statement erase(_store._handle(), "DELETE FROM " + _store._table + " WHERE local_id = ?");
    erase.bind(1, localId);
    erase.step();
    if (sqlite3_changes(_store._db) == 0)
        return false;
    // An id touched several times in one transaction is announced once.
    if (!_written.contains(localId))
        _written.append(localId);
    return true;
}

// autoIncrement lets SQLite choose the id; another id is inserted or replaces its whole row. Index
// values follow the schema's order, and those left off the end are stored as NULL, not kept from
// the replaced row. With indexes a and b, writing id 5 fills (local_id, data, idx_a, idx_b).
qint64 ObjectStore::WriteTxn::put(qint64 localId, const QByteArray &bytes, const QList<std::optional<qint64>> &indexValues)
{
    if (indexValues.size() > _store._schema.indexes.size())
        throw ObjectStoreError("More index values than indexes");
    const bool add = localId == ObjectStore::autoIncrement;
    QByteArray columns = add ? QByteArray("data") : QByteArray("local_id, data");
    QByteArray marks = add ? QByteArray("?") : QByteArray("?, ?");
    for (const auto &index : _store._schema.indexes) {
        columns += ", " + indexColumn(index);
        marks += ", ?";
    }
    Statement write(_store._handle(),
        (add ? "INSERT INTO " : "INSERT OR REPLACE INTO ") + _store._table + " (" + columns + ") VALUES (" + marks + ")");
    int column = 1;
    if (!add)
        write.bind(column++, localId);
    write.bind(column++, bytes);
    for (qsizetype i = 0; i < _store._schema.indexes.size(); ++i)
        write.bind(column++, i < indexValues.size() ? indexValues[i] : std::nullopt);
    write.step();
    const qint64 id = add ? sqlite3_last_insert_rowid(_store._db) : localId;
    if (!_written.contains(id))
        _written.append(id);
    return id;
}

// Runs body between BEGIN and COMMIT; an exception from either rolls the changes back, reaches the
// caller and leaves the signals unsent. Transactions do not nest, so calling this again from body
// on the same store throws.
void ObjectStore::writeTxn(const std::function<void(WriteTxn &)> &body)
{
    sqlite3 *db = _handle();
    if (_inWrite)
        throw ObjectStoreError("A write transaction is already running");
    if (pendingWriteFailures() > 0) {
        --pendingWriteFailures();
        throw ObjectStoreError("Injected write failure");
    }
    _inWrite = true;
    WriteTxn txn(*this);
    try {
        _exec("BEGIN IMMEDIATE");
        try {
            body(txn);
            _exec("COMMIT");
        } catch (...) {
            // body may have closed the store, and db then no longer points to a usable connection.
            if (_db)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        _inWrite = false;
        throw;
    }
    // Cleared before the signals, so that a slot may start a write of its own.
    _inWrite = false;
    for (qint64 id : txn._written)
        Q_EMIT changed(id);
}

} // namespace qorb
