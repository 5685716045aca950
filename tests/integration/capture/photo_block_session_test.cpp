/*
 * Exercises PhotoBlockSession on the order road and the retake road, with a devserver behind it,
 * real photo files and stored drafts. The fixture signs in and prepares both managers; open() then
 * stores a test's blocks in the road's draft and creates the session over them. A test hands
 * photos over with takeOver(), asks complete() whether the block may end and, once it is ready,
 * calls leaveBlock() to learn the route. Outcomes are checked in the session itself, in the draft
 * read back from the database, in the photo folder and in the recorded events.
 */
#include "integration/backend_manager_fixture.h"
#include "photo_files.h"

#include "logic/capture/photo_block_session.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"

#include <QDir>
#include <QFile>

using Road = PhotoBlockSession::Road;
using Completion = PhotoBlockSession::Completion;
using Route = PhotoBlockSession::Route;

namespace {

// The tests that loop over this list demand the same behaviour from both roads, so a change to one
// road's keeping or retrying must hold for the other.
const Road kRoads[] = {Road::order, Road::retake};

const char *nameOf(Road road)
{
    return road == Road::order ? "order road" : "retake road";
}

// Sessions of both roads over blocks the test builds: an order draft on the order road, a
// retake of order 3 on the retake road.
class PhotoBlockSessionTest : public DevServerManagerTest {
protected:
    // The base class comes first because it creates the environment and signs in, which the
    // managers then build on. beginRetake(3) chooses the order before initWizard() loads the
    // retake. The events are cleared last, so that a test sees none from this preparation.
    void SetUp() override
    {
        DevServerManagerTest::SetUp();
        waitTask(orderWizard().initWizard());
        waitTask(orderStepMediaManager().init());
        retakeManager().beginRetake(3);
        waitTask(retakeManager().initWizard());
        photoFolder = waitTask(AppStoragePaths().photoDirectory());
        env->events.clear();
    }
    static OrderWizardDataStepMedia item(qint64 lineMediaId, MediaStatus status = MediaStatus::pending)
    {
        OrderWizardDataStepMedia media;
        media.lineMediaId = lineMediaId;
        media.title = QStringLiteral("Photo %1").arg(lineMediaId);
        media.status = status;
        return media;
    }
    static OrderWizardDataStep block(Road road, qint64 id, QList<OrderWizardDataStepMedia> medias)
    {
        OrderWizardDataStep step;
        step.id = id;
        step.title = QStringLiteral("Block %1").arg(id);
        step.adquisitionMode = QStringLiteral("camera_manual");
        if (road == Road::retake)
            step.retakeMode = QStringLiteral("photo");
        step.medias = std::move(medias);
        return step;
    }
    // The blocks stored in the road's draft, and a session on `first`.
    std::unique_ptr<PhotoBlockSession> open(Road road, QList<OrderWizardDataStep> blocks, int first = 0)
    {
        // The blocks must be in the stored draft before a session exists, since storedStatus()
        // looks there for the changes a session makes. Each road saves through its own manager.
        if (road == Road::order) {
            orderWizard().draft()->steps = blocks;
            waitTask(orderWizard().saveIsarOrder());
        } else {
            waitTask(retakeManager().persistRetakeSteps(blocks));
        }
        // An index outside the list does not fail here: value() then gives a default-built block.
        return std::make_unique<PhotoBlockSession>(road, blocks.value(first), blocks);
    }
    // The status of an item in the road's stored draft.
    std::optional<MediaStatus> storedStatus(Road road, qint64 lineMediaId)
    {
        // The draft is fetched from the database by its local id and not taken from the manager's
        // memory, so a status that was changed but never saved shows up as the old one.
        std::optional<OrderWizardData> draft;
        if (road == Road::order) {
            draft = orderWizardDatas(*orderWizard().database()).get(orderWizard().draft()->localId);
        } else {
            auto store = waitTask(retakeManager()._ensureIsarOpen());
            draft = orderWizardDatas(*store).get(retakeManager().draft().localId);
        }
        // A missing draft is treated as one without steps and ends in nullopt, as does an unknown
        // id. If two items share an id, the first one's status is returned.
        for (const auto &step : draft ? draft->steps : QList<OrderWizardDataStep>())
            for (const auto &media : step.medias)
                if (media.lineMediaId == lineMediaId)
                    return media.status;
        return std::nullopt;
    }
    QString delivered(const QString &name, QColor colour)
    {
        return colourPhoto(env->root() + QLatin1Char('/') + name, colour);
    }
    // The file name is made of the media id alone, so the same id on both roads means the same
    // file.
    QString photoOf(qint64 id) const { return QDir(photoFolder).filePath(QStringLiteral("%1.jpg").arg(id)); }
    // This removes a file and not a directory: it clears the folder's path after blockFolder() has
    // obstructed it.
    void unblockPhotoFolder() { QFile::remove(photoFolder); }
    QString photoFolder;
};

TEST_F(PhotoBlockSessionTest, EachPhotoIsKeptOncePerMediaIdAndStoredInItsRoadsDraft)
{
    for (Road road : kRoads) {
        SCOPED_TRACE(nameOf(road));
        auto session = open(road, {block(road, 1, {item(11), item(12)})});
        const QString red = delivered(QStringLiteral("red.jpg"), Qt::red);
        // Two deliveries of one item at once: the second waits for the first and is not copied.
        auto first = session->takeOver(red, 11, false);
        // Both tasks are started before either is awaited, so the second delivery arrives while
        // the first is still under way. The two photos differ in colour, which lets the byte
        // comparison show which one was kept.
        auto second = session->takeOver(delivered(QStringLiteral("blue.jpg"), Qt::blue), 11, false);
        waitTask(std::move(second));
        waitTask(std::move(first));
        EXPECT_EQ(fileBytes(photoOf(11)), fileBytes(red));
        EXPECT_TRUE(QFileInfo::exists(red)) << "the delivered file stays";
        EXPECT_EQ(storedStatus(road, 11), MediaStatus::upload_pending);
        EXPECT_EQ(session->completedMediaIds(), QSet<qint64>{11});
        // A later delivery of a kept item, and one outside the block, are not used.
        waitTask(session->takeOver(delivered(QStringLiteral("green.jpg"), Qt::green), 11, false));
        EXPECT_EQ(fileBytes(photoOf(11)), fileBytes(red));
        // The id 99 belongs to no item of the block, so no file may appear under that name.
        waitTask(session->takeOver(red, 99, false));
        EXPECT_FALSE(QFileInfo::exists(photoOf(99)));
        EXPECT_EQ(storedStatus(road, 12), MediaStatus::pending) << "only the kept photo's status changes";
        // The retake pass uses id 11 again and therefore the same file name. A photo left over
        // from the order pass would let its byte check succeed without any copying.
        QFile::remove(photoOf(11));
    }
}

// A keeping that fails puts the item back to pending and its id among the failed; the
// completion is not ready until the retry keeps the same delivered file.
TEST_F(PhotoBlockSessionTest, AFailedKeepIsRetriedAndThenTheBlockCompletes)
{
    for (Road road : kRoads) {
        SCOPED_TRACE(nameOf(road));
        auto session = open(road, {block(road, 1, {item(21), item(22)})});
        // The folder is blocked for the first photo and freed before the second, so exactly item
        // 21 fails and item 22 is kept.
        blockFolder(photoFolder);
        const QString photo = delivered(QStringLiteral("first.jpg"), Qt::darkGreen);
        waitTask(session->takeOver(photo, 21, true));
        unblockPhotoFolder();
        waitTask(session->takeOver(delivered(QStringLiteral("second.jpg"), Qt::gray), 22, false));
        EXPECT_EQ(session->failedMediaIds(), QSet<qint64>{21});
        EXPECT_EQ(session->activeBlock().medias[0].status, MediaStatus::pending);
        // Not equal is enough here: the stored item may have any other status, but it must not
        // claim that a photo is waiting for upload.
        EXPECT_NE(storedStatus(road, 21), MediaStatus::upload_pending);
        EXPECT_EQ(waitTask(session->complete()), Completion::notReady);
        // A completion that was not ready must release the session, or the complete() after the
        // retry would be answered with busy.
        EXPECT_FALSE(session->isCompleting());

        // The retry is given no path, so the session has to remember the delivered file, and that
        // file must still be in place.
        EXPECT_TRUE(waitTask(session->retryFailed()));
        EXPECT_FALSE(session->isRetrying());
        EXPECT_TRUE(session->failedMediaIds().isEmpty());
        EXPECT_EQ(fileBytes(photoOf(21)), fileBytes(photo));
        EXPECT_EQ(storedStatus(road, 21), MediaStatus::upload_pending);
        EXPECT_EQ(waitTask(session->complete()), Completion::ready);
        // A ready completion stays open until leaveBlock() is called, which this test does not do,
        // so a second request is turned away.
        EXPECT_EQ(waitTask(session->complete()), Completion::busy) << "one completion at a time";
    }
}

TEST_F(PhotoBlockSessionTest, TheCompletionIsReadyOnlyWhenEveryItemIsKept)
{
    // In the first row 31 is kept and 32 is not, so the block is not ready. In the first retake
    // row 31 is kept now, 32 is done and 33 already waits for upload, so nothing is left to take.
    // Two items with the id 31 cannot be told apart by the set of kept ids, so that row fails
    // although 31 was delivered.
    const struct {
        const char *name;
        Road road;
        QList<OrderWizardDataStepMedia> items;
        QList<qint64> delivered;
        Completion completion;
    } cases[] = {
        {"order: one of two kept", Road::order, {item(31), item(32)}, {31}, Completion::notReady},
        {"order: both kept", Road::order, {item(31), item(32)}, {31, 32}, Completion::ready},
        {"order: two items share an id", Road::order, {item(31), item(31)}, {31}, Completion::failed},
        {"retake: the items done before count as kept", Road::retake,
         {item(31), item(32, MediaStatus::done), item(33, MediaStatus::upload_pending)}, {31}, Completion::ready},
        {"retake: the pending one not kept", Road::retake, {item(31), item(32, MediaStatus::done)}, {},
         Completion::notReady},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // lastEvent() searches everything recorded so far, so an error event from an earlier row
        // could otherwise pass for this row's.
        env->events.clear();
        auto session = open(c.road, {block(c.road, 1, c.items)});
        for (qint64 id : c.delivered)
            waitTask(session->takeOver(delivered(QStringLiteral("photo.jpg"), Qt::red), id, false));
        EXPECT_EQ(waitTask(session->complete()), c.completion);
        // Of the three outcomes, ready alone leaves the completion open; notReady and failed must
        // both end it.
        EXPECT_EQ(session->isCompleting(), c.completion == Completion::ready);
        if (c.completion == Completion::failed) {
            EXPECT_EQ(dumped(lastEvent(QStringLiteral("unhandled_error"))),
                      R"({"error_type":"MediaBlockTransitionError","error_message":"Media block does not have distinct media IDs","error_context":"order_step_media_page._handleComplete","source":"media_block_transition"})");
        }
    }
}

// The order road goes on in the same session; a retake block is left for a session of its
// own. Both report each block and finish after the last.
TEST_F(PhotoBlockSessionTest, EachRoadRoutesToTheNextBlockAndFinishesAfterTheLast)
{
    // One event is expected per block, with indexes counted from 0. The second of the two blocks
    // has index 1 and is the last, so its event alone carries the extra all_blocks_done or
    // all_steps_done key. The texts are compared whole, so an additional or missing key fails the
    // test.
    const struct {
        Road road;
        std::vector<const char *> events;
    } cases[] = {
        {Road::order,
         {R"({"block_index":0,"total_blocks":2,"order_id":-1})",
          R"({"block_index":1,"total_blocks":2,"order_id":-1,"all_blocks_done":1})"}},
        {Road::retake,
         {R"({"step_index":0,"total_steps":2,"order_id":-1,"serial_number":""})",
          R"({"step_index":1,"total_steps":2,"order_id":-1,"serial_number":"","all_steps_done":1})"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(nameOf(c.road));
        const QList<OrderWizardDataStep> blocks{block(c.road, 1, {item(41)}), block(c.road, 2, {item(42)})};
        auto session = open(c.road, blocks);
        const QString event = c.road == Road::order ? QStringLiteral("media_block_completed")
                                                    : QStringLiteral("retake_step_completed");
        for (int index = 0; index < 2; ++index) {
            // The new session receives the previous session's blocks and not the list built above,
            // so what happened to the first block is carried over. The argument is evaluated
            // before the old session is replaced, so blocks() is still called on a living object.
            if (c.road == Road::retake && index > 0)
                session = std::make_unique<PhotoBlockSession>(c.road, blocks[index], session->blocks());
            // On the order road leaveBlock() has moved the index on; on the retake road the new
            // session has to find it from the block it was given.
            ASSERT_EQ(session->activeIndex(), index);
            const qint64 id = blocks[index].medias[0].lineMediaId.value();
            waitTask(session->takeOver(delivered(QStringLiteral("photo.jpg"), Qt::red), id, false));
            ASSERT_EQ(waitTask(session->complete()), Completion::ready);
            // leaveBlock() follows a ready completion and also ends it, which is why the order
            // road's session can complete its second block without being busy.
            EXPECT_EQ(session->leaveBlock(), index == 0 ? Route::nextBlock : Route::finished);
            EXPECT_EQ(dumped(lastEvent(event)), c.events[std::size_t(index)]);
        }
        if (c.road == Road::order) {
            // Finishing must not push the index past the end: with two blocks it stays at 1.
            EXPECT_EQ(session->activeIndex(), 1);
        }
    }
}

} // namespace
