/*
 * Drives step photo uploads end to end: a draft with upload_pending items is stored, the order or
 * retake manager is initialised, and photos are then queued by hand or found by reconciling. The
 * outcome is read from several sides that must agree: the dev server's requests and stored
 * uploads, the transfer service's records, and the item statuses in the draft. Faults set on the
 * server before queueing steer how tries end, and clearing its log keeps the request counts of
 * table cases apart. Later tests add session expiry, a change of user, and child programs that are
 * killed or closed in the middle of their work.
 */
#include "fake_media_task_gateway.h"
#include "integration/backend_manager_fixture.h"
#include "child_program.h"
#include "log_capture.h"
#include "slow_pipe.h"
#include "spoiled_transfer_records.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/uploads/step_media/classic_media_upload_reconciler.h"
#include "logic/app_manager.h"
#include "logic/capture/media_capture_persistence.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace std::chrono_literals;
using qorb::TransferStatus;

namespace {

// Faults are bound to this path and posts are counted by it, so other backend calls, such as
// authentication, neither use up an upload fault nor enter an upload count.
const QString kUploadPath = QStringLiteral("/web/app/order_line_media/upload");

// Fixture for both photo roads. Its helpers look items up by id alone, whichever road sent them,
// so tests that use both roads give the items distinct ids.
class StepMediaUploadTest : public DevServerManagerTest {
protected:
    // A draft with one step holding an upload_pending item per id, and their photos.
    void pendingDraft(const std::vector<qint64> &ids)
    {
        // This has to come first, because draft() is dereferenced below to receive the step.
        waitTask(orderWizard().initWizard());
        OrderWizardDataStep step;
        step.id = 1;
        step.status = StepStatus::upload_pending;
        // The photos go where the reconciler is later told to look. Their name is the item id plus
        // ".jpg", the same name photo() builds; an item whose file is absent there is not queued.
        const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
        for (qint64 id : ids) {
            OrderWizardDataStepMedia media;
            media.lineMediaId = id;
            media.status = MediaStatus::upload_pending;
            step.medias.append(media);
            QFile f(photos.filePath(QStringLiteral("%1.jpg").arg(id)));
            f.open(QIODevice::WriteOnly);
            // Tests rely on this length: 1000 is what they expect in the Known-Content-Length
            // header and as the stored upload size.
            f.write(QByteArray(1000, 'p'));
        }
        // This replaces whatever steps the draft had, so tests can address the step as steps[0]
        // and its items in the order of `ids`.
        orderWizard().draft()->steps = {step};
        // Reconciling works from the database, so a draft changed only in memory would not be seen
        // there. A test that edits the steps afterwards has to save again.
        waitTask(orderWizard().saveIsarOrder());
    }

    // The order road's draft holding `ids`, and the retake of order 3 begun: both photo roads ready.
    void bothRoads(const std::vector<qint64> &ids)
    {
        // The draft is stored before either manager starts, so both initialise with the pending
        // items already in place.
        pendingDraft(ids);
        waitTask(orderStepMediaManager().init());
        waitTask(orderStepMediaRetakeManager().init());
        retakeManager().beginRetake(3);
        waitTask(retakeManager().initWizard());
        // A failed ASSERT returns from this helper only, not from the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on without a retake.
        ASSERT_FALSE(waitTask(retakeManager().getOrderLinesRetakeInfo(3)).isEmpty());
    }

    // Builds the path without creating the file. pendingDraft writes the photos of its own ids; a
    // test that uploads other ids has to write those first.
    QString photo(qint64 id)
    {
        return QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("%1.jpg").arg(id));
    }

    // Returns the status of the first record whose task id matches, without regard to its owner or
    // to the retake field. An empty result means the service holds no record for the id, which
    // differs from a record that is still waiting.
    std::optional<TransferStatus> recordStatus(qint64 id)
    {
        for (const auto &r : waitTask(stepMediaTransfers().service())->allRecords()) {
            if (r.task.taskId == QString::number(id))
                return r.status;
        }
        return std::nullopt;
    }

    // `count` is the number of posts to be answered with `status`. The test whose twelve tries
    // must all fail passes -1, so there the fault must not run out.
    void answerUploads(int status, int count)
    {
        server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "status"}, {"status", status},
                            {"count", count}});
    }

    // Counts photos the server took, not posts: a post answered with an error shows in
    // requestsTo() but not here. An id the server has no entry for gives 0.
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
    ASSERT_TRUE(waitTask(orderStepMediaManager().queuedUpload(4711, photo(4711))));
    // The step turns done as a result of its only item being done, so waiting for the step covers
    // the item too. The draft is tested first, since the predicate runs repeatedly while events
    // are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto &draft = orderWizard().draft();
        return draft && draft->steps[0].status == StepStatus::done;
    }, 10000));
    EXPECT_EQ(orderWizard().draft()->steps[0].medias[0].status, MediaStatus::done);
    EXPECT_EQ(arrived(4711), 1);
    const auto posts = server().requestsTo(kUploadPath);
    // This is an ASSERT because posts[0] is read next, and indexing an empty vector would be
    // undefined.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["headers"]["Known-Content-Length"], "1000");
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_queued")), 1);
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_completed")), 1);
}

TEST_F(StepMediaUploadTest, ReconcilingTwicePostsEachPendingPhotoOnce)
{
    pendingDraft({11, 12});
    waitTask(orderStepMediaManager().init());
    // Two passes run back to back, so the second one meets photos that the first has already
    // handed over. It must recognise them rather than post them again.
    waitTask(orderStepMediaManager().reconcilePendingUploads());
    waitTask(orderStepMediaManager().reconcilePendingUploads());
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(11) == 1 && arrived(12) == 1; }, 10000));
    // A third pass runs once both photos have arrived, which covers finished uploads as well as
    // those under way. The pause after it gives an unwanted extra post time to show up in the
    // counts.
    waitTask(orderStepMediaManager().reconcilePendingUploads());
    QTest::qWait(300);
    EXPECT_EQ(arrived(11), 1);
    EXPECT_EQ(arrived(12), 1);
    // Photos picked up by reconciling are not reported as queued. The event belongs to
    // queuedUpload(), for which the first test expects it once.
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_queued")), 0);
}

