/*
 * Drives the medias step of the order wizard as a user would, with clicks, keys and file picks,
 * and checks what it shows, stores and requests from the test server. A fixture prepares order 1
 * and pushes the step; the draft's valid process types and the order line's stored type then
 * decide which view opens. Loading, writing and page removal are asynchronous, so the tests wait
 * for a view, widget or stored value before they judge. The draft lives both in memory and in the
 * database, and several tests rest on that difference. Counts of requests and events hold only
 * because the server log is cleared right before the action being measured.
 */
#include "order_wizard_fixture.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/process_files/managed_upload_file_store.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "platform/file_picker.h"
#include "platform/wake_lock.h"
#include "ui/accessible_nodes.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/order_wizard/steps/medias/capture_overview.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/upload_progress_view.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"

#include <QFile>

namespace {

using View = ProductMediasWidget::View;
using Slots = OrderProcessFileUploadSlots;

// Called without a widget, as the function needs only its input. In the first case " .PDF " is
// trimmed, loses its dot and becomes "pdf", so the next "pdf" is dropped as a duplicate. "..jpg"
// shows that more than one leading dot goes. "tar.gz" is rejected for its inner dot, "-x" for its
// leading dash, while "Scan_01" keeps its underscore. First occurrences keep their order.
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
    // The base fixture must be up first, then the wizard, then the order the step works on. An
    // order without lines ends the test here, because the helpers below index the first line
    // unchecked. The upload snapshot is emptied so that a test waiting for one gets its own, and
    // the log is cleared last so the setup's own requests are not counted.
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

    // Pushes a new step after writing both inputs of the view choice: the valid types, in memory
    // and in the database, and the type on the order's first line. Passing nullopt stands for a
    // draft without a list. It returns once the step has left notStarted and loading; on a timeout
    // the expectation fails but the step is still returned, so callers check the view themselves.
    ProductMediasWidget *open(std::optional<QStringList> valid, const QString &processType = QStringLiteral("steps"))
    {
        // The draft is an optional held by reference, so the assignment changes the wizard's own
        // copy. With no draft the write is skipped, which lets the same helper open the step in
        // the case where the draft is missing.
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
    // Takes the first button of that name that shows, since a hidden one may carry the same name.
    // Visibility is judged relative to nav, so it does not depend on whether the top window itself
    // is on screen. The result is null when nothing matches.
    QPushButton *card(QWidget *step, const QString &key)
    {
        for (auto *b : step->findChildren<QPushButton *>(key))
            if (b->isVisibleTo(nav.get()))
                return b;
        return nullptr;
    }
    // No snack bar and a snack bar without text both read as an empty string, so tables can use ""
    // for "no message".
    QString snackBarText()
    {
        auto *bar = nav->findChild<QLabel *>(QStringLiteral("snackBar"));
        return bar ? bar->text() : QString();
    }
    // Deleting the label takes it out of its parent at once, so the next case cannot read the
    // message of the one before. With no snack bar this deletes a null pointer, which does
    // nothing.
    void clearSnackBar()
    {
        delete nav->findChild<QLabel *>(QStringLiteral("snackBar"));
    }
    // With store set to false only the draft in memory changes and the database keeps the old
    // statuses. The save test uses this to show that finished steps do not count until they are
    // stored.
    void markDraftStepsDone(bool store = true)
    {
        for (auto &s : orderWizard().draft()->steps)
            s.status = StepStatus::done;
        if (store)
            waitTask(orderWizard().saveIsarOrder());
    }
    // Names are listed in the order the dialogs were recorded, and a dialog shown twice appears
    // twice, so a comparison also checks how often the user was asked.
    QStringList shownDialogs()
    {
        QStringList out;
        for (const auto &d : dialogs)
            out << d.objectName;
        return out;
    }
};

// A stored direct upload is honoured first, even when two types are valid. Otherwise one known
// type opens its own view, and two known types give the choice with the cards in list order.
// Unknown types differ by count: "steps" with "video" goes straight to the capture overview,
// "video" with "mail" gives a choice without cards, and "video" alone counts as no process type.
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
            // The search has no object name, so it returns the first label found in the step: the
            // message has to be that one. Only its beginning is compared, which leaves room for
            // further text after it.
            auto *text = step->findChild<QLabel *>();
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->text().startsWith(
                QStringLiteral("We are unable to determine any type of ordering process for this product.")));
        }
        nav->pop();
        // Lets the event loop run so that the popped page can finish going away before the next
        // case pushes its own.
        QTest::qWait(10);
    }
}

