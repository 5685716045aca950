/*
 * Drives the retake photo page from the delivery of a photo to its upload. A test builds steps
 * with item() and block(), opens the page on the navigator and hands it photos, directly through
 * handleStepDone or through the camera component's import view. The outcome is then read from the
 * photo folder, the stored retake draft, the recorded events and the uploads the test server
 * received. Uploads run in the background, so tests wait for them and then check that nothing was
 * sent twice. Cases looped within one test share the fixture, with its stored files and uploads.
 */
#include "retake_fixture.h"
#include "../photo_copy_fault.h"
#include "photo_files.h"
#include "slow_pipe.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "platform/detached_task.h"
#include "ui/accessible_nodes.h"
#include "logic/capture/media_capture_persistence.h"
#include "ui/pages/retakes/order_step_media_retake_page.h"
#include "ui/pages/retakes/retake_medias_widget.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyleHints>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Screen = OrderStepMediaRetakePage::Screen;

namespace {

// Plays a camera release that takes `delay`. The timer lives in the coroutine's frame, so it lasts
// until the wait is over.
QCoro::Task<void> releaseAfter(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

// The retake photo page over retake steps the test builds, in a session of order 3.
class RetakePhotoPageTest : public RetakeScreenTest {
protected:
    // The retake must have begun before its wizard is initialised. The events are cleared last, so
    // that lastEvent and eventCount see what the test itself causes and not the set-up.
    void SetUp() override
    {
        RetakeScreenTest::SetUp();
        retakeManager().beginRetake(kOrder);
        waitTask(retakeManager().initWizard());
        photoFolder = waitTask(AppStoragePaths().photoDirectory());
        env->events.clear();
    }
    // Title and description are derived from the id, so a message on the page can be predicted:
    // item 9102 is called "Photo 9102".
    static OrderWizardDataStepMedia item(qint64 lineMediaId, MediaStatus status, QList<RetakeReason> reasons = {},
                                         std::optional<QString> info = std::nullopt)
    {
        OrderWizardDataStepMedia media;
        media.lineMediaId = lineMediaId;
        media.title = QStringLiteral("Photo %1").arg(lineMediaId);
        media.description = QStringLiteral("Photo %1 description").arg(lineMediaId);
        media.status = status;
        media.retakeReasons = std::move(reasons);
        media.retakeAdditionalInfo = std::move(info);
        return media;
    }
    // `mode` decides whether the page offers the camera: the tests capture with the camera modes,
    // while "file_upload" leaves just the header.
    static OrderWizardDataStep block(qint64 id, std::optional<QString> mode, QList<OrderWizardDataStepMedia> medias)
    {
        OrderWizardDataStep step;
        step.id = id;
        step.title = QStringLiteral("Retake block %1").arg(id);
        step.adquisitionMode = std::move(mode);
        step.retakeMode = QStringLiteral("photo");
        step.medias = std::move(medias);
        return step;
    }
    // Opens the page for blocks[first] and hands it the whole list, from which it finds the blocks
    // that follow. Completing or leaving the page deletes it, so a test that goes on after that
    // holds it in a QPointer.
    OrderStepMediaRetakePage *openPage(QList<OrderWizardDataStep> blocks, int first = 0)
    {
        auto *page = new OrderStepMediaRetakePage(blocks.value(first), blocks);
        navigator->push(page, QStringLiteral("order_step_media_retake"));
        QCoreApplication::processEvents();
        return page;
    }
    // The place of a finished copy. A copy still under way has another name, so the existence of
    // this file means that the copy has ended.
    QString photoOf(qint64 id) const { return QDir(photoFolder).filePath(QStringLiteral("%1.jpg").arg(id)); }
    // Writes a small JPEG of one colour into the test's root and returns its path. Different
    // colours give different bytes, which is how tests tell photos apart. A repeated name
    // overwrites the earlier file.
    QString delivered(const QString &name, QColor colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = env->root() + QLatin1Char('/') + name;
        image.save(path, "JPEG");
        return path;
    }
    // The status of an item in the stored retake draft.
    std::optional<MediaStatus> storedStatus(qint64 lineMediaId)
    {
        // Reads the database rather than the page, so it shows what would survive the page. No
        // draft and no such item both give nullopt; callers use value_or(pending) so that either
        // one fails a check for "no longer pending".
        auto store = waitTask(retakeManager()._ensureIsarOpen());
        const auto draft = orderWizardDatas(*store).get(retakeManager().draft().localId);
        if (!draft)
            return std::nullopt;
        for (const auto &step : draft->steps)
            for (const auto &media : step.medias)
                if (media.lineMediaId == lineMediaId)
                    return media.status;
        return std::nullopt;
    }
    QString photoFolder;
};

// Takes three blocks to their end. The first is completed by storing its one waiting item, and
// then each completion must replace the page with that of the next block until the navigator is
// back at its first page.
TEST_F(RetakePhotoPageTest, EachPhotoIsStoredOnceQueuedAsARetakeAndTheBlocksFollowEachOther)
{
    const QList<RetakeReason> reasons{{1, QStringLiteral("Blurred photo"), QStringLiteral("Out of focus")},
                                      {2, QStringLiteral("Wrong angle"), QString()}};
    const QList<OrderWizardDataStep> blocks{
        block(1, QStringLiteral("camera_manual"),
              {item(3, MediaStatus::pending, reasons, QStringLiteral("In daylight")), item(1, MediaStatus::done),
               item(2, MediaStatus::upload_pending)}),
        block(2, QStringLiteral("camera_auto"), {item(9, MediaStatus::pending)}),
        block(3, QStringLiteral("camera_both"), {item(4, MediaStatus::pending)}),
    };
    // The draft needs the steps before a photo is delivered, as storedStatus looks the items up
    // there.
    waitTask(retakeManager().persistRetakeSteps(blocks));
    OrderStepMediaRetakePage *page = openPage(blocks);
    ASSERT_EQ(page->screen(), Screen::capture);
    // Only the item still waiting gets a photo step, with its reasons and additional info.
    const auto steps = page->photoSteps();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].id, 3);
    EXPECT_EQ(steps[0].photoErrors, (QList<qorb::camera::PhotoError>{{1, QStringLiteral("Blurred photo"),
                                                                       QStringLiteral("Out of focus")},
                                                                      {2, QStringLiteral("Wrong angle"), QString()}}));
    EXPECT_EQ(steps[0].retakeInfo, QStringLiteral("In daylight"));
    EXPECT_FALSE(page->hasDurableLocalCompletion());