TEST_F(StepMediaUploadTest, ReconcilingFollowsTheServiceRecordsOfTheItem)
{
    using T = qorb::TransferStatus;
    // Six items share step 1, each in a different situation: 21 complete, 22 running, 23 failed,
    // 24 both failed and running, 25 without its photo, 26 with a record from the retake scope
    // only.
    pendingDraft({21, 22, 23, 24, 25, 26});
    QFile::remove(QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("25.jpg")));
    // The second step has a single item, whose upload is complete. It shows that a step is closed
    // when all its items are done, while step 1 stays pending because only 21 of its six is.
    OrderWizardDataStep second;
    second.id = 2;
    second.status = StepStatus::upload_pending;
    OrderWizardDataStepMedia last;
    last.lineMediaId = 27;
    last.status = MediaStatus::upload_pending;
    second.medias = {last};
    orderWizard().draft()->steps.append(second);
    // pendingDraft() saved before the second step was appended, and the reconciler is handed the
    // database, so the draft is stored once more.
    waitTask(orderWizard().saveIsarOrder());

    const auto principal = BackendPrincipal::current();
    ASSERT_TRUE(principal);
    // Builds a record as the service would hold it. The retake_mode field is what tells the retake
    // scope from the order scope: 26 is queued although a complete record with its id exists,
    // because that record carries the field.
    auto record = [&](qint64 id, T status, bool retake = false) {
        qorb::TransferRecord r;
        r.task.taskId = QString::number(id);
        r.task.fileField = QStringLiteral("ufile");
        r.task.fields = {{QStringLiteral("res_id"), r.task.taskId}};
        if (retake)
            r.task.fields.append({QStringLiteral("retake_mode"), QStringLiteral("1")});
        // Records carry the key of the signed-in user, so they count as this user's own uploads
        // when the reconciler looks at them.
        r.task.owner = transferOwnerKey(*principal);
        r.status = status;
        return r;
    };
    std::vector<qorb::TransferTask> enqueued;
    FakeMediaTaskGateway gateway(&enqueued);
    // Item 24 appears twice on purpose: its running record outweighs the failed one, so it is not
    // queued a second time while an upload is still under way.
    gateway.records = {record(21, T::complete), record(22, T::running), record(23, T::failed),
                       record(24, T::failed),   record(24, T::running), record(26, T::complete, true),
                       record(27, T::complete)};
    std::vector<qint64> queued;
    // The reconciler is built directly on the fake gateway, and its queue callback merely notes
    // the id and reports success. Nothing is posted, so the choice of items can be checked by
    // itself.
    ClassicMediaUploadReconciler reconciler(
        [&queued](qint64 id, QString) -> QCoro::Task<bool> {
            queued.push_back(id);
            co_return true;
        },
        orderWizard().database(), orderWizard().log(), waitTask(AppStoragePaths().photoDirectory()), gateway);
    // The second pass must add nothing: the records for 23 and 26 have not changed, yet each id
    // may appear in `queued` only once after both passes.
    waitTask(reconciler.reconcilePendingUploads());
    waitTask(reconciler.reconcilePendingUploads());

    // 23 failed only, 26 has only a record of the other scope; 25's photo is missing.
    EXPECT_EQ(queued, (std::vector<qint64>{23, 26}));
    // Read back from the database rather than from the wizard's draft, so the check covers what
    // the reconciler stored.
    const auto stored = orderWizardDatas(*orderWizard().database()).get(orderWizard().draft()->localId);
    ASSERT_TRUE(stored);
    std::map<qint64, MediaStatus> status;
    for (const auto &step : stored->steps) {
        for (const auto &media : step.medias)
            status[*media.lineMediaId] = media.status;
    }
    using M = MediaStatus;
    // Being queued does not change the stored status: 23 and 26 are still upload_pending. The
    // change to done comes from a complete record in the item's own scope, as 21 and 27 have.
    EXPECT_EQ(status, (std::map<qint64, M>{{21, M::done}, {22, M::upload_pending}, {23, M::upload_pending},
                                           {24, M::upload_pending}, {25, M::upload_pending}, {26, M::upload_pending},
                                           {27, M::done}}));
    EXPECT_EQ(stored->steps[0].status, StepStatus::upload_pending);
    EXPECT_EQ(stored->steps[1].status, StepStatus::done);
}

