#include "order_wizard_fixture.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/process_files/managed_upload_file_store.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "platform/file_picker.h"
#include "platform/wake_lock.h"
#include "ui/accessible_nodes.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"

#include <QFile>

namespace {

using View = ProductMediasWidget::View;

TEST(MediasStepRules, FilePickerExtensionsAreTrimmedUndottedCheckedAndLowerCasedOnce)
{
    const struct {
        const char *name;
        QStringList input;
        QStringList expected;
    } cases[] = {
        {"mixed entries",
         {QStringLiteral(" .PDF "), QStringLiteral("pdf"), QStringLiteral("..jpg"), QStringLiteral("tar.gz"), QString(),
          QStringLiteral("-x"), QStringLiteral("Scan_01")},
         {QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("scan_01")}},
        {"nothing usable", {QString(), QStringLiteral("-x"), QStringLiteral("."), QStringLiteral("_a")}, {}},
        {"inner dash and digits kept", {QStringLiteral("STL"), QStringLiteral("a-1"), QStringLiteral("stl")},
         {QStringLiteral("stl"), QStringLiteral("a-1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProductMediasWidget::normalizeFilePickerExtensions(c.input), c.expected);
    }
}

// The step on order 1 of the demo data, whose line 1 has a direct-upload execution.
class MediasStepTest : public OrderWizardTest {
protected:
    void SetUp() override
    {
        OrderWizardTest::SetUp();
        waitTask(orderWizard().initWizard());
        const SaleOrderExtended order = waitTask(orderManager().getOrderExtended(1));
        ASSERT_TRUE(order.lines && !order.lines->isEmpty());
        orderWizard().orderId().set(order.id);
        orderWizard().draftOrder().set(order);
        orderProcessFileUploadManager().clearSnapshot();
        server().clearLog();
    }

    ProductMediasWidget *open(std::optional<QStringList> valid, const QString &processType = QStringLiteral("steps"))
    {
        if (auto &draft = orderWizard().draft()) {
            draft->validProcessTypes = std::move(valid);
            waitTask(orderWizard().saveIsarOrder());
        }
        (*orderWizard().draftOrder().mutableValue()->lines)[0].processType = processType;
        ProductExtended product;
        product.categId = 2;
        auto *step = new ProductMediasWidget(product);
        nav->push(step, QStringLiteral("medias"));
        EXPECT_TRUE(waitUntil([step] { return step->view() != View::loading && step->view() != View::notStarted; }));
        return step;
    }
    // Visible buttons whose object name starts with "order-process-", in creation order.
    QStringList visibleCards(QWidget *step)
    {
        QStringList out;
        for (auto *b : step->findChildren<QPushButton *>())
            if (b->isVisibleTo(nav.get()) && b->objectName().startsWith(QLatin1String("order-process-")))
                out << b->objectName();
        return out;
    }
    QPushButton *card(QWidget *step, const QString &key)
    {
        for (auto *b : step->findChildren<QPushButton *>(key))
            if (b->isVisibleTo(nav.get()))
                return b;
        return nullptr;
    }
    QString snackBarText()
    {
        auto *bar = nav->findChild<QLabel *>(QStringLiteral("snackBar"));
        return bar ? bar->text() : QString();
    }
    void clearSnackBar()
    {
        delete nav->findChild<QLabel *>(QStringLiteral("snackBar"));
    }
    void markDraftStepsDone(bool store = true)
    {
        for (auto &s : orderWizard().draft()->steps)
            s.status = StepStatus::done;
        if (store)
            waitTask(orderWizard().saveIsarOrder());
    }
    QStringList shownDialogs()
    {
        QStringList out;
        for (const auto &d : dialogs)
            out << d.objectName;
        return out;
    }
};

TEST_F(MediasStepTest, ValidProcessTypesAndTheStoredTypeChooseTheView)
{
    const QString steps = QStringLiteral("order-process-steps");
    const QString upload = QStringLiteral("order-process-direct-upload");
    const struct {
        const char *name;
        std::optional<QStringList> valid;
        const char *processType;
        View view;
        QStringList cards;
    } cases[] = {
        {"only steps", QStringList{"steps"}, "steps", View::captureOverview, {}},
        {"only direct upload", QStringList{"direct_upload"}, "steps", View::directUpload, {}},
        {"both, camera first", QStringList{"steps", "direct_upload"}, "steps", View::choice, {steps, upload}},
        {"both, upload first", QStringList{"direct_upload", "steps"}, "steps", View::choice, {upload, steps}},
        {"steps and an unknown type", QStringList{"steps", "video"}, "steps", View::captureOverview, {}},
        {"two unknown types", QStringList{"video", "mail"}, "steps", View::choice, {}},
        {"stored direct upload wins over the choice", QStringList{"steps", "direct_upload"}, "direct_upload",
         View::directUpload, {}},
        {"empty list", QStringList{}, "steps", View::noProcessType, {}},
        {"missing list", std::nullopt, "steps", View::noProcessType, {}},
        {"one unknown type", QStringList{"video"}, "steps", View::noProcessType, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProductMediasWidget *step = open(c.valid, QString::fromLatin1(c.processType));
        EXPECT_EQ(step->view(), c.view);
        if (c.view == View::choice) {
            EXPECT_EQ(visibleCards(step), c.cards);
        }
        if (c.view == View::noProcessType) {
            auto *text = step->findChild<QLabel *>();
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->text().startsWith(
                QStringLiteral("We are unable to determine any type of ordering process for this product.")));
        }
        nav->pop();
        QTest::qWait(10);
    }
}

TEST_F(MediasStepTest, TheUploadCardStoresTheTypeThenReadsTheStepsAndTheExecution)
{
    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"});
    ASSERT_EQ(step->view(), View::choice);
    expectNamedOnceWithoutGlyphs(nav.get());
    shot(QStringLiteral("medias_choice"));

    // Keyboard: Tab reaches both cards, Return presses the upload card.
    QPushButton *upload = card(step, QStringLiteral("order-process-direct-upload"));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->accessibleName(), QStringLiteral("Uploading your files"));
    card(step, QStringLiteral("order-process-steps"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), upload);
    server().clearLog();
    QTest::keyClick(upload, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return step->view() == View::directUpload; }));

    std::vector<std::string> sent = methods();
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    const std::vector<std::string> expected = {"sale.order.line.app_write", "product.category.search_read",
                                               "order.process.definition.step.app_search_read",
                                               "order.process.definition.step.media.search_read",
                                               "sale.order.line.media.search_read"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(dumped(callOf("app_write")["args"]), R"([1,{"process_type":"direct_upload"}])");
    EXPECT_EQ(uploadEndpointRequests(server().log()), std::vector<std::string>{"GET /web/app/order_process_execution/1"});
    EXPECT_EQ(step->processType(), QStringLiteral("direct_upload"));
    EXPECT_EQ(orderWizard().draftOrder().value()->lines->first().processType, QStringLiteral("direct_upload"));
    EXPECT_TRUE(step->isDirty());
    EXPECT_TRUE(step->findChild<OrderProcessExecutionWizard *>());
}

TEST_F(MediasStepTest, ARefusedTypeWriteLeavesTheChoiceWithAMessage)
{
    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"});
    faultCall("sale.order.line", "app_write");
    server().clearLog();
    card(step, QStringLiteral("order-process-steps"))->click();
    ASSERT_TRUE(waitUntil([&] { return !snackBarText().isEmpty(); }));
    EXPECT_EQ(snackBarText(), QStringLiteral("Unable to start file upload. Please try again."));
    EXPECT_EQ(step->view(), View::choice);
    EXPECT_TRUE(card(step, QStringLiteral("order-process-steps"))->isEnabled());
    EXPECT_FALSE(called("app_search_read"));
}

TEST_F(MediasStepTest, BackFromTheUploadViewShowsTheChoiceOrLeavesThePage)
{
    const struct {
        const char *name;
        QStringList valid;
        int depth;
    } cases[] = {
        {"two valid types: the choice again", {"steps", "direct_upload"}, 2},
        {"one valid type: the page is left", {"direct_upload"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<ProductMediasWidget> step = open(c.valid, QStringLiteral("direct_upload"));
        ASSERT_EQ(step->view(), View::directUpload);
        EXPECT_TRUE(qorb::WakeLock::isEnabled()) << "held while the step lives";
        auto *execution = step->findChild<OrderProcessExecutionWizard *>();
        ASSERT_TRUE(execution && execution->fields().onBack);
        waitTask(execution->fields().onBack());
        QTest::qWait(20);
        EXPECT_EQ(nav->depth(), c.depth);
        if (c.depth == 2) {
            EXPECT_EQ(step->view(), View::choice);
            EXPECT_EQ(visibleCards(step), QStringList({"order-process-steps", "order-process-direct-upload"}));
            nav->pop();
        }
        QTest::qWait(20);
        EXPECT_FALSE(step);
        EXPECT_FALSE(qorb::WakeLock::isEnabled());
    }
}

TEST_F(MediasStepTest, ChoosingAFileMakesOneManagedCopyAndBadInputSaysWhy)
{
    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"}, QStringLiteral("direct_upload"));
    ASSERT_EQ(step->view(), View::directUpload);
    auto *execution = step->findChild<OrderProcessExecutionWizard *>();
    ASSERT_TRUE(execution);
    ASSERT_TRUE(waitUntil([] { return orderProcessFileUploadManager().snapshot().value().has_value(); }));
    const ExecutionSlot slot = *orderProcessFileUploadManager().snapshot().value()->findSlot(101);
    const QString chosen = env->dataFolder() + QStringLiteral("/scan.stl");
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("solid scan");
    }
    const QString managed = _get<ManagedUploadFileStore>().folder();
    const auto copies = [&] { return QDir(managed).entryList(QDir::Files).size(); };

    const struct {
        const char *name;
        QStringList extensions;
        std::function<QStringList()> picker; // throws for a failing dialog
        bool selected;
        const char *snackBar;
    } cases[] = {
        {"no usable extension", {QString(), QStringLiteral("-x")}, [] { return QStringList{QStringLiteral("/x")}; },
         false, "Unable to select a file because no supported file types are configured."},
        {"dialog fails", slot.allowedExtensions,
         []() -> QStringList { throw qorb::FilePickerUnavailable("no dialog"); }, false,
         "Unable to select a file. Please try again."},
        {"cancelled", slot.allowedExtensions, [] { return QStringList(); }, false, ""},
        {"two files", slot.allowedExtensions, [&] { return QStringList{chosen, chosen}; }, false, ""},
        {"one file", slot.allowedExtensions, [&] { return QStringList{chosen}; }, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearSnackBar();
        std::vector<QStringList> asked;
        qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &request) {
            asked.push_back(request.extensions);
            EXPECT_FALSE(request.allowMultiple);
            return c.picker();
        });
        EXPECT_EQ(waitTask(execution->fields().onSelectFile(slot, c.extensions)), c.selected);
        EXPECT_EQ(snackBarText(), QString::fromUtf8(c.snackBar));
        EXPECT_EQ(asked.size(), c.extensions == slot.allowedExtensions ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked.front(), (QStringList{"stl", "obj", "pdf"}));
        }
        EXPECT_EQ(copies(), c.selected ? 1 : 0);
    }
    QTest::qWait(50);
    shot(QStringLiteral("medias_direct_upload"));
    expectNamedOnceWithoutGlyphs(nav.get());
    const auto selections = orderProcessFileUploadManager().localSelections().value();
    ASSERT_TRUE(selections.contains(101));
    EXPECT_EQ(selections[101].name, QStringLiteral("scan.stl"));
    EXPECT_EQ(selections[101].filePath, chosen);
}

// Two steps whose slots share a title: on the whole screen every slot button has a name of its
// own, the shared title followed by its step's.
TEST_F(MediasStepTest, SlotsSharingATitleAcrossStepsNameTheirStep)
{
    const auto slotOf = [](int id, const char *title) {
        Json slot = Json::parse(R"({"sequence": 1, "required": true, "allowed_extensions": ["stl", "pdf"],
            "state": "pending", "generation": 0, "review_state": false, "retake_reason_ids": [],
            "retake_additional_info": false, "definition_step_id": 4, "description": false})");
        slot["id"] = id;
        slot["title"] = title;
        return slot;
    };
    const auto stepOf = [](int id, int sequence, const char *title, const Json &files) {
        Json step = Json::parse(R"({"description": false, "definition_step_id": 4, "for_process_type": "direct_upload"})");
        step["id"] = id;
        step["sequence"] = sequence;
        step["title"] = title;
        step["slots"] = files;
        return step;
    };
    Json scans = Json::array();
    scans.push_back(slotOf(101, "Main file"));
    Json drawings = Json::array();
    drawings.push_back(slotOf(102, "Main file"));
    drawings.push_back(slotOf(103, "Sketch"));
    Json steps = Json::array();
    steps.push_back(stepOf(11, 1, "Scans", scans));
    steps.push_back(stepOf(12, 2, "Drawings", drawings));
    Json execution = Json::object();
    execution["state"] = "active";
    execution["steps"] = steps;
    Json reply = Json::object();
    reply["path"] = "/web/app/order_process_execution/1";
    reply["kind"] = "reply";
    reply["status"] = 200;
    reply["count"] = -1;
    reply["body"] = execution.dump();
    server().fault(reply);

    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"}, QStringLiteral("direct_upload"));
    ASSERT_EQ(step->view(), View::directUpload);
    const char *names[] = {"Select file Main file, Scans", "Select file Main file, Drawings", "Select file Sketch"};
    ASSERT_TRUE(waitUntil([&] { return findNode(nav.get(), QAccessible::Button, QString::fromUtf8(names[2])); }));
    expectNamedOnceWithoutGlyphs(nav.get());
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(findNode(nav.get(), QAccessible::Button, QString::fromUtf8(name)));
    }
}

