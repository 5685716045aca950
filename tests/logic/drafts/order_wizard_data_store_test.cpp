/*
 * Tests how drafts are turned into records, kept in an object store and found again. The builders
 * give drafts with nested steps, medias and upload works, which go through
 * orderWizardDatas(*store): it serializes on put and deserializes when reading. Other tests bypass
 * the serializer and store hand-written bytes to see how missing, unknown or damaged fields are
 * read. Stores live in a temporary directory and are closed before it is opened again or deleted.
 */
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_data_serializer.h"
#include "platform/object_store/record_codec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace drafts;
using qorb::ObjectStore;
using qorb::ObjectStoreError;
namespace rec = qorb::record;

namespace {

// Values differ between properties of the same type, apart from the two flags, so swapped property
// numbers show up. The negative angle, the check mark outside ASCII and a status other than the
// fallback pending cannot be matched by a default.
OrderWizardDataStepMedia fullMedia()
{
    OrderWizardDataStepMedia m;
    m.id = 11;
    m.orderProcessDefinitionStepId = 12;
    m.lineMediaId = 13;
    m.title = QStringLiteral("Front photo");
    m.description = QStringLiteral("Whole prosthesis, ✓ front");
    m.mediaType = QStringLiteral("photo");
    m.angle = -14;
    m.angleRequired = true;
    m.inclination = 15;
    m.inclinationRequired = true;
    m.overlayLeft = QStringLiteral("/overlay/left.png");
    m.overlayRight = QStringLiteral("/overlay/right.png");
    m.status = MediaStatus::uploading;
    m.precheckStatus = QStringLiteral("checked");
    // This list is not part of the stored record: the round trip below expects it to come back
    // empty.
    m.retakeReasons = {RetakeReason{1, QStringLiteral("Blurred"), QString()}};
    m.retakeAdditionalInfo = QStringLiteral("In daylight");
    return m;
}

OrderWizardDataStep fullStep()
{
    OrderWizardDataStep s;
    s.id = 21;
    s.orderProcessDefinitionId = 22;
    s.title = QStringLiteral("Front view");
    s.subtitle = QStringLiteral("From the front");
    s.description = QStringLiteral("Description");
    s.adquisitionMode = QStringLiteral("camera_manual");
    s.retakeMode = QStringLiteral("full");
    s.status = StepStatus::error;
    s.medias = {fullMedia(), OrderWizardDataStepMedia()};
    s.guideInfoHtml = QStringLiteral("<p>info</p>");
    s.guideInfoImage = QStringLiteral("image");
    s.guideInfoUrlManual = QStringLiteral("/manual.pdf");
    s.guideInfoUrlVideo = QStringLiteral("/video");
    s.guideHtml = QStringLiteral("<p>guide</p>");
    s.guideVideo = QStringLiteral("guide video");
    return s;
}

// Braces fill the members by position, and the property checks tell the four integers apart: 33 is
// expected under number 0, 31 under 2, 34 under 3 and 32 under 4. Reordering the integer members
// would move them without a compile error.
OrderProcessUploadWork fullWork()
{
    return OrderProcessUploadWork{31, 32, QStringLiteral("0123456789abcdef0123456789abcdef.pdf"), 33, 34,
        OrderProcessUploadWorkState::needsReselect};
}

OrderWizardData fullDraft()
{
    OrderWizardData d;
    d.id = 41;
    d.serialNumber = QStringLiteral("SN-41");
    d.validProcessTypes = QStringList{QStringLiteral("steps"), QStringLiteral("direct_upload")};
    d.directUploadExtensions = QStringList{QStringLiteral("stl"), QString()};
    d.orderProcessUploadWork = {fullWork(), OrderProcessUploadWork()};
    d.steps = {fullStep(), OrderWizardDataStep()};
    d.principal = BackendPrincipal{QStringLiteral("http://127.0.0.1:8069"), QStringLiteral("qorb"), 2};
    return d;
}

class DraftStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store = OrderWizardDataCollection::open(dir.path()); }
    // Runs also when an ASSERT ended the test early, and before the members are destroyed, so the
    // stores are closed by the time dir is deleted.
    void TearDown() override { ObjectStore::closeAllInstances(); }

    // Stores bytes as they are, without the serializer and without index values, and returns the
    // key the store chose.
    qint64 putRaw(const QByteArray &bytes)
    {
        qint64 id = 0;
        store->writeTxn([&](ObjectStore::WriteTxn &txn) { id = txn.put(ObjectStore::autoIncrement, bytes); });
        return id;
    }
    void reopen()
    {
        store->close();
        store = OrderWizardDataCollection::open(dir.path());
    }

    QTemporaryDir dir;
    std::shared_ptr<ObjectStore> store;
};

