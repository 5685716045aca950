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
        step.guideInfoHtml = QStringLiteral("<p>Place the chair against a plain wall and step back.</p>");
        for (int m = 0; m < 4; ++m) {
            OrderWizardDataStepMedia media;
            media.lineMediaId = n * 100 + s * 10 + m;
            media.title = QStringLiteral("Photo %1").arg(m);
            media.description = QStringLiteral("The whole chair from angle %1").arg(m * 90);
            step.medias.append(media);
        }
        draft.steps.append(step);
    }
    return draft;
}

} // namespace

TEST_F(DevServerManagerTest, StartupRecoveryOverAThousandStoredDraftsKeepsTheEventLoopTurning)
{
    const auto principal = BackendPrincipal::current();
    ASSERT_TRUE(principal);
    const BackendPrincipal someoneElse{principal->baseUrl, principal->database, principal->userId + 1};
    waitTask(orderWizard().initWizard());
    // Every tenth draft holds work: a direct upload whose copy is gone, or a photo waiting
    // for its upload whose file is gone; a tenth of the drafts are another user's.
    QList<qint64> slotsWithWork;
    qorb::ObjectStore::getInstance()->writeTxn([&](qorb::ObjectStore::WriteTxn &txn) {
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
            OrderWizardDataCollection::put(txn, draft);
        }
    });

    env->restart();
    odoo().init();
    ASSERT_TRUE(waitTask(odoo().restoreLogin()));
    StartupUploadHooks &hooks = app().uploadHooks();
    // The upload services start first: what they cost does not depend on the drafts.
    waitTask(hooks.stepMediaInit());
    waitTask(hooks.retakeMediaInit());
    double longest = 0, longestWall = 0;
    {
        EventLoopGapProbe probe;
        spin(20);
        waitTask(hooks.recoverPendingWork());
        waitTask(hooks.stepMediaReconcilePendingUploads());
        waitTask(hooks.retakeMediaReconcilePendingUploads());
        spin(5);
        longest = probe.longestBusyMs();
        longestWall = probe.longestWallMs();
        EXPECT_GT(probe.turns(), 5);
    }
    RecordProperty("longest_busy_ms", std::to_string(longest));
    RecordProperty("longest_wall_gap_ms", std::to_string(longestWall));
    EXPECT_LT(longest, 20.0);

    // Recovery went through every stored work of this user.
    const auto statuses = orderProcessFileUploadManager().slotStatuses().value();
    for (qint64 slot : slotsWithWork)
        EXPECT_EQ(statuses.value(slot), OrderProcessFileUploadSlotStatus::needsReselect) << "slot " << slot;
    EXPECT_EQ(orderWizardDatas(*qorb::ObjectStore::getInstance()).all().size(), 1001u);
}