// Follows one choice from the key press to the loaded upload view. The type is written to the
// server first, and only then are the category, the step definitions, their media and the line's
// media read, followed on the other side by the execution itself.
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
    // Focus is put on the first card so that one Tab must land on the upload card. The key goes to
    // whatever widget has the focus, as a real key press would.
    card(step, QStringLiteral("order-process-steps"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), upload);
    // Opening the step has already sent reads of its own; from here on the log holds only what the
    // Return key causes.
    server().clearLog();
    QTest::keyClick(upload, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return step->view() == View::directUpload; }));

    std::vector<std::string> sent = methods();
    // std::unique merges only neighbouring repeats: a, a, b becomes a, b, while a, b, a stays as
    // it is. Several reads of one model in a row are therefore accepted, but going back to an
    // earlier method would break the expected order.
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
    // Picking a type is not a finished step: it stays dirty until a save succeeds.
    EXPECT_TRUE(step->isDirty());
    EXPECT_TRUE(step->findChild<OrderProcessExecutionWizard *>());
}

// The write comes before any loading, so when it is refused nothing may have moved on: the choice
// still shows, the card can be pressed again, and the step definitions have not been asked for.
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

// The depth tells the two outcomes apart. The step lies on top of one page, so 2 means it is still
// open and 1 means it was left. In the first case the choice appears although the stored type had
// opened the upload view directly, so going back has to overrule that stored type.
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
        // QPointer turns null when the widget is destroyed, which is how the end of the loop
        // proves that leaving the page deletes it and does not merely hide it.
        QPointer<ProductMediasWidget> step = open(c.valid, QStringLiteral("direct_upload"));
        ASSERT_EQ(step->view(), View::directUpload);
        EXPECT_TRUE(qorb::WakeLock::isEnabled()) << "held while the step lives";
        auto *execution = step->findChild<OrderProcessExecutionWizard *>();
        ASSERT_TRUE(execution && execution->fields().onBack);
        // Calls the handler the step gave to the execution wizard, and waits for its task, so the
        // test does not depend on how the back button is drawn.
        waitTask(execution->fields().onBack());
        QTest::qWait(20);
        EXPECT_EQ(nav->depth(), c.depth);
        if (c.depth == 2) {
            EXPECT_EQ(step->view(), View::choice);
            EXPECT_EQ(visibleCards(step), QStringList({"order-process-steps", "order-process-direct-upload"}));
            nav->pop();
        }
        // The page is gone only after the event loop has run. The wake lock is checked after that,
        // because it is tied to the life of the step and not to the moment of the pop.
        QTest::qWait(20);
        EXPECT_FALSE(step);
        EXPECT_FALSE(qorb::WakeLock::isEnabled());
    }
}

// Calls the step's file handler directly with a replaced picker. It returns true only for exactly
// one chosen file; a cancelled dialog and a result of two files both end without a message, while
// a missing extension list and a failing dialog each have their own text.
TEST_F(MediasStepTest, ChoosingAFileMakesOneManagedCopyAndBadInputSaysWhy)
{
    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"}, QStringLiteral("direct_upload"));
    ASSERT_EQ(step->view(), View::directUpload);
    auto *execution = step->findChild<OrderProcessExecutionWizard *>();
    ASSERT_TRUE(execution);
    // The upload view can show before the execution has arrived. Slot 101 is read from the
    // snapshot by dereferencing the result, so the snapshot must be there first.
    ASSERT_TRUE(waitUntil([] { return orderProcessFileUploadManager().snapshot().value().has_value(); }));
    const ExecutionSlot slot = *orderProcessFileUploadManager().snapshot().value()->findSlot(101);
    const QString chosen = env->dataFolder() + QStringLiteral("/scan.stl");
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("solid scan");
    }
    const QString managed = _get<ManagedUploadFileStore>().folder();
    // Reads the folder afresh on each call, so it gives the number of managed copies at that
    // moment.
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
        // The override is local to the loop body, so each case has its own picker. It also records
        // the requested extensions, which shows whether the dialog was opened at all.
        qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &request) {
            asked.push_back(request.extensions);
            EXPECT_FALSE(request.allowMultiple);
            return c.picker();
        });
        EXPECT_EQ(waitTask(execution->fields().onSelectFile(slot, c.extensions)), c.selected);
        EXPECT_EQ(snackBarText(), QString::fromUtf8(c.snackBar));
        // With no usable extension the dialog must not open, so nothing is recorded and the "/x"
        // its picker would return is never seen. The other cases pass the slot's own list and ask
        // exactly once.
        EXPECT_EQ(asked.size(), c.extensions == slot.allowedExtensions ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked.front(), (QStringList{"stl", "obj", "pdf"}));
        }
        // The count is for the whole folder, not per case. It works because the one selecting case
        // comes last: 0 copies through the first four cases, then 1. A case added after it would
        // have to allow for that copy.
        EXPECT_EQ(copies(), c.selected ? 1 : 0);
    }
    QTest::qWait(50);
    shot(QStringLiteral("medias_direct_upload"));
    expectNamedOnceWithoutGlyphs(nav.get());
    const auto selections = orderProcessFileUploadManager().localSelections().value();
    ASSERT_TRUE(selections.contains(101));
    EXPECT_EQ(selections[101].name, QStringLiteral("scan.stl"));
    // The selection keeps the path the user picked; the managed copy is a separate file in its own
    // folder.
    EXPECT_EQ(selections[101].filePath, chosen);
}


