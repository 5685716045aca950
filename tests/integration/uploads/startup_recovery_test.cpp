#include "event_loop_gap_probe.h"
#include "integration/backend_manager_fixture.h"

#include "logic/app_manager.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A draft as a wizard leaves it: three capture steps of four photos.
OrderWizardData storedDraft(const BackendPrincipal &principal, qint64 n)
{
    OrderWizardData draft;
    draft.principal = principal;
    draft.validProcessTypes = QStringList{QStringLiteral("steps"), QStringLiteral("direct_upload")};
    for (int s = 0; s < 3; ++s) {
        OrderWizardDataStep step;
        step.id = s;
        step.title = QStringLiteral("Capture step %1").arg(s);
        step.guideInfoHtml = QStringLiteral("<p>Stand the prosthesis against a plain wall and step back.</p>");
        for (int m = 0; m < 4; ++m) {
            OrderWizardDataStepMedia media;
            media.lineMediaId = n * 100 + s * 10 + m;
            media.title = QStringLiteral("Photo %1").arg(m);
            media.description = QStringLiteral("The whole prosthesis from angle %1").arg(m * 90);
            step.medias.append(media);
        }
        draft.steps.append(step);
    }
    return draft;
}

// The UI thread's longest gap between turns of its event loop, by the thread's processor
// time and by the wall clock.
struct LoopGaps {
    double busyMs = 0;
    double wallMs = 0;
};

} // namespace

TEST_F(DevServerManagerTest, StartupRecoveryOverAThousandStoredDraftsKeepsTheEventLoopTurning)
{
    const auto principal = BackendPrincipal::current();
    ASSERT_TRUE(principal);
    const BackendPrincipal someoneElse{principal->baseUrl, principal->database, principal->userId + 1};
    // Every tenth draft holds work: a direct upload whose copy is gone, or a photo waiting
    // for its upload whose file is gone; a tenth of the drafts are another user's.
    QList<qint64> slotsWithWork;
    std::vector<OrderWizardData> drafts;
    for (qint64 n = 0; n < 1000; ++n) {
        OrderWizardData draft = storedDraft(n % 10 == 5 ? someoneElse : *principal, n);
        if (n % 20 == 0) {
            OrderProcessUploadWork work;
            work.lineId = 1;
            work.slotId = 5000 + n;
            work.fileKey = QStringLiteral("%1.pdf").arg(n);
            draft.orderProcessUploadWork = {work};
            slotsWithWork.append(*work.slotId);
        } else if (n % 20 == 10) {
            draft.steps[1].medias[2].status = MediaStatus::upload_pending;
        }
        drafts.push_back(std::move(draft));
    }

    // One start-up over the stored drafts, as they were before any recovery (a round after
    // the first puts them back under the same ids).
    const auto recoveryRound = [&]() -> LoopGaps {
        waitTask(orderWizard().initWizard());
        qorb::ObjectStore::getInstance()->writeTxn([&](qorb::ObjectStore::WriteTxn &txn) {
            for (auto &draft : drafts)
                OrderWizardDataCollection::put(txn, draft);
        });
        EXPECT_TRUE(restartSignedIn());
        StartupUploadHooks &hooks = app().uploadHooks();
        // The upload services start first: what they cost does not depend on the drafts.
        waitTask(hooks.stepMediaInit());
        waitTask(hooks.retakeMediaInit());
        EventLoopGapProbe probe;
        spin(20);
        waitTask(hooks.recoverPendingWork());
        waitTask(hooks.stepMediaReconcilePendingUploads());
        waitTask(hooks.retakeMediaReconcilePendingUploads());
        spin(5);
        EXPECT_GT(probe.turns(), 5);
        return {probe.longestBusyMs(), probe.longestWallMs()};
    };
    // Processor time does not count the waits of a loaded machine, wall time does: each is
    // judged by its best of up to five rounds, the wall gap against a generous bound (the
    // 20 ms goal is met on a quiet machine; a loaded one adds its scheduling delays).
    constexpr double kGoalMs = 20.0;
    constexpr double kWallBoundMs = 50.0;
    LoopGaps best{1e9, 1e9};
    int rounds = 0;
    for (int round = 0; round < 5 && (best.busyMs >= kGoalMs || best.wallMs >= kGoalMs); ++round) {
        ++rounds;
        const LoopGaps gaps = recoveryRound();
        best.busyMs = std::min(best.busyMs, gaps.busyMs);
        best.wallMs = std::min(best.wallMs, gaps.wallMs);
        RecordProperty("round_" + std::to_string(round + 1) + "_busy_ms", std::to_string(gaps.busyMs));
        RecordProperty("round_" + std::to_string(round + 1) + "_wall_gap_ms", std::to_string(gaps.wallMs));
    }
    EXPECT_LT(best.busyMs, kGoalMs);
    EXPECT_LT(best.wallMs, kWallBoundMs);

    // Recovery went through every stored work of this user.
    const auto statuses = orderProcessFileUploadManager().slotStatuses().value();
    for (qint64 slot : slotsWithWork)
        EXPECT_EQ(statuses.value(slot), OrderProcessFileUploadSlotStatus::needsReselect) << "slot " << slot;
    // The stored drafts, none lost or doubled, beside the one draft each round's wizard opened.
    EXPECT_EQ(orderWizardDatas(*qorb::ObjectStore::getInstance()).all().size(), std::size_t(1000 + rounds));
}
