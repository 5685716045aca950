/*
 * Runs the object store against files in a temporary directory, and the record codec purely in
 * memory. Store tests open by directory and schema, write inside writeTxn bodies, and read back
 * with get, all or where; the persistence and upgrade tests close the store and open the same
 * directory again. Instances are shared across the process, so each test relies on the fixture
 * closing whatever the one before left open. Two schema helpers supply version 1 and a version 2
 * with one more index, and passing them another id produces a schema that open must refuse.
 */
#include "platform/object_store/object_store.h"
#include "platform/object_store/record_codec.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qorb;

namespace {

// The default gives the schema the tests store with. Another id keeps version 1 but changes what
// "Part" is declared as, which is how the mismatch test gets its refused schema.
ObjectStoreSchema schema(qint64 embeddedId = 2)
{
    return ObjectStoreSchema{{QStringLiteral("Note"), 1}, {{QStringLiteral("Part"), embeddedId}}, {{QStringLiteral("id"), 3}}, 1, {}};
}

class ObjectStoreTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the stores are closed before the
    // temporary directory is deleted. It also covers a test that ends early with its store still
    // open.
    void TearDown() override { ObjectStore::closeAllInstances(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ObjectStoreTest, InstancesAreSharedByNameAndOneCloseClosesForEveryHolder)
{
    auto first = ObjectStore::open(dir.path(), schema());
    auto second = ObjectStore::open(dir.path(), schema());
    EXPECT_EQ(first, second);
    EXPECT_EQ(ObjectStore::getInstance(), first);
    EXPECT_TRUE(first->path().endsWith(QLatin1String("/default.sqlite")));

    QTemporaryDir other;
    // The name is the same default one, but the directory differs: open must throw rather than
    // hand back the store that is open elsewhere.
    EXPECT_THROW(ObjectStore::open(other.path(), schema()), ObjectStoreError);

    second->close();
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(ObjectStore::getInstance(), nullptr);
    // The holder's pointer still keeps the object alive after the close, so calls on it are legal
    // and have to report the closed store by throwing.
    EXPECT_THROW(first->get(1), ObjectStoreError);
    EXPECT_THROW(first->writeTxn([](ObjectStore::WriteTxn &) {}), ObjectStoreError);
}

TEST_F(ObjectStoreTest, PutAssignsIdentifiersCommitsWholeTransactionsAndAnnouncesChanges)
{
    auto store = ObjectStore::open(dir.path(), schema());
    QSignalSpy changed(store.get(), &ObjectStore::changed);
    qint64 a = 0, b = 0;
    store->writeTxn([&](ObjectStore::WriteTxn &txn) {
        // The list holds index values in the order of the schema's indexes, here only "id". Both
        // records carry 7, so an index value need not be unique.
        a = txn.put(ObjectStore::autoIncrement, "a", {7});
        b = txn.put(ObjectStore::autoIncrement, "b", {7});
    });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // One signal per record put, in the order of the puts; the first argument is the record's
    // identifier, so the second signal carries 2.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toLongLong(), 2);

    // Putting under an existing identifier replaces the bytes instead of adding a record, which is
    // why all() below still finds two.
    store->writeTxn([&](ObjectStore::WriteTxn &txn) { txn.put(a, "a2"); });
    EXPECT_EQ(store->get(a), QByteArray("a2"));
    EXPECT_EQ(store->get(99), std::nullopt);

    // A body that throws leaves nothing behind and announces nothing.
    changed.clear();
    EXPECT_THROW(store->writeTxn([&](ObjectStore::WriteTxn &txn) {
        txn.put(a, "lost");
        throw std::runtime_error("stop");
    }),
        std::runtime_error);
    EXPECT_EQ(store->get(a), QByteArray("a2"));
    EXPECT_EQ(changed.count(), 0);

    // One write transaction at a time.
    EXPECT_THROW(store->writeTxn([&](ObjectStore::WriteTxn &) { store->writeTxn([](ObjectStore::WriteTxn &) {}); }),
        ObjectStoreError);

    const auto all = store->all();
    ASSERT_EQ(all.size(), 2u);
    // Record a was rewritten after b was added and still comes first.
    EXPECT_EQ(all[0].localId, a);
    EXPECT_EQ(all[1].bytes, QByteArray("b"));

    // Identifiers are not reused after a reopen.
    store->close();
    store = ObjectStore::open(dir.path(), schema());
    qint64 c = 0;
    store->writeTxn([&](ObjectStore::WriteTxn &txn) { c = txn.put(ObjectStore::autoIncrement, "c"); });
    EXPECT_EQ(c, 3);
}

TEST_F(ObjectStoreTest, OpenRefusesAnotherSchemaOrANewerFormat)
{
    ObjectStore::open(dir.path(), schema())->close();
    // The file was written with embedded id 2, and the version is unchanged, so 99 is a mismatch
    // and not an upgrade.
    EXPECT_THROW(ObjectStore::open(dir.path(), schema(99)), ObjectStoreError);
    // A refused open must not stay behind as the shared instance, or later callers would pick it
    // up.
    EXPECT_EQ(ObjectStore::getInstance(), nullptr);

    auto store = ObjectStore::open(dir.path(), schema());
    // Neither the group nor others may have read permission on the database file.
    EXPECT_EQ(QFile::permissions(store->path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    store->close();
}

// Version 2 of the test schema adds a "kind" index: the record's first byte as a digit.
ObjectStoreSchema schemaWithKind(qint64 kindIndexId = 4)
{
    ObjectStoreSchema s = schema();
    // Appended after "id", so "kind" is the second position in every list of index values.
    s.indexes.append({QStringLiteral("kind"), kindIndexId});
    s.version = 2;
    // Gives one value per index, by position. For "2b" the result is {nullopt, 2}: nothing for
    // "id", and '2' - '0' for "kind". "broken" does not start with a digit and gives the empty
    // list.
    s.indexValuesOf = [](QByteArrayView bytes) -> QList<std::optional<qint64>> {
        if (bytes.isEmpty() || bytes[0] < '0' || bytes[0] > '9')
            return {}; // unreadable
        return {std::nullopt, qint64(bytes[0] - '0')};
    };
    return s;
}

// Keeps the order of the result, so comparisons against a list also check the order in which where
// returns records.
QList<QByteArray> bytesOf(const std::vector<StoredRecord> &records)
{
    QList<QByteArray> out;
    for (const auto &r : records)
        out.append(r.bytes);
    return out;
}

TEST_F(ObjectStoreTest, AnEarlierFileGainsTheNewIndexFilledFromItsRecordsInOneStep)
{
    auto store = ObjectStore::open(dir.path(), schema());
    store->writeTxn([](ObjectStore::WriteTxn &txn) {
        txn.put(ObjectStore::autoIncrement, "1a", {10});
        txn.put(ObjectStore::autoIncrement, "2b", {20});
        txn.put(ObjectStore::autoIncrement, "broken", {30});
        txn.put(ObjectStore::autoIncrement, "1c", {40});
    });
    store->close();

    // Opening with version 2 performs the upgrade: the query that follows finds "1a" and "1c"
    // although nothing was written since.
    store = ObjectStore::open(dir.path(), schemaWithKind());
    EXPECT_EQ(bytesOf(store->where({{QStringLiteral("kind"), 1}})), (QList<QByteArray>{"1a", "1c"}));
    EXPECT_EQ(bytesOf(store->where({{QStringLiteral("id"), 30}})), QList<QByteArray>{"broken"})
        << "the indexes the file had keep their values";
    // Conditions must all hold. Kind 1 alone matches "1a" and "1c", and id 40 narrows that to
    // "1c"; with kind 2 nothing is left.
    EXPECT_EQ(bytesOf(store->where({{QStringLiteral("id"), 40}, {QStringLiteral("kind"), 1}})), QList<QByteArray>{"1c"});
    EXPECT_TRUE(store->where({{QStringLiteral("id"), 40}, {QStringLiteral("kind"), 2}}).empty());
    EXPECT_EQ(store->all().size(), 4u) << "an unreadable record is kept, outside the new index";
    EXPECT_THROW(store->where({{QStringLiteral("missing"), 1}}), ObjectStoreError);

    store->writeTxn([](ObjectStore::WriteTxn &txn) { txn.put(ObjectStore::autoIncrement, "2d", {std::nullopt, 2}); });
    EXPECT_EQ(bytesOf(store->where({{QStringLiteral("kind"), 2}})), (QList<QByteArray>{"2b", "2d"}));
    store->close();

    // The upgraded file opens as it is, and no longer under the earlier version or another index.
    store = ObjectStore::open(dir.path(), schemaWithKind());
    EXPECT_EQ(store->where({{QStringLiteral("kind"), 2}}).size(), 2u);
    store->close();
    EXPECT_THROW(ObjectStore::open(dir.path(), schema()), ObjectStoreError);
    EXPECT_THROW(ObjectStore::open(dir.path(), schemaWithKind(5)), ObjectStoreError);
}

TEST_F(ObjectStoreTest, AFailedUpgradeLeavesTheEarlierFileAsItWas)
{
    ObjectStore::open(dir.path(), schema())->close();
    ObjectStoreSchema wrong = schemaWithKind();
    // A version 2 schema that would upgrade the file, except that its embedded id contradicts the
    // one stored.
    wrong.embedded[0].id = 99;
    EXPECT_THROW(ObjectStore::open(dir.path(), wrong), ObjectStoreError);
    // Had the failed attempt already stored version 2, this open would throw, as it does for an
    // upgraded file in the test above.
    EXPECT_NO_THROW(ObjectStore::open(dir.path(), schema())->close()) << "still version 1";
}

TEST_F(ObjectStoreTest, RemoveDeletesInsideTheTransactionAndAnnouncesAfterTheCommit)
{
    auto store = ObjectStore::open(dir.path(), schema());
    qint64 a = 0;
    store->writeTxn([&](ObjectStore::WriteTxn &txn) { a = txn.put(ObjectStore::autoIncrement, "a", {1}); });
    // Attached after the first put, so that put's signal is not in the counts below.
    QSignalSpy changed(store.get(), &ObjectStore::changed);

    EXPECT_THROW(store->writeTxn([&](ObjectStore::WriteTxn &txn) {
        EXPECT_TRUE(txn.remove(a));
        throw std::runtime_error("stop");
    }),
        std::runtime_error);
    EXPECT_EQ(store->get(a), QByteArray("a")) << "rolled back";
    EXPECT_EQ(changed.count(), 0);

    // Both start as the opposite of what is expected, so a body that never ran could not pass.
    bool removed = false, again = true;
    store->writeTxn([&](ObjectStore::WriteTxn &txn) {
        removed = txn.remove(a);
        again = txn.remove(a);
    });
    EXPECT_TRUE(removed);
    EXPECT_FALSE(again);
    EXPECT_EQ(store->get(a), std::nullopt);
    EXPECT_TRUE(store->where({{QStringLiteral("id"), 1}}).empty());
    // Two remove calls but one signal: the second found no record and changed nothing.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), a);
}

TEST(RecordCodec, ReadsWhatItWritesSkipsUnknownNumbersAndRefusesBrokenRecords)
{
    record::Writer w;
    w.integer(0, 42);
    w.string(1, QStringLiteral("Grüße"));
    w.stringList(2, QStringList{QStringLiteral("a"), QString()});
    w.beginList(3, 2);
    w.beginElement();
    w.boolean(0, true);
    w.endObject();
    w.beginElement();
    w.endObject();
    w.endList();
    w.byte(40, 3);
    const QByteArray bytes = w.take();

    const auto values = record::split(bytes);
    // split returns the fields present, not a slot per number: 0, 1, 2, 3 and 40 make five values,
    // and the jump to 40 adds no empty ones.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(record::integer(values[0]), 42);
    EXPECT_EQ(record::string(values[1]), QStringLiteral("Grüße"));
    EXPECT_EQ(record::stringList(values[2]), (QStringList{QStringLiteral("a"), QString()}));
    const auto elements = record::objectList(values[3]);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_TRUE(record::boolean(record::split(elements[0]).at(0)));
    EXPECT_TRUE(record::split(elements[1]).empty());
    // Field 0 was written as an integer, so reading it as a string must throw instead of
    // reinterpreting its bytes.
    EXPECT_THROW(record::string(values[0]), ObjectStoreError);

    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The cuts are prefixes of the valid record above, so changing what the writer emits moves the
    // place where each one falls.
    const Case broken[] = {
        {"cut in a header", bytes.left(2)},
        {"cut in a text", bytes.left(15)},
        {"cut in a list", bytes.left(bytes.size() - 8)},
        {"unknown type", QByteArray::fromHex("0000ff")},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(record::split(c.bytes), ObjectStoreError);
    }
    // 0x41 is a plain "A", but 0xc3 opens a two-byte sequence and 0x28 is no continuation byte.
    EXPECT_THROW(record::decodeUtf8(QByteArray::fromHex("41c328")), ObjectStoreError);
}