// A picked file whose last suffix the slot does not allow (in any case) is not taken: the slot
// names what it takes, keeps the file it had, and nothing is copied or sent.
TEST_F(MediasStepTest, AFileOfAnotherTypeIsRefusedAtTheSlotAndNothingIsSent)
{
    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"}, QStringLiteral("direct_upload"));
    ASSERT_EQ(step->view(), View::directUpload);
    // The slot's button exists only once the execution has been loaded and drawn, which happens
    // after the view has changed.
    ASSERT_TRUE(waitUntil([&] { return card(step, Slots::selectFileActionKey(103)); }));
    const QString managed = _get<ManagedUploadFileStore>().folder();
    const auto copies = [&] { return QDir(managed).entryList(QDir::Files).size(); };
    // Only requests for a slot are kept. Reading the execution is expected when the view opens and
    // would otherwise hide the point that choosing a file sends nothing by itself.
    const auto sent = [&] {
        std::vector<std::string> out;
        for (const std::string &request : uploadEndpointRequests(server().log()))
            if (request.find("/order_process_slot/") != std::string::npos)
                out.push_back(request);
        return out;
    };
    const auto chosenName = [&](qint64 slot) {
        const auto selections = orderProcessFileUploadManager().localSelections().value();
        return selections.contains(slot) ? selections[slot].name : QString();
    };
    const QString sheetOnly = QStringLiteral("notes.txt is not of an allowed format. Allowed formats: pdf");
    // The rows build on each other and must keep their order. The first gives slot 103 its
    // SHEET.PDF, and each refusal after it must leave that file in place. Only the last suffix
    // counts, so "notes.pdf.txt" is a txt file, and ".pdf" is refused because nothing stands
    // before the suffix.
    const struct {
        const char *name;
        qint64 slot; // 101 takes stl, obj and pdf; 103 ("Signed sheet") pdf only
        const char *file;
        const char *kept; // the slot's file afterwards
        QString message;  // at the slot; empty: taken
    } cases[] = {
        {"upper-case pdf", 103, "SHEET.PDF", "SHEET.PDF", QString()},
        {"text file", 103, "notes.txt", "SHEET.PDF", sheetOnly},
        {"pdf before the last suffix", 103, "notes.pdf.txt", "SHEET.PDF",
         QStringLiteral("notes.pdf.txt is not of an allowed format. Allowed formats: pdf")},
        {"no suffix", 103, "sheet", "SHEET.PDF", QStringLiteral("sheet is not of an allowed format. Allowed formats: pdf")},
        {"only a suffix", 103, ".pdf", "SHEET.PDF", QStringLiteral(".pdf is not of an allowed format. Allowed formats: pdf")},
        {"another slot's format", 101, "drawing.docx", "",
         QStringLiteral("drawing.docx is not of an allowed format. Allowed formats: stl, obj, pdf")},
        {"mixed case", 101, "Scan.StL", "Scan.StL", QString()},
    };
    // Runs along with the accepted files: 1 after SHEET.PDF, still 1 through the refusals, 2 after
    // Scan.StL in the other slot. A refused file that was copied anyway would push the folder's
    // count above it.
    int taken = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env->dataFolder() + QStringLiteral("/picked/") + QString::fromLatin1(c.file);
        QDir().mkpath(QFileInfo(path).path());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The content is the same for each row, including the accepted "Scan.StL", so the
            // outcome can depend only on the file's name.
            f.write("%PDF-1.4 content");
        }
        qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &) { return QStringList{path}; });
        server().clearLog();
        QPushButton *select = card(step, Slots::selectFileActionKey(c.slot));
        ASSERT_TRUE(select);
        select->click();
        if (c.message.isEmpty()) {
            ++taken;
            ASSERT_TRUE(waitUntil([&] { return chosenName(c.slot) == QString::fromLatin1(c.file); }));
            QTest::qWait(20);
            // Slot 101 was refused "drawing.docx" just before it takes "Scan.StL", so this also
            // checks that an accepted file removes the earlier refusal from the slot.
            EXPECT_FALSE(step->findChild<QLabel *>(Slots::refusedFileKey(c.slot)));
        } else {
            QLabel *refused = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (QLabel *l : step->findChildren<QLabel *>(Slots::refusedFileKey(c.slot)))
                    if (l->isVisibleTo(nav.get()))
                        refused = l;
                return refused != nullptr;
            }));
            EXPECT_EQ(refused->text(), c.message);
            EXPECT_EQ(chosenName(c.slot), QString::fromLatin1(c.kept));
            // An empty name means the slot held no file before the refusal, so there is no file
            // link to look for.
            if (*c.kept) {
                auto *link = card(step, QStringLiteral("order-process-slot-") + QString::number(c.slot)
                                            + QStringLiteral("-selected-file"));
                ASSERT_TRUE(link);
                EXPECT_EQ(link->text(), QString::fromLatin1(c.kept));
            }
        }
        EXPECT_EQ(copies(), taken);
        // Holds for accepted files as well: picking one makes a local copy and a selection, but no
        // request to the slot.
        EXPECT_EQ(sent(), std::vector<std::string>());
    }
    QTest::qWait(50);
    shot(QStringLiteral("medias_refused_file_type"));
}