TEST_F(StepMediaUploadTest, AnUploadThatKeepsFailingIsQueuedAgainOnceAfterASecondThenEndsInError)
{
    // Shortens the delay between the service's own tries. The one-second pause before the photo is
    // queued again is separate and stays real, which is why its length can be measured below.
    stepMediaTransfers().setRetryDelayForTesting([](int) { return 1ms; });
    answerUploads(500, -1);
    pendingDraft({41});
    waitTask(orderStepMediaManager().init());
    QElapsedTimer clock;
    clock.start();
    // Each status is kept with its time since the clock started, so that both the order and the
    // distance of the changes can be checked afterwards.
    std::vector<std::pair<TransferStatus, qint64>> seen;
    auto watch = orderStepMediaManager().uploadsUpdatesStream().listen([&](const qorb::TransferUpdate &u) {
        if (const auto *s = std::get_if<qorb::TransferStatusUpdate>(&u))
            seen.emplace_back(s->status, clock.elapsed());
    });
    ASSERT_TRUE(waitTask(orderStepMediaManager().queuedUpload(41, photo(41))));
    auto media = [&] { return orderWizard().draft()->steps[0].medias[0]; };
    // Waits for the event and the item status together, since the end of the first round of tries
    // alone must not yet put the item in error.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return eventCount(QStringLiteral("media_upload_failed")) == 1 && media().status == MediaStatus::error;
    }, 20000));
    // Time for a third round to show itself. The count expected next is 12 posts: a first try and
    // five retries make 6, and the one re-queue doubles that.
    QTest::qWait(300);

    // The service's own tries, then one manual re-queue and its tries; nothing after that.
    EXPECT_EQ(server().requestsTo(kUploadPath).size(), 2u * (1 + 5));
    EXPECT_EQ(arrived(41), 0);
    std::vector<qint64> failedAt, enqueuedAt;
    for (const auto &[status, at] : seen) {
        if (status == TransferStatus::failed)
            failedAt.push_back(at);
        if (status == TransferStatus::enqueued)
            enqueuedAt.push_back(at);
    }
    // Two rounds give exactly two failed and two enqueued updates. The sizes are asserted first
    // because the time checks index into both vectors.
    ASSERT_EQ(failedAt.size(), 2u);
    ASSERT_EQ(enqueuedAt.size(), 2u);
    // The pause runs from the end of the first round to the second enqueue, so at least 1000 ms
    // must lie between them. The next check places that enqueue before the second failure.
    EXPECT_GE(enqueuedAt[1] - failedAt[0], 1000);
    EXPECT_LT(enqueuedAt[1], failedAt[1]);

    EXPECT_EQ(eventCount(QStringLiteral("media_upload_retried")), 1);
    EXPECT_EQ(lastEvent(QStringLiteral("media_upload_retried"))["retry_number"], 1);
    // retry_count is 1 although the server saw twelve posts: it counts the re-queue, not the
    // service's own tries within a round.
    const Json failed = lastEvent(QStringLiteral("media_upload_failed"));
    EXPECT_EQ(failed["media_id"], 41);
    EXPECT_EQ(failed["retry_count"], 1);
    EXPECT_EQ(failed["is_permanent"], true);
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_completed")), 0);
    EXPECT_EQ(media().status, MediaStatus::error);
    EXPECT_EQ(recordStatus(41), TransferStatus::failed);
}