TEST_F(MediasStepTest, SaveNeedsStoredDoneStepsAndForDirectUploadAReadyExecution)
{
    // Capture road: only steps stored as done count.
    ProductMediasWidget *camera = open(QStringList{"steps"});
    ASSERT_EQ(camera->view(), View::captureOverview);
    ASSERT_FALSE(orderWizard().draft()->steps.isEmpty());
    EXPECT_FALSE(waitTask(camera->save()));
    markDraftStepsDone(false);
    EXPECT_FALSE(waitTask(camera->save()));
    EXPECT_EQ(shownDialogs(), QStringList({"order-process-incomplete-medias", "order-process-incomplete-medias"}));
    EXPECT_TRUE(camera->isDirty());
    markDraftStepsDone();
    EXPECT_TRUE(waitTask(camera->save()));
    EXPECT_FALSE(camera->isDirty());
    nav->pop();

    // Direct upload: slot 101 is required and still pending.
    dialogs.clear();
    ProductMediasWidget *upload = open(QStringList{"steps", "direct_upload"}, QStringLiteral("direct_upload"));
    ASSERT_EQ(upload->view(), View::directUpload);
    for (auto &s : orderWizard().draft()->steps)
        s.status = StepStatus::pending;
    waitTask(orderWizard().saveIsarOrder());
    EXPECT_FALSE(waitTask(upload->save()));
    markDraftStepsDone();
    server().clearLog();
    dialogShot = QStringLiteral("medias_incomplete_files");
    EXPECT_FALSE(waitTask(upload->save()));
    dialogShot.clear();
    EXPECT_EQ(shownDialogs(), QStringList({"order-process-incomplete-medias", "order-process-incomplete-files"}));
    EXPECT_EQ(uploadEndpointRequests(server().log()), std::vector<std::string>{"GET /web/app/order_process_execution/1"});
    EXPECT_TRUE(upload->isDirty());
}