// Two steps whose slots share a title: on the whole screen every slot button has a name of its
// own, the shared title followed by its step's.
TEST_F(MediasStepTest, SlotsSharingATitleAcrossStepsNameTheirStep)
{
    // Builds a slot as the server would describe it. The fields that do not matter here come from
    // a fixed text, and only the id and the title, which decide the button's name, differ.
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
    // Has to be in place before the step is opened, because opening it in direct upload reads the
    // execution at once and would otherwise get the demo data.
    server().fault(reply);

    ProductMediasWidget *step = open(QStringList{"steps", "direct_upload"}, QStringLiteral("direct_upload"));
    ASSERT_EQ(step->view(), View::directUpload);
    // "Main file" occurs in both steps, so both buttons add their step's title. "Sketch" occurs
    // once and stays short, which shows that the step is added only where the title alone would be
    // ambiguous.
    const char *names[] = {"Select file Main file, Scans", "Select file Main file, Drawings", "Select file Sketch"};
    ASSERT_TRUE(waitUntil([&] { return findNode(nav.get(), QAccessible::Button, QString::fromUtf8(names[2])); }));
    expectNamedOnceWithoutGlyphs(nav.get());
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(findNode(nav.get(), QAccessible::Button, QString::fromUtf8(name)));
    }
}