// A success status is not enough: a body that is plainly a failure (a sign-in or portal page,
// a JSON error, also past the part kept or cut short) is a failed try, and the next try
// delivers the photo. Any other success answer, whatever its content type, delivers at the
// first try: a web framework's plain route answers "text/html" for a JSON or empty success.
TEST_F(StepMediaUploadTest, ASuccessStatusWithAFailurePageOrErrorIsTriedAgainUntilThePhotoArrives)
{
    // Cases with a refused first answer need a second try, and a 1 ms delay keeps them well inside
    // the ten-second wait.
    stepMediaTransfers().setRetryDelayForTesting([](int) { return 1ms; });
    const std::string signIn = "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><form></form></body></html>";
    // Served as usual, then answered with `body`; or answered with `body` and not taken.
    auto taken = [](const std::string &body, const char *type = "application/json") {
        return Json{{"kind", "rewrite"}, {"body", body}, {"content_type", type}};
    };
    auto refused = [](const std::string &body, const char *type = "application/json") {
        return Json{{"kind", "reply"}, {"body", body}, {"content_type", type}};
    };
    // The closing brace is left out and the announced length is 200, while the text has 21 bytes.
    // The reader gets an incomplete JSON document that nevertheless already shows an error.
    Json cutShort = refused(R"({"error": "not_found")");
    cutShort["content_length"] = 200;
    // Puts a Content-Encoding on an answer although the uploads ask for none. Besides the real
    // codings gzip and deflate, the table passes "none" and "UTF-8", which are not content
    // codings, and the error or page behind them must still be recognised.
    auto coded = [](Json fault, const char *coding) {
        fault["content_encoding"] = coding;
        return fault;
    };
    // Past the scan limit, in socket-sized reads: an answer that reads back the stored photo.
    const std::string datas = R"({"datas": ")" + std::string(4 * 1024 * 1024 + 200 * 1024, 'A') + R"("})";
    // Places the error key just before the 4 MiB mark. The opening text takes 11 bytes and the
    // filler 4194204, so with the quote, comma and space the key starts at offset 4194218, 86
    // bytes short of 4194304. Another 200 KiB follow, so the document ends well past the mark.
    const std::string errorAtTheLimit = R"({"datas": ")" + std::string(4 * 1024 * 1024 - 100, 'A') +
                                        R"(", "error": "denied", "more": ")" + std::string(200 * 1024, 'A') + R"("})";
    const std::string jsonError = R"({"jsonrpc":"2.0","id":null,"error":{"code":100,"message":"Session expired"}})";
    const char *html = "text/html; charset=utf-8";
    const struct {
        const char *name;
        qint64 id;
        Json fault;
        // Posts expected in total: 1 when the first answer already delivers, 2 when it is refused
        // and the next try succeeds. The number of waits for a retry is derived from it as posts -
        // 1.
        int posts;
    } cases[] = {
        {"empty answer", 81, taken("", "text/plain"), 1},
        {"empty answer as HTML", 85, taken("", html), 1},
        {"JSON success as HTML", 86, taken(R"({"success": true, "id": 86})", html), 1},
        {"JSON with an empty error", 87, taken(R"({"error": ""})"), 1},
        {"JSON with a zero error", 88, taken(R"({"error": 0})", html), 1},
        {"JSON with an empty error list", 89, taken(R"({"error": []})"), 1},
        {"JSON success with an empty error", 90, taken(R"({"success": true, "error": ""})", html), 1},
        {"HTML page", 82, refused(signIn, html), 2},
        {"HTML page of another type", 83, refused("\r\n  " + signIn, "application/octet-stream"), 2},
        {"HTML page after a comment", 91, refused("<!-- portal -->\n<html><body>Sign in</body></html>", "text/plain"), 2},
        {"HTML page opening with head", 92, refused("<head><title>Sign in</title></head>", "application/octet-stream"), 2},
        {"HTML page opening with body", 93, refused("<body>Sign in</body>", "text/plain"), 2},
        {"XHTML page after an XML prolog", 94,
            refused("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                    "<body>Sign in</body></html>",
                    "application/xml"),
            2},
        {"JSON error", 84, refused(R"({"jsonrpc":"2.0","id":null,"error":{"code":100,"message":"Session expired"}})"), 2},
        {"JSON error past the read limit", 95,
            refused(R"({"padding": ")" + std::string(70 * 1024, 'p') + R"(", "error": "not_found"})"), 2},
        {"JSON error cut short by closing", 96, cutShort, 2},
        {"JSON success past the scan limit", 97, taken(datas), 1},
        {"JSON error at the scan limit", 98, refused(errorAtTheLimit), 2},
        {"JSON error after white space", 99, refused(std::string(100 * 1024, ' ') + jsonError), 2},
        {"gzip success", 100, coded(taken(R"({"id": 100})"), "gzip"), 1},
        {"gzip sign-in page", 101, coded(refused(signIn, html), "gzip"), 2},
        {"deflate JSON error", 102, coded(refused(jsonError), "deflate"), 2},
        {"JSON error coded as none", 103, coded(refused(jsonError), "none"), 2},
        {"sign-in page coded as a charset", 104, coded(refused(signIn, html), "UTF-8"), 2},
    };
    std::vector<qint64> ids;
    for (const auto &c : cases)
        ids.push_back(c.id);
    // All items go into one draft, so its step stays open until the last case. That is why the
    // cases wait on their own item instead of on the step.
    pendingDraft(ids);
    waitTask(orderStepMediaManager().init());
    const QString sessionId = odoo().session().value()->id;
    // An empty id would be found in every log line by the contains() check below, so the check has
    // meaning only with a real one.
    ASSERT_FALSE(sessionId.isEmpty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the posts of earlier cases would be added to this case's count.
        server().clearLog();
        // The table is const, so the path and status are added to a copy. Status 200 holds for all
        // cases: what varies is the body, its type and its coding.
        Json fault = c.fault;
        fault["path"] = qorb::json::toStd(kUploadPath);
        fault["status"] = 200;
        server().fault(fault);
        // Capturing starts before the photo is queued, so the message about a refused first answer
        // cannot be missed.
        LogCapture log;
        std::vector<TransferStatus> seen;
        auto watch = orderStepMediaManager().uploadsUpdatesStream().listen([&](const qorb::TransferUpdate &u) {
            // The stream carries updates for all tasks; without the id test, another photo's
            // changes would distort the counts.
            if (const auto *s = std::get_if<qorb::TransferStatusUpdate>(&u); s && s->task.taskId == QString::number(c.id))
                seen.push_back(s->status);
        });
        auto itemStatus = [&] {
            for (const auto &m : orderWizard().draft()->steps[0].medias) {
                if (m.lineMediaId == c.id)
                    return m.status;
            }
            // Reached only if the item is no longer in the step. The value differs from the
            // awaited done, so the wait would then time out and fail the case.
            return MediaStatus::pending;
        };
        ASSERT_TRUE(waitTask(orderStepMediaManager().queuedUpload(c.id, photo(c.id))));
        // The service's record and the draft item are separate states, so both are awaited before
        // anything is counted.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return recordStatus(c.id) == TransferStatus::complete && itemStatus() == MediaStatus::done;
        }, 10000));
        QTest::qWait(200);

        EXPECT_EQ(arrived(c.id), 1);
        const std::vector<Json> posts = server().requestsTo(kUploadPath);
        EXPECT_EQ(posts.size(), std::size_t(c.posts));
        // Each post, the repeated one included, must ask for an uncoded answer. A missing header
        // is read as an empty string and fails the comparison.
        for (const Json &post : posts)
            EXPECT_EQ(post["headers"].value("Accept-Encoding", std::string()), "identity");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), TransferStatus::complete), 1);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), TransferStatus::waitingToRetry), c.posts - 1);
        // A line saying "not delivered" must be present exactly when a first answer was refused:
        // found for 2 posts, absent for 1.
        const QString refused = log.lineWith(QStringLiteral("not delivered"));
        EXPECT_EQ(refused.isEmpty(), c.posts == 1) << refused.toStdString();
        // The log may tell that an answer was refused, but neither the session id nor text from
        // the answered page. "Sign in" occurs in the page bodies of the table, so it would reveal
        // a copied body.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(sessionId) || line.contains(QStringLiteral("Sign in"))) << line.toStdString();
        EXPECT_EQ(itemStatus(), MediaStatus::done);
    }
    // Events are not reset between cases, so the total is compared once here: one completion per
    // case, however many posts it took.
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_completed")), int(std::size(cases)));
    odoo().stopKeepalive();
}