    // A capture failure tells the user and changes nothing.
    page->handlePhotoError(std::make_exception_ptr(std::runtime_error("lens")), 0);
    // The index passed with the error belongs to the waiting photo, which must stay on offer: the
    // screen remains the capture screen.
    EXPECT_EQ(lastEvent(QStringLiteral("unhandled_error"))["source"], "camera_capture_error");
    EXPECT_EQ(page->screen(), Screen::capture);

    const QString red = delivered(QStringLiteral("red.jpg"), Qt::red);
    waitTask(page->handleStepDone(red, 0, 3, false));
    EXPECT_TRUE(QFileInfo::exists(red)) << "the delivered file stays";
    EXPECT_EQ(storedStatus(3), MediaStatus::upload_pending);
    // Kept to show that the later blue photo does not replace the red one.
    const QByteArray first = fileBytes(photoOf(3));
    ASSERT_FALSE(first.isEmpty());
    // A further photo of a stored item, or one outside the step, is not used.
    waitTask(page->handleStepDone(delivered(QStringLiteral("blue.jpg"), Qt::blue), 0, 3, false));
    EXPECT_EQ(fileBytes(photoOf(3)), first);
    // Item 9 belongs to the second block, so this page must not store it even though the item
    // exists.
    waitTask(page->handleStepDone(red, 0, 9, false));
    EXPECT_FALSE(QFileInfo::exists(photoOf(9)));
    EXPECT_TRUE(page->hasDurableLocalCompletion()) << "the two other items counted as completed from the start";

    // Each completed block gives way to the page of the next, on the same route.
    const struct {
        // -1 means that there is nothing to deliver: the first block was completed above. The
        // other blocks get their photo first.
        qint64 mediaId;
        bool automatic;
        // The expected parameters of the event, as dumped JSON. step_index counts from 0, and
        // all_steps_done appears with the last block alone.
        const char *completed;
    } next[] = {
        {-1, false, R"({"step_index":0,"total_steps":3,"order_id":-1,"serial_number":""})"},
        {9, true, R"({"step_index":1,"total_steps":3,"order_id":-1,"serial_number":""})"},
        {4, false, R"({"step_index":2,"total_steps":3,"order_id":-1,"serial_number":"","all_steps_done":1})"},
    };
    for (const auto &n : next) {
        SCOPED_TRACE(n.completed);
        // Looked up anew in each round, because completing a block replaces the page.
        auto *shownPage = current<OrderStepMediaRetakePage>();
        ASSERT_TRUE(shownPage);
        if (n.mediaId > 0) {
            waitTask(shownPage->handleStepDone(delivered(QStringLiteral("next.jpg"), Qt::green), 0, n.mediaId, n.automatic));
            EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_upload_queued"))["capture_mode"]),
                      n.automatic ? R"("automatic")" : R"("manual")");
        }
        // handleComplete can return before the old page is deleted, so its end is awaited through
        // this pointer.
        QPointer<OrderStepMediaRetakePage> alive(shownPage);
        waitTask(shownPage->handleComplete());
        ASSERT_TRUE(waitUntil([&] { return !alive; }, 5000));
        EXPECT_EQ(dumped(lastEvent(QStringLiteral("retake_step_completed"))), n.completed);
    }
    EXPECT_EQ(navigator->depth(), 1) << "closed after the last block";
    // The uploads go on after the pages have closed, hence the long wait.
    ASSERT_TRUE(waitUntil([&] {
        const Json uploads = server().mediaUploads();
        return uploads.contains("3") && uploads.contains("9") && uploads.contains("4");
    }, 20000));
    for (const char *id : {"3", "9", "4"}) {
        // Item 3 was delivered twice, red and then blue, and must still have been sent once.
        EXPECT_EQ(server().mediaUploads()[id]["count"], 1) << id;
        EXPECT_EQ(server().mediaUploads()[id]["uploads"][0]["retake_mode"], "1") << id;
    }
}