// Saving checks the capture steps first and the files second. The dialogs show how far a save got:
// "incomplete-medias" means it stopped at the steps, "incomplete-files" that the steps passed and
// the execution was not ready.
TEST_F(MediasStepTest, SaveNeedsStoredDoneStepsAndForDirectUploadAReadyExecution)
{
    // Capture road: only steps stored as done count.
    ProductMediasWidget *camera = open(QStringList{"steps"});
    ASSERT_EQ(camera->view(), View::captureOverview);
    ASSERT_FALSE(orderWizard().draft()->steps.isEmpty());
    EXPECT_FALSE(waitTask(camera->save()));
    // Changes the statuses in memory only. The second save is still refused, hence two equal
    // dialogs, and only the stored change afterwards lets the third one through.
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
    // A capture step among the direct-upload steps, not done yet.
    OrderWizardDataStep capture;
    capture.id = 2;
    capture.adquisitionMode = QStringLiteral("camera_auto");
    orderWizard().draft()->steps.append(capture);
    // The first half of the test left its steps stored as done. They are set back so that the
    // first save here is stopped by the steps and does not get as far as the files.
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
    // The save reads the execution from the server again instead of relying on what the page
    // loaded earlier, and does so once.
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
    // The two flags separate the causes: the database itself is there, but it holds no draft for
    // the wizard. The order id says which order was affected.
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_step_isar_null"))),
              R"({"isar_null":false,"isar_data_null":true,"order_id":1})");
    const QString noDraft = QStringLiteral(
        "The order draft could not be opened. Please close the order wizard and start the order again.");
    EXPECT_EQ(step->findChild<QLabel *>(QStringLiteral("order-process-load-failure-text"))->text(), noDraft);
    // Retrying without a draft must come back to the same message and not stay in the loading
    // view, so both the view and the text are checked again.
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


// The capture overview over draft steps whose statuses the test stores.
class CaptureOverviewTest : public MediasStepTest {
protected:
    using M = MediaStatus;
    using S = StepStatus;
    // One step per entry: its status and its items' statuses (line media ids from 901 on).
    void storeSteps(const std::vector<std::pair<S, std::vector<M>>> &steps)
    {
        QList<OrderWizardDataStep> list;
        qint64 id = 901;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            OrderWizardDataStep step;
            step.id = qint64(i + 1);
            step.title = QStringLiteral("Step %1").arg(i + 1);
            step.adquisitionMode = QStringLiteral("camera_manual");
            step.status = steps[i].first;
            for (M m : steps[i].second) {
                OrderWizardDataStepMedia media;
                media.lineMediaId = id++;
                media.status = m;
                step.medias.append(media);
            }
            list.append(step);
        }
        orderWizard().draft()->steps = list;
        waitTask(orderWizard().saveIsarOrder());
        QCoreApplication::processEvents();
    }
    // Fixes the type to "steps", so the step can only open in the capture overview. It needs an
    // existing draft, unlike the other helper, and can pass on a callback for moving to the next
    // step.
    ProductMediasWidget *openOverview(OrderStepWizardPage::RequestNextStep next = {})
    {
        orderWizard().draft()->validProcessTypes = QStringList{"steps"};
        waitTask(orderWizard().saveIsarOrder());
        (*orderWizard().draftOrder().mutableValue()->lines)[0].processType = QStringLiteral("steps");
        ProductExtended product;
        product.categId = 2;
        auto *step = new ProductMediasWidget(product, std::move(next));
        nav->push(step, QStringLiteral("medias"));
        EXPECT_TRUE(waitUntil([step] { return step->view() == View::captureOverview; }));
        return step;
    }
    // The overview's panels that show, by object name.
    QStringList panels(QWidget *step)
    {
        QStringList out;
        for (const char *name : {"order-process-legacy-initiate-media-capture", "order-process-upload-error",
                                 "order-process-upload-stalled", "upload-progress-view", "order-process-photos-uploaded"})
            for (auto *w : step->findChildren<QWidget *>(QString::fromLatin1(name)))
                if (w->isVisibleTo(nav.get()))
                    out << QString::fromLatin1(name);
        return out;
    }
    // Finds a visible child of the given name and type, or null. The type matters where a test
    // needs a BusyButton and not just some button of that name.
    template<typename T = QPushButton>
    T *control(QWidget *step, const char *name)
    {
        for (auto *b : step->findChildren<T *>(QString::fromLatin1(name)))
            if (b->isVisibleTo(nav.get()))
                return b;
        return nullptr;
    }
};