// An upload refused because the session expired (the sign-in redirect the backend gives once
// it is gone, or its session error) renews the session once with the stored credentials and
// goes again once. When the renewal is refused, the user is signed out as the backend calls do,
// the login says why, and the photo stays pending until the user signs in again; then it is
// sent once. On the order road and on the retake road (order 3, items 3 and 9).
TEST_F(StepMediaUploadTest, AnUploadOnAnExpiredSessionRenewsItOnceOrWaitsForTheNextSignIn)
{
    const struct {
        const char *name;
        qint64 id;
        bool retake;
        bool sessionError; // the backend's session error in place of the sign-in redirect
        bool renewalRefused;
    } cases[] = {
        {"order: session expired before the upload", 61, false, false, false},
        {"order: the backend's session error", 62, false, true, false},
        {"order: expired and renewal refused", 63, false, false, true},
        {"retake: session expired before the upload", 3, true, false, false},
        {"retake: expired and renewal refused", 9, true, false, true},
    };
    ASSERT_NO_FATAL_FAILURE(bothRoads({61, 62, 63}));
    OrderRetakeManager &retakes = retakeManager();
    // pendingDraft() wrote the photos of the order items only. Each file closes as `f` leaves the
    // loop body, so its bytes are written out before any upload reads it.
    for (qint64 id : {3, 9}) {
        QFile f(photo(id));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'r'));
    }
    const std::string sessionError =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":100,"message":"Odoo Session Expired"}})";
    const QString authenticate = QStringLiteral("/web/session/authenticate");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The item as its page shows it: the order's draft, or the retake's.
        auto itemStatus = [&]() -> std::optional<MediaStatus> {
            // The steps are looked up on every call, because the statuses change while the waits
            // process events.
            const auto &steps = c.retake ? retakes.draft().steps : orderWizard().draft()->steps;
            for (const auto &step : steps) {
                for (const auto &m : step.medias) {
                    if (m.lineMediaId == c.id)
                        return m.status;
                }
            }
            return std::nullopt;
        };
        // The order items start as upload_pending from pendingDraft(); a retake item has to be put
        // in that state by hand before the check that follows.
        if (c.retake)
            waitTask(retakes.updateMediaUploadStatus(c.id, MediaStatus::upload_pending));
        ASSERT_EQ(itemStatus(), MediaStatus::upload_pending);
        // Kept to show later that the renewal really gave a new session and did not just repeat
        // the post on the old one.
        const QString signedInWith = odoo().session().value()->id;
        server().clearLog();
        env->loginRoutePushes = 0;
        // The two branches expire the session in different ways. The first answers a single upload
        // with the session error under status 200, the second ends the sessions on the server so
        // that the backend itself refuses the post.
        if (c.sessionError)
            server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "reply"}, {"status", 200},
                                {"body", sessionError}, {"count", 1}});
        else
            server().expireSessions();
        // The fault lasts for one authentication. It is used up by the automatic renewal, so the
        // user's own login further down goes through.
        if (c.renewalRefused)
            server().fault(Json{{"path", qorb::json::toStd(authenticate)}, {"kind", "rpc_error"}, {"count", 1}});
        ASSERT_TRUE(waitTask(c.retake ? orderStepMediaRetakeManager().queuedUpload(c.id, photo(c.id))
                                      : orderStepMediaManager().queuedUpload(c.id, photo(c.id))));
        if (!c.renewalRefused) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(c.id) == 1 && itemStatus() == MediaStatus::done; }, 10000));
            QTest::qWait(300);
            // One post is refused and one is sent on the renewed session. A third would mean the
            // refusal had also counted as an ordinary failed try with its own retry.
            EXPECT_EQ(server().requestsTo(kUploadPath).size(), 2u);
            EXPECT_EQ(server().requestsTo(authenticate).size(), 1u);
            EXPECT_TRUE(odoo().loggedIn().value());
            EXPECT_NE(odoo().session().value()->id, signedInWith);
            EXPECT_EQ(env->loginRoutePushes, 0);
            EXPECT_EQ(recordStatus(c.id), TransferStatus::complete);
            EXPECT_FALSE(stepMediaTransfers().signedOutWithUploadsKept().value());
            continue;
        }
        // The push of the login route is awaited as the sign that the refused renewal has signed
        // the user out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return env->loginRoutePushes == 1; }, 10000));
        QTest::qWait(300);
        // After the sign-out nothing more may be posted: the one refused try remains, and the
        // record stays in waitingToRetry, so the photo can still be sent later.
        EXPECT_EQ(server().requestsTo(kUploadPath).size(), 1u);
        EXPECT_EQ(server().requestsTo(authenticate).size(), 1u);
        EXPECT_EQ(arrived(c.id), 0);
        EXPECT_FALSE(odoo().loggedIn().value());
        EXPECT_FALSE(odoo().session().value());
        EXPECT_TRUE(stepMediaTransfers().signedOutWithUploadsKept().value());
        EXPECT_EQ(itemStatus(), MediaStatus::upload_pending);
        EXPECT_EQ(recordStatus(c.id), TransferStatus::waitingToRetry);

        // Signing in is all it takes. The photo is neither queued nor reconciled here, so the
        // upload that follows comes from the kept record.
        ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(c.id) == 1 && itemStatus() == MediaStatus::done; }, 10000));
        QTest::qWait(300);
        // Counted since the start of the case: the refused post from before the sign-out and the
        // one delivered after it.
        EXPECT_EQ(server().requestsTo(kUploadPath).size(), 2u);
        EXPECT_EQ(server().mediaUploads()[std::to_string(c.id)]["uploads"][0]["size"], 1000);
        EXPECT_FALSE(stepMediaTransfers().signedOutWithUploadsKept().value());
    }
    odoo().stopKeepalive();
}

