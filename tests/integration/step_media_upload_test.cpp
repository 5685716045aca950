/*
 * Runs the step photo uploads against the development server. A draft with pending photos is saved
 * first, then the media manager is initialised, and photos are either queued by id or found by
 * reconciliation. The uploads finish in the background, so both tests turn the event loop until
 * the draft or the server shows the result, then check how often each photo arrived.
 */
#include "backend_manager_fixture.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kUploadPath = QStringLiteral("/web/app/order_line_media/upload");

class StepMediaUploadTest : public DevServerManagerTest {
protected:
    // A draft with one step holding an upload_pending item per id, and their photos.
    void pendingDraft(const std::vector<qint64> &ids)
    {
        waitTask(orderWizard().initWizard());
        OrderWizardDataStep step;
        step.id = 1;
        step.status = StepStatus::upload_pending;
        const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
        for (qint64 id : ids) {
            OrderWizardDataStepMedia media;
            media.lineMediaId = id;
            media.status = MediaStatus::upload_pending;
            step.medias.append(media);
            QFile f(photos.filePath(QStringLiteral("%1.jpg").arg(id)));
            f.open(QIODevice::WriteOnly);
            // Closing happens in the destructor at the end of each pass, so the file is complete
            // before any upload reads it. Its 1000 bytes are the Known-Content-Length expected
            // later.
            f.write(QByteArray(1000, 'p'));
        }
        orderWizard().draft()->steps = {step};
        waitTask(orderWizard().saveIsarOrder());
    }

    // An id the server has not seen yet counts as 0, so this can be polled before the first post.
    int arrived(qint64 id)
    {
        const Json uploads = server().mediaUploads();
        const std::string key = std::to_string(id);
        return uploads.contains(key) ? uploads[key]["count"].get<int>() : 0;
    }
};

} // namespace

TEST_F(StepMediaUploadTest, AQueuedPhotoIsPostedOnceAndItsItemAndStepBecomeDone)
{
    pendingDraft({4711});
    waitTask(orderStepMediaManager().init());
    const QString photo = QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("4711.jpg"));
    ASSERT_TRUE(waitTask(orderStepMediaManager().queuedUpload(4711, photo)));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto &draft = orderWizard().draft();
        return draft && draft->steps[0].status == StepStatus::done;
    }, 10000));
    EXPECT_EQ(orderWizard().draft()->steps[0].medias[0].status, MediaStatus::done);
    EXPECT_EQ(arrived(4711), 1);
    const auto posts = server().requestsTo(kUploadPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["headers"]["Known-Content-Length"], "1000");
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_queued")), 1);
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_completed")), 1);
}

TEST_F(StepMediaUploadTest, ReconcilingTwicePostsEachPendingPhotoOnce)
{
    pendingDraft({11, 12});
    waitTask(orderStepMediaManager().init());
    waitTask(orderStepMediaManager().reconcilePendingUploads());
    waitTask(orderStepMediaManager().reconcilePendingUploads());
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(11) == 1 && arrived(12) == 1; }, 10000));
    // A pass after both arrivals must find nothing left to send; the 300 ms give a wrong second
    // post time to show up.
    waitTask(orderStepMediaManager().reconcilePendingUploads());
    QTest::qWait(300);
    EXPECT_EQ(arrived(11), 1);
    EXPECT_EQ(arrived(12), 1);
    // Unlike queuedUpload, reconciliation records no queued event.
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_queued")), 0);
}
