#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace qorb {

// Any failure of the object store: open, schema check, closed instance, read or write.
class ObjectStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a store declares: one collection of records, the embedded types its records
// carry, and integer indexes. Every identifier is checked against the file on open.
struct ObjectStoreSchema {
    struct Entry {
        QString name;
        qint64 id = 0;
    };
    Entry collection;
    QList<Entry> embedded;
    QList<Entry> indexes; // integer values, given with each put
    // The file's user_version. A file of an earlier version is upgraded on open in one
    // transaction: the indexes it lacks are added and filled from each record through
    // indexValuesOf (values in the order of `indexes`; empty or short: NULL).
    int version = 1;
    std::function<QList<std::optional<qint64>>(QByteArrayView bytes)> indexValuesOf;
};

// One record as stored: its identifier and its serialised bytes.
struct StoredRecord {
    qint64 localId = 0;
    QByteArray bytes;
};

// A local object database in one SQLite file (<directory>/<name>.sqlite, WAL). Open
// instances are shared by name: closing one closes it for every holder. Values are
// always bound, never spliced into SQL.
class ObjectStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 autoIncrement = std::numeric_limits<qint64>::min();
    static constexpr const char *defaultName = "default";

    // The open instance of that name, or null.
    static std::shared_ptr<ObjectStore> getInstance(const QString &name = QString::fromLatin1(defaultName));
    // Opens (or returns the open instance of that name in the same folder). Throws ObjectStoreError.
    static std::shared_ptr<ObjectStore> open(
        const QString &directory, const ObjectStoreSchema &schema, const QString &name = QString::fromLatin1(defaultName));

    // Closes every open instance (a process that starts over).
    static void closeAllInstances();

    ~ObjectStore() override;

    const QString &name() const { return _name; }
    const QString &path() const { return _path; }
    const ObjectStoreSchema &schema() const { return _schema; }
    bool isOpen() const { return _db != nullptr; }
    // Closes the file for every holder; later calls fail. Closing twice does nothing.
    void close();

    std::optional<QByteArray> get(qint64 localId) const;
    // Every record, in identifier order.
    std::vector<StoredRecord> all() const;
    // The records whose indexes hold these values (index name, value), in identifier order;
    // read through the indexes without touching the others.
    std::vector<StoredRecord> where(const QList<std::pair<QString, qint64>> &equal) const;

    // Writes inside one write transaction (see writeTxn).
    class WriteTxn {
    public:
        // Replaces the record `localId`, or adds one with the next identifier for
        // autoIncrement; returns the identifier. `indexValues` follow the schema's indexes.
        qint64 put(qint64 localId, const QByteArray &bytes, const QList<std::optional<qint64>> &indexValues = {});
        // Deletes the record `localId`; false when there was none.
        bool remove(qint64 localId);

    private:
        friend class ObjectStore;
        explicit WriteTxn(ObjectStore &store) : _store(store) {}
        ObjectStore &_store;
        QList<qint64> _written;
    };
    // Runs `body` in one write transaction: all of it is committed, or nothing when it
    // throws. One at a time; changed(localId) follows the commit for each record written or removed.
    void writeTxn(const std::function<void(WriteTxn &)> &body);

    // Test hook: the next `count` write transactions fail before they write.
    static void failNextWritesForTesting(int count);

Q_SIGNALS:
    void changed(qint64 localId);

private:
    ObjectStore(QString name, QString path, ObjectStoreSchema schema);
    void _openFile();
    void _prepareSchema();
    void _createTables();
    void _checkStoredSchema(bool upgrading);
    void _addIndex(const ObjectStoreSchema::Entry &index);
    void _fillIndexes(const QList<ObjectStoreSchema::Entry> &added);
    void _exec(const char *sql) const;
    sqlite3 *_handle() const;
    [[noreturn]] void _fail(const QString &what) const;

    QString _name;
    QString _path;
    ObjectStoreSchema _schema;
    QByteArray _table;
    sqlite3 *_db = nullptr;
    bool _inWrite = false;
};

} // namespace qorb