// A store that fails must leave the item pending and keep its file and capture mode for Retry. The
// other item is stored in between, so Retry alone decides whether the block completes.
TEST_F(RetakePhotoPageTest, AFailedStoreShowsRetryWhichStoresTheSameFileWithItsCaptureMode)
{
    const QList<OrderWizardDataStep> blocks{
        block(1, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending), item(9, MediaStatus::pending)})};
    OrderStepMediaRetakePage *page = openPage(blocks);
    // Blocked after the page is open and before the delivery, so the store is what fails and not
    // the opening.
    blockFolder(photoFolder);
    const QString photo = delivered(QStringLiteral("auto.jpg"), Qt::darkGreen);
    waitTask(page->handleStepDone(photo, 0, 3, true));
    EXPECT_EQ(page->failedMediaIds(), QSet<qint64>{3});
    EXPECT_EQ(page->step().medias[0].status, MediaStatus::pending);
    EXPECT_EQ(lastEvent(QStringLiteral("unhandled_error"))["source"], "retake_media_processing");
    // Frees the folder's path again. Item 3 stays failed until Retry is pressed; the delivery of
    // item 9 on the next line can already be stored.
    QFile::remove(photoFolder);
    waitTask(page->handleStepDone(delivered(QStringLiteral("other.jpg"), Qt::gray), 1, 9, false));
    // Completion is asked for with one photo still failed. The page has to refuse it and must not
    // leave the loading overlay up.
    waitTask(page->handleComplete());
    EXPECT_FALSE(LoadingOverlay::isShown());
    EXPECT_EQ(current<OrderStepMediaRetakePage>(), page) << "a block with a failed photo stays";
    auto *retry = shown(page, QStringLiteral("retry-failed-retake-captures"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
    expectNamedOnceWithoutGlyphs(navigator.get());

    QPointer<OrderStepMediaRetakePage> alive(page);
    press(retry);
    ASSERT_TRUE(waitUntil([&] { return !alive; }, 5000)) << "the retried photo completes the block";
    // Retry takes the file of the failed delivery, so the stored bytes must equal that file and
    // not those of item 9.
    EXPECT_EQ(fileBytes(photoOf(3)), fileBytes(photo));
    // The upload may already have finished, so the status can be upload_pending or done. The check
    // therefore rules out just pending.
    EXPECT_NE(storedStatus(3).value_or(MediaStatus::pending), MediaStatus::pending);
    ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains("3"); }, 20000));
    // The delivery was automatic; the retry keeps it.
    bool automatic = false;
    // Item 9 was queued too, as a manual capture, so the last event could be the wrong one. The
    // search goes by media_id.
    for (const auto &[name, parameters] : env->events)
        automatic = automatic || (name == QLatin1String("media_upload_queued") && parameters["media_id"] == 3
                                  && parameters["capture_mode"] == "automatic");
    EXPECT_TRUE(automatic);
}