// Photos in flight as the session expires: the session is renewed once for them all, and each
// is sent again once on the renewed session, also one whose refusal comes after the renewal. On
// the order road and on the retake road (order 3, items 3 and 9).
TEST_F(StepMediaUploadTest, UploadsRefusedTogetherOnAnExpiredSessionShareOneRenewal)
{
    const struct {
        const char *name;
        std::vector<qint64> ids;
        bool retake;
        // Decides whether the first refusal arrives with the others or late. At 0 no delay is set
        // and the uploads run into the expired session together.
        int slowFirstMs; // the first upload's answer held back this long
    } cases[] = {
        {"order: three refused together", {71, 72, 73}, false, 0},
        {"order: the slower one refused after the renewal", {74, 75}, false, 1500},
        {"retake: the slower one refused after the renewal", {3, 9}, true, 1500},
    };
    ASSERT_NO_FATAL_FAILURE(bothRoads({71, 72, 73, 74, 75}));
    OrderRetakeManager &retakes = retakeManager();
    const QString authenticate = QStringLiteral("/web/session/authenticate");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server().clearLog();
        server().expireSessions();
        // With a count of 1 the delay falls on the first upload alone; those queued after it are
        // answered at normal speed.
        if (c.slowFirstMs > 0)
            server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "delay"},
                                {"delay_ms", c.slowFirstMs}, {"count", 1}});
        for (qint64 id : c.ids) {
            if (c.retake) {
                QFile f(photo(id));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(1000, 'r'));
                f.close();
                waitTask(retakes.updateMediaUploadStatus(id, MediaStatus::upload_pending));
            }
            ASSERT_TRUE(waitTask(c.retake ? orderStepMediaRetakeManager().queuedUpload(id, photo(id))
                                          : orderStepMediaManager().queuedUpload(id, photo(id))));
            // Lets the first upload reach the server and take the delay before the next is queued.
            // The second is then refused after about 200 ms and renews the session, while the
            // first one's refusal is held back until 1500 ms and finds the renewal already made.
            if (c.slowFirstMs > 0)
                QTest::qWait(200);
        }
        // Each item as its page shows it: done once its photo arrived.
        auto allDone = [&] {
            const auto &steps = c.retake ? retakes.draft().steps : orderWizard().draft()->steps;
            // An item counts when its photo has arrived exactly once and some step shows it as
            // done. A photo delivered twice therefore fails here as well.
            return std::all_of(c.ids.begin(), c.ids.end(), [&](qint64 id) {
                return arrived(id) == 1 && std::any_of(steps.begin(), steps.end(), [&](const auto &step) {
                           return std::any_of(step.medias.begin(), step.medias.end(), [&](const auto &m) {
                               return m.lineMediaId == id && m.status == MediaStatus::done;
                           });
                       });
            });
        };
        // An EXPECT, so that the counts below are still reported when the wait fails; they tell a
        // missing resend from a second renewal.
        EXPECT_TRUE(QTest::qWaitFor(allDone, 10000));
        QTest::qWait(300);
        EXPECT_EQ(server().requestsTo(authenticate).size(), 1u);
        // Each photo is refused once and sent once more: three photos make 6 posts, two make 4.
        EXPECT_EQ(server().requestsTo(kUploadPath).size(), 2 * c.ids.size());
        EXPECT_TRUE(odoo().loggedIn().value());
        EXPECT_EQ(env->loginRoutePushes, 0);
        for (qint64 id : c.ids)
            EXPECT_EQ(recordStatus(id), TransferStatus::complete) << id;
    }
    odoo().stopKeepalive();
}

// User A's photo 31 was queued and waits for a retry, 32 never got queued; then B signs in and
// the program restarts.
TEST_F(StepMediaUploadTest, AfterARestartAnotherUsersPendingPhotosWaitUntilTheirOwnerSignsIn)
{
    // With an hour between tries, 31 is certain to be still waiting when the users change, and no
    // retry can slip in before the restart.
    stepMediaTransfers().setRetryDelayForTesting([](int) { return 1h; });
    // One failure is enough to leave 31 with a record in the service, while 32 exists only as a
    // pending item in the draft.
    answerUploads(500, 1);
    pendingDraft({31, 32});
    waitTask(orderStepMediaManager().init());
    ASSERT_TRUE(waitTask(orderStepMediaManager().queuedUpload(31, photo(31))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordStatus(31) == TransferStatus::waitingToRetry; }, 10000));
    ASSERT_TRUE(waitTask(odoo().logout()));
    ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo2"), QStringLiteral("clinic2@qorb.example"))));

    // After the restart the settings are loaded first, then the backend client is initialised and
    // the stored login restored. This brings back user B, who signed in last.
    env->restart();
    waitTask(settings().load());
    odoo().init();
    ASSERT_TRUE(waitTask(odoo().restoreLogin()));
    // Drops the failed post of 31 from the log, so that an empty list below means nothing was sent
    // since the restart.
    server().clearLog();
    // Follows the order a start needs: each road is initialised before it reconciles. The hooks
    // are fetched at each call, and the function is run again below to repeat the start work.
    auto startUploads = [] {
        auto &hooks = app().uploadHooks();
        waitTask(hooks.stepMediaInit());
        waitTask(hooks.stepMediaReconcilePendingUploads());
        waitTask(hooks.retakeMediaInit());
        waitTask(hooks.retakeMediaReconcilePendingUploads());
    };
    startUploads();
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // upload the chance to appear.
    QTest::qWait(500);
    EXPECT_TRUE(server().requestsTo(kUploadPath).empty());
    // The record of 31 is still held but not sent under B, and 32 gets no record at all, since
    // reconciling for B must not take up another user's photo.
    EXPECT_EQ(recordStatus(31), TransferStatus::enqueued);
    EXPECT_EQ(recordStatus(32), std::nullopt);

    ASSERT_TRUE(waitTask(odoo().logout()));
    ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
    // The owner is back: 31 continues from its record, and 32 is found by reconciling and queued
    // for the first time.
    startUploads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(31) == 1 && arrived(32) == 1; }, 10000));
    // Repeating the start work after both arrived must post nothing, so the total stays at one
    // post for each photo.
    startUploads();
    QTest::qWait(300);
    EXPECT_EQ(server().requestsTo(kUploadPath).size(), 2u);
    EXPECT_EQ(recordStatus(31), TransferStatus::complete);
    EXPECT_EQ(recordStatus(32), TransferStatus::complete);
    odoo().stopKeepalive();
}

