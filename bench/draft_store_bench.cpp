// Saving a wizard draft of 10 steps x 10 items through OrderWizardManager::saveIsarOrder,
// beside the floor: the same bytes written by hand with SQLite in the same file settings,
// and the serialiser alone.
#include "flavors/flavor.h"
#include "logic/drafts/order_wizard_data_serializer.h"
#include "logic/drafts/order_wizard_manager.h"
#include "platform/object_store/object_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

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
        step.guideInfoHtml = QStringLiteral("<p>Place the chair against a plain wall and step back.</p>");
        for (int m = 0; m < 10; ++m) {
            OrderWizardDataStepMedia media;
            media.id = s * 10 + m;
            media.orderProcessDefinitionStepId = s;
            media.lineMediaId = 1000 + s * 10 + m;
            media.title = QStringLiteral("Photo %1").arg(m);
            media.description = QStringLiteral("The whole chair from angle %1").arg(m * 36);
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
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    F::appFlavor = Flavor::flavor_dev_local;
    OrderWizardManager manager;
    manager.draft() = bigDraft();
    QCoro::waitFor(manager.saveIsarOrder());
    for (auto _ : state) {
        manager.draft()->steps[0].medias[0].status = MediaStatus(state.iterations() % 5);
        QCoro::waitFor(manager.saveIsarOrder());
    }
    state.counters["bytes"] = double(drafts::_orderWizardDataSerialize(*manager.draft()).size());
    qorb::ObjectStore::closeAllInstances();
}

// Floor: one INSERT OR REPLACE of the same bytes in its own transaction, prepared once.
void BM_Floor_RawSqliteReplace(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/floor.sqlite")).toLocal8Bit();
    sqlite3 *db = nullptr;
    sqlite3_open(path.constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE t (local_id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, idx_id INTEGER);"
                     "CREATE INDEX t_idx ON t (idx_id);",
        nullptr, nullptr, nullptr);
    const QByteArray bytes = drafts::_orderWizardDataSerialize(bigDraft());
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t (local_id, data, idx_id) VALUES (1, ?, 1234)", -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_SerializeOnly(benchmark::State &state)
{
    const OrderWizardData draft = bigDraft();
    for (auto _ : state)
        benchmark::DoNotOptimize(drafts::_orderWizardDataSerialize(draft));
}

void BM_DeserializeOnly(benchmark::State &state)
{
    const QByteArray bytes = drafts::_orderWizardDataSerialize(bigDraft());
    for (auto _ : state)
        benchmark::DoNotOptimize(drafts::_orderWizardDataDeserialize(1, bytes));
}

BENCHMARK(BM_SaveIsarOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_RawSqliteReplace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeserializeOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