// A retake photo whose copy into the photo folder fails (the disk is full; its file is cut
// short while it is read) is not counted delivered and nothing of it is sent: the page says
// that it was not saved and why and offers Retry, which saves it once the cause is gone and
// sends it once, whole.
TEST_F(RetakePhotoPageTest, APhotoWhoseCopyFailsIsNotCountedDeliveredAndThePageSaysWhy)
{
    const QString plain = delivered(QStringLiteral("plain.jpg"), Qt::darkGreen);
    // Fresh ids for each fault: 9101 and 9102, then 9103 and 9104. Uploads of the first case thus
    // cannot satisfy the checks of the second.
    qint64 id = 9100;
    for (const auto &c : photoCopyFaults) {
        SCOPED_TRACE(c.name);
        const qint64 one = ++id;
        const qint64 two = ++id;
        // Made before the page opens, because for a full disk it replaces the photo folder with a
        // link to the small disk. Its destructor puts a plain folder back at the end of the round.
        PhotoCopyFault fault(c.kind, photoFolder, env->root());
        if (!fault.ready())
            GTEST_SKIP() << "no mount namespace for a small disk here";
        const QList<OrderWizardDataStep> blocks{
            block(1, QStringLiteral("camera_manual"), {item(one, MediaStatus::pending), item(two, MediaStatus::pending)})};
        waitTask(retakeManager().persistRetakeSteps(blocks));
        // A QPointer, as the successful retry below deletes the page.
        QPointer<OrderStepMediaRetakePage> page = openPage(blocks);
        ASSERT_TRUE(page->camera());
        // The first photo goes through untouched. The fault is armed between picking and
        // confirming the second, so the import has accepted the photo and it is the copy into the
        // photo folder that fails.
        ASSERT_TRUE(PhotoImportHand(page->camera()).confirmSecondFaulty(plain, fault, two));
        auto *retry = page->findChild<QPushButton *>(QStringLiteral("retry-failed-retake-captures"));
        // The button can be found before it is on offer, so the wait is for it to become visible
        // and enabled.
        ASSERT_TRUE(waitUntil([&] { return retry->isVisibleTo(navigator.get()) && retry->isEnabled(); }, 10000));

        // For the full disk this reads: The photo "Photo 9102" was not saved: there is no room
        // left on the disk. Make room, then press Retry.
        const QString said = QStringLiteral("The photo \"Photo %1\" was not saved").arg(two) + QString::fromLatin1(c.why);
        EXPECT_EQ(labelText(page, QStringLiteral("order-step-media-retake-camera-not-saved")), said);
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("order-step-media-retake-camera-not-saved"))->accessibleName(),
                  said);
        // The import itself has gone past both photos, but the count must follow what was stored,
        // which is one.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("photo-import-step"))->accessibleName(),
                  QStringLiteral("1 of 2 photos delivered"));
        EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
        EXPECT_EQ(current<OrderStepMediaRetakePage>(), page) << "a step with a photo not saved stays";
        EXPECT_EQ(storedStatus(two), MediaStatus::pending);
        // No copy, unfinished copy or record of one stays.
        EXPECT_EQ(QDir(photoFolder).entryList({QString::number(two) + QLatin1Char('*')}, QDir::Files), QStringList());
        // Waiting for the first photo shows that uploads do get through, which gives the absence
        // of the second its meaning.
        ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains(std::to_string(one)); }, 20000));
        EXPECT_FALSE(server().mediaUploads().contains(std::to_string(two)));

        // The cause has to be gone before Retry is pressed, otherwise the same copy would fail
        // again.
        ASSERT_TRUE(fault.clear());
        press(retry);
        ASSERT_TRUE(waitUntil([&] { return !page; }, 5000)) << "the saved photo completes the step";
        ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains(std::to_string(two)); }, 20000));
        // Reconciling and the pause give a second upload the chance to happen before the count is
        // checked.
        waitTask(orderStepMediaRetakeManager().reconcilePendingUploads());
        QTest::qWait(300);
        const Json upload = server().mediaUploads()[std::to_string(two)];
        EXPECT_EQ(upload["count"], 1);
        // Compared with the bytes read just before the fault. For the cut file this rules out both
        // the half that was left and the 64 MiB it had been stretched to.
        EXPECT_EQ(upload["uploads"][0]["size"], fault.photo().size());
        EXPECT_EQ(server().mediaUploads()[std::to_string(one)]["count"], 1);
        EXPECT_EQ(fileBytes(photoOf(two)), fault.photo());
        EXPECT_NE(storedStatus(two).value_or(MediaStatus::pending), MediaStatus::pending);
    }
}

// While a confirmed photo is copied from a slow source (a pipe fed a little at a time) the
// page says that it is being saved, and says it no longer once the photo is kept, whole.
TEST_F(RetakePhotoPageTest, WhileAConfirmedPhotoIsSavedThePageSaysSo)
{
    const QList<OrderWizardDataStep> blocks{
        block(1, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending), item(9, MediaStatus::pending)})};
    OrderStepMediaRetakePage *page = openPage(blocks);
    const QString savingName = QStringLiteral("order-step-media-retake-camera-saving");
    EXPECT_EQ(labelText(page, savingName), QStringLiteral("<none>"));
    const QByteArray photo = fileBytes(delivered(QStringLiteral("slow.jpg"), Qt::darkCyan));
    // The photo is written in two parts, the first of 32 bytes, so it must be long enough to leave
    // a real second part.
    ASSERT_GT(photo.size(), 64);
    const QString source = env->root() + QStringLiteral("/slow-source.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    // Opened for reading and writing, a pipe on Linux does not wait for a reader, and it keeps a
    // writer so that the copy sees no end of file after the first 32 bytes.
    const int feed = ::open(QFile::encodeName(source).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, photo.constData(), 32), 32);

    // Detached, because the copy cannot end before the rest is written further down. Waiting for
    // the task here would block the test.
    qorb::runDetached(page->handleStepDone(source, 0, 3, false), QStringLiteral("slow photo"));
    ASSERT_TRUE(waitUntil([&] { return labelText(page, savingName) == QStringLiteral("Saving photo…"); }, 10000));
    EXPECT_EQ(page->findChild<QLabel *>(savingName)->accessibleName(), QStringLiteral("Saving photo…"));
    shot(QStringLiteral("saving_photo"));
    EXPECT_FALSE(server().mediaUploads().contains("3")) << "nothing is sent before the photo is whole";

    // The rest goes in with one write that must be taken whole. Closing the pipe afterwards gives
    // the copy its end of file, without which it would go on waiting.
    ASSERT_EQ(::write(feed, photo.constData() + 32, size_t(photo.size() - 32)), photo.size() - 32);
    ::close(feed);
    EXPECT_TRUE(waitUntil([&] { return labelText(page, savingName) == QStringLiteral("<none>"); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains("3"); }, 20000)) << "the whole photo is sent";
}