// std::get throws std::bad_variant_access when the value holds another alternative, so each use
// checks the property's type along with its value.
template<typename T>
T as(const PropertyValue &value)
{
    return std::get<T>(value);
}

} // namespace

TEST_F(DraftStoreTest, EveryPropertyOfTheFourTypesSurvivesStoreCloseAndReopen)
{
    OrderWizardData draft = fullDraft();
    orderWizardDatas(*store).put(draft);
    // put writes the new key back into the draft. With localId now 1, the second put replaces
    // record 1 instead of adding another, which is why all() holds one entry.
    ASSERT_EQ(draft.localId, 1);
    orderWizardDatas(*store).put(draft); // the same record again
    reopen();

    const auto all = orderWizardDatas(*store).all();
    ASSERT_EQ(all.size(), 1u);
    const std::optional<OrderWizardData> read = orderWizardDatas(*store).get(draft.localId);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->localId, 1);
    // Rewriting what was read gives the same bytes: no property lost or moved.
    EXPECT_EQ(_orderWizardDataSerialize(*read), _orderWizardDataSerialize(draft));
    EXPECT_EQ(read->principal, draft.principal);
    EXPECT_TRUE(read->steps[0].medias[0].retakeReasons.isEmpty());
    EXPECT_TRUE(read->steps[1].medias.isEmpty());

    // The property numbers of the stored format.
    const QByteArray data = _orderWizardDataSerialize(draft);
    // Stored records are read by these numbers, so renumbering a property would make existing
    // files read wrongly; a new one needs a number not yet used.
    EXPECT_EQ(as<std::optional<QStringList>>(_orderWizardDataDeserializeProp(data, 0)), draft.directUploadExtensions);
    EXPECT_EQ(as<std::optional<qint64>>(_orderWizardDataDeserializeProp(data, 1)), 41);
    EXPECT_EQ(as<QList<OrderProcessUploadWork>>(_orderWizardDataDeserializeProp(data, 2)).size(), 2);
    EXPECT_EQ(as<std::optional<QString>>(_orderWizardDataDeserializeProp(data, 3)), QStringLiteral("SN-41"));
    EXPECT_EQ(as<QList<OrderWizardDataStep>>(_orderWizardDataDeserializeProp(data, 4)).size(), 2);
    EXPECT_EQ(as<std::optional<QStringList>>(_orderWizardDataDeserializeProp(data, 5)), draft.validProcessTypes);
    EXPECT_EQ(as<std::optional<BackendPrincipal>>(_orderWizardDataDeserializeProp(data, 6)), draft.principal);

    const QByteArray step = _orderWizardDataStepSerialize(fullStep());
    const char *stepTexts[] = {"camera_manual", "Description", "<p>guide</p>", "<p>info</p>", "image", "/manual.pdf",
        "/video", "guide video"};
    // The place in stepTexts is the property number: entry 0, "camera_manual", is read as property
    // 0 and entry 7, "guide video", as property 7.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(as<std::optional<QString>>(_orderWizardDataStepDeserializeProp(step, n)), QString::fromUtf8(stepTexts[n]));
    EXPECT_EQ(as<std::optional<qint64>>(_orderWizardDataStepDeserializeProp(step, 8)), 21);
    EXPECT_EQ(as<QList<OrderWizardDataStepMedia>>(_orderWizardDataStepDeserializeProp(step, 9)).size(), 2);
    EXPECT_EQ(as<std::optional<qint64>>(_orderWizardDataStepDeserializeProp(step, 10)), 22);
    EXPECT_EQ(as<std::optional<QString>>(_orderWizardDataStepDeserializeProp(step, 11)), QStringLiteral("full"));
    EXPECT_EQ(as<StepStatus>(_orderWizardDataStepDeserializeProp(step, 12)), StepStatus::error);
    EXPECT_EQ(as<std::optional<QString>>(_orderWizardDataStepDeserializeProp(step, 13)), QStringLiteral("From the front"));
    EXPECT_EQ(as<std::optional<QString>>(_orderWizardDataStepDeserializeProp(step, 14)), QStringLiteral("Front view"));

    const QByteArray media = _orderWizardDataStepMediaSerialize(fullMedia());
    const std::pair<int, qint64> mediaInts[] = {{0, -14}, {3, 11}, {4, 15}, {6, 13}, {8, 12}};
    for (const auto &[n, v] : mediaInts)
        EXPECT_EQ(as<std::optional<qint64>>(_orderWizardDataStepMediaDeserializeProp(media, n)), v) << n;
    const std::pair<int, const char *> mediaTexts[] = {{2, "Whole prosthesis, ✓ front"}, {7, "photo"},
        {9, "/overlay/left.png"}, {10, "/overlay/right.png"}, {11, "checked"}, {12, "In daylight"}, {14, "Front photo"}};
    for (const auto &[n, v] : mediaTexts)
        EXPECT_EQ(as<std::optional<QString>>(_orderWizardDataStepMediaDeserializeProp(media, n)), QString::fromUtf8(v)) << n;
    EXPECT_TRUE(as<bool>(_orderWizardDataStepMediaDeserializeProp(media, 1)));
    EXPECT_TRUE(as<bool>(_orderWizardDataStepMediaDeserializeProp(media, 5)));
    EXPECT_EQ(as<MediaStatus>(_orderWizardDataStepMediaDeserializeProp(media, 13)), MediaStatus::uploading);

    const QByteArray work = _orderProcessUploadWorkSerialize(fullWork());
    const std::pair<int, qint64> workInts[] = {{0, 33}, {2, 31}, {3, 34}, {4, 32}};
    for (const auto &[n, v] : workInts)
        EXPECT_EQ(as<std::optional<qint64>>(_orderProcessUploadWorkDeserializeProp(work, n)), v) << n;
    EXPECT_EQ(as<std::optional<QString>>(_orderProcessUploadWorkDeserializeProp(work, 1)), fullWork().fileKey);
    EXPECT_EQ(as<OrderProcessUploadWorkState>(_orderProcessUploadWorkDeserializeProp(work, 5)),
        OrderProcessUploadWorkState::needsReselect);

    // The size estimates are upper bounds.
    EXPECT_GE(_orderWizardDataEstimateSize(draft), data.size());
    EXPECT_GE(_orderWizardDataStepEstimateSize(fullStep()), step.size());
    EXPECT_GE(_orderWizardDataStepMediaEstimateSize(fullMedia()), media.size());
    EXPECT_GE(_orderProcessUploadWorkEstimateSize(fullWork()), work.size());
}