TEST_F(MediasStepTest, FailedLoadsOfferRetryAndAStartWithoutDraftSaysSo)
{
    // A failing category read.
    faultCall("product.category", "search_read", 1);
    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"});
    ASSERT_EQ(step->view(), View::loadFailure);
    auto *text = step->findChild<QLabel *>(QStringLiteral("order-process-load-failure-text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("Unable to load order process configuration. Please check your connection "
                                           "and try again."));
    auto *retry = step->findChild<QPushButton *>(QStringLiteral("order-process-load-retry"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return step->view() == View::choice; }));
    nav->pop();

    // No draft at the start: the event, a message naming the draft, and no endless spinner.
    std::optional<OrderWizardData> kept = orderWizard().draft();
    orderWizard().draft().reset();
    env->events.clear();
    step = open(std::nullopt);
    ASSERT_EQ(step->view(), View::loadFailure);
    EXPECT_EQ(eventCount(QStringLiteral("media_step_isar_null")), 1);
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_step_isar_null"))),
              R"({"isar_null":false,"isar_data_null":true,"order_id":1})");
    const QString noDraft = QStringLiteral(
        "The order draft could not be opened. Please close the order wizard and start the order again.");
    EXPECT_EQ(step->findChild<QLabel *>(QStringLiteral("order-process-load-failure-text"))->text(), noDraft);
    step->findChild<QPushButton *>(QStringLiteral("order-process-load-retry"))->click();
    QTest::qWait(20);
    EXPECT_EQ(step->view(), View::loadFailure);
    EXPECT_EQ(step->findChild<QLabel *>(QStringLiteral("order-process-load-failure-text"))->text(), noDraft);

    // Once a draft exists, Retry loads it.
    orderWizard().draft() = kept;
    orderWizard().draft()->validProcessTypes = QStringList{"steps", "direct_upload"};
    waitTask(orderWizard().saveIsarOrder());
    step->findChild<QPushButton *>(QStringLiteral("order-process-load-retry"))->click();
    ASSERT_TRUE(waitUntil([&] { return step->view() == View::choice; }));
}

} // namespace