// A retake photo confirmed from a slow source (a pipe fed a little at a time) whose page goes
// while "Saving photo…" shows, by its Back control or by Esc, is stored in the retake draft and
// reaches the backend once, whole. The user signed out and another user (another clinic) signed
// in before the copy ends: nothing goes on that user's session, and the photo is sent once,
// whole, after its own user signs in again. The page opened again, which still asks for the
// photo, and another photo confirmed there seconds after the first copy ends: one upload, of the
// photo confirmed last, whose body has the length it declares.
TEST_F(RetakePhotoPageTest, APhotoBeingSavedWhenItsPageGoesIsStoredAndSentOnce)
{
    // What happens between the page's going and the end of the copy, or shortly after it.
    enum class After { nothing, anotherUserSignsIn, reopenedAndConfirmedAgain };
    const struct {
        const char *name;
        qint64 mediaId;
        bool byEscape;
        After after;
    } cases[] = {
        {"Back", 3, false, After::nothing},
        {"Esc", 9, true, After::nothing},
        {"Back, signed out, another user signs in", 9001, false, After::anotherUserSignsIn},
        {"Back, reopened and confirmed again seconds after the first copy ends", 9003, false,
         After::reopenedAndConfirmedAgain},
    };
    // The first photo has 64 pieces, 262144 bytes, and the second has 163963. The sizes differ, so
    // the size the server reports tells which photo was sent.
    constexpr qsizetype kPiece = 4096;
    const QByteArray photo = patternedPhoto(64 * kPiece);
    const QByteArray other = patternedPhoto(163963);
    const QString otherPath = env->root() + QStringLiteral("/other.jpg");
    {
        QFile file(otherPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(other), other.size());
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.mediaId);
        const QList<OrderWizardDataStep> blocks{block(1, QStringLiteral("camera_manual"), {item(c.mediaId, MediaStatus::pending)})};
        // The retake's steps are stored as the retake wizard stores them.
        waitTask(retakeManager().persistRetakeSteps(blocks));
        // Held in a QPointer because the page is meant to go while the detached store is still
        // running.
        QPointer<OrderStepMediaRetakePage> page = openPage(blocks);
        const QString source = env->root() + QStringLiteral("/slow-%1.jpg").arg(c.mediaId);
        SlowPipe pipe(source);
        ASSERT_TRUE(pipe.isOpen());
        // The first piece is enough to start the copy. The feeding goes on after "Saving photo…"
        // has been seen, so the copy cannot end before that.
        pipe.offer(photo, kPiece);
        qorb::runDetached(page->handleStepDone(source, 0, c.mediaId, false), QStringLiteral("slow photo"));
        const QString savingName = QStringLiteral("order-step-media-retake-camera-saving");
        ASSERT_TRUE(waitUntil([&] { return labelText(page, savingName) == QStringLiteral("Saving photo…"); }, 10000));
        // The other-user case passes 80 instead of 40: its copy must still be running after a
        // logout and a login, which is asserted below.
        pipe.keepFeeding(partialPhotoCopyPath(photoFolder, c.mediaId), c.after == After::anotherUserSignsIn ? 80 : 40);
        if (c.byEscape) {
            // A key press goes to the widget with the focus, so the window is activated and the
            // page focused before Esc is sent.
            navigator->activateWindow();
            page->setFocus();
            pressEscape();
        } else {
            auto *back = navigator->findChild<QPushButton *>(QStringLiteral("navigatorBack"));
            ASSERT_TRUE(back && back->isVisibleTo(navigator.get()));
            back->click();
        }
        // Deleted as the event loop turns.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !page;
        }, 5000)) << "the photo page stayed";
        // Part of the photo was still to come when the page went, so what is stored later was
        // finished without the page.
        EXPECT_LT(pipe.fed(), photo.size()) << "the copy ended before the page went";
        QByteArray sent = photo;
        if (c.after == After::anotherUserSignsIn) {
            ASSERT_TRUE(waitTask(odoo().logout()));
            ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo2"), QStringLiteral("clinic2@qorb.example"))));
            // The log then holds just what is sent during the second user's session, so a single
            // upload request in it is a failure.
            server().clearLog();
            ASSERT_LT(pipe.fed(), photo.size()) << "the copy ended before the other user signed in";
            // The finished file appears under its final name when the copy ends. The pause after
            // it leaves time for a wrong upload to show itself.
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(photoOf(c.mediaId)); }, 15000)) << "the copy never ended";
            QTest::qWait(1500);
            EXPECT_TRUE(server().requestsTo(QStringLiteral("/web/app/order_line_media/upload")).empty())
                << "sent on the other user's session";
            EXPECT_FALSE(server().mediaUploads().contains(id));
            // The photo has to wait for its own user. Its upload is awaited below, together with
            // that of the other cases.
            ASSERT_TRUE(waitTask(odoo().logout()));
            ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
        } else if (c.after == After::reopenedAndConfirmedAgain) {
            // `blocks` still holds the item as pending, so the new page accepts a photo for it,
            // unlike a page that has stored the item itself.
            QPointer<OrderStepMediaRetakePage> again = openPage(blocks);
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(photoOf(c.mediaId)); }, 15000)) << "the copy never ended";
            // Puts the second confirmation clearly after the end of the first copy, so the second
            // photo has to take the place of one that is already stored.
            QTest::qWait(2000);
            ASSERT_TRUE(again);
            qorb::runDetached(again->handleStepDone(otherPath, 0, c.mediaId, false), QStringLiteral("photo again"));
            sent = other;
        }

        ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains(id); }, 30000)) << "the photo was never sent";
        waitTask(orderStepMediaRetakeManager().reconcilePendingUploads());
        // Time for a surplus upload to arrive. The reopened case gets longer, as two photos were
        // confirmed there.
        QTest::qWait(c.after == After::reopenedAndConfirmedAgain ? 1500 : 300);
        const Json upload = server().mediaUploads()[id];
        EXPECT_EQ(upload["count"], 1);
        EXPECT_EQ(upload["uploads"][0]["size"], sent.size()) << "not the whole photo confirmed last";
        // The declared length arrives as text and the received size as a number. Both must match
        // the photo, so a body cut short or a length left from the first photo would show.
        EXPECT_EQ(upload["uploads"][0]["known_content_length"], std::to_string(sent.size()));
        EXPECT_NE(storedStatus(c.mediaId).value_or(MediaStatus::pending), MediaStatus::pending)
            << "the photo is not in the retake draft";
        // The reopened page may still be there. The next case has to start from the navigator's
        // first page.
        while (navigator->depth() > 1)
            navigator->pop();
        QTest::qWait(50);
    }
}