TEST_F(DraftStoreTest, StoredBytesReadByTheFallbackRules)
{
    // A case writes a record field by field, stores it raw and checks the draft that get returns,
    // so it can hold data the serializer would not write.
    struct Case {
        const char *name;
        std::function<void(rec::Writer &)> write;
        std::function<void(const OrderWizardData &)> check;
    };
    const Case cases[] = {
        {"nothing stored: defaults and two empty lists", [](rec::Writer &) {},
            [](const OrderWizardData &d) {
                EXPECT_TRUE(d.steps.isEmpty());
                EXPECT_TRUE(d.orderProcessUploadWork.isEmpty());
                EXPECT_FALSE(d.id);
                EXPECT_FALSE(d.validProcessTypes);
                EXPECT_FALSE(d.principal);
            }},
        {"status byte 9 reads pending, work state 7 reads selected",
            [](rec::Writer &w) {
                // The nesting is property 4 (steps), with 9 (medias) inside the step, then 2
                // (upload works) at the top level. Each element is ended before the list around
                // it. Bytes 9 and 7 stand for no known state and fall back to pending and
                // selected.
                w.beginList(4, 1);
                w.beginElement();
                w.byte(12, 9);
                w.beginList(9, 1);
                w.beginElement();
                w.byte(13, 9);
                w.endObject();
                w.endList();
                w.endObject();
                w.endList();
                w.beginList(2, 1);
                w.beginElement();
                w.byte(5, 7);
                w.endObject();
                w.endList();
            },
            [](const OrderWizardData &d) {
                ASSERT_EQ(d.steps.size(), 1);
                EXPECT_EQ(d.steps[0].status, StepStatus::pending);
                EXPECT_EQ(d.steps[0].medias.at(0).status, MediaStatus::pending);
                EXPECT_FALSE(d.steps[0].medias[0].angleRequired);
                EXPECT_FALSE(d.steps[0].medias[0].precheckStatus);
                EXPECT_EQ(d.orderProcessUploadWork.at(0).state, OrderProcessUploadWorkState::selected);
                EXPECT_EQ(d.orderProcessUploadWork[0].callbackEpoch, 0);
            }},
        {"unknown numbers are skipped",
            [](rec::Writer &w) {
                // Draft numbers end at 6, so 60 and 61 are unknown. The reader has to step over a
                // text and a whole list with its element; property 1, written between them, is
                // still read as 5.
                w.string(60, QStringLiteral("from a later version"));
                w.integer(1, 5);
                w.beginList(61, 1);
                w.beginElement();
                w.endObject();
                w.endList();
            },
            [](const OrderWizardData &d) { EXPECT_EQ(d.id, 5); }},
        {"null lists read as empty or absent",
            [](rec::Writer &w) {
                w.stringList(0, std::nullopt);
                // A null integer stands where the reader expects the list of steps; it gives an
                // empty list and not an error.
                w.integer(4, std::nullopt);
            },
            [](const OrderWizardData &d) {
                EXPECT_FALSE(d.directUploadExtensions);
                EXPECT_TRUE(d.steps.isEmpty());
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rec::Writer w;
        c.write(w);
        const qint64 id = putRaw(w.take());
        const auto draft = orderWizardDatas(*store).get(id);
        ASSERT_TRUE(draft);
        // The key is not in the written bytes, so localId has to come from the store.
        EXPECT_EQ(draft->localId, id);
        c.check(*draft);
    }
}

TEST_F(DraftStoreTest, ABrokenDraftFailsItsOwnReadOnly)
{
    OrderWizardData good = fullDraft();
    orderWizardDatas(*store).put(good);
    rec::Writer invalidText;
    // A valid integer comes first, so the failure lies in the text after it. The bytes end in c3
    // 28, which is not well-formed UTF-8: c3 opens a two-byte sequence and 28 is no continuation
    // byte.
    invalidText.integer(1, 7);
    const QByteArray utf8Bytes = invalidText.take() + QByteArray::fromHex("030004") + QByteArray::fromHex("02000000c328");
    const qint64 badText = putRaw(utf8Bytes);
    const QByteArray full = _orderWizardDataSerialize(good);
    const qint64 truncated = putRaw(full.left(full.size() - 5));

    for (qint64 id : {badText, truncated}) {
        SCOPED_TRACE(id);
        try {
            orderWizardDatas(*store).get(id);
            // Reached when get returns normally. The failure is recorded without leaving the loop,
            // so the other record is still tried.
            ADD_FAILURE() << "read did not fail";
        } catch (const ObjectStoreError &e) {
            // The space after the number is part of the prefix, so a message about draft 20 would
            // not pass for draft 2.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Draft %1 ").arg(id))) << e.what();
        }
    }
    const auto all = orderWizardDatas(*store).all();
    // Where get throws, all() gives an entry with an error and no draft, so one bad record does
    // not hide the good one. Entries follow the order of writing.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0].draft);
    EXPECT_FALSE(all[1].draft);
    EXPECT_TRUE(all[1].error.contains(QStringLiteral("UTF-8")));
    EXPECT_FALSE(all[2].draft);

    // These numbers lie just outside the ranges: 7 after draft properties 0 to 6, 15 after step
    // properties 0 to 14, -1 below the media ones and 6 after work properties 0 to 5. Three of the
    // reads get empty data and still report the number.
    const struct {
        const char *type;
        std::function<PropertyValue()> read;
        const char *message;
    } unknown[] = {
        {"draft", [&] { return _orderWizardDataDeserializeProp(full, 7); }, "Unknown property with id 7"},
        {"step", [] { return _orderWizardDataStepDeserializeProp({}, 15); }, "Unknown property with id 15"},
        {"media", [] { return _orderWizardDataStepMediaDeserializeProp({}, -1); }, "Unknown property with id -1"},
        {"work", [] { return _orderProcessUploadWorkDeserializeProp({}, 6); }, "Unknown property with id 6"},
    };
    for (const auto &c : unknown) {
        SCOPED_TRACE(c.type);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const ObjectStoreError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(DraftStoreIndexes, DraftsWithWorkAreFoundByPrincipalInNewAndUpgradedFiles)
{
    const BackendPrincipal mine{QStringLiteral("http://127.0.0.1:8069"), QStringLiteral("qorb"), 2};
    const BackendPrincipal other{QStringLiteral("http://127.0.0.1:8069"), QStringLiteral("qorb"), 3};
    // The media under test sits second, behind one with default values, so a search that stops at
    // the first media would miss it.
    const auto withMedia = [](MediaStatus status) {
        OrderWizardDataStepMedia media;
        media.status = status;
        OrderWizardDataStep step;
        step.medias = {OrderWizardDataStepMedia(), media};
        return QList<OrderWizardDataStep>{step};
    };
    struct Case {
        const char *name;
        std::optional<BackendPrincipal> principal;
        QList<OrderProcessUploadWork> works;
        QList<OrderWizardDataStep> steps;
        bool found;
    };
    // Work means an upload work, here even one in needsReselect, or a media in upload_pending or
    // uploading; done and error do not count. The principal has to match as well, and other
    // differs from mine in its last value alone.
    const Case cases[] = {
        {"mine with a direct upload", mine, {fullWork()}, {}, true},
        {"mine with a photo waiting", mine, {}, withMedia(MediaStatus::upload_pending), true},
        {"mine with a photo sending", mine, {}, withMedia(MediaStatus::uploading), true},
        {"mine with photos done or failed", mine, {}, withMedia(MediaStatus::done) + withMedia(MediaStatus::error), false},
        {"mine and empty", mine, {}, {}, false},
        {"another user's work", other, {fullWork()}, {}, false},
        {"work without a principal", std::nullopt, {fullWork()}, {}, false},
    };
    for (const bool upgraded : {false, true}) {
        SCOPED_TRACE(upgraded ? "upgraded from the first version" : "written by this version");
        QTemporaryDir dir;
        // Keeping the first index and setting version 1 gives a file that the later open has to
        // upgrade.
        qorb::ObjectStoreSchema first = orderWizardDataSchema();
        first.indexes = first.indexes.mid(0, 1);
        first.version = 1;
        auto store = ObjectStore::open(dir.path(), upgraded ? first : orderWizardDataSchema());
        QList<qint64> expected;
        store->writeTxn([&](ObjectStore::WriteTxn &txn) {
            for (const auto &c : cases) {
                OrderWizardData draft;
                draft.principal = c.principal;
                draft.orderProcessUploadWork = c.works;
                draft.steps = c.steps;
                draft.id = 7;
                const QByteArray bytes = _orderWizardDataSerialize(draft);
                // The values passed follow the schema the store was opened with: the one-index
                // schema gets draft.id alone, so in that round no index value tells whether the
                // draft has work.
                const qint64 id = txn.put(ObjectStore::autoIncrement, bytes,
                    upgraded ? QList<std::optional<qint64>>{draft.id} : orderWizardDataIndexValues(draft));
                if (c.found)
                    expected.append(id);
            }
            // This raw record comes without index values. Opening and upgrading the file must get
            // past it, withWorkOf must leave it out, and all() still lists it, which makes 7 cases
            // + 1 = 8 entries.
            txn.put(ObjectStore::autoIncrement, QByteArray::fromHex("0000ff"));
        });
        store->close();
        // Opens with the current schema, so in the upgraded round the drafts must become findable
        // by work although they were written with the id value alone.
        store = OrderWizardDataCollection::open(dir.path());

        QList<qint64> found;
        for (const auto &entry : orderWizardDatas(*store).withWorkOf(mine)) {
            ASSERT_TRUE(entry.draft) << entry.error.toStdString();
            found.append(entry.localId);
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(orderWizardDatas(*store).all().size(), std::size(cases) + 1);
        // remove reports whether there was a record, so the second call for the same id gives
        // false. The draft also leaves the principal search: 3 found drafts become 2.
        EXPECT_TRUE(orderWizardDatas(*store).remove(expected[0]));
        EXPECT_FALSE(orderWizardDatas(*store).remove(expected[0]));
        EXPECT_EQ(orderWizardDatas(*store).withWorkOf(mine).size(), expected.size() - 1);
        ObjectStore::closeAllInstances();
    }
}