// One page stays open for the whole table, so each row also checks that the overview changes its
// panel when the stored statuses change. A step's status alone is not enough: an error step needs
// a failed media to show the error panel, and an uploading step needs a media that is uploading,
// or else it counts as stalled.
TEST_F(CaptureOverviewTest, TheStoredStatusesChooseThePanels)
{
    ProductMediasWidget *step = openOverview();
    const struct {
        const char *name;
        std::vector<std::pair<S, std::vector<M>>> steps;
        QStringList panels;
        const char *shot;
    } cases[] = {
        {"nothing sent yet: Initiate", {{S::pending, {M::pending}}, {S::done, {M::done}}},
         {"order-process-legacy-initiate-media-capture"}, "medias_capture_overview"},
        {"an error step with a failed media", {{S::error, {M::error, M::done}}, {S::pending, {M::pending}}},
         {"order-process-upload-error"}, "medias_upload_error"},
        {"an error step without a failed media offers Initiate", {{S::error, {M::pending}}},
         {"order-process-legacy-initiate-media-capture"}, nullptr},
        {"uploading with a media uploading: the progress", {{S::uploading, {M::uploading, M::upload_pending}}},
         {"upload-progress-view"}, nullptr},
        {"uploading with none uploading: stalled", {{S::uploading, {M::upload_pending}}},
         {"order-process-upload-stalled"}, "medias_upload_stalled"},
        {"every step done", {{S::done, {M::done}}, {S::done, {}}}, {"order-process-photos-uploaded"},
         "medias_photos_uploaded"},
        {"no steps at all: done", {}, {"order-process-photos-uploaded"}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeSteps(c.steps);
        // The wait is for the exact list, so it also covers the old panel disappearing and not
        // only the new one arriving.
        ASSERT_TRUE(waitUntil([&] { return panels(step) == c.panels; })) << panels(step).join(',').toStdString();
        expectNamedOnceWithoutGlyphs(nav.get());
        EXPECT_TRUE(duplicateOrMissingNames(nav.get()).isEmpty()) << duplicateOrMissingNames(nav.get()).join(',').toStdString();
        if (c.shot)
            shot(QString::fromLatin1(c.shot));
    }
    // The stalled panel of the table sent its event once, with the statuses; later ones send none.
    storeSteps({{S::uploading, {M::upload_pending}}, {S::done, {M::done}}});
    // Still stalled, now with a failed media, and the count must stay at 1 although other panels
    // were shown in between. The recorded event is therefore still the one from the table: step 1
    // uploading, media 901 upload_pending.
    storeSteps({{S::uploading, {M::error}}});
    EXPECT_EQ(eventCount(QStringLiteral("media_step_dead_state")), 1);
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_step_dead_state"))),
              R"({"reason":"stuck_uploading_no_active_media","step_statuses":"1:uploading","media_statuses":"901:upload_pending","order_id":1})");
}

TEST_F(CaptureOverviewTest, InitiateOpensThePhotoPageAndResumeReleasesOnlyStalledSteps)
{
    std::vector<std::pair<OrderWizardDataStep, QList<OrderWizardDataStep>>> opened;
    // The replacement page link keeps what it was called with. It refers to a local list of this
    // test, so the builders are reset as soon as the page has been checked.
    PageLinks::builders().orderStepMedia = [&](const OrderWizardDataStep &s, const QList<OrderWizardDataStep> &all) {
        opened.emplace_back(s, all);
        return named(QStringLiteral("photo page"));
    };
    ProductMediasWidget *step = openOverview();
    storeSteps({{S::pending, {M::pending}}, {S::pending, {M::pending, M::pending}}});
    ASSERT_TRUE(waitUntil([&] { return control(step, "order-process-legacy-initiate-media-capture"); }));
    // Keyboard: Return on the focused button.
    QPushButton *initiate = control(step, "order-process-legacy-initiate-media-capture");
    EXPECT_EQ(initiate->accessibleName(), QStringLiteral("Initiate"));
    initiate->setFocus();
    QTest::keyClick(initiate, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }));
    ASSERT_EQ(opened.size(), 1u);
    // The page gets the first step to capture, together with the full list of both steps.
    EXPECT_EQ(opened[0].first.id, 1);
    EXPECT_EQ(opened[0].second.size(), 2);
    nav->pop();
    PageLinks::resetBuilders();

    // One step of each kind: only the first is uploading without an active media. Resume must set
    // that one back to pending and leave the failed and the finished step alone.
    storeSteps({{S::uploading, {M::upload_pending}}, {S::error, {M::error}}, {S::done, {M::done}}});
    ASSERT_TRUE(waitUntil([&] { return control(step, "order-process-resume-capture"); }));
    control(step, "order-process-resume-capture")->click();
    ASSERT_TRUE(waitUntil([&] {
        // Reads the draft back from the database and not from memory, which proves that the
        // release was stored.
        const auto stored = orderWizardDatas(*orderWizard().database()).get(orderWizard().draft()->localId);
        return stored && stored->steps[0].status == S::pending;
    }));
    const auto stored = orderWizardDatas(*orderWizard().database()).get(orderWizard().draft()->localId);
    EXPECT_EQ(stored->steps[1].status, S::error);
    EXPECT_EQ(stored->steps[2].status, S::done);
    // No step uploads any more: the stalled panel goes.
    ASSERT_TRUE(waitUntil([&] { return !control(step, "order-process-resume-capture"); }));
}