// The first photo of a step uploads while the user imports the second: storing the second
// leaves the first done, in the stored draft and on the step's card.
TEST_F(RetakePhotoPageTest, StoringAPhotoKeepsTheUploadOutcomeOfTheStepsOtherPhotos)
{
    // The page is opened with this copy, in which both items are pending. Writing it back whole
    // when the second photo is stored would turn the first item from done to pending, which is
    // what this test guards against.
    const OrderWizardDataStep twoPhotos =
        block(1, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending), item(9, MediaStatus::pending)});
    // As the wizard shows the step: stored in the retake draft, on a card of the shown lines.
    waitTask(retakeManager().persistRetakeSteps({twoPhotos}));
    SaleOrderLineRetakeInfo line;
    line.id = kLine;
    line.retakeSteps = {twoPhotos};
    retakeManager().retakeLines().set(std::make_shared<QList<SaleOrderLineRetakeInfo>>(QList{line}));
    QWidget cards;
    auto *card = new RetakeMediasWidget(line, QString(), &cards);
    // The card is rebuilt before it is read, so that it shows the present state. The status is the
    // last line of the item's label: "a\ndone" gives "done".
    auto cardSays = [&](qint64 id) {
        card->rebuild();
        return labelText(card, QStringLiteral("retake-media-%1").arg(id)).section(QLatin1Char('\n'), -1);
    };

    OrderStepMediaRetakePage *page = openPage({twoPhotos});
    waitTask(page->handleStepDone(delivered(QStringLiteral("first.jpg"), Qt::red), 0, 3, false));
    // The first upload has to be finished before the second photo is stored, otherwise there would
    // be no outcome to lose.
    ASSERT_TRUE(waitUntil([&] { return storedStatus(3) == MediaStatus::done; }, 20000)) << "the first one uploaded";
    EXPECT_EQ(cardSays(3), QStringLiteral("done"));

    waitTask(page->handleStepDone(delivered(QStringLiteral("second.jpg"), Qt::blue), 1, 9, false));
    EXPECT_EQ(storedStatus(3), MediaStatus::done);
    EXPECT_EQ(cardSays(3), QStringLiteral("done"));
    // The second upload may be waiting or done by now, so it is only required not to be pending.
    EXPECT_NE(storedStatus(9).value_or(MediaStatus::pending), MediaStatus::pending);
    EXPECT_NE(cardSays(9), QStringLiteral("pending"));
}

