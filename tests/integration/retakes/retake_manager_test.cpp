/*
 * Drives the retake of rejected photos and files of an order against a development backend, from
 * opening the session to the confirmation that closes it. Most cases call openRetake, which begins
 * a session, sets up the wizard and reads the lines in that order; the supply helpers then bring
 * the backend to the state in which completion is allowed. Results are compared in up to three
 * places: the lines shown, the draft in the object store, and the backend's record of requests and
 * uploads. Server faults are set before the call they are to meet, and the log is cleared where
 * calls are counted afterwards. The later cases start child programs, stop them midway and restart
 * the application on the same root directory.
 */
#include "integration/backend_manager_fixture.h"
#include "child_program.h"
#include "log_capture.h"
#include "spoiled_transfer_records.h"
#include "wait_until.h"

#include "logic/app_manager.h"
#include "logic/capture/media_capture_persistence.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/session/backend_rpc_client.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/network_timeouts.h"
#include "short_writes.h"
#include "slow_pipe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using C = OdooModelCall;

constexpr qint64 kOrder = 3; // "precheck_refused": line 3 with items 3 (step 1) and 9 (step 2) to retake
const QString kUploadPath = QStringLiteral("/web/app/order_line_media/upload");

class RetakeManagerTest : public DevServerManagerTest {
public:
    OrderRetakeManager &retakes() { return retakeManager(); }

    // The session has to begin before the read, because a read belongs to the session that was
    // current when it started. Calling this again for the same order begins a new session, which
    // looks up the user's stored draft and takes over what it may.
    QList<SaleOrderLineRetakeInfo> openRetake(qint64 orderId = kOrder)
    {
        retakes().beginRetake(orderId);
        waitTask(retakes().initWizard());
        return waitTask(retakes().getOrderLinesRetakeInfo(orderId));
    }

    // Opens the retake and answers the title of the item to retake with `mediaId`.
    QString openRetakeTitleOf(qint64 mediaId)
    {
        for (const auto &line : openRetake())
            for (const auto &step : line.retakeSteps)
                for (const auto &media : step.medias)
                    if (media.lineMediaId == mediaId)
                        return media.title.value_or(QString());
        // Reached when no line holds the item. An item without a title gives the same empty
        // string, so callers assert that the result is not empty before they use it.
        return {};
    }

    // Changes a backend record directly through the RPC layer, past the retake manager, so that
    // what is shown stays as it was until the manager reads again. The id goes into a list of its
    // own, as in [[3], {values}].
    static void write(const char *model, qint64 id, Json values)
    {
        waitTask(C::run(C::params(model, "write", Json::array({Json::array({id}), std::move(values)})), std::nullopt));
    }

    // The backend holds the retaken photos.
    static void supplyPhotos()
    {
        // These are the line media ids of steps 1 and 2. Both fields are written because the
        // receipts read asks for both the status and the file.
        for (qint64 id : {3, 9})
            write("sale.order.line.media", id, Json{{"status", "done"}, {"media_file", "AAAA"}});
    }

    // The rejected slots 301 and 302 of line 3 receive a file each.
    void supplyFiles()
    {
        waitTask(orderWizard().initWizard());
        QFile file(env->root() + QStringLiteral("/scan.pdf"));
        // A failed ASSERT returns from this helper only, so the calling test goes on after it; the
        // macro also requires the helper to return void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("solid 3d scan");
        // Closing writes the buffered text to disk before the upload manager is given the file by
        // name.
        file.close();
        OrderProcessFileUploadManager &uploads = orderProcessFileUploadManager();
        for (qint64 slotId : {301, 302}) {
            // The snapshot is read again for each slot, so the second slot is looked up in a state
            // that already includes the first submission. The slot pointer comes from this
            // snapshot, which therefore stays in scope until the submission has ended.
            const ExecutionSnapshot snapshot = waitTask(uploads.retrieveSnapshot(3));
            const ExecutionSlot *slot = snapshot.findSlot(slotId);
            ASSERT_TRUE(slot);
            waitTask(uploads.selectFile(file.fileName(), 3, QStringLiteral("scan.pdf"), *slot));
            waitTask(uploads.submitSelected(3, *slot));
        }
    }

    void supplyEverything()
    {
        supplyPhotos();
        supplyFiles();
    }

    // Counts by method name alone, whatever the model, over the calls logged since the log was
    // last cleared. Opening a retake and supplying files make calls too, so clear the log just
    // before the part to be counted. A call to orderState adds a "read" of its own.
    int modelCalls(const char *method)
    {
        int n = 0;
        for (const Json &call : calls())
            n += call.value("method", std::string()) == method;
        return n;
    }

    // Asks the backend rather than the manager, so the answer does not depend on what the manager
    // believes. The state has to be text: Odoo gives false for an empty field, and the conversion
    // to a string would then throw.
    QString orderState()
    {
        Json kwargs = Json::object();
        kwargs["fields"] = Json::array({"qorb_state"});
        const Json rows = waitTask(C::run(C::params("sale.order", "read", Json::array({Json::array({kOrder})}), kwargs),
            std::nullopt));
        return qorb::json::toQString(rows.at(0).at("qorb_state").get<std::string>());
    }

    // Gives the manager's own store, so planted drafts are the ones it will meet and stored
    // results are the ones it wrote.
    std::shared_ptr<qorb::ObjectStore> store() { return waitTask(retakes()._ensureIsarOpen()); }

    // Reads the stored copy, which can differ from the draft the manager keeps in memory: after a
    // change of session the stored one still follows an upload while the kept one does not.
    std::optional<OrderWizardData> storedDraft(qint64 localId) { return orderWizardDatas(*store()).get(localId); }

    // Stores a draft without opening a session, which allows drafts of other users, other orders
    // or the order wizard to lie beside the session's own. The local id is read after the put,
    // since callers find the draft again by it.
    qint64 putDraft(std::optional<qint64> orderId, std::optional<BackendPrincipal> principal,
        QList<OrderWizardDataStep> steps)
    {
        OrderWizardData draft;
        draft.id = orderId;
        draft.principal = principal;
        draft.steps = std::move(steps);
        orderWizardDatas(*store()).put(draft);
        return draft.localId;
    }

    // The owner of a draft is compared as a whole, so all three parts have to match. Only the user
    // id varies here: 6 is the signed-in user and 2 is another one.
    BackendPrincipal principalOf(qint64 userId) const
    {
        return BackendPrincipal{server().baseUrl(), QStringLiteral("bcqi-fhsw"), userId};
    }

    // Builds the least that the manager needs to recognise a retake step: its id, a retake mode
    // and items with a line media id and a status. Clearing the retake mode afterwards turns the
    // same data into an order-wizard step.
    static OrderWizardDataStep retakeStep(qint64 stepId, std::vector<std::pair<qint64, MediaStatus>> items)
    {
        OrderWizardDataStep step;
        step.id = stepId;
        step.retakeMode = QStringLiteral("photo");
        for (const auto &[id, status] : items) {
            OrderWizardDataStepMedia media;
            media.lineMediaId = id;
            media.status = status;
            step.medias.append(media);
        }
        // Comes after the loop because the step's status is derived from the statuses of its
        // items.
        step.status = OrderWizardManager::rolledUpStatus(step);
        return step;
    }