TEST_F(StepMediaUploadTest, TheRequestCarriesTheIdAsGivenAndTheScopesField)
{
    // The ids 0 and -3 check that a task id is passed on unchanged: zero is not taken for a
    // missing id, and the minus sign survives into the fields and the file name.
    struct Case {
        qint64 id;
        bool retake;
    } cases[] = {{0, false}, {-3, true}, {52, true}};
    pendingDraft({0, -3, 52});
    waitTask(orderStepMediaManager().init());
    waitTask(orderStepMediaRetakeManager().init());
    for (const auto &c : cases) {
        ASSERT_TRUE(waitTask(c.retake ? orderStepMediaRetakeManager().queuedUpload(c.id, photo(c.id))
                                      : orderStepMediaManager().queuedUpload(c.id, photo(c.id))));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(0) == 1 && arrived(-3) == 1 && arrived(52) == 1; }, 10000));
    const Json uploads = server().mediaUploads();
    const auto records = waitTask(stepMediaTransfers().service())->allRecords();
    // The loop pairs records[i] with cases[i], which relies on the records being listed in the
    // order the photos were queued. The size is asserted first so that no index runs past the end.
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.id);
        const qorb::TransferTask &task = records[int(i)].task;
        EXPECT_EQ(task.taskId, QString::number(c.id));
        EXPECT_EQ(task.url, server().baseUrl() + kUploadPath);
        EXPECT_EQ(task.priority, 1);
        // These five retries, together with the first try, make the six posts per round that the
        // test of a lasting failure counts.
        EXPECT_EQ(task.retries, 5);
        EXPECT_EQ(task.fileField, QStringLiteral("ufile"));
        const Json &upload = uploads[std::to_string(c.id)]["uploads"][0];
        // The retake road sends one part more than the order road, and its value must be the text
        // "1". For an order photo the server reports it as null, which is what the empty Json
        // stands for.
        EXPECT_EQ(upload["parts"], c.retake ? Json::array({"res_id", "retake_mode", "ufile"}) : Json::array({"res_id", "ufile"}));
        EXPECT_EQ(upload["retake_mode"], c.retake ? Json("1") : Json());
        EXPECT_EQ(upload["filename"], std::to_string(c.id) + ".jpg");
    }
    // The event is counted for both roads together: one order photo and two retake photos.
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_queued")), 3);
}

// A program killed while its photos upload loses none: the next start sends each photo the
// server has not taken yet exactly once, and the killed run's stored draft becomes done
// although the new run's current draft is another one. So also when the transfer records
// are lost with the kill: the photo that was on its way stays "uploading" in the draft with
// nothing behind it, and is sent again from its kept copy.
TEST_F(StepMediaUploadTest, PhotosOfAKilledProgramAreUploadedOnceAtTheNextStart)
{
    // This local path hides the helper photo() for the rest of the test. The file lies outside the
    // photo directory, so the child program has to make its own kept copy of it.
    const QString photo = env->root() + QStringLiteral("/source.jpg");
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'k'));
    }
    const struct {
        const char *name;
        // The ids of a case are this one and the next two, 7001 to 7003 and 7101 to 7103. The
        // ranges do not overlap, so neither arrivals nor drafts of the first case can be taken for
        // those of the second.
        qint64 first;
        bool spoilRecords;
    } cases[] = {
        {"records kept", 7001, false},
        {"records lost", 7101, true},
    };
    // Opens the store anew on each call, so it sees what another process has written. The draft is
    // recognised by the id of its first item among all entries, because the current draft of this
    // run is a different one.
    auto killedDraft = [](qint64 first) -> std::optional<OrderWizardData> {
        const auto store = OrderWizardDataCollection::open(waitTask(AppStoragePaths().databaseDirectory()));
        for (const auto &entry : orderWizardDatas(*store).all()) {
            if (entry.draft && !entry.draft->steps.isEmpty() && !entry.draft->steps[0].medias.isEmpty()
                && entry.draft->steps[0].medias[0].lineMediaId == first)
                return entry.draft;
        }
        return std::nullopt;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<qint64> ids{c.first, c.first + 1, c.first + 2};
        // The first upload to arrive never gets an answer: it is on the wire at the kill.
        server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "hang"}, {"count", 1}});
        env->restart();
        server().clearLog();
        QProcess uploader;
        // Returns once the child has reported "queued", so the waits below do not include its
        // start-up time.
        ASSERT_TRUE(startUntilItSays(uploader, QStringLiteral(QORB_PHOTO_UPLOADER_PATH),
                                     {env->root(), server().baseUrl(), photo, QString::number(c.first)}, "queued"))
            << uploader.readAllStandardError().constData();
        // The kill comes once all three were sent and the killed run has stored what it knows:
        // the photos the server took are done in its draft, the one on the wire is uploading.
        // A photo taken by the server whose answer the kill loses would be sent again.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // All three posts must have reached the server, the hanging one included. Killing
            // earlier would leave a photo that was never sent, which is a different situation.
            if (server().requestsTo(kUploadPath).size() != ids.size())
                return false;
            const auto draft = killedDraft(c.first);
            if (!draft)
                return false;
            const auto &medias = draft->steps[0].medias;
            return std::all_of(medias.begin(), medias.end(), [&](const auto &m) {
                // Ties each item to what the server holds: done if its photo was taken, uploading
                // if not. A photo that was taken but not yet stored as done keeps the wait going.
                return m.status == (arrived(m.lineMediaId.value_or(0)) ? MediaStatus::done : MediaStatus::uploading);
            });
        }, 10000));
        ::kill(pid_t(uploader.processId()), SIGKILL);
        // SIGKILL cannot be handled, so the child stores nothing more. Waiting for its end makes
        // sure it no longer uses the files when the records are spoiled and the program restarts.
        ASSERT_TRUE(uploader.waitForFinished(5000));
        // A snapshot from between the kill and the restart. It later shows which photos were still
        // missing at that moment.
        const Json before = server().mediaUploads();
        // The records are spoiled while no program has them open: after the child has ended and
        // before the new start reads them.
        if (c.spoilRecords) {
            ASSERT_GE(spoilTransferRecords(env->root()), 1);
        }

        ASSERT_TRUE(restartSignedIn());
        auto &hooks = app().uploadHooks();
        waitTask(hooks.stepMediaInit());
        waitTask(hooks.stepMediaReconcilePendingUploads());
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(ids[0]) && arrived(ids[1]) && arrived(ids[2]); }, 20000));
        // A second pass after all have arrived must send nothing, and the pause gives a duplicate
        // time to reach the server before the counts are checked.
        waitTask(hooks.stepMediaReconcilePendingUploads());
        QTest::qWait(500);
        for (qint64 id : ids) {
            SCOPED_TRACE(id);
            EXPECT_EQ(arrived(id), 1);
        }
        // Adds one for each id absent from the snapshot. If the server had 7102 and 7103 but not
        // 7101, the result is 1. With 0 the case would have passed without any photo left to
        // recover.
        int waiting = 0;
        for (qint64 id : ids)
            waiting += !before.contains(std::to_string(id));
        EXPECT_GE(waiting, 1) << "at least one photo was still on its way at the kill";
        // The server's count says nothing about the stored draft, so the killed run's own draft is
        // read from disk until its step and all its items are done.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto draft = killedDraft(c.first);
            return draft && draft->steps[0].status == StepStatus::done
                   && std::all_of(draft->steps[0].medias.begin(), draft->steps[0].medias.end(),
                                  [](const auto &m) { return m.status == MediaStatus::done; });
        }, 10000));
        odoo().stopKeepalive();
    }
}

// A photo confirmed in the order wizard's capture step from a slow source (a pipe fed a little
// at a time), whose copy the closing program cut off, reaches the backend once, whole, at the
// next start, and its item in the draft becomes done. The close never waits on the source.
TEST_F(StepMediaUploadTest, APhotoConfirmedAsTheProgramClosesIsSentOnceAtTheNextStart)
{
    constexpr qint64 kMedia = 7301;
    constexpr qsizetype kPiece = 4096;
    // The photo has 64 pieces of 4096 bytes, 262144 in all, which leaves many pieces outstanding
    // when the child closes. Its full size is compared again at the end.
    const QByteArray photo = patternedPhoto(64 * kPiece);
    env->restart();
    server().clearLog();
    const QString source = env->root() + QStringLiteral("/slow-photo.jpg");
    SlowPipe pipe(source);
    ASSERT_TRUE(pipe.isOpen());
    pipe.offer(photo, kPiece);
    QProcess child;
    // Waits for "copying", so that the close falls into the running copy and not before it.
    ASSERT_TRUE(startUntilItSays(child, QStringLiteral(QORB_PHOTO_CONFIRMER_PATH),
                                 {QStringLiteral("order"), env->root(), server().baseUrl(), QStringLiteral("0"),
                                  QString::number(kMedia), source, QString::number(kPiece)},
                                 "copying"))
        << child.readAllStandardError().constData();
    pipe.keepFeeding(partialPhotoCopyPath(waitTask(AppStoragePaths().photoDirectory()), kMedia));
    // Bounds the close at eight seconds. A child that stayed until the pipe had delivered the
    // entire photo would still be running and fail here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 8000))
        << "the close waited on the source";
    // Unlike the killed uploader above, this child has to end by itself and with code 0.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // If the pipe had given out the whole photo, the copy could have finished and the test would
    // no longer cover an interrupted one.
    EXPECT_LT(pipe.fed(), photo.size()) << "the copy was not cut off";
    EXPECT_EQ(arrived(kMedia), 0);

    ASSERT_TRUE(restartSignedIn());
    runStartUploadWork();
    // Waits for more than zero rather than exactly one, so that a photo delivered twice is
    // reported by the count below and not as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived(kMedia) > 0; }, 15000));
    // Both roads reconcile once more after the arrival, to give either of them the occasion for a
    // wrong second upload.
    waitTask(app().uploadHooks().stepMediaReconcilePendingUploads());
    waitTask(app().uploadHooks().retakeMediaReconcilePendingUploads());
    QTest::qWait(300);
    EXPECT_EQ(arrived(kMedia), 1);
    // A cut-off copy would also arrive as one upload, so the count alone is not enough; the size
    // must be the full 262144 bytes.
    EXPECT_EQ(server().mediaUploads()[std::to_string(kMedia)]["uploads"][0]["size"], photo.size()) << "not the whole photo";
    // The photo was recovered without the user, so it must not be listed among those to be chosen
    // again.
    EXPECT_TRUE(app().photosToChooseAgain().value().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Reopened at each poll to read the stored state. All entries are searched, and empty
        // drafts or steps are passed over before the first item is indexed.
        const auto store = OrderWizardDataCollection::open(waitTask(AppStoragePaths().databaseDirectory()));
        for (const auto &entry : orderWizardDatas(*store).all())
            if (entry.draft && !entry.draft->steps.isEmpty() && !entry.draft->steps[0].medias.isEmpty()
                && entry.draft->steps[0].medias[0].lineMediaId == kMedia)
                return entry.draft->steps[0].medias[0].status == MediaStatus::done;
        return false;
    }, 10000)) << "the item is not done in the draft";
    odoo().stopKeepalive();
}