// A step card that a read shows the same way is kept; "Retake photos" on it opens the step as
// the last read gave it, not as it was when the card was made.
TEST_F(RetakePhotoPageTest, RetakePhotosOnAKeptCardOpensTheStepAsLastRead)
{
    const struct {
        const char *name;
        // The lambdas below capture nothing and so convert to plain function pointers. `edit`
        // changes one field and `read` returns that same field, for the comparison at the end.
        void (*edit)(OrderWizardDataStep &);
        QString (*read)(const OrderWizardDataStep &);
    } cases[] = {
        {"the photo's instruction",
         [](OrderWizardDataStep &s) { s.medias[0].description = QStringLiteral("From the left, at knee height"); },
         [](const OrderWizardDataStep &s) { return s.medias.value(0).description.value_or(QString()); }},
        {"the photo's overlay",
         [](OrderWizardDataStep &s) { s.medias[0].overlayLeft = QStringLiteral("corner_left"); },
         [](const OrderWizardDataStep &s) { return s.medias.value(0).overlayLeft.value_or(QString()); }},
        {"the step's description",
         [](OrderWizardDataStep &s) { s.description = QStringLiteral("Both corners of the cover"); },
         [](const OrderWizardDataStep &s) { return s.description.value_or(QString()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SaleOrderLineRetakeInfo line;
        line.id = kLine;
        line.retakeSteps = {block(1, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending)})};
        retakeManager().retakeLines().set(std::make_shared<QList<SaleOrderLineRetakeInfo>>(QList{line}));
        auto *host = new QWidget;
        auto *card = new RetakeMediasWidget(line, QString(), host);
        (void)new QVBoxLayout(host);
        host->layout()->addWidget(card);
        navigator->push(host, QStringLiteral("retake_cards"));
        QCoreApplication::processEvents();
        // Names the very button that must survive the rebuild. Were it deleted, this pointer would
        // turn null and the comparison below would fail.
        QPointer<QPushButton> retake = card->findChild<QPushButton *>(QStringLiteral("retake-photos-1"));
        ASSERT_TRUE(retake);

        // The edit reaches the shown lines by setting a new list. The card was made from the
        // earlier copy of the line and learns of the change through rebuild alone.
        c.edit(line.retakeSteps[0]);
        retakeManager().retakeLines().set(std::make_shared<QList<SaleOrderLineRetakeInfo>>(QList{line}));
        card->rebuild();
        ASSERT_EQ(card->findChild<QPushButton *>(QStringLiteral("retake-photos-1")), retake.data()) << "the card is kept";
        retake->click();
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<OrderStepMediaRetakePage *>(navigator->currentPage()); }, 5000));
        const auto *page = qobject_cast<OrderStepMediaRetakePage *>(navigator->currentPage());
        // Compared as std::string so that a failure prints the text.
        EXPECT_EQ(c.read(page->step()).toStdString(), c.read(line.retakeSteps[0]).toStdString());
        navigator->pop();
        // The card's page must be current again before the next pop, which is meant to remove that
        // page and not the photo page.
        ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() == host; }, 5000));
        navigator->pop();
        QCoreApplication::processEvents();
    }
}

// The camera is released before the page leaves, for at most ten seconds.
TEST_F(RetakePhotoPageTest, ACameraReleaseSlowerThanTenSecondsShowsTheShutDownViewAndNoNavigation)
{
    const struct {
        const char *name;
        // One release well below the limit of ten seconds and one that outlasts it by two.
        std::chrono::milliseconds release;
        bool leaves;
    } cases[] = {
        {"released within the limit", 300ms, true},
        {"still releasing after ten seconds", 12s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases count the same event, so the events of the first must not reach the second.
        env->events.clear();
        OrderStepMediaRetakePage *page = openPage({block(1, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending)})});
        ASSERT_EQ(page->cameraReleaseLimit, 10s);
        const auto release = c.release;
        // The duration is captured by value and passed by value into the coroutine, which may
        // still be waiting when this lambda's call has returned.
        page->setCameraRelease([release] { return releaseAfter(release); });
        waitTask(page->handleStepDone(delivered(QStringLiteral("photo.jpg"), Qt::red), 0, 3, false));
        QPointer<OrderStepMediaRetakePage> alive(page);
        QElapsedTimer clock;
        clock.start();
        // Needs a longer timeout than the release limit, as the slow case returns only after those
        // ten seconds have run out.
        waitTask(page->handleComplete(), 20000);
        if (c.leaves) {
            ASSERT_TRUE(waitUntil([&] { return !alive; }, 3000));
            EXPECT_EQ(eventCount(QStringLiteral("retake_step_completed")), 1);
            continue;
        }
        // A coarse timer may fire up to 5 % before its interval.
        EXPECT_GE(clock.elapsed(), 9500);
        ASSERT_TRUE(alive);
        // The page has given up waiting: it offers a way out by hand, takes the overlay down and
        // reports no completed step.
        EXPECT_EQ(page->screen(), Screen::shutDown);
        EXPECT_EQ(labelText(page, QStringLiteral("retake-camera-shutdown-text")),
                  QStringLiteral("Camera is still shutting down."));
        EXPECT_FALSE(LoadingOverlay::isShown());
        EXPECT_EQ(eventCount(QStringLiteral("retake_step_completed")), 0);
        EXPECT_EQ(current<OrderStepMediaRetakePage>(), page);
        expectNamedOnceWithoutGlyphs(navigator.get());
        // Leaving by this button closes the page without opening another, so the navigator is back
        // at its first page.
        press(shown(page, QStringLiteral("retake-camera-shutdown-return")));
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return !alive;
        }, 3000));
        EXPECT_EQ(navigator->depth(), 1);
    }
}