    // Gives the status of the first item with this id. When no step holds the item the result is
    // empty, which equals no status, so a comparison with an expected status also fails for an
    // absent item.
    static std::optional<MediaStatus> statusIn(const QList<OrderWizardDataStep> &steps, qint64 lineMediaId)
    {
        for (const auto &step : steps) {
            for (const auto &media : step.medias) {
                if (media.lineMediaId == lineMediaId)
                    return media.status;
            }
        }
        return std::nullopt;
    }

    // Looks at the lines as published to the page, not at the draft. The result is empty both when
    // nothing is published and when the item is no longer asked for; a photo the backend already
    // holds gives the second case after a new session.
    std::optional<MediaStatus> shownStatus(qint64 lineMediaId)
    {
        const auto lines = retakes().retakeLines().value();
        if (!lines)
            return std::nullopt;
        for (const auto &line : *lines) {
            if (const auto status = statusIn(line.retakeSteps, lineMediaId))
                return status;
        }
        return std::nullopt;
    }

    // Fills the draft order from which the upload and completion events take their serial number;
    // tests that check the events' serial_number call this first.
    void setSerialNumber()
    {
        SaleOrderExtended order = SaleOrderExtended::placeholder(kOrder, 10);
        order.serialNumber = QStringLiteral("QC000003");
        retakes().draftOrder().set(order);
    }
};

// The 63 names of the line read: three, then six groups of ten numbered step keys.
std::string lineFieldsJson()
{
    std::string out = R"("id","order_id","order_process_definition_id")";
    for (const char *suffix : {"_id", "_title", "_need_retake", "_adquisition_mode", "_retake_mode", "_retake_ids"}) {
        // Numbers below ten are padded to two digits, so 9 gives step_09_id and 10 gives
        // step_10_id. Each key brings its own leading comma, which works because three names
        // already stand before the first one.
        for (int n = 1; n <= 10; ++n)
            out += std::string(",\"step_") + (n < 10 ? "0" : "") + std::to_string(n) + suffix + "\"";
    }
    return "[" + out + "]";
}

} // namespace

// Holds the manager to its exact requests and their order, so a change in a field list, a filter
// or the context shows up here. Opening takes nine calls: one for the lines, then four for each of
// the two steps.
TEST_F(RetakeManagerTest, RetakeReadsAndCompletionSendTheirRequests)
{
    const std::string fields = lineFieldsJson();
    // Checks the assembled list before it is spliced into the expected request, so a slip in the
    // helper is not mistaken for a change in the manager.
    ASSERT_EQ(Json::parse(fields).size(), 63u);
    const std::string lines = R"({"model":"sale.order.line","method":"search_read","args":[[["order_id","=",3]]],"kwargs":{"fields":)"
                              + fields + R"(,"context":{"lang":"en_US"}}})";
    const char *mediaFields = R"(["id","sale_order_line_id","order_process_definition_step_media_id","media_file","status","retake_reason_ids","retake_additional_info","order_process_definition_id","order_process_definition_step_id","order_process_definition_step_code","order_process_definition_step_step","order_process_definition_step_title","order_process_definition_step_media_title"])";
    // stepId also fills the item filter of the third request. That holds for this order only
    // because step 1 has item 1 and step 2 has item 2. itemId is the line media id, 3 or 9, by
    // which the reasons are looked up.
    auto perStep = [&](int stepId, int itemId) {
        const std::string n = std::to_string(stepId);
        return std::vector<std::string>{
            R"({"model":"order.process.definition.step","method":"app_search_read","args":[[["order_process_definition_id.id","=",1]]],"kwargs":{"context":{"lang":"en_US"}}})",
            R"({"model":"order.process.definition.step.media","method":"search_read","args":[[["order_process_definition_step_id.id","=",)" + n + R"(]]],"kwargs":{"context":{"lang":"en_US"}}})",
            R"({"model":"sale.order.line.media","method":"search_read","args":[[["sale_order_line_id.id","=",3],["order_process_definition_step_media_id.id","=",)" + n + R"(]]],"kwargs":{"fields":)" + mediaFields + R"(,"context":{"lang":"en_US"}}})",
            R"({"model":"retake.reason","method":"search_read","args":[[["sale_order_line_media_ids.id","=",)" + std::to_string(itemId) + R"(]]],"kwargs":{"fields":["id","name","description"],"context":{"lang":"en_US"}}})"};
    };
    std::vector<std::string> read = {lines};
    for (const auto &call : perStep(1, 3))
        read.push_back(call);
    for (const auto &call : perStep(2, 9))
        read.push_back(call);
    // With bin_size, Odoo answers a binary field with its size instead of its contents, so the
    // receipts show whether a file is there without fetching the photo.
    const char *receipts = R"({"model":"sale.order.line.media","method":"search_read","args":[[["id","in",[3,9]]]],"kwargs":{"fields":["id","status","media_file"],"context":{"bin_size":true}}})";
    const char *state = R"({"model":"sale.order","method":"read","args":[[3]],"kwargs":{"fields":["qorb_state"]}})";
    const char *done = R"({"model":"sale.order","method":"retake_done","args":[3],"kwargs":{}})";
    // The pointers refer to the strings inside the vector passed in, so that vector has to outlive
    // their use and must not change meanwhile.
    auto texts = [](const std::vector<std::string> &v) {
        std::vector<const char *> out;
        for (const auto &s : v)
            out.push_back(s.c_str());
        return out;
    };

    expectCalls({
        {"the line read, then per step its definition, items and each item's line media and reasons",
            [this] {
                retakes().beginRetake(kOrder);
                waitTask(retakes().initWizard());
                drive(retakes().getOrderLinesRetakeInfo(kOrder));
            },
            texts(read)},
    });
    // Checked before anything is supplied, as the supply helpers make calls of their own: 1 + 2 x
    // 4 gives the nine expected.
    ASSERT_EQ(calls().size(), read.size());
    supplyEverything();
    expectCalls({
        {"photo receipts of the shown items", [this] { drive(retakes().refreshCompletion()); }, {receipts}},
        {"completion: receipts, the order's state, the confirmation, the final receipts",
            [this] { drive(retakes().completeRetake()); }, {receipts, state, done, receipts}},
    });
}

TEST_F(RetakeManagerTest, TheRefusedOrderGivesItsStepsItemsAndRejectedSlots)
{
    const auto lines = openRetake();
    ASSERT_EQ(lines.size(), 1);
    const SaleOrderLineRetakeInfo &line = lines[0];
    EXPECT_EQ(line.id, 3);
    EXPECT_EQ(line.rejectedFileSlotIds, (QList<qint64>{301, 302}));
    ASSERT_EQ(line.retakeSteps.size(), 2);

    // A photo has two ids here: itemId belongs to the item in the process definition, lineMediaId
    // to the record of this order line. Uploads and status changes in these tests go by the
    // second.
    struct Expected {
        qint64 stepId;
        const char *title;
        const char *mode;
        const char *guide;
        qint64 itemId;
        qint64 lineMediaId;
        const char *itemTitle;
        const char *info;
        const char *overlayLeft;
    };
    const Expected expected[] = {
        {1, "Front view", "camera_manual", "<p>Front view: follow the guide.</p>", 1, 3, "Front photo",
            "Please retake in daylight", "/app_assets/overlays/front_left.png"},
        {2, "Side view", "camera_auto", "<p>Side view: follow the guide.</p>", 2, 9, "Side photo",
            "The side is cut off", "/app_assets/overlays/side_left.png"},
    };
    for (int i = 0; i < 2; ++i) {
        const auto &e = expected[i];
        const OrderWizardDataStep &step = line.retakeSteps[i];
        SCOPED_TRACE(e.stepId);
        EXPECT_EQ(step.id, e.stepId);
        EXPECT_EQ(step.orderProcessDefinitionId, 1);
        EXPECT_EQ(step.title, QString::fromUtf8(e.title));
        EXPECT_EQ(step.adquisitionMode, QString::fromUtf8(e.mode));
        EXPECT_EQ(step.retakeMode, QStringLiteral("photo"));
        EXPECT_EQ(step.guideHtml, QString::fromUtf8(e.guide));
        EXPECT_EQ(step.status, StepStatus::pending);
        ASSERT_EQ(step.medias.size(), 1);
        const OrderWizardDataStepMedia &media = step.medias[0];
        EXPECT_EQ(media.id, e.itemId);
        EXPECT_EQ(media.lineMediaId, e.lineMediaId);
        EXPECT_EQ(media.orderProcessDefinitionStepId, e.stepId);
        EXPECT_EQ(media.title, QString::fromUtf8(e.itemTitle));
        EXPECT_EQ(media.mediaType, QStringLiteral("photo"));
        EXPECT_EQ(media.retakeAdditionalInfo, QString::fromUtf8(e.info));
        EXPECT_EQ(media.overlayLeft, QString::fromUtf8(e.overlayLeft));
        ASSERT_EQ(media.retakeReasons.size(), 1);
        EXPECT_EQ(media.retakeReasons[0].name, QStringLiteral("Blurred photo"));
        EXPECT_EQ(media.status, MediaStatus::pending);
    }

    // Shown, and kept in the session's draft of the signed-in user.
    ASSERT_TRUE(retakes().retakeLines().value());
    EXPECT_EQ(retakes().retakeLines().value()->size(), 1);
    const auto stored = storedDraft(retakes().draft().localId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, kOrder);
    EXPECT_EQ(stored->principal, principalOf(6));
    EXPECT_EQ(stored->steps.size(), 2);

    // Nothing supplied yet: two photos and two distinct rejected slots outstanding.
    const RetakeCompletionStatus status = waitTask(retakes().refreshCompletion());
    // The first four values are wanted and received, once for photos and once for file slots: two
    // wanted and none received of each. The fifth, ready, says that the receipts were read, not
    // that the retake may be closed; canComplete stays false while anything is outstanding.
    EXPECT_EQ(status, (RetakeCompletionStatus{2, 0, 2, 0, true, false, false, false}));
    EXPECT_FALSE(status.canComplete());
    EXPECT_EQ(retakes().completion().value(), status);
}

TEST_F(RetakeManagerTest, ASecondSessionReusesTheUsersRetakeDraftAndRestoresUnfinishedStatuses)
{
    // Neither an order-wizard draft of the order nor another user's retake draft is reused.
    waitTask(orderWizard().initWizard());
    // Gives the order wizard's draft the same order, so that its kind alone keeps the retake from
    // picking it up.
    orderWizard().draft()->id = kOrder;
    waitTask(orderWizard().saveIsarOrder());
    const qint64 wizardDraft = orderWizard().draft()->localId;
    // The other user's draft holds a failure for item 3. The session below shows that item as
    // pending, which proves that this status was not carried over.
    const qint64 foreign = putDraft(kOrder, principalOf(2), {retakeStep(1, {{3, MediaStatus::error}})});

    openRetake();
    const qint64 session = retakes().draft().localId;
    EXPECT_NE(session, wizardDraft);
    EXPECT_NE(session, foreign);
    EXPECT_EQ(statusIn(retakes().draft().steps, 3), MediaStatus::pending);

    // The photo page marks item 3 failed and item 9 done, then stores its steps.
    auto lines = retakes().retakeLines().value();
    auto steps = (*lines)[0].retakeSteps;
    steps[0].medias[0].status = MediaStatus::error;
    steps[1].medias[0].status = MediaStatus::done;
    // Saving the same steps a second time has to replace the stored ones. If it added them
    // instead, the draft would hold four steps rather than two.
    waitTask(retakes().persistRetakeSteps(steps));
    waitTask(retakes().persistRetakeSteps(steps));
    EXPECT_EQ(storedDraft(session)->steps.size(), 2);

    // A saved failure comes back; a saved done waits for the backend's receipts.
    const auto again = openRetake();
    EXPECT_EQ(retakes().draft().localId, session);
    EXPECT_EQ(statusIn(again[0].retakeSteps, 3), MediaStatus::error);
    EXPECT_EQ(statusIn(again[0].retakeSteps, 9), MediaStatus::pending);
    EXPECT_EQ(storedDraft(session)->steps.size(), 2);
    EXPECT_EQ(statusIn(storedDraft(foreign)->steps, 3), MediaStatus::error);

    // A step without items is stored once, however often it is saved.
    OrderWizardDataStep empty = retakeStep(5, {});
    for (int i = 0; i < 3; ++i)
        waitTask(retakes().persistRetakeSteps({empty}));
    EXPECT_EQ(storedDraft(session)->steps.size(), 3);
}

TEST_F(RetakeManagerTest, UploadOutcomesReachTheUsersRetakeDraftsAndTheShownStepsOnlyWhileCurrent)
{
    // The planted drafts each differ from the session's in one respect: the owner, the order or
    // the kind. Outcomes go by user and line media id, so the draft of order 99 follows along,
    // while those of the other user and the order wizard stay as they are.
    const qint64 foreign = putDraft(kOrder, principalOf(2), {retakeStep(1, {{3, MediaStatus::upload_pending}})});
    const qint64 otherOrder = putDraft(99, principalOf(6), {retakeStep(1, {{3, MediaStatus::upload_pending}})});
    // An order-wizard step with the same line media id is never touched.
    OrderWizardDataStep wizardStep = retakeStep(1, {{3, MediaStatus::upload_pending}});
    // With order, user and item the same as in the session's draft, the retake mode is all that
    // tells this step from a retake step.
    wizardStep.retakeMode.reset();
    const qint64 wizardDraft = putDraft(kOrder, principalOf(6), {wizardStep});
    openRetake();
    setSerialNumber();
    const qint64 session = retakes().draft().localId;
    // Ready has to be true at this point, so that the false further down can be put down to the
    // upload outcome.
    ASSERT_EQ(waitTask(retakes().refreshCompletion()).ready, true);

    // The outcome arrives through the retake upload manager's status sink.
    const QString photo = QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("3.jpg"));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'p'));
    file.close();
    // The update is built by hand and given to the upload manager's core, so the path from outcome
    // to drafts is checked without an upload going over the network. The task carries the retake
    // scope.
    qorb::TransferStatusUpdate update;
    update.task = waitTask(buildStepMediaUploadTask(3, photo, MediaUploadReconciliationScope::retake));
    update.status = qorb::TransferStatus::complete;
    // Taken just before the update, so the growth checked below is not due to the opening of the
    // retake.
    const qint64 revision = retakes().revision();
    waitTask(orderStepMediaRetakeManager().core().handleUpdate(update));

    EXPECT_EQ(statusIn(storedDraft(session)->steps, 3), MediaStatus::done);
    EXPECT_EQ(statusIn(storedDraft(otherOrder)->steps, 3), MediaStatus::done);
    EXPECT_EQ(storedDraft(otherOrder)->steps[0].status, StepStatus::done);
    EXPECT_EQ(statusIn(storedDraft(foreign)->steps, 3), MediaStatus::upload_pending);
    EXPECT_EQ(statusIn(storedDraft(wizardDraft)->steps, 3), MediaStatus::upload_pending);
    EXPECT_EQ(shownStatus(3), MediaStatus::done);
    EXPECT_EQ(statusIn(retakes().draft().steps, 3), MediaStatus::done);
    EXPECT_GT(retakes().revision(), revision);
    // A photo counted as delivered makes the earlier receipts out of date, so ready is withdrawn
    // until they are read again.
    EXPECT_FALSE(retakes().completion().value().ready);
    const Json completed = lastEvent(QStringLiteral("media_upload_completed"));
    EXPECT_EQ(completed.value("order_id", Json()), kOrder);
    EXPECT_EQ(completed.value("serial_number", Json()), "QC000003");

    // Back to pending: each stored draft so changed reports the reset of its done step.
    env->events.clear();
    waitTask(retakes().updateMediaUploadStatus(3, MediaStatus::pending));
    // The two are the session's draft and the draft of order 99, both done until now. The drafts
    // that were never changed report nothing.
    EXPECT_EQ(eventCount(QString::fromLatin1(OrderRetakeManager::stepResetEvent)), 2);
    EXPECT_EQ(lastEvent(QString::fromLatin1(OrderRetakeManager::stepResetEvent)).value("order_id", Json()), kOrder);

    // Another order's session: the stored draft still follows, the kept draft of order 3 does not.
    retakes().beginRetake(7);
    waitTask(retakes().updateMediaUploadStatus(9, MediaStatus::error));
    EXPECT_EQ(statusIn(storedDraft(session)->steps, 9), MediaStatus::error);
    EXPECT_EQ(statusIn(retakes().draft().steps, 9), MediaStatus::pending);
    // The new session starts from a blank status, and a late outcome for a photo of order 3 must
    // not alter it.
    EXPECT_EQ(retakes().completion().value(), RetakeCompletionStatus{});
}

TEST_F(RetakeManagerTest, RetryingFailedPhotosQueuesThoseStillOnDiskAsRetakes)
{
    // Both upload managers are started because the retry of item 9 ends in a real upload, which
    // has to run to its end without further help.
    waitTask(orderStepMediaManager().init());
    waitTask(orderStepMediaRetakeManager().init());
    openRetake();
    // The failures are set by hand, with no upload behind them, so each upload seen later comes
    // from the retry.
    for (qint64 id : {3, 9})
        waitTask(retakes().updateMediaUploadStatus(id, MediaStatus::error));
    ASSERT_EQ(shownStatus(3), MediaStatus::error);
    // Item 9's photo is still in the photo folder; item 3's is gone.
    QFile photo(QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("9.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(QByteArray(500, 'p'));
    photo.close();

    // The steps are gathered before the first retry, since a retry changes the statuses of the
    // shown lines.
    QList<OrderWizardDataStep> steps;
    for (const auto &line : *retakes().retakeLines().value())
        steps.append(line.retakeSteps);
    for (const auto &step : steps)
        waitTask(retakes().retrySelectedUploads(step));
    // Without its photo an item cannot be sent, so the retry puts it back to pending, to be taken
    // again, and no request goes out for it.
    EXPECT_EQ(shownStatus(3), MediaStatus::pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownStatus(9) == MediaStatus::done; }, 10000));
    const Json uploads = server().mediaUploads();
    EXPECT_FALSE(uploads.contains("3"));
    ASSERT_TRUE(uploads.contains("9"));
    EXPECT_EQ(uploads["9"]["uploads"][0]["retake_mode"], "1");
    EXPECT_EQ(statusIn(storedDraft(retakes().draft().localId)->steps, 9), MediaStatus::done);
    odoo().stopKeepalive();
}

// One photo's road through the receipts: the backend answers its upload "200" but keeps
// nothing the first `lost` times, and lists what it keeps `lag` reads late.
struct ReceiptRow {
    const char *name;
    qint64 id;
    int lost; // answers that take nothing
    // Whether the photo stays in the photo folder after its upload; a second sending is made from
    // that copy.
    bool keptCopy;
    MediaStatus settled; // after the receipts show it missing
    // Status once the receipts have been read as often as the bound allows.
    MediaStatus last;
    // Upload requests in all, the lost ones included. In the row "lost once, sent again" two go
    // out and one is lost, so the backend keeps 2 - 1 = 1.
    std::size_t posts;
    int lag = 0; // reads that lack what was kept
};

// Takes one photo at a time through its upload, its loss or late listing, and the receipt reads
// that settle it. The upload managers run from the start, so that a second sending happens by
// itself and the test only has to watch for it.
class RetakeReceiptTest : public RetakeManagerTest {
protected:
    void SetUp() override
    {
        RetakeManagerTest::SetUp();
        waitTask(orderStepMediaManager().init());
        waitTask(orderStepMediaRetakeManager().init());
    }

    // First the photo is sent until it shows as done, then the receipts are read once to reveal
    // the loss, then as often as the bound allows. The status is checked between the reads, as a
    // failure set too early would look the same at the end.
    void sendAndReadReceipts(const ReceiptRow &c)
    {
        const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
        server().clearLog();
        // Set for every row, also when it is 0, so that a lag does not carry over from the row
        // before.
        server().receiptLag(c.lag);
        const std::string key = std::to_string(c.id);
        const auto arrived = [&] {
            const Json uploads = server().mediaUploads();
            return uploads.contains(key) ? uploads[key]["count"].get<int>() : 0;
        };
        // One item may serve in several rows, as item 9 does, so arrivals are measured as a
        // difference. The count of posts needs no such base because the log was just cleared.
        const int arrivedBefore = arrived();
        const QString photo = photos.filePath(QStringLiteral("%1.jpg").arg(c.id));
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(500, 'p'));
        file.close();
        // The answer looks like a success but the photo is not kept. The count limits this to the
        // first requests: with 1 the second sending reaches the backend, with 2 that one is lost
        // as well.
        if (c.lost > 0)
            server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "reply"}, {"status", 200}, {"body", ""},
                                {"content_type", "text/plain"}, {"count", c.lost}});
        auto posts = [&] { return server().requestsTo(kUploadPath).size(); };
        const auto stored = [&] { return statusIn(storedDraft(retakes().draft().localId)->steps, c.id); };
        // Leaves the done status behind, if there was one, so that the wait below can only be met
        // by this upload.
        waitTask(retakes().updateMediaUploadStatus(c.id, MediaStatus::upload_pending));
        ASSERT_TRUE(waitTask(orderStepMediaRetakeManager().queuedUpload(c.id, photo)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownStatus(c.id) == MediaStatus::done; }, 10000));
        // The copy is removed only after the first upload has ended, because that one needs it; it
        // is the second sending that has to do without.
        if (!c.keptCopy)
            QFile::remove(photo);

        // The item is shown as done while the receipts lack it. This read resolves the conflict:
        // with a copy the item waits for its upload again, without one it goes back to pending.
        waitTask(retakes().refreshCompletion());
        EXPECT_EQ(shownStatus(c.id), c.settled);
        // Waits until a second sending has been answered, so that the reads counted below come
        // after it and not while it is on its way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == c.posts && shownStatus(c.id) != MediaStatus::uploading
                                                 && shownStatus(c.id) != MediaStatus::upload_pending; }, 10000));
        // Failed on the read that reaches the bound, never on an earlier one.
        for (int read = 1; read <= OrderRetakeManager::receiptLagReads; ++read) {
            waitTask(retakes().refreshCompletion());
            // Leaves time for a status change caused by this read to arrive before it is checked.
            QTest::qWait(100);
            if (read < OrderRetakeManager::receiptLagReads) {
                EXPECT_NE(shownStatus(c.id), MediaStatus::error) << "read " << read;
                EXPECT_NE(stored(), MediaStatus::error) << "read " << read;
            }
        }
        // Also leaves time for an upload too many to show up in the number of posts checked below.
        QTest::qWait(300);
        EXPECT_EQ(shownStatus(c.id), c.last);
        // Only the failure is compared with the store. For rows that end otherwise it is enough
        // that no failure was saved.
        EXPECT_EQ(stored() == MediaStatus::error, c.last == MediaStatus::error);
        EXPECT_EQ(posts(), c.posts);
        // What was not lost must have been kept. Two posts with both lost add nothing; two posts
        // with nothing lost, as in the late rows, add two.
        EXPECT_EQ(arrived() - arrivedBefore, int(c.posts) - c.lost);
    }
};

// The backend answered success but kept nothing (an answer the program cannot tell from a
// success): the receipts say so. A photo still on disk is sent once more and shown waiting for
// its upload; lost again, it has failed once the receipts lacked it for their bound of reads
// (stored so, for "Retry uploads"); without its copy it must be taken again.
TEST_F(RetakeReceiptTest, APhotoCountedDeliveredThatDidNotArriveIsSentOnceMoreFromItsCopy)
{
    openRetake();
    const ReceiptRow rows[] = {
        {"lost once, sent again", 3, 1, true, MediaStatus::upload_pending, MediaStatus::done, 2},
        {"lost without its copy", 9, 1, false, MediaStatus::pending, MediaStatus::pending, 1},
        {"lost twice", 9, 2, true, MediaStatus::upload_pending, MediaStatus::error, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sendAndReadReceipts(row);
    }
    // Item 3 arrived with its second sending, while item 9 was lost in both of its rows.
    EXPECT_EQ(retakes().completion().value().photosReceived, 1);
    odoo().stopKeepalive();
}

// A backend that lists an upload a read or two after answering it: the photo is sent at most
// once more, settles done and is never failed.
TEST_F(RetakeReceiptTest, APhotoListedLateSettlesDoneWithoutFailing)
{
    openRetake();
    // Two posts are expected although nothing is lost: the first receipts do not list the photo
    // yet, so it is sent again from its copy. Both sendings arrive under the same id.
    const ReceiptRow rows[] = {
        {"listed one read late", 3, 0, true, MediaStatus::upload_pending, MediaStatus::done, 2, 1},
        {"listed two reads late", 9, 0, true, MediaStatus::upload_pending, MediaStatus::done, 2, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sendAndReadReceipts(row);
    }
    EXPECT_EQ(retakes().completion().value().photosReceived, 2);
    odoo().stopKeepalive();
}

TEST_F(RetakeManagerTest, AReadOverTakenByAnotherSessionOrUserPublishesNothing)
{
    struct Case {
        const char *name;
        std::function<void(RetakeManagerTest &)> interrupt;
    };
    const Case cases[] = {
        {"another session of the same order", [](RetakeManagerTest &t) { t.retakes().beginRetake(kOrder); }},
        {"the wizard closed", [](RetakeManagerTest &t) { t.retakes().disposeWizard(); }},
        {"signed out", [](RetakeManagerTest &) { waitTask(odoo().logout()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Signs in again if an earlier case signed out, so the cases do not depend on their order.
        if (!odoo().loggedIn().value()) {
            ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
        }
        retakes().beginRetake(kOrder);
        waitTask(retakes().initWizard());
        // The answer to the line read is held back for 300 ms, so the interruption falls while the
        // read is under way. The task is kept in a variable and finished only after the
        // interruption.
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line"}, {"method", "search_read"},
            {"kind", "delay"}, {"delay_ms", 300}});
        auto read = retakes().getOrderLinesRetakeInfo(kOrder);
        c.interrupt(*this);
        drive(std::move(read));
        EXPECT_FALSE(retakes().retakeLines().value());
        // Without lines of a current session a refresh gives the blank status rather than a
        // failure.
        EXPECT_EQ(waitTask(retakes().refreshCompletion()), RetakeCompletionStatus{});
    }
}

TEST_F(RetakeManagerTest, AFailedReadIsAFailureNeverAnEmptyRetake)
{
    // Fails the lines, the step definitions and the line media in turn. If such a failure were
    // published as an empty list, it would look like a retake with nothing left to supply.
    for (const char *model : {"sale.order.line", "order.process.definition.step", "sale.order.line.media"}) {
        SCOPED_TRACE(model);
        retakes().beginRetake(kOrder);
        waitTask(retakes().initWizard());
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", model}, {"kind", "rpc_error"}});
        EXPECT_NE(failureOf(retakes().getOrderLinesRetakeInfo(kOrder)), "");
        EXPECT_FALSE(retakes().retakeLines().value());
        EXPECT_FALSE(retakes().completion().value().canComplete());
    }
}

TEST_F(RetakeManagerTest, CompletionClosesTheRetakeOnceForEveryCaller)
{
    openRetake();
    setSerialNumber();
    // Not everything received: false, no failure, nothing asked beyond the receipts.
    server().clearLog();
    EXPECT_FALSE(waitTask(retakes().completeRetake()));
    EXPECT_EQ(modelCalls("read") + modelCalls("retake_done"), 0);
    EXPECT_FALSE(retakes().completion().value().failed);

    supplyEverything();
    ASSERT_TRUE(waitTask(retakes().refreshCompletion()).canComplete());
    server().clearLog();
    // Both attempts are started before either is awaited, so the second meets the first while it
    // is under way and shares its outcome: two successes from one request.
    auto first = retakes().completeRetake();
    auto second = retakes().completeRetake();
    EXPECT_TRUE(waitTask(std::move(first)));
    EXPECT_TRUE(waitTask(std::move(second)));
    EXPECT_EQ(modelCalls("retake_done"), 1);
    EXPECT_EQ(retakes().completion().value(), (RetakeCompletionStatus{2, 2, 2, 2, true, false, true, false}));
    EXPECT_EQ(eventCount(QStringLiteral("retake_done_success")), 1);
    EXPECT_EQ(lastEvent(QStringLiteral("retake_done_success")),
        (Json{{"order_id", kOrder}, {"serial_number", "QC000003"}}));
    EXPECT_EQ(orderState(), QStringLiteral("precheck"));

    // Once the retake is closed, a further attempt succeeds from what the manager already knows,
    // without even reading the receipts.
    server().clearLog();
    EXPECT_TRUE(waitTask(retakes().completeRetake()));
    EXPECT_TRUE(calls().empty());
}

TEST_F(RetakeManagerTest, ASlowConfirmationFailsThatAttemptAndTheNextAwaitsTheSameCall)
{
    openRetake();
    supplyEverything();
    server().clearLog();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "retake_done"},
        {"kind", "delay"}, {"delay_ms", 1500}});
    // The attempt gives up after 200 ms, but the request goes on and is answered after 1500 ms.
    // The failed flag therefore tells of the attempt, not of the request.
    retakes().confirmationTimeout = 200ms;
    EXPECT_THROW(waitTask(retakes().completeRetake()), RetakeConfirmationTimeout);
    EXPECT_TRUE(retakes().completion().value().failed);
    EXPECT_EQ(lastEvent(QStringLiteral("retake_done_error")).value("error_message", Json()),
        "Retake completion not confirmed");

    // With 10 s to wait, both new attempts last long enough to see the answer to the request
    // already sent, which is why the log holds one retake_done at the end.
    retakes().confirmationTimeout = 10s;
    auto again = retakes().completeRetake();
    auto joined = retakes().completeRetake();
    EXPECT_TRUE(waitTask(std::move(again)));
    EXPECT_TRUE(waitTask(std::move(joined)));
    EXPECT_TRUE(retakes().completion().value().completed);
    EXPECT_EQ(modelCalls("retake_done"), 1);
    EXPECT_EQ(orderState(), QStringLiteral("precheck"));
}

// A confirmation that outlives the wait and then fails has ended: the next attempt, with the
// order still awaiting its retake, sends one new call instead of replaying that failure.
TEST_F(RetakeManagerTest, AConfirmationThatFailsAfterTheWaitIsSentAgainByTheNextAttempt)
{
    ShortWrites shortWrites(std::chrono::milliseconds(800));
    LogCapture log;
    openRetake();
    supplyEverything();
    server().clearLog();
    // Never answered: the wait gives up first, then the call's own bound ends it in failure.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "retake_done"},
        {"kind", "hang"}, {"count", 1}});
    // The wait has to be shorter than the call's own bound: at 100 ms against 800 ms the attempt
    // gives up first and the call fails later, with nobody waiting for it.
    retakes().confirmationTimeout = 100ms;
    EXPECT_THROW(waitTask(retakes().completeRetake()), RetakeConfirmationTimeout);
    // The attempt that sent the call has already thrown, so the end of the call is watched for in
    // the log. Going on earlier would let the next attempt join the held call instead of sending a
    // new one.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QLatin1String("POST")) && line.contains(QLatin1String("timed out"));
        });
    }, 5000)) << "the held call failed";
    // The held call changed nothing at the backend, so the next attempt still finds an order that
    // awaits its retake.
    EXPECT_EQ(orderState(), QStringLiteral("precheck_refused"));
    EXPECT_EQ(modelCalls("retake_done"), 1);

    retakes().confirmationTimeout = 10s;
    // Kept outside the macro because EXPECT_NO_THROW takes a statement and gives no value back.
    bool completed = false;
    EXPECT_NO_THROW(completed = waitTask(retakes().completeRetake()));
    EXPECT_TRUE(completed);
    EXPECT_EQ(modelCalls("retake_done"), 2) << "one new call, sent by the next attempt";
    EXPECT_TRUE(retakes().completion().value().completed);
    EXPECT_EQ(orderState(), QStringLiteral("precheck"));
}

TEST_F(RetakeManagerTest, ARefusedConfirmationFailsAndMayBeTriedAgain)
{
    openRetake();
    setSerialNumber();
    supplyEverything();
    server().clearLog();
    faultCall("sale.order", "retake_done", 1);
    EXPECT_EQ(failureOf(retakes().completeRetake()), "Retake completion was not confirmed");
    EXPECT_EQ(retakes().completion().value().failed, true);
    EXPECT_EQ(retakes().completion().value().completed, false);
    const Json error = lastEvent(QStringLiteral("retake_done_error"));
    EXPECT_EQ(error.value("order_id", Json()), kOrder);
    EXPECT_EQ(error.value("serial_number", Json()), "QC000003");
    // The event has its own wording, which differs by one word from the failure given to the
    // caller and is the same as after a confirmation that timed out.
    EXPECT_EQ(error.value("error_message", Json()), "Retake completion not confirmed");
    EXPECT_EQ(eventCount(QStringLiteral("retake_done_success")), 0);

    EXPECT_TRUE(waitTask(retakes().completeRetake()));
    // One refused and one accepted: a refusal has ended, so unlike a slow confirmation it is not
    // joined by the next attempt.
    EXPECT_EQ(modelCalls("retake_done"), 2);
    EXPECT_TRUE(retakes().completion().value().completed);
}

TEST_F(RetakeManagerTest, OnlyAnOrderAwaitingReviewIsAskedToCloseTheRetake)
{
    struct Case {
        const char *name;
        // Held as JSON rather than text because Odoo uses false for a field without a value, and
        // the "no state" case writes just that.
        Json state;
        const char *failure; // "" for success
    };
    const Case cases[] = {
        {"draft", "draft", "Order is not awaiting retake review"},
        {"cancel", "cancel", "Order is not awaiting retake review"},
        {"cancelled", "cancelled", "Order is not awaiting retake review"},
        {"no state", false, "Retake order state unavailable"},
        // Already past the retake: done without asking.
        {"precheck", "precheck", ""},
    };
    // Supplied before the loop, so that it is the order's state which decides each case and not a
    // photo or file still outstanding.
    supplyEverything();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write("sale.order", kOrder, Json{{"qorb_state", c.state}});
        // A new session for each case drops the outcome of the one before; a completion left over
        // would answer without looking at the state.
        openRetake();
        server().clearLog();
        EXPECT_EQ(failureOf(retakes().completeRetake()), c.failure);
        EXPECT_EQ(modelCalls("retake_done"), 0);
        EXPECT_EQ(retakes().completion().value().completed, std::string(c.failure).empty());
    }
}

// A retake photo queued by a program that is then killed is uploaded once at the next start,
// as a retake, and its item becomes done; so also when the transfer records are lost with the
// kill and the photo on its way stays "uploading" in the retake draft.
TEST_F(RetakeManagerTest, AQueuedRetakePhotoOfAKilledProgramIsUploadedAtTheNextStart)
{
    const struct {
        const char *name;
        qint64 mediaId;
        bool spoilRecords;
    } cases[] = {
        // The first attempt fails and the child waits an hour to try again.
        {"records kept", 3, false},
        // The first attempt is on the wire at the kill, and the record file is damaged.
        {"records lost", 9, true},
    };
    // The draft is written by the child program, so its local id is not known here and the first
    // draft of the order is used. The store is asked for on each call, which keeps this valid
    // across the restarts.
    auto storedItem = [this](qint64 mediaId) -> std::optional<MediaStatus> {
        for (const auto &entry : orderWizardDatas(*store()).all()) {
            if (entry.draft && entry.draft->id == kOrder)
                return statusIn(entry.draft->steps, mediaId);
        }
        return std::nullopt;
    };
    // Number of items expected at the backend so far. Each case adds one, so an upload under an
    // unexpected id would break the count.
    std::size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.mediaId);
        env->restart();
        if (c.spoilRecords)
            server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "hang"}, {"count", 1}});
        else
            server().fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "status"}, {"status", 500}, {"count", 1}});
        // The log is not cleared between the cases, so the first attempt shows as growth over this
        // number.
        const std::size_t postsBefore = server().requestsTo(kUploadPath).size();
        QProcess child;
        QStringList arguments{env->root(), server().baseUrl(), QString::number(kOrder), QString::number(c.mediaId)};
        if (c.spoilRecords)
            arguments.append(QStringLiteral("running"));
        ASSERT_TRUE(startUntilItSays(child, QStringLiteral(QORB_RETAKE_PHOTO_QUEUER_PATH), arguments, "queued"))
            << child.readAllStandardError().constData();
        if (c.spoilRecords) {
            // The status has to be in the store before the kill, because an item left as
            // "uploading" with no transfer record behind it is what this case is about.
            ASSERT_TRUE(QTest::qWaitFor([&] { return storedItem(c.mediaId) == MediaStatus::uploading; }, 10000));
        }
        // Killed once the backend has the first attempt: sooner, the next start's upload would meet its fault.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().requestsTo(kUploadPath).size() > postsBefore; }, 10000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));
        // Neither fault lets the first attempt through, so the single upload counted later was
        // made by the next start.
        EXPECT_FALSE(server().mediaUploads().contains(id));
        if (c.spoilRecords) {
            // At least one record has to be damaged, or this case would repeat the one in which
            // the records are kept.
            ASSERT_GE(spoilTransferRecords(env->root()), 1);
        }

        ASSERT_TRUE(restartSignedIn());
        auto &hooks = app().uploadHooks();
        // Both managers are initialised before either one takes up its pending uploads.
        waitTask(hooks.stepMediaInit());
        waitTask(hooks.retakeMediaInit());
        waitTask(hooks.stepMediaReconcilePendingUploads());
        waitTask(hooks.retakeMediaReconcilePendingUploads());
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedItem(c.mediaId) == MediaStatus::done; }, 15000));
        // A second pass after the photo is done must find nothing to send; the pause gives a
        // repeated upload time to show in the count.
        waitTask(hooks.retakeMediaReconcilePendingUploads());
        QTest::qWait(300);
        const Json uploads = server().mediaUploads();
        ASSERT_TRUE(uploads.contains(id));
        EXPECT_EQ(uploads[id]["count"], 1);
        EXPECT_EQ(uploads[id]["uploads"][0]["retake_mode"], "1");
        EXPECT_EQ(uploads.size(), ++sent);

        // The backend holds the photo: a new session no longer asks for it.
        openRetake();
        EXPECT_EQ(shownStatus(c.mediaId), std::nullopt);
        // After the first case item 9 is still wanted, which leaves one photo and none received.
        // After the second case both have been delivered.
        if (!c.spoilRecords) {
            EXPECT_EQ(shownStatus(9), MediaStatus::pending);
            const RetakeCompletionStatus status = waitTask(retakes().refreshCompletion());
            EXPECT_EQ(status.photosTotal, 1);
            EXPECT_EQ(status.photosReceived, 0);
        }
        odoo().stopKeepalive();
    }
}

namespace {

// A retake photo confirmed from a slow source (a pipe fed a little at a time) whose copy the
// closing program cut off reaches the backend once, whole, at the next start; one whose source
// never answers (a pipe nobody writes to) is named at the next start as the photo to choose
// again, and nothing is sent. So is one whose source gives no longer the photo whole: a pipe
// that gives it again from its first byte (behind the kept part it would make two pictures in
// one file), and a file that a sync cuts short while the next start copies it. The close never
// waits on the source. At a start where another user (another clinic) signs in, the photo is
// finished but nothing goes on that user's session; it is sent once, whole, once the user who
// confirmed it signs in again.
TEST_F(RetakeManagerTest, APhotoConfirmedAsTheProgramClosesIsSentAtTheNextStartOrNamedToChooseAgain)
{
    // Decides how the copy is cut off and what the next start finds. The silent pipe never gets a
    // byte, the pipe that starts again is replaced before the restart, and the cut file needs no
    // child program.
    enum class Source { slowPipe, silentPipe, pipeStartedAgain, fileCut };
    const struct {
        const char *name;
        qint64 mediaId;
        Source source;
        bool anotherUser;
    } cases[] = {
        {"slow source", 3, Source::slowPipe, false},
        {"silent source", 9, Source::silentPipe, false},
        {"a pipe that starts again from its first byte", 9, Source::pipeStartedAgain, false},
        {"a file cut during the copy", 9, Source::fileCut, false},
        {"slow source, another user signs in at the start", 9, Source::slowPipe, true},
    };
    constexpr qsizetype kPiece = 4096;
    // 64 pieces of 4096 bytes make 262144 bytes, so a copy fed piece by piece is far from its end
    // when the program closes.
    const QByteArray photo = patternedPhoto(64 * kPiece);
    std::size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.mediaId);
        // The title is the name under which a photo to choose again is listed, so it is fetched
        // while the retake can still be read.
        const QString title = openRetakeTitleOf(c.mediaId);
        ASSERT_FALSE(title.isEmpty());
        odoo().stopKeepalive();
        env->restart();

        const QString source = env->root() + QStringLiteral("/photo-%1.jpg").arg(c.mediaId);
        const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
        // A copy under way leaves two files in the photo folder, the partial photo and a record of
        // its source. A finished one leaves the .jpg and no record, which is what the checks below
        // go by.
        const QString partial = partialPhotoCopyPath(photos.path(), c.mediaId);
        const QString record = photos.filePath(QStringLiteral("%1.pending").arg(c.mediaId));
        const bool fed = c.source != Source::silentPipe;
        // Optional, so that a pipe can be closed and made anew under the same path, and left out
        // altogether for the file.
        std::optional<SlowPipe> pipe;
        // A file large enough that its copy is under way when the cut comes.
        const QByteArray large = c.source == Source::fileCut ? patternedPhoto(32 * 1024 * 1024) : QByteArray();
        if (c.source == Source::fileCut) {
            // As the close left it: the record of a copy from the file.
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(large), large.size());
            file.close();
            Json pending = Json::object();
            pending["media_id"] = c.mediaId;
            pending["source"] = qorb::json::toStd(source);
            pending["retake"] = true;
            pending["automatic"] = false;
            pending["title"] = qorb::json::toStd(title);
            // The file is closed at the end of this branch, which writes the record to disk before
            // the restart looks for it.
            QFile held(record);
            ASSERT_TRUE(held.open(QIODevice::WriteOnly));
            held.write(qorb::json::dump(pending));
        } else {
            pipe.emplace(source);
            ASSERT_TRUE(pipe->isOpen());
            // One piece lies in the pipe before the child starts, and its size is the child's last
            // argument; for the silent pipe that argument is 0.
            if (fed)
                pipe->offer(photo, kPiece);
            QProcess child;
            const QStringList arguments{QStringLiteral("retake"), env->root(), server().baseUrl(), QString::number(kOrder),
                                        QString::number(c.mediaId),
                                        source, QString::number(fed ? kPiece : 0)};
            ASSERT_TRUE(startUntilItSays(child, QStringLiteral(QORB_PHOTO_CONFIRMER_PATH), arguments, "copying"))
                << child.readAllStandardError().constData();
            if (fed)
                pipe->keepFeeding(partial);
            // The child ends by itself here, without a kill. If its close waited on the silent
            // pipe, the end would not come and the 8 s would run out.
            ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 8000))
                << "the close waited on the source";
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0);
            // Had the whole photo gone through the pipe already, the next start would have nothing
            // left to finish.
            EXPECT_LT(pipe->fed(), photo.size()) << "the copy was not cut off";
        }
        if (c.source == Source::pipeStartedAgain) {
            // The next start's pipe gives the photo from its first byte.
            const qint64 kept = QFileInfo(partial).size();
            // Some bytes must have been kept, for only then could the photo given again from its
            // start be joined behind them, making one file of kept + 262144 bytes.
            ASSERT_GT(kept, 0);
            pipe.reset();
            // The old name is removed so that the new pipe can take the same path, where the next
            // start will look for the source.
            ASSERT_TRUE(QFile::remove(source));
            pipe.emplace(source);
            ASSERT_TRUE(pipe->isOpen());
            pipe->offer(photo, kPiece);
            pipe->keepFeeding(partial, 20, kept + photo.size());
        }
        // A sync cuts the file to a third once the next start's copy has begun.
        std::atomic<bool> stopCutting{false};
        std::atomic<bool> cut{false};
        std::thread cutter;
        if (c.source == Source::fileCut) {
            cutter = std::thread([&] {
                const QByteArray part = QFile::encodeName(partial);
                struct stat st {};
                // Watches for the partial photo, whose appearance means that the copy has begun.
                // The stop flag ends the loop if it never appears; without it the join below would
                // not return.
                while (!stopCutting && ::stat(part.constData(), &st) != 0)
                    std::this_thread::yield();
                // Cuts only if the loop ended with the partial photo present. The file is
                // shortened in place, from 33554432 to 11184810 bytes, so the copy meets an end
                // that comes too early.
                cut = !stopCutting && ::truncate(QFile::encodeName(source).constData(), large.size() / 3) == 0;
            });
        }

        ASSERT_TRUE(restartSignedIn());
        // The restart signs in the user who confirmed the photo, so the change of user has to come
        // before the upload work of the start runs. The log is cleared after it, which makes any
        // upload request found later one of the new user's session.
        if (c.anotherUser) {
            ASSERT_TRUE(waitTask(odoo().logout()));
            ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo2"), QStringLiteral("clinic2@qorb.example"))));
            server().clearLog();
        }
        runStartUploadWork();
        // Set before the join so that the thread ends in any case; the result of the cut is read
        // only after the join.
        stopCutting = true;
        if (cutter.joinable())
            cutter.join();
        if (c.source == Source::fileCut) {
            ASSERT_TRUE(cut) << "the copy never began";
        }
        if (c.anotherUser) {
            EXPECT_FALSE(QFile::exists(record)) << "the copy was not finished";
            // The record is gone, so the photo is whole and ready to send. The pause gives an
            // upload on the wrong session time to appear before its absence is checked.
            QTest::qWait(1500);
            EXPECT_TRUE(server().requestsTo(kUploadPath).empty()) << "sent on the other user's session";
            EXPECT_FALSE(server().mediaUploads().contains(id));
            // Signing in as the confirming user is what releases the upload: the work of the start
            // is not run a second time before the photo is waited for.
            ASSERT_TRUE(waitTask(odoo().logout()));
            ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
        }
        if (c.source == Source::slowPipe) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server().mediaUploads().contains(id); }, 15000));
            waitTask(app().uploadHooks().retakeMediaReconcilePendingUploads());
            QTest::qWait(300);
            const Json uploads = server().mediaUploads();
            EXPECT_EQ(uploads[id]["count"], 1);
            EXPECT_EQ(uploads[id]["uploads"][0]["size"], photo.size()) << "not the whole photo";
            EXPECT_EQ(uploads[id]["uploads"][0]["retake_mode"], "1");
            // Only the slow-source rows deliver, the first with item 3 and the last with item 9,
            // so the count goes from 1 to 2 and the rows between add nothing.
            EXPECT_EQ(uploads.size(), ++sent);
            EXPECT_TRUE(app().photosToChooseAgain().value().isEmpty());
        } else {
            EXPECT_EQ(app().photosToChooseAgain().value(), QStringList{title});
            QTest::qWait(300);
            EXPECT_FALSE(server().mediaUploads().contains(id)) << "sent: " << server().mediaUploads()[id].dump();
            // Neither a photo nor a record may stay behind, or a later start could take up again a
            // photo that the user was asked to choose anew.
            EXPECT_FALSE(QFile::exists(photos.filePath(QStringLiteral("%1.jpg").arg(c.mediaId))));
            EXPECT_FALSE(QFile::exists(record));
            openRetake();
            EXPECT_EQ(shownStatus(c.mediaId), MediaStatus::pending);
        }
        pipe.reset();
        // Four of the cases use item 9 and with it the same source path, which has to be free for
        // the next one.
        QFile::remove(source);
        odoo().stopKeepalive();
    }
}

// A copy that ended (its photo renamed into place) as the program stopped, before its record
// was removed, leaves a whole photo: the next start sends it once, though its source is gone,
// and removes the record. A photo of the media kept before the record was written is not taken
// for the confirmed one: that photo is named to choose again.
TEST_F(RetakeManagerTest, APhotoWhoseCopyEndedAsTheProgramStoppedIsSentOnceWithoutItsSource)
{
    const struct {
        const char *name;
        qint64 mediaId;
        bool placedAfterRecord;
    } cases[] = {{"placed after its record", 3, true}, {"kept before its record", 9, false}};
    const QByteArray photo = patternedPhoto(5000);
    std::size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.mediaId);
        const QString title = openRetakeTitleOf(c.mediaId);
        ASSERT_FALSE(title.isEmpty());
        odoo().stopKeepalive();
        env->restart();
        const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
        const QString placed = photos.filePath(QStringLiteral("%1.jpg").arg(c.mediaId));
        const QString record = photos.filePath(QStringLiteral("%1.pending").arg(c.mediaId));
        // The file is closed when the lambda returns, so each one is on disk before the next is
        // written. The order of photo and record is what the two cases differ in.
        auto put = [](const QString &path, const QByteArray &body) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(body);
        };
        if (!c.placedAfterRecord) {
            put(placed, photo);
            QFile file(placed);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // The two files would otherwise be written within the same moment. Setting the photo
            // back by an hour makes it clearly older than the record; Qt needs the file open to
            // change its time, hence the second opening.
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        Json pending = Json::object();
        pending["media_id"] = c.mediaId;
        // No file is created at this path, so the copy cannot be made again and the only photo
        // available is the one in the folder.
        pending["source"] = qorb::json::toStd(env->root() + QStringLiteral("/taken-away.jpg"));
        pending["retake"] = true;
        pending["automatic"] = false;
        pending["title"] = qorb::json::toStd(title);
        put(record, qorb::json::dump(pending));
        // Comes after the record, as with a copy that was renamed into place just before the
        // program stopped.
        if (c.placedAfterRecord)
            put(placed, photo);

        ASSERT_TRUE(restartSignedIn());
        runStartUploadWork();
        // Holds for both cases: whether the photo is sent or has to be chosen again, the record is
        // used up by this start.
        EXPECT_FALSE(QFile::exists(record));
        if (c.placedAfterRecord) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server().mediaUploads().contains(id); }, 15000));
            waitTask(app().uploadHooks().retakeMediaReconcilePendingUploads());
            QTest::qWait(300);
            const Json uploads = server().mediaUploads();
            EXPECT_EQ(uploads[id]["count"], 1);
            EXPECT_EQ(uploads[id]["uploads"][0]["size"], photo.size());
            EXPECT_EQ(uploads.size(), ++sent);
            EXPECT_TRUE(app().photosToChooseAgain().value().isEmpty());
        } else {
            EXPECT_EQ(app().photosToChooseAgain().value(), QStringList{title});
            // Leaves time for the older photo to be sent by mistake before its absence at the
            // backend is checked.
            QTest::qWait(300);
            EXPECT_FALSE(server().mediaUploads().contains(id));
        }
        odoo().stopKeepalive();
    }
}

} // namespace
