// Saving a wizard draft of 10 steps x 10 items through OrderWizardManager::saveIsarOrder,
// beside the floor: the draft serialised as the store does and written by hand with SQLite
// in the same file settings and index columns, and the serialiser alone. Listing the drafts
// that hold work among 1,000 stored ones, beside the same indexed SELECT and decoding by hand
// and beside decoding every record (how listing worked before the indexes).
#include "bench_rounds.h"
#include "flavors/flavor.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_data_serializer.h"
#include "logic/drafts/order_wizard_manager.h"
#include "platform/object_store/object_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Builds the same draft on each call, so the benchmarks that use it work on equal content. Ids
// follow from the positions: item 4 of step 3 gets id 34, line media id 1034 and angle 144.
OrderWizardData bigDraft()
{
    OrderWizardData draft;
    draft.id = 1234;
    draft.serialNumber = QStringLiteral("SN-1234");
    draft.validProcessTypes = QStringList{QStringLiteral("steps"), QStringLiteral("direct_upload")};
    for (int s = 0; s < 10; ++s) {
        OrderWizardDataStep step;
        step.id = s;
        step.orderProcessDefinitionId = 1;
        step.title = QStringLiteral("Capture step %1").arg(s);
        step.subtitle = QStringLiteral("Take the photographs of this step");
        step.adquisitionMode = QStringLiteral("camera_manual");
        step.guideInfoHtml = QStringLiteral("<p>Stand the prosthesis against a plain wall and step back.</p>");
        for (int m = 0; m < 10; ++m) {
            OrderWizardDataStepMedia media;
            media.id = s * 10 + m;
            media.orderProcessDefinitionStepId = s;
            media.lineMediaId = 1000 + s * 10 + m;
            media.title = QStringLiteral("Photo %1").arg(m);
            media.description = QStringLiteral("The whole prosthesis from angle %1").arg(m * 36);
            media.mediaType = QStringLiteral("photo");
            media.angle = m * 36;
            media.inclination = 90;
            media.overlayLeft = QStringLiteral("/web/image/order.process.definition.step.media/%1/overlay_left").arg(m);
            media.overlayRight = QStringLiteral("/web/image/order.process.definition.step.media/%1/overlay_right").arg(m);
            step.medias.append(media);
        }
        draft.steps.append(step);
    }
    return draft;
}

void BM_SaveIsarOrder(benchmark::State &state)
{
    QTemporaryDir home;
    // Set before the manager exists, so that a data path taken from this variable falls in the
    // temporary folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    F::appFlavor = Flavor::flavor_dev_local;
    OrderWizardManager manager;
    manager.draft() = bigDraft();
    // The first save stays outside the timed loop, which then measures only repeated saves of a
    // draft already stored.
    QCoro::waitFor(manager.saveIsarOrder());
    for (auto _ : state) {
        manager.draft()->steps[0].medias[0].status = MediaStatus(state.iterations() % 5);
        QCoro::waitFor(manager.saveIsarOrder());
    }
    // Serialised once more after the loop, so that reporting the size adds nothing to the timing.
    state.counters["bytes"] = double(drafts::_orderWizardDataSerialize(*manager.draft()).size());
    // Google Benchmark may call this function several times, each with a new temporary folder, so
    // the open store must not carry over to the next call. It is closed while its folder still
    // exists.
    qorb::ObjectStore::closeAllInstances();
}