// A page closed while its completion waits leaves everything as it is.
TEST_F(RetakePhotoPageTest, ClosingThePageDuringThePauseOrTheReleaseNavigatesNowhere)
{
    const struct {
        const char *name;
        std::chrono::milliseconds release;
        // Counted from the start of the completion. 200 ms falls into the 500 ms pause; 900 ms
        // falls into the release, which runs from 500 to 2000 ms.
        std::chrono::milliseconds closeAfter;
        bool aborted; // "NavigationAborted" reported
    } cases[] = {
        {"during the 500 ms pause", 0ms, 200ms, true},
        {"during the camera release", 1500ms, 900ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env->events.clear();
        const QList<OrderWizardDataStep> blocks{
            block(1, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending)}),
            block(2, QStringLiteral("camera_auto"), {item(9, MediaStatus::pending)})};
        OrderStepMediaRetakePage *page = openPage(blocks);
        const auto release = c.release;
        page->setCameraRelease([release] { return releaseAfter(release); });
        waitTask(page->handleStepDone(delivered(QStringLiteral("photo.jpg"), Qt::red), 0, 3, false));
        QPointer<OrderStepMediaRetakePage> alive(page);
        // Detached, so that the test can close the page while the completion is waiting.
        qorb::runDetached(page->handleComplete(), QStringLiteral("test completion"));
        QTest::qWait(int(c.closeAfter.count()));
        // The page must still be there at this point, otherwise the case would not test a close
        // during the wait.
        ASSERT_TRUE(alive);
        navigator->pop();
        // Longer than what is left of either wait: 300 ms of the pause, or 1100 ms up to the end
        // of the release. A late navigation would have happened by then.
        QTest::qWait(2000);
        EXPECT_FALSE(alive);
        EXPECT_EQ(navigator->depth(), 1) << "no page of the next block";
        EXPECT_FALSE(LoadingOverlay::isShown());
        EXPECT_EQ(eventCount(QStringLiteral("retake_step_completed")), 0);
        const Json error = lastEvent(QStringLiteral("unhandled_error"));
        // With no such event the JSON is null, which counts as not aborted. Closing during the
        // release is expected to report nothing of this kind.
        EXPECT_EQ(!error.is_null() && error["error_type"] == "NavigationAborted", c.aborted);
        EXPECT_NE(storedStatus(3).value_or(MediaStatus::pending), MediaStatus::pending) << "the stored photo stays stored";
    }
}

// The guide's Next and the video's Initiate work by keyboard and carry no control keys here.
TEST_F(RetakePhotoPageTest, TheGuideNextAndTheVideoInitiateCarryNoControlKeys)
{
    OrderWizardDataStep guided = block(5, QStringLiteral("camera_manual"), {item(3, MediaStatus::pending)});
    // The guide text and the video each bring their own screen before the capture, in this order,
    // so the test passes through both.
    guided.guideInfoHtml = QStringLiteral("<p>Stand back</p>");
    guided.guideVideo = QStringLiteral("/app_assets/video/photo_guide.webm");
    OrderStepMediaRetakePage *page = openPage({guided});
    const struct {
        Screen screen;
        // The name under which a control would be found if it carried one. No widget of the page
        // may have it, so the button is found by its accessible name.
        const char *key;
        const char *name;
    } screens[] = {
        {Screen::guide, "order-step-media-guide-continue", "NEXT"},
        {Screen::video, "order-step-media-guide-initiate-capture", "INITIATE"},
    };
    for (const auto &s : screens) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(page->screen(), s.screen);
        EXPECT_TRUE(page->findChildren<QWidget *>(QString::fromLatin1(s.key)).isEmpty());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
        press(shownNamed(page, QString::fromLatin1(s.name)));
    }
    // Pressing both buttons has led past the guide and the video to the camera.
    EXPECT_EQ(page->screen(), Screen::capture);
}

TEST_F(RetakePhotoPageTest, AStepWithoutACaptureModeShowsOnlyItsHeaderAndLeavesByItsBackControl)
{
    // The item is pending, yet with this mode the page makes no camera and goes to no capture
    // screen.
    OrderStepMediaRetakePage *page = openPage({block(4, QStringLiteral("file_upload"), {item(3, MediaStatus::pending)})});
    EXPECT_EQ(page->screen(), Screen::header);
    EXPECT_FALSE(page->camera());
    EXPECT_EQ(labelText(page, QStringLiteral("order-step-media-retake-title")), QStringLiteral("Retake block 4"));
    expectNamedOnceWithoutGlyphs(navigator.get());
    // Esc must work as a way out here too, as this screen has no photo to deliver and so no
    // completion that would close the page.
    pressEscape();
    QTest::qWait(50);
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace
