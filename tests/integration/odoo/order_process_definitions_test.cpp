/*
 * Follows the steps of an order process from the backend into the order wizard's draft. A product
 * category leads to a definition, its steps and the items of each kept step; the manager publishes
 * the kept steps and copies the camera steps into the draft. Reading the items of an order line
 * then links them to the draft's items. The tests compare the manager's published lists, the draft
 * in memory and the copy in the object store. The fixture opens a draft first, since both reads
 * fail without one.
 */
#include "integration/backend_manager_fixture.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "platform/object_store/object_store.h"

namespace {

#define MEDIA_FIELDS R"(["id","order_process_definition_step_id","code","step","title","subtitle","description","media_type","angle","angle_required","inclination","inclination_required","overlay_left_url","overlay_right_url"])"
#define LINE_MEDIA_FIELDS R"(["id","sale_order_line_id","order_process_definition_step_media_id","media_file","status","retake_reason_ids","retake_additional_info","order_process_definition_id","order_process_definition_step_id","order_process_definition_step_code","order_process_definition_step_step","order_process_definition_step_title","order_process_definition_step_media_title"])"

class ProcessDefinitionTest : public DevServerManagerTest {
protected:
    void SetUp() override
    {
        DevServerManagerTest::SetUp();
        // Whatever this sends is wiped from the log by the next line, so the call counts in the
        // tests cover only their own requests.
        waitTask(orderWizard().initWizard());
        server().clearLog();
    }
    OrderWizardData &draft() { return *orderWizard().draft(); }
    std::vector<qint64> draftStepIds()
    {
        // A step without an id shows up as 0, so it fails the comparison instead of going
        // unnoticed.
        std::vector<qint64> ids;
        for (const auto &s : draft().steps)
            ids.push_back(s.id.value_or(0));
        return ids;
    }
    std::vector<qint64> keptIds(const QList<OrderProcessDefinitionStep> &steps)
    {
        std::vector<qint64> ids;
        for (const auto &s : steps)
            ids.push_back(s.id);
        return ids;
    }
    OrderWizardData storedDraft()
    {
        // Fetches the saved copy by local id, so a change made only in memory is noticed. It needs
        // a live draft and a stored entry, as both are dereferenced.
        return *orderWizardDatas(*qorb::ObjectStore::getInstance()).get(draft().localId);
    }
    QList<OrderProcessDefinitionStep> read(std::optional<QString> processType = std::nullopt)
    {
        return waitTask(orderManager().getProductOrderDefinitionSteps(2, std::move(processType)));
    }
};

} // namespace

TEST_F(ProcessDefinitionTest, RequestsCarryTheirFieldsDomainsOrderAndCapabilities)
{
    // The reads are chained: category 2 gives definition 1, whose steps are asked for with the
    // file_upload capability, and then each kept step has its items read. For direct_upload steps
    // 4 and 5 are kept, hence two item requests.
    expectCalls({
        {"steps of the covers category for direct uploads",
            [] { drive(orderManager().getProductOrderDefinitionSteps(2, QStringLiteral("direct_upload"))); },
            {R"({"model":"product.category","method":"search_read","args":[[["id","=",2]]],"kwargs":{"fields":["order_process_definition_id"]}})",
                R"({"model":"order.process.definition.step","method":"app_search_read","args":[[["order_process_definition_id.id","=",1]]],"kwargs":{"context":{"lang":"en_US","app_capabilities":["file_upload"]},"order":"step, id"}})",
                R"({"model":"order.process.definition.step.media","method":"search_read","args":[[["order_process_definition_step_id.id","=",4]]],"kwargs":{"fields":)" MEDIA_FIELDS R"(,"context":{"lang":"en_US"},"order":"step, id"}})",
                R"({"model":"order.process.definition.step.media","method":"search_read","args":[[["order_process_definition_step_id.id","=",5]]],"kwargs":{"fields":)" MEDIA_FIELDS R"(,"context":{"lang":"en_US"},"order":"step, id"}})"}},
        {"capture items of line 1", [] { drive(orderManager().getOrderDefinitionSteps(1)); },
            {R"({"model":"sale.order.line.media","method":"search_read","args":[[["sale_order_line_id.id","=",1]]],"kwargs":{"fields":)" LINE_MEDIA_FIELDS R"(,"context":{"lang":"en_US"}}})"}},
    });
}

TEST_F(ProcessDefinitionTest, CameraStepsBecomeTheDraftsStepsAndLineItemsLinkThem)
{
    const auto all = read();
    EXPECT_EQ(keptIds(all), (std::vector<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(keptIds(orderManager().definitionSteps().value()), keptIds(all));
    // Every kept step has its items, camera or not.
    EXPECT_EQ(all[3].medias.size(), 1);
    // Published and drafted steps differ: the manager keeps all five, the draft takes only the
    // three camera steps.
    EXPECT_EQ(draftStepIds(), (std::vector<qint64>{1, 2, 3}));

    const OrderWizardDataStep &details = draft().steps[2];
    EXPECT_EQ(details.adquisitionMode, QStringLiteral("camera_both"));
    EXPECT_EQ(details.orderProcessDefinitionId, 1);
    EXPECT_EQ(details.guideInfoHtml, QStringLiteral("<p>Fill the frame with the part.</p>"));
    EXPECT_EQ(details.guideInfoUrlManual, QStringLiteral("/app_assets/guides/detail_guide.pdf"));
    EXPECT_FALSE(details.guideVideo);
    EXPECT_FALSE(details.retakeMode);
    ASSERT_EQ(details.medias.size(), 3);
    // The backend's "step, id" order.
    EXPECT_EQ(details.medias[0].id, 4);
    EXPECT_EQ(details.medias[1].id, 5);
    EXPECT_EQ(details.medias[2].id, 3);
    const OrderWizardDataStepMedia &front = draft().steps[0].medias.at(0);
    EXPECT_EQ(front.mediaType, QStringLiteral("photo"));
    EXPECT_EQ(front.inclination, 90);
    EXPECT_TRUE(front.angleRequired);
    EXPECT_EQ(front.overlayLeft, QStringLiteral("/app_assets/overlays/front_left.png"));
    EXPECT_EQ(front.status, MediaStatus::pending);
    EXPECT_FALSE(front.lineMediaId);
    EXPECT_EQ(storedDraft().steps.size(), 3);

    const auto lineMedias = waitTask(orderManager().getOrderDefinitionSteps(1));
    ASSERT_EQ(lineMedias.size(), 1);
    EXPECT_EQ(orderManager().lineMedias().value().size(), 1);
    EXPECT_EQ(draft().steps[0].medias[0].lineMediaId, 1);
    EXPECT_FALSE(draft().steps[2].medias[0].lineMediaId);
    EXPECT_EQ(storedDraft().steps[0].medias[0].lineMediaId, 1);

    struct Case {
        const char *processType;
        std::vector<qint64> kept;
        std::vector<qint64> draftSteps;
    };
    // Step 5 is in both lists, step 4 only in the one for direct_upload. That type leaves the
    // draft with no steps, and the second row shows that the next read fills it again.
    const Case byType[] = {
        // The camera steps are for the guided road only; the file step and the sheet for both.
        {"direct_upload", {4, 5}, {}},
        {"steps", {1, 2, 3, 5}, {1, 2, 3}},
    };
    for (const auto &c : byType) {
        SCOPED_TRACE(c.processType);
        EXPECT_EQ(keptIds(read(QString::fromLatin1(c.processType))), c.kept);
        EXPECT_EQ(draftStepIds(), c.draftSteps);
    }
}

TEST_F(ProcessDefinitionTest, ARebuildKeepsTheStateOfItemsItBringsBack)
{
    read();
    waitTask(orderManager().getOrderDefinitionSteps(1));
    waitTask(orderWizard().updateMediaUploadStatus(1, MediaStatus::done));
    ASSERT_EQ(draft().steps[0].status, StepStatus::done);

    read(QStringLiteral("steps"));
    // The rebuild brings back the same camera steps, so the new item takes over status and link
    // from its predecessor in the draft.
    EXPECT_EQ(draft().steps[0].medias[0].status, MediaStatus::done);
    EXPECT_EQ(draft().steps[0].medias[0].lineMediaId, 1);
    EXPECT_EQ(draft().steps[0].status, StepStatus::done);
    EXPECT_EQ(draft().steps[1].status, StepStatus::pending);
    EXPECT_EQ(storedDraft().steps[0].medias[0].status, MediaStatus::done);

    // Dropped by one rebuild, new again in the next.
    read(QStringLiteral("direct_upload"));
    // State is carried over from the draft being replaced. The direct_upload read emptied that
    // draft, so the items come back pending and unlinked.
    read(QStringLiteral("steps"));
    EXPECT_EQ(draft().steps[0].medias[0].status, MediaStatus::pending);
    EXPECT_FALSE(draft().steps[0].medias[0].lineMediaId);
    EXPECT_EQ(draft().steps[0].status, StepStatus::pending);
}

TEST_F(ProcessDefinitionTest, FailuresLeaveWhatTheyCannotReplace)
{
    read(QStringLiteral("steps"));
    // The steps type gives four published steps, 1, 2, 3 and 5, but three in the draft. The sizes
    // 4 and 3 below rest on this start.
    const auto savedSteps = draftStepIds();

    // A category without a definition: one call, nothing touched.
    server().clearLog();
    EXPECT_TRUE(waitTask(orderManager().getProductOrderDefinitionSteps(1)).isEmpty());
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(draftStepIds(), savedSteps);
    EXPECT_EQ(orderManager().definitionSteps().value().size(), 4);

    // An unknown category fails before anything changes.
    EXPECT_NE(failureOf(orderManager().getProductOrderDefinitionSteps(999)), "");
    EXPECT_EQ(draftStepIds(), savedSteps);

    // A failed steps read keeps the saved steps and the published ones.
    faultCall("order.process.definition.step", "app_search_read", 1);
    // read() without a type would publish five steps if it got through, so the size of 4 below
    // proves that the earlier list is still in place.
    EXPECT_TRUE(read().isEmpty());
    EXPECT_EQ(draftStepIds(), savedSteps);
    EXPECT_EQ(storedDraft().steps.size(), 3);
    EXPECT_EQ(orderManager().definitionSteps().value().size(), 4);

    // A failed item read leaves a camera step without items.
    faultCall("order.process.definition.step.media", "search_read", 1);
    read(QStringLiteral("steps"));
    EXPECT_EQ(draftStepIds(), savedSteps);
    EXPECT_TRUE(draft().steps[0].medias.isEmpty());
    // The fault strikes a single call, the item read of the first step. The third step's read goes
    // through, so one failure does not cost it its items.
    EXPECT_EQ(draft().steps[2].medias.size(), 3);

    // A failed line read links nothing and publishes an empty list.
    faultCall("sale.order.line.media", "search_read", 1);
    EXPECT_TRUE(waitTask(orderManager().getOrderDefinitionSteps(1)).isEmpty());
    EXPECT_TRUE(orderManager().lineMedias().value().isEmpty());

    // Without a draft both fail before publishing.
    orderWizard().draft().reset();
    EXPECT_NE(failureOf(orderManager().getProductOrderDefinitionSteps(2)), "");
    // Still the four steps from the last good read. The draft() helper cannot be used from here
    // on, since it dereferences the draft that was just reset.
    EXPECT_EQ(orderManager().definitionSteps().value().size(), 4);
    EXPECT_NE(failureOf(orderManager().getOrderDefinitionSteps(1)), "");
}