TEST_F(CaptureOverviewTest, ContinueSavesThenAsksForTheNextStep)
{
    int asked = 0;
    // Stands in for the wizard's move to the next step and counts how often it is asked for. The
    // counter outlives the click because the test waits for it.
    ProductMediasWidget *step = openOverview([&asked]() -> QCoro::Task<void> {
        ++asked;
        co_return;
    });
    storeSteps({{S::done, {M::done}}});
    ASSERT_TRUE(waitUntil([&] { return control<BusyButton>(step, "order-process-continue-to-last-step"); }));
    auto *next = control<BusyButton>(step, "order-process-continue-to-last-step");
    EXPECT_EQ(next->accessibleName(), QStringLiteral("CONTINUE TO LAST STEP"));
    next->click();
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    // The step is no longer dirty, so the save was completed as well, and no dialog means it found
    // nothing incomplete.
    EXPECT_FALSE(step->isDirty());
    EXPECT_TRUE(dialogs.empty());
}

// The upload endpoint fails: the error panel; its retry queues the photos again once, with
// the button disabled meanwhile, and the panel goes once they arrive.
TEST_F(CaptureOverviewTest, FailedUploadsAreQueuedAgainOnceByTheRetryButton)
{
    using namespace std::chrono_literals;
    // Shortens the pause between attempts to one millisecond; many attempts have to fail before
    // the error panel appears.
    stepMediaTransfers().setRetryDelayForTesting([](int) { return 1ms; });
    const QString kUpload = QStringLiteral("/web/app/order_line_media/upload");
    // Two photos, each sent six times by the service and six more after its one re-queue.
    server().fault(Json{{"path", kUpload.toStdString()}, {"kind", "status"}, {"status", 500}, {"count", 24}});
    waitTask(orderStepMediaManager().init());
    ProductMediasWidget *step = openOverview();
    // The steps are stored before the files are queued, because the ids used below, 901 and 902,
    // are those this call gives to the two medias.
    storeSteps({{S::upload_pending, {M::upload_pending, M::upload_pending}}});
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    for (qint64 id : {901, 902}) {
        QFile f(photos.filePath(QStringLiteral("%1.jpg").arg(id)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(500, 'j'));
        f.close();
        ASSERT_TRUE(waitTask(orderStepMediaManager().queuedUpload(id, f.fileName())));
    }
    ASSERT_TRUE(waitUntil([&] { return control<BusyButton>(step, "order-process-retry-failed-uploads"); }, 30000));
    // The error panel can show as soon as one photo has failed for good. Waiting for both events
    // makes sure that no late attempt lands in the log after it is cleared.
    ASSERT_TRUE(waitUntil([&] { return eventCount(QStringLiteral("media_upload_failed")) == 2; }, 30000));
    expectNamedOnceWithoutGlyphs(nav.get());
    server().clearLog();

    auto *retry = control<BusyButton>(step, "order-process-retry-failed-uploads");
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry Failed Upload(s)"));
    retry->click();
    // Checked right after the click, with no wait: the button has to be disabled at once, or the
    // second click below could queue the photos again.
    EXPECT_FALSE(retry->isEnabled()) << "disabled while the re-queue runs";
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return panels(step) == QStringList{"order-process-photos-uploaded"}; }, 30000));
    // A photo queued twice might arrive only after the panel has changed, so some time is left for
    // it to show up in the log before the requests are counted.
    QTest::qWait(300);
    EXPECT_EQ(server().requestsTo(kUpload).size(), 2u) << "each photo once";
    // Events are not part of the server log and were not cleared, so the service's own re-queue of
    // two photos is still counted along with the two from the button.
    EXPECT_EQ(eventCount(QStringLiteral("media_upload_retried")), 4) << "two by the service's failure, two by the button";
}

} // namespace