// Floor: the draft serialised and its index values taken each time, as the store does, then
// one INSERT OR REPLACE in its own transaction, prepared once.
void BM_Floor_RawSqliteReplace(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/floor.sqlite")).toLocal8Bit();
    sqlite3 *db = nullptr;
    sqlite3_open(path.constData(), &db);
    // With WAL and synchronous=NORMAL a commit does not sync the file each time; syncing is left
    // to checkpoints. The three indexes make each replace pay for index upkeep too.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE t (local_id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, idx_id INTEGER,"
                     " idx_principal INTEGER, idx_holdsWork INTEGER);"
                     "CREATE INDEX t_idx ON t (idx_id); CREATE INDEX t_p ON t (idx_principal);"
                     "CREATE INDEX t_w ON t (idx_holdsWork);",
        nullptr, nullptr, nullptr);
    OrderWizardData draft = bigDraft();
    sqlite3_stmt *stmt = nullptr;
    // The fixed local_id of 1 makes each run replace the same row, so the table never grows beyond
    // one record.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t (local_id, data, idx_id, idx_principal, idx_holdsWork) "
                           "VALUES (1, ?, ?, ?, ?)", -1, &stmt, nullptr);
    for (auto _ : state) {
        draft.steps[0].medias[0].status = MediaStatus(state.iterations() % 5);
        const QByteArray bytes = drafts::_orderWizardDataSerialize(draft);
        const auto index = drafts::orderWizardDataIndexValues(draft);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so `bytes` has to stay
        // alive and unchanged until the step below is done.
        sqlite3_bind_blob(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        // Parameter 1 is the blob, so index values 0 to 2 go to parameters 2 to 4, in the column
        // order of the INSERT. An absent value is stored as 0, not NULL.
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_int64(stmt, i + 2, index[i].value_or(0));
        sqlite3_step(stmt);
        // A stepped statement must be reset before it can be bound again in the next iteration.
        sqlite3_reset(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Finalised first, because sqlite3_close refuses to close a connection that still has prepared
    // statements.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The draft is built once outside the loop, so only the serialiser is timed. DoNotOptimize keeps
// the compiler from dropping a result nobody reads.
void BM_SerializeOnly(benchmark::State &state)
{
    const OrderWizardData draft = bigDraft();
    for (auto _ : state)
        benchmark::DoNotOptimize(drafts::_orderWizardDataSerialize(draft));
}

// Decodes bytes prepared before the loop; the local id is passed beside them, as the SELECT
// benchmark does with its first column.
void BM_DeserializeOnly(benchmark::State &state)
{
    const QByteArray bytes = drafts::_orderWizardDataSerialize(bigDraft());
    for (auto _ : state)
        benchmark::DoNotOptimize(drafts::_orderWizardDataDeserialize(1, bytes));
}

// 1,000 stored drafts of one principal, every fiftieth holding a direct upload.
struct ThousandDrafts {
    // Declared first and so destroyed last: the destructor body closes the stores, then the
    // pointer is released, and only then is the folder removed.
    QTemporaryDir dir;
    std::shared_ptr<qorb::ObjectStore> store;
    BackendPrincipal principal{QStringLiteral("http://127.0.0.1:8069"), QStringLiteral("qorb"), 6};

    ThousandDrafts()
    {
        store = OrderWizardDataCollection::open(dir.path());
        // All 1,000 drafts go into one write transaction, which spares the setup a commit for
        // each.
        store->writeTxn([this](qorb::ObjectStore::WriteTxn &txn) {
            for (int n = 0; n < 1000; ++n) {
                OrderWizardData draft = bigDraft();
                draft.principal = principal;
                // True for n = 0, 50, ... 950, which gives 20 drafts with an upload among the
                // 1,000.
                if (n % 50 == 0)
                    draft.orderProcessUploadWork = {OrderProcessUploadWork{1, n, QStringLiteral("%1.pdf").arg(n)}};
                OrderWizardDataCollection::put(txn, draft);
            }
        });
    }
    ~ThousandDrafts() { qorb::ObjectStore::closeAllInstances(); }
};

void BM_ListDraftsWithWork(benchmark::State &state)
{
    // Filling the store happens before the loop and is not timed.
    ThousandDrafts drafts;
    for (auto _ : state)
        benchmark::DoNotOptimize(orderWizardDatas(*drafts.store).withWorkOf(drafts.principal));
}

// Floor: the same indexed SELECT prepared once, each record decoded as the store does.
void BM_Floor_RawIndexedSelectAndDecode(benchmark::State &state)
{
    ThousandDrafts drafts;
    sqlite3 *db = nullptr;
    // A second connection to the file that the store already holds open.
    sqlite3_open(drafts.store->path().toLocal8Bit().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    // The table and column names are spelled out here, so a change to the store's schema has to be
    // repeated in this text.
    sqlite3_prepare_v2(db, "SELECT local_id, data FROM records_OrderWizardData WHERE idx_principal = ? "
                           "AND idx_holdsWork = 1 ORDER BY local_id", -1, &stmt, nullptr);
    for (auto _ : state) {
        std::vector<OrderWizardData> out;
        sqlite3_bind_int64(stmt, 1, drafts.principal.storageKey());
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // The blob pointer is valid only until the next step or reset, and the view does not
            // copy it, so each record is decoded before the loop steps on.
            const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, 1));
            out.push_back(drafts::_orderWizardDataDeserialize(
                sqlite3_column_int64(stmt, 0), QByteArrayView(data, sqlite3_column_bytes(stmt, 1))));
        }
        // Ends the read and lets the principal be bound again in the next iteration.
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(out);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// How listing worked before the indexes: every record decoded.
void BM_DecodeEveryDraft(benchmark::State &state)
{
    // The same data as in the two listings above, but all 1,000 records are decoded instead of the
    // 20 with an upload, hence the millisecond unit in its registration.
    ThousandDrafts drafts;
    for (auto _ : state)
        benchmark::DoNotOptimize(orderWizardDatas(*drafts.store).all());
}

// These registrations run during static initialisation, before main. QORB_ROUNDS expands to
// further `->` calls on the registration, so it has to stand before the semicolon.
BENCHMARK(BM_SaveIsarOrder)->Unit(benchmark::kMicrosecond) QORB_ROUNDS;
BENCHMARK(BM_ListDraftsWithWork)->Unit(benchmark::kMicrosecond) QORB_ROUNDS;
BENCHMARK(BM_Floor_RawIndexedSelectAndDecode)->Unit(benchmark::kMicrosecond) QORB_ROUNDS;
BENCHMARK(BM_DecodeEveryDraft)->Unit(benchmark::kMillisecond) QORB_ROUNDS;
BENCHMARK(BM_Floor_RawSqliteReplace)->Unit(benchmark::kMicrosecond) QORB_ROUNDS;
BENCHMARK(BM_SerializeOnly)->Unit(benchmark::kMicrosecond) QORB_ROUNDS;
BENCHMARK(BM_DeserializeOnly)->Unit(benchmark::kMicrosecond) QORB_ROUNDS;

} // namespace

int main(int argc, char **argv)
{
    // Created before the benchmarks run, because QCoro::waitFor spins a Qt event loop, which needs
    // an application object.
    QCoreApplication app(argc, argv);
    return qorb::bench::runInRounds(argc, argv) ? 0 : 1;
}
