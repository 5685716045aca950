#include "retake_fixture.h"

#include "busy_processors.h"
#include "hostile_upload_proxy.h"
#include "log_capture.h"

#include "logic/app_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/session/backend_rpc_client.h"
#include "logic/session/backend_session_id.h"
#include "ui/navigation/page_links.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/step_media_upload_task.h"
#include "platform/file_picker.h"
#include "platform/network_timeouts.h"
#include "platform/wake_lock.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "ui/accessible_nodes.h"
#include "ui/exit_question.h"
#include "ui/file_dialog_keys.h"
#include "ui/focus_drawing.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/orders/order_action_button.h"
#include "ui/pages/orders/order_page.h"
#include "ui/pages/orders/orders_page.h"
#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/paged_list/row_list_view.h"
#include "ui/pages/retakes/order_step_media_retake_page.h"
#include "ui/pages/retakes/retake_medias_widget.h"
#include "ui/pages/retakes/retake_process_overview.h"
#include "ui/pages/retakes/retake_wizard.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/widgets/step_press_gate.h"
#include "ui/widgets/upload_progress_view.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <fstream>
#include <map>

using namespace std::chrono_literals;

namespace {

class RetakeWizardTest : public RetakeScreenTest {
protected:
    // The wizard for order 3, pushed as the order page pushes it; waits until it shows its blocks.
    RetakeWizard *openWizard()
    {
        auto *wizard = new RetakeWizard(order());
        navigator->push(wizard, QStringLiteral("retake_wizard"));
        EXPECT_TRUE(waitUntil([&] { return wizard->screen() == RetakeWizard::Screen::shown; }));
        return wizard;
    }
    RetakeProcessOverview *overview(RetakeWizard *wizard) { return wizard->overview(); }
    QPushButton *completeButton(RetakeWizard *wizard)
    {
        return wizard->findChild<QPushButton *>(QStringLiteral("complete-retake"));
    }
    bool counts(RetakeWizard *wizard, const QString &photos, const QString &files)
    {
        return labelText(wizard, QStringLiteral("retake-photos-received")) == photos
               && labelText(wizard, QStringLiteral("retake-files-received")) == files;
    }
    // Photos and files all received at the backend.
    void supplyEverything()
    {
        receivePhoto(3);
        receivePhoto(9);
        waitTask(orderWizard().initIsar());
        OrderProcessFileUploadManager &uploads = orderProcessFileUploadManager();
        const QString file = userFile(QStringLiteral("scan.stl"));
        for (qint64 slotId : {301, 302}) {
            const ExecutionSnapshot snapshot = waitTask(uploads.retrieveSnapshot(kLine));
            const ExecutionSlot *slot = snapshot.findSlot(slotId);
            ASSERT_TRUE(slot);
            waitTask(uploads.selectFile(file, kLine, QStringLiteral("scan.stl"), *slot));
            waitTask(uploads.submitSelected(kLine, *slot));
        }
    }
    // The photo of item 3 as the camera leaves it, `size` bytes of noise: stored waiting for its
    // upload, then queued. Answers its bytes.
    QByteArray queueKeptPhoto(RetakeWizard *wizard, qsizetype size, quint32 seed)
    {
        const QString folder = waitTask(AppStoragePaths().photoDirectory());
        QDir().mkpath(folder);
        const QString photo = folder + QStringLiteral("/3.jpg");
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile file(photo);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const OrderWizardDataStep step = wizard->blocks().first()->line().retakeSteps.first();
        waitTask(retakeManager().persistRetakePhoto(step, 3, MediaStatus::upload_pending));
        EXPECT_TRUE(waitTask(orderStepMediaRetakeManager().queuedUpload(3, photo)));
        return bytes;
    }
    // Imports the user's photo in the camera component of the page, by keyboard.
    void importPhoto(OrderStepMediaRetakePage *page, const QString &photo)
    {
        QPointer<OrderStepMediaRetakePage> alive(page);
        qorb::FilePickerOverride picker([photo](const qorb::FilePickRequest &) { return QStringList{photo}; });
        ASSERT_TRUE(waitUntil([&] { return shown(page, QStringLiteral("photo-import-select")); }, 10000));
        QTest::qWait(StepPressGate::wait()); // the capture screen is seen before it takes a press
        press(shown(page, QStringLiteral("photo-import-select")));
        ASSERT_TRUE(waitUntil([&] { return !alive || shown(page, QStringLiteral("photo-import-confirm")); }, 20000));
        ASSERT_TRUE(alive);
        press(shown(page, QStringLiteral("photo-import-confirm")));
    }
};

TEST(RetakeBlockRules, WhichLinesGetABlockAndWhatAnItemSays)
{
    SaleOrderLineRetakeInfo none;
    SaleOrderLineRetakeInfo needs;
    needs.stepNeedRetakes[6] = true;
    SaleOrderLineRetakeInfo filesOnly;
    filesOnly.rejectedFileSlotIds = {301};
    EXPECT_FALSE(RetakeMediasWidget::needsBlock(none));
    EXPECT_TRUE(RetakeMediasWidget::needsBlock(needs));
    EXPECT_TRUE(RetakeMediasWidget::needsBlock(filesOnly));

    auto media = [](MediaStatus status) {
        OrderWizardDataStepMedia m;
        m.status = status;
        return m;
    };
    const struct {
        const char *name;
        QList<OrderWizardDataStepMedia> medias;
        bool complete;
    } steps[] = {
        {"no items", {}, false},
        {"all done", {media(MediaStatus::done), media(MediaStatus::done)}, true},
        {"one uploading", {media(MediaStatus::done), media(MediaStatus::uploading)}, false},
    };
    for (const auto &c : steps) {
        SCOPED_TRACE(c.name);
        OrderWizardDataStep step;
        step.medias = c.medias;
        EXPECT_EQ(RetakeMediasWidget::photoComplete(step), c.complete);
    }

    OrderWizardDataStepMedia item = media(MediaStatus::upload_pending);
    item.retakeReasons = {RetakeReason{1, QStringLiteral("Blurred photo"), QString()},
                          RetakeReason{2, QStringLiteral("Wrong angle"), QString()}};
    EXPECT_EQ(RetakeMediasWidget::mediaText(item), QStringLiteral("Blurred photo\nWrong angle\nupload_pending"));
    item.retakeAdditionalInfo = QStringLiteral("In daylight");
    EXPECT_EQ(RetakeMediasWidget::mediaText(item), QStringLiteral("Blurred photo\nWrong angle\nIn daylight\nupload_pending"));
    item.retakeReasons.clear();
    item.retakeAdditionalInfo = QString();
    EXPECT_EQ(RetakeMediasWidget::mediaText(item), QStringLiteral("upload_pending"));
}

// The whole retake of the refused order, from the order page's Retake cell to the order
// page loading again, done with the keyboard.
TEST_F(RetakeWizardTest, TheRefusedOrderIsRetakenByKeyboardFromTheRetakeList)
{
    // The list of orders waiting for a retake, as the home's "Retake" opens it.
    ASSERT_TRUE(PageLinks::openOrders(navigator->currentPage(), orderManager().precheckRefusedDomain));
    auto *list = current<OrdersPage>();
    ASSERT_TRUE(list);
    const auto listed = [list] {
        QList<qint64> ids;
        if (list->paging().status() == PagingControllerBase::Status::completed)
            for (const SaleOrder &order : list->paging().items())
                ids.append(order.id);
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] { return listed() == QList<qint64>{kOrder}; })) << listed().size();
    RowListView *rows = list->list()->view();
    rows->setFocus();
    rows->setCurrentIndex(list->list()->model()->index(0, 0));
    QTest::keyClick(rows, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return current<OrderPage>(); }));
    auto *orderPage = current<OrderPage>();
    ASSERT_TRUE(waitUntil([&] {
        auto *cell = orderPage->findChild<QPushButton *>(QStringLiteral("retakeCell"));
        return !orderPage->isLoading() && cell && cell->isEnabled() && cell->isVisibleTo(navigator.get());
    }));
    int reloads = 0;
    QObject::connect(orderPage, &OrderPage::retakeCountChanged, orderPage, [&](int count) { reloads += count == 0; });
    press(shown(orderPage, QStringLiteral("retakeCell")));
    ASSERT_TRUE(waitUntil([&] { return current<RetakeWizard>(); }));
    auto *wizard = current<RetakeWizard>();
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("retake_wizard"));
    ASSERT_TRUE(waitUntil([&] { return wizard->screen() == RetakeWizard::Screen::shown; }));

    // One block for line 3, its two steps with their reasons and statuses, its two rejected slots.
    ASSERT_EQ(wizard->blocks().size(), 1);
    EXPECT_EQ(wizard->blocks().first()->lineId(), kLine);
    EXPECT_EQ(labelText(wizard, QStringLiteral("retake-media-3")),
              QStringLiteral("Blurred photo\nPlease retake in daylight\npending"));
    EXPECT_EQ(labelText(wizard, QStringLiteral("retake-media-9")),
              QStringLiteral("Blurred photo\nThe side is cut off\npending"));
    EXPECT_EQ(labelText(wizard, QStringLiteral("retake-step-count-1")), QStringLiteral("Photos: 0 / 1 received"));
    ASSERT_TRUE(waitUntil([&] { return counts(wizard, "Photos: 0 / 2 received", "Files: 0 / 2 received"); }));
    EXPECT_FALSE(completeButton(wizard)->isEnabled());
    ASSERT_TRUE(waitUntil([&] {
        return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301))
               && shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(302));
    }));
    expectNamedOnceWithoutGlyphs(navigator.get());
    // Tab goes down the screen: each photo step's "Retake photos" before the file slots below.
    QStringList tabbed;
    QList<QWidget *> reached;
    wizard->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *at = QApplication::focusWidget();
        if (!at || reached.contains(at))
            break;
        reached << at;
        tabbed << at->objectName();
    }
    const auto at = [&](const QString &name) { return tabbed.indexOf(name); };
    for (const QString &photos : {QStringLiteral("retake-photos-1"), QStringLiteral("retake-photos-2")}) {
        for (const qint64 slot : {301, 302}) {
            EXPECT_GE(at(photos), 0) << tabbed.join(u'|').toStdString();
            EXPECT_LT(at(photos), at(OrderProcessFileUploadSlots::selectFileActionKey(slot))) << tabbed.join(u'|').toStdString();
        }
    }
    QTest::qWait(900); // the title's entrance
    shot(QStringLiteral("wizard"));
    // Further down: the rejected file slots, the receipts and the completion.
    auto *body = wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"));
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    shot(QStringLiteral("wizard_files"));
    body->verticalScrollBar()->setValue(0);

    // Each photo step: "Retake photos", its guide, the camera with the step's reasons, one photo.
    const struct {
        qint64 stepId, mediaId;
        QColor colour;
        const char *retakeInfo;
    } photoSteps[] = {{1, 3, Qt::darkCyan, "Please retake in daylight"}, {2, 9, Qt::darkYellow, "The side is cut off"}};
    for (const auto &s : photoSteps) {
        SCOPED_TRACE(s.stepId);
        press(shown(wizard, QStringLiteral("retake-photos-%1").arg(s.stepId)));
        ASSERT_TRUE(waitUntil([&] { return current<OrderStepMediaRetakePage>(); }));
        auto *page = current<OrderStepMediaRetakePage>();
        EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("order_step_media_retake"));
        ASSERT_EQ(page->screen(), OrderStepMediaRetakePage::Screen::guide);
        press(shownNamed(page, QStringLiteral("NEXT")));
        if (page->screen() == OrderStepMediaRetakePage::Screen::video) {
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
            press(shownNamed(page, QStringLiteral("INITIATE")));
        }
        ASSERT_EQ(page->screen(), OrderStepMediaRetakePage::Screen::capture);
        const auto steps = page->photoSteps();
        ASSERT_EQ(steps.size(), 1);
        EXPECT_EQ(steps[0].id, s.mediaId);
        EXPECT_EQ(steps[0].photoErrors, (QList<qorb::camera::PhotoError>{{1, QStringLiteral("Blurred photo"), QString()}}));
        EXPECT_EQ(steps[0].retakeInfo, QString::fromLatin1(s.retakeInfo));
        if (s.stepId == 1) {
            expectNamedOnceWithoutGlyphs(navigator.get());
            QTest::qWait(300);
            shot(QStringLiteral("photo_page"));
        }
        QPointer<OrderStepMediaRetakePage> alive(page);
        importPhoto(page, userPhoto(QStringLiteral("photo%1.jpg").arg(s.mediaId), s.colour));
        ASSERT_TRUE(waitUntil([&] { return !alive; }, 15000)) << "the page closes after its only block";
        EXPECT_EQ(current<RetakeWizard>(), wizard);
        EXPECT_EQ(dumped(lastEvent(QStringLiteral("retake_step_completed"))),
                  R"({"step_index":0,"total_steps":1,"order_id":3,"serial_number":"QC000003","all_steps_done":1})");
    }
    // Both uploads arrive as retakes, and the backend then holds both photos.
    ASSERT_TRUE(waitUntil([&] {
        const Json uploads = server().mediaUploads();
        return uploads.contains("3") && uploads.contains("9");
    }, 20000));
    for (const char *id : {"3", "9"})
        EXPECT_EQ(server().mediaUploads()[id]["uploads"][0]["retake_mode"], "1") << id;

    // A replacement file for each rejected slot, picked and uploaded by keyboard: the first
    // through the file dialog, a path typed and Enter, after which the focus is on the slot's
    // "Upload file", wearing the ring.
    for (qint64 slotId : {301, 302}) {
        SCOPED_TRACE(slotId);
        std::optional<FileDialogKeys> keys;
        std::optional<qorb::FilePickerOverride> picker;
        if (slotId == 301) {
            keys.emplace(userFile(QStringLiteral("scan.stl")));
        } else {
            picker.emplace([this](const qorb::FilePickRequest &request) {
                EXPECT_EQ(request.extensions, (QStringList{"stl", "obj", "pdf"}));
                return QStringList{userFile(QStringLiteral("scan.stl"))};
            });
        }
        press(shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(slotId)));
        ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(slotId)); }));
        if (keys) {
            ASSERT_TRUE(waitUntil([&] { return keys->answered(); }));
            QPushButton *upload = shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(slotId));
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == upload && ringSides(upload).least() >= 0.9; }))
                << "focus on " << (QApplication::focusWidget() ? stopName(QApplication::focusWidget()).toStdString() : "nothing");
            QTest::qWait(StepPressGate::wait()); // the list is seen again before it takes a press
        }
        press(shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(slotId)));
        ASSERT_TRUE(waitUntil([&] { return shown<QWidget>(wizard, OrderProcessFileUploadSlots::uploadedSlotStateKey(slotId)); }));
    }
    const int slotUploads = int(server().requestsTo(QStringLiteral("/web/app/order_process_slot/301/upload")).size()
                                + server().requestsTo(QStringLiteral("/web/app/order_process_slot/302/upload")).size());
    EXPECT_EQ(slotUploads, 2);

    // The receipts follow, then "Complete retake" closes the retake once.
    ASSERT_TRUE(waitUntil([&] { return counts(wizard, "Photos: 2 / 2 received", "Files: 2 / 2 received"); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }, 8000));
    EXPECT_EQ(completeButton(wizard)->accessibleName(), QStringLiteral("Complete retake"));
    expectNamedOnceWithoutGlyphs(navigator.get());
    dialogShot = QStringLiteral("done");
    reloads = 0;
    press(completeButton(wizard));
    ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() == orderPage; }, 15000));
    EXPECT_EQ(callCount("sale.order", "retake_done"), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("retake-done"));
    EXPECT_EQ(dialogs.back().title, QStringLiteral("Retake done"));
    EXPECT_EQ(dialogs.back().text, QStringLiteral("Replacement media received. Please wait for the team to review them."));
    EXPECT_TRUE(dialogs.back().dismissible);
    EXPECT_TRUE(waitUntil([&] { return reloads > 0; })) << "the order page loads again";

    // Back on the list, the order no longer waits for a retake.
    pressEscape();
    ASSERT_TRUE(waitUntil([&] { return current<OrdersPage>() == list; }));
    EXPECT_TRUE(waitUntil([&] {
        return list->paging().status() == PagingControllerBase::Status::completed && listed().isEmpty();
    })) << listed().size();
}

// What the retake asks for, chosen by the keyboard's way through the file dialog: the path typed
// key by key, so that the name's completion list drops down, and Enter on the list. The page
// shows what was chosen, and the program lives on as the dialog is deleted.
TEST_F(RetakeWizardTest, APathTypedIntoTheFileDialogAndEnterOnItsCompletionListChoosesIt)
{
    RetakeWizard *wizard = openWizard();
    QPointer<OrderStepMediaRetakePage> camera;
    const struct {
        const char *road;
        QString file;
        std::function<QPushButton *()> reach; // the button that opens the file dialog
        std::function<bool()> chosen;         // what the page shows once the file is chosen
    } roads[] = {
        {"a rejected slot's Select file", userFile(QStringLiteral("scan.stl")),
         [&] {
             EXPECT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301)); }));
             return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301));
         },
         [&] {
             auto *name = shown(wizard, QStringLiteral("order-process-slot-301-selected-file"));
             return name && name->text() == QStringLiteral("scan.stl")
                    && shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(301));
         }},
        {"a photo step's Select photo", userPhoto(QStringLiteral("photo3.jpg"), Qt::darkCyan),
         [&]() -> QPushButton * {
             press(shown(wizard, QStringLiteral("retake-photos-1")));
             EXPECT_TRUE(waitUntil([&] {
                 camera = current<OrderStepMediaRetakePage>();
                 return camera != nullptr;
             }));
             if (!camera)
                 return nullptr;
             press(shownNamed(camera, QStringLiteral("NEXT")));
             if (camera->screen() == OrderStepMediaRetakePage::Screen::video) {
                 QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
                 press(shownNamed(camera, QStringLiteral("INITIATE")));
             }
             EXPECT_TRUE(waitUntil([&] { return shown(camera, QStringLiteral("photo-import-select")); }, 10000));
             return shown(camera, QStringLiteral("photo-import-select"));
         },
         [&] { return photoWaitsToBeConfirmed(camera); }},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(chooseByTypedPath(r.reach(), r.file, r.chosen));
    }
}

// The demo retake in the 1280x720 window: "Complete retake" shows whole above the footer
// without the user scrolling, under the whole list of what is to be supplied, and once
// everything has arrived, also when Tab reaches it.
TEST_F(RetakeWizardTest, CompleteRetakeShowsAboveTheFooterWithoutScrolling)
{
    RetakeWizard *wizard = openWizard();
    ASSERT_TRUE(waitUntil([&] {
        return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301))
               && shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(302));
    }));
    QPushButton *complete = completeButton(wizard);
    ASSERT_TRUE(complete);
    auto *footer = wizard->findChild<ResponsiveOrderWizardFooter *>();
    ASSERT_TRUE(footer);
    const auto inView = [&] {
        const QRect button(complete->mapTo(navigator.get(), QPoint()), complete->size());
        const int footerTop = footer->mapTo(navigator.get(), QPoint()).y();
        return complete->isVisible() && complete->visibleRegion().boundingRect() == complete->rect()
               && button.bottom() < footerTop;
    };
    QTest::qWait(900); // the title's entrance
    shot(QStringLiteral("complete_in_view"));
    EXPECT_TRUE(inView()) << "at the top of the page";

    // Tab walks the blocks before the receipts' buttons beneath them, also once the blocks
    // were rebuilt by what arrived.
    auto *body = wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"));
    ASSERT_TRUE(body);
    const auto blocksBeforeButtons = [&](const char *when) {
        SCOPED_TRACE(when);
        QStringList tabbed;
        QList<QWidget *> reached;
        int lastInBlocks = -1;
        int firstButton = -1;
        wizard->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *at = QApplication::focusWidget();
            if (!at || reached.contains(at))
                break;
            reached << at;
            tabbed << at->objectName();
            if (body->widget()->isAncestorOf(at))
                lastInBlocks = int(reached.size()) - 1;
            else if (firstButton < 0 && overview(wizard)->actions()->isAncestorOf(at))
                firstButton = int(reached.size()) - 1;
        }
        EXPECT_GE(lastInBlocks, 0) << tabbed.join(u'|').toStdString();
        EXPECT_GE(firstButton, 0) << tabbed.join(u'|').toStdString();
        EXPECT_LT(lastInBlocks, firstButton) << tabbed.join(u'|').toStdString();
    };
    blocksBeforeButtons("as shown");

    supplyEverything();
    ASSERT_TRUE(waitUntil([&] { return complete->isEnabled(); }, 15000));
    blocksBeforeButtons("once everything arrived");
    wizard->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(tabUntil([&](QWidget *w) { return w == complete; }, 60), complete);
    QTest::qWait(50);
    shot(QStringLiteral("complete_by_tab"));
    EXPECT_TRUE(inView()) << "reached by Tab";
}

TEST_F(RetakeWizardTest, ASessionThatFailsToStartOffersRetry)
{
    const SaleOrderExtended refused = order();
    faultCall("sale.order.line", "search_read", 1);
    auto *wizard = new RetakeWizard(refused);
    navigator->push(wizard, QStringLiteral("retake_wizard"));
    ASSERT_TRUE(waitUntil([&] { return wizard->screen() == RetakeWizard::Screen::failed; }));
    EXPECT_EQ(lastEvent(QStringLiteral("retake_wizard_error"))["order_id"], kOrder);
    auto *retry = shown(wizard, QStringLiteral("retakeWizardRetry"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
    expectNamedOnceWithoutGlyphs(navigator.get());
    press(retry);
    ASSERT_TRUE(waitUntil([&] { return wizard->screen() == RetakeWizard::Screen::shown; }));
    EXPECT_EQ(wizard->blocks().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return eventCount(QStringLiteral("retake_wizard_started")) == 1; }));
}

// The receipts are read about every three seconds while the wizard shows; a slow read
// is never overlapped, and a failed one keeps the counts and is followed by the next tick only.
TEST_F(RetakeWizardTest, ReceiptsAreReadEveryThreeSecondsWithoutOverlapOrBurst)
{
    RetakeWizard *wizard = openWizard();
    receivePhoto(3);
    ASSERT_TRUE(waitUntil([&] { return counts(wizard, "Photos: 1 / 2 received", "Files: 0 / 2 received"); }));
    auto receipts = [&] {
        int n = 0;
        for (const Json &call : calls("sale.order.line.media", "search_read"))
            n += call.dump().find("bin_size") != std::string::npos;
        return n;
    };
    // A reply that takes four seconds: the tick in between sends nothing.
    server().clearLog();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line.media"},
                        {"method", "search_read"}, {"kind", "delay"}, {"delay_ms", 4000}});
    ASSERT_TRUE(waitUntil([&] { return receipts() == 1; }, 4000));
    ASSERT_TRUE(overview(wizard)->isRefreshing());
    QTest::qWait(4000);
    EXPECT_EQ(receipts(), 1) << "no refresh while one runs";
    ASSERT_TRUE(waitUntil([&] { return !overview(wizard)->isRefreshing(); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return receipts() == 2; }, 4000)) << "the next tick reads again";

    // A failing read: the counts stay, completion is not confirmed, and one tick later all is well.
    server().clearLog();
    faultCall("sale.order.line.media", "search_read", 1);
    ASSERT_TRUE(waitUntil([&] { return overview(wizard)->completionUnconfirmed(); }, 4000));
    EXPECT_TRUE(counts(wizard, "Photos: 1 / 2 received", "Files: 0 / 2 received"));
    EXPECT_TRUE(shown<QLabel>(wizard, QStringLiteral("retake-unconfirmed")));
    EXPECT_EQ(receipts(), 1);
    QTest::qWait(1500);
    EXPECT_EQ(receipts(), 1) << "no burst after a failure";
    ASSERT_TRUE(waitUntil([&] { return !overview(wizard)->completionUnconfirmed(); }, 3000));
    EXPECT_EQ(receipts(), 2);
}

// A completion that fails shows that it was not confirmed, keeps the route and can be
// tried again; a confirmation still on its way is awaited again, never sent twice.
TEST_F(RetakeWizardTest, AFailedCompletionIsNeverDoneAndTheNextTryAwaitsTheSameCall)
{
    const struct {
        const char *name;
        Json fault;
        const char *shot;
    } cases[] = {
        {"refused", Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "retake_done"},
                         {"kind", "rpc_error"}, {"count", 1}}, "failure"},
        {"slower than the wait", Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"},
                                      {"method", "retake_done"}, {"kind", "delay"}, {"delay_ms", 2500}}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
        dialogs.clear();
        supplyEverything();
        retakeManager().confirmationTimeout = 1500ms;
        RetakeWizard *wizard = openWizard();
        ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }));
        server().clearLog();
        server().fault(c.fault);
        press(completeButton(wizard));
        EXPECT_EQ(completeButton(wizard)->text(), QStringLiteral("Completing retake…"));
        EXPECT_FALSE(completeButton(wizard)->isEnabled());
        EXPECT_FALSE(shown(wizard, QStringLiteral("retake-refresh-status"))) << "no refresh while completing";
        ASSERT_TRUE(waitUntil([&] { return overview(wizard)->completionUnconfirmed(); }, 8000));
        EXPECT_TRUE(dialogs.empty()) << "never \"Retake done\"";
        EXPECT_EQ(current<RetakeWizard>(), wizard) << "the route stays";
        EXPECT_EQ(labelText(wizard, QStringLiteral("retake-unconfirmed")),
                  QStringLiteral("Completion not confirmed. Check the connection and refresh before retrying. An earlier "
                                 "request may still be processing."));
        EXPECT_TRUE(shown<QLabel>(wizard, QStringLiteral("retake-unconfirmed")));
        EXPECT_FALSE(completeButton(wizard)->isEnabled());
        if (c.shot) {
            wizard->findChild<QScrollArea *>()->verticalScrollBar()->setValue(10000);
            shot(QString::fromLatin1(c.shot));
        }
        // "Refresh status", then "Complete retake" again.
        press(shown(wizard, QStringLiteral("retake-refresh-status")));
        ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }, 5000));
        press(completeButton(wizard));
        ASSERT_TRUE(waitUntil([&] { return current<RetakeWizard>() != wizard; }, 10000));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, QStringLiteral("Retake done"));
        EXPECT_EQ(callCount("sale.order", "retake_done"), std::string(c.name) == "refused" ? 2 : 1);
    }
}

// A confirmation slower than the read bound (45 s against 30 s, here scaled down) is one
// call on the wire: its connection is kept until the answer, and a press after the wait
// timed out, or after the wizard was closed and opened again, awaits it instead of
// sending it again; the screen ends in "Retake done" once the answer is in.
TEST_F(RetakeWizardTest, ASlowConfirmationIsOneCallAwaitedAgainAcrossRetriesAndReopening)
{
    constexpr auto readBound = 1500ms;
    struct ShortReads {
        ShortReads() { BackendRpcClient::setRequestTimeoutForTesting(readBound); }
        ~ShortReads() { BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout); }
    } shortReads;
    LogCapture log;
    supplyEverything();
    RetakeWizard *wizard = openWizard();
    ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }));
    server().clearLog();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "retake_done"},
                        {"kind", "delay"}, {"delay_ms", 6000}});

    // The wait gives up first; the call goes on.
    retakeManager().confirmationTimeout = 300ms;
    QElapsedTimer sent;
    sent.start();
    press(completeButton(wizard));
    ASSERT_TRUE(waitUntil([&] { return overview(wizard)->completionUnconfirmed(); }, 8000));
    EXPECT_EQ(callCount("sale.order", "retake_done"), 1);

    // A press once the read bound has passed, in the same wizard.
    QTest::qWait(int(std::max<qint64>(0, readBound.count() + 300 - sent.elapsed())));
    press(shown(wizard, QStringLiteral("retake-refresh-status")));
    ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }, 5000));
    press(completeButton(wizard));
    ASSERT_TRUE(waitUntil([&] { return overview(wizard)->completionUnconfirmed(); }, 8000));
    EXPECT_EQ(callCount("sale.order", "retake_done"), 1) << "awaited again, not sent again";

    // Closed and opened again in the same sign-in: the press awaits the same call.
    answers.push_back(DialogAnswer::with(true));
    pressEscape();
    ASSERT_TRUE(waitUntil([&] { return !current<RetakeWizard>(); }));
    settle();
    dialogs.clear();
    wizard = openWizard();
    ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }, 5000));
    retakeManager().confirmationTimeout = 30s;
    press(completeButton(wizard));
    ASSERT_TRUE(waitUntil([&] { return current<RetakeWizard>() != wizard; }, 15000));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("Retake done"));
    EXPECT_EQ(callCount("sale.order", "retake_done"), 1);
    const QStringList lines = log.lines();
    const bool cut = std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(QLatin1String("POST")) && line.contains(QLatin1String("timed out"));
    });
    EXPECT_FALSE(cut) << "the connection was kept until the answer";
}

// Closed and opened again at once: the closed wizard's page goes while the next one reads its
// lines (here slowly), and its end leaves that retake alone; the next one shows its blocks.
TEST_F(RetakeWizardTest, AWizardClosedWhileTheNextOpensLeavesTheNextOneItsRetake)
{
    auto closed = std::make_unique<RetakeWizard>(order());
    ASSERT_TRUE(waitUntil([&] { return closed->screen() == RetakeWizard::Screen::shown; }));
    server().clearLog();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line"}, {"method", "search_read"},
                        {"kind", "delay"}, {"delay_ms", 1500}, {"count", 1}});
    auto *wizard = new RetakeWizard(order());
    navigator->push(wizard, QStringLiteral("retake_wizard"));
    ASSERT_TRUE(waitUntil([&] { return callCount("sale.order.line", "search_read") > 0; }));
    closed.reset();
    EXPECT_TRUE(waitUntil([&] { return wizard->screen() == RetakeWizard::Screen::shown; }))
        << "the wizard shows, never an endless spinner";
    EXPECT_EQ(wizard->blocks().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301)); }));
}

// One failed read of the file receipts shows the slots' load failure with a working Retry;
// the next good read brings the slots back, within one tick of the receipts.
TEST_F(RetakeWizardTest, AFailedFileReceiptsReadGivesTheSlotsBackAtTheNextGoodRead)
{
    RetakeWizard *wizard = openWizard();
    const QString select = OrderProcessFileUploadSlots::selectFileActionKey(301);
    ASSERT_TRUE(waitUntil([&] { return shown(wizard, select); }));
    for (bool byRetry : {false, true}) {
        SCOPED_TRACE(byRetry ? "Retry" : "the next tick");
        server().fault(Json{{"path", "/web/app/order_process_execution/3"}, {"kind", "status"}, {"status", 500},
                            {"count", 1}});
        // A good read rebuilds the slots too, so the failure is awaited by its Retry.
        QPushButton *retry = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (retry = shown(wizard, QStringLiteral("order-process-slots-retry"))); }, 5000))
            << "Retry works while the failure shows";
        EXPECT_FALSE(shown(wizard, select)) << "the failure in place of the slots";
        if (byRetry) {
            press(retry);
        } else {
            auto *body = wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"));
            body->ensureWidgetVisible(retry);
            shot(QStringLiteral("files_load_failure"));
        }
        EXPECT_TRUE(waitUntil([&] { return shown(wizard, select); }, 4500)) << "\"Select file\" back";
    }
}

// Two lines with rejected file slots, and only one line's reads fail: that line keeps its
// failure and its Retry whatever the other line's reads do, and the other shows its slots.
TEST_F(RetakeWizardTest, AFailedFileReadStaysWithItsLine)
{
    // Line 1, with its rejected slot 103, joins the refused order beside line 3.
    Json values = Json::object();
    values["order_id"] = kOrder;
    waitTask(OdooModelCall::run(
        OdooModelCall::params("sale.order.line", "write", Json::array({Json::array({1}), values})), std::nullopt));
    RetakeWizard *wizard = openWizard();
    ASSERT_EQ(wizard->blocks().size(), 2);
    QWidget *failing = nullptr;
    QWidget *good = nullptr;
    for (const auto &block : wizard->blocks())
        (block->lineId() == kLine ? failing : good) = block;
    ASSERT_TRUE(failing && good);
    const QString failingSlot = OrderProcessFileUploadSlots::selectFileActionKey(301);
    const QString goodSlot = OrderProcessFileUploadSlots::selectFileActionKey(103);
    const QString retry = QStringLiteral("order-process-slots-retry");
    auto offersRetry = [&](QWidget *block) {
        const auto buttons = block->findChildren<QPushButton *>(retry);
        return std::any_of(buttons.begin(), buttons.end(), [&](QPushButton *b) { return b->isVisibleTo(navigator.get()); });
    };
    ASSERT_TRUE(waitUntil([&] { return shown(failing, failingSlot) && shown(good, goodSlot); }));

    server().fault(Json{{"path", "/web/app/order_process_execution/3"}, {"kind", "status"}, {"status", 500},
                        {"count", -1}});
    ASSERT_TRUE(waitUntil([&] { return shown(failing, retry); }, 5000)) << "a receipts read of line 3 failed";
    EXPECT_TRUE(shown(good, goodSlot)) << "line 1 shows its slots";
    EXPECT_FALSE(offersRetry(good));

    // Line 1's next good read.
    waitTask(orderProcessFileUploadManager().retrieveSnapshot(1));
    settle();
    EXPECT_TRUE(shown(failing, retry)) << "line 3 keeps its failure and its Retry";
    EXPECT_FALSE(shown(failing, failingSlot));
    EXPECT_TRUE(shown(good, goodSlot));
    EXPECT_FALSE(offersRetry(good));
    if (auto *button = shown(failing, retry))
        wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"))->ensureWidgetVisible(button, 50, 250);
    shot(QStringLiteral("files_load_failure_of_one_line"));
}

// The file receipts as the status refresh reads them; whether `held` was still held down
// when the read had been taken in.
QCoro::Task<bool> readWhileHeld(qint64 lineId, QPointer<QPushButton> held)
{
    co_await orderProcessFileUploadManager().retrieveSnapshot(lineId);
    co_return held && held->isDown();
}

// The status refresh reads the file slots every three seconds. A read that changes nothing
// leaves the slots' controls as they are, and a press on "Upload file" that a read overtakes
// (a screen reader's, which Qt holds down before it clicks, or a mouse button held) uploads
// once, whether the read brought a change or not.
TEST_F(RetakeWizardTest, APressOvertakenByAStatusReadUploadsOnceAndUnchangedReadsKeepTheControls)
{
    // Line 1, with its rejected slot 103, joins the refused order beside line 3.
    Json values = Json::object();
    values["order_id"] = kOrder;
    waitTask(OdooModelCall::run(
        OdooModelCall::params("sale.order.line", "write", Json::array({Json::array({1}), values})), std::nullopt));
    RetakeWizard *wizard = openWizard();
    ASSERT_EQ(wizard->blocks().size(), 2);
    {
        // Slot 103 takes PDF files, slot 301 3D scans.
        qorb::FilePickerOverride picker([this](const qorb::FilePickRequest &request) {
            return QStringList{userFile(request.extensions.contains(QStringLiteral("pdf")) ? QStringLiteral("plan.pdf")
                                                                                           : QStringLiteral("scan.stl"))};
        });
        for (qint64 slot : {103, 301}) {
            ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(slot)); }));
            press(shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(slot)));
            ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(slot)); }));
        }
    }

    // A refresh tick with nothing new: the same controls, hence the same accessible objects.
    QList<QPointer<QPushButton>> controls;
    for (const auto &block : wizard->blocks())
        for (QPushButton *b : block->fileSlots()->findChildren<QPushButton *>())
            controls.append(b);
    ASSERT_GE(controls.size(), 6);
    server().clearLog();
    ASSERT_TRUE(waitUntil([&] { return server().requestsTo(QStringLiteral("/web/app/order_process_execution/3")).size() >= 2; },
                          7000)) << "two refresh ticks";
    settle();
    EXPECT_TRUE(std::all_of(controls.begin(), controls.end(), [](const QPointer<QPushButton> &b) { return bool(b); }));

    const struct {
        const char *name;
        qint64 line;
        qint64 slot;
        bool accessibility;
        // Another workstation uploads slot 302 first: the read brings it.
        bool elsewhere;
    } rows[] = {
        {"a screen reader's press before an unchanged read", 1, 103, true, false},
        {"a mouse button held across a read that changed another slot", kLine, 301, false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.elsewhere) {
            HttpOrderProcessFileUploadApi other(std::make_unique<QNetworkAccessManager>(), QUrl(server().baseUrl()),
                                                currentBackendSessionId);
            const PreparedSlot prepared = waitTask(other.prepare(302));
            waitTask(other.upload(prepared, userFile(QStringLiteral("other.stl"))));
        }
        QPointer<QPushButton> upload = shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(row.slot));
        ASSERT_TRUE(upload);
        wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"))->ensureWidgetVisible(upload, 50, 150);
        settle();
        const QPoint at = upload->mapTo(navigator.get(), upload->rect().center());
        const QString uploads = QStringLiteral("/web/app/order_process_slot/%1/upload").arg(row.slot);
        server().clearLog();
        if (row.accessibility) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(upload);
            ASSERT_TRUE(node && node->actionInterface());
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            QTest::mousePress(navigator->windowHandle(), Qt::LeftButton, {}, at);
        }
        EXPECT_TRUE(waitTask(readWhileHeld(row.line, upload))) << "the read came in while the button was held";
        if (!row.accessibility) {
            QTest::qWait(100);
            QTest::mouseRelease(navigator->windowHandle(), Qt::LeftButton, {}, at);
        }
        EXPECT_TRUE(waitUntil([&] { return shown<QLabel>(wizard, OrderProcessFileUploadSlots::uploadedSlotStateKey(row.slot)); },
                              5000)) << "the slot is checked";
        EXPECT_EQ(server().requestsTo(uploads).size(), 1u);
        if (row.elsewhere) {
            EXPECT_TRUE(shown<QLabel>(wizard, OrderProcessFileUploadSlots::uploadedSlotStateKey(302)));
        }
    }
    // What the backend holds.
    for (qint64 line : {qint64(1), kLine}) {
        const ExecutionSnapshot held = waitTask(orderProcessFileUploadManager().retrieveSnapshot(line));
        for (qint64 slot : line == 1 ? QList<qint64>{103} : QList<qint64>{301, 302}) {
            const ExecutionSlot *found = held.findSlot(slot);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->state, ExecutionSlotState::uploaded) << slot;
        }
    }
}


// On one workstation user A leaves an order draft current and signs out; B opens a retake
// and picks a replacement file, and the program ends before it uploads. The file stays
// B's: A's next start uploads nothing of it, B's uploads it once.
TEST_F(RetakeWizardTest, AReplacementFileIsUploadedOnlyForTheUserWhoPickedIt)
{
    waitTask(odoo().logout());
    ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo2"), QStringLiteral("clinic2@qorb.example"))));
    waitTask(orderWizard().initWizard());
    waitTask(odoo().logout());
    ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
    RetakeWizard *wizard = openWizard();
    {
        qorb::FilePickerOverride picker(
            [this](const qorb::FilePickRequest &) { return QStringList{userFile(QStringLiteral("scan.stl"))}; });
        ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301)); }));
        press(shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(301)));
        ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(301)); }));
    }
    navigator.reset();

    const struct {
        const char *name;
        const char *password;
        const char *login;
        size_t uploads;
    } starts[] = {
        {"A's start", "demo2", "clinic2@qorb.example", 0},
        {"B's start", "demo", "demo@qorb.example", 1},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.name);
        env->restart();
        odoo().init();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QString::fromLatin1(start.password), QString::fromLatin1(start.login))));
        server().clearLog();
        waitTask(app().uploadHooks().recoverPendingWork());
        EXPECT_EQ(server().requestsTo(QStringLiteral("/web/app/order_process_slot/301/prepare")).size(), start.uploads);
        EXPECT_EQ(server().requestsTo(QStringLiteral("/web/app/order_process_slot/301/upload")).size(), start.uploads);
        waitTask(odoo().logout());
    }
}

TEST_F(RetakeWizardTest, TheExitQuestionClosesTheWizardOnlyOnYes)
{
    const struct {
        const char *name;
        std::optional<DialogAnswer> answer;
        bool closes;
    } cases[] = {
        {"dismissed", std::nullopt, false},
        {"No", DialogAnswer::with(false), false},
        {"Yes", DialogAnswer::with(true), true},
    };
    RetakeWizard *wizard = openWizard();
    QPointer<RetakeWizard> alive(wizard);
    // The display stays awake while the wizard shows; another holder letting go changes nothing.
    EXPECT_TRUE(qorb::WakeLock::isEnabled());
    std::make_unique<qorb::WakeLock>().reset();
    EXPECT_TRUE(qorb::WakeLock::isEnabled());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        if (c.answer)
            answers.push_back(*c.answer);
        pressEscape();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, QStringLiteral("Exiting Retake Wizard"));
        EXPECT_EQ(dialogs[0].text, QStringLiteral("Are you sure you want to cancel your Retake wizard?"));
        EXPECT_TRUE(dialogs[0].dismissible);
        settle();
        EXPECT_EQ(!alive || current<RetakeWizard>() != wizard, c.closes);
    }
    settle();
    EXPECT_FALSE(qorb::WakeLock::isEnabled()) << "released with the wizard";
    // The close button asks the same question.
    wizard = openWizard();
    dialogs.clear();
    press(wizard->findChild<QPushButton *>(QStringLiteral("retakeWizardClose")));
    EXPECT_EQ(dialogs.size(), 1u);
}

// The exit question shows for real and opens with "No" focused: Esc then Enter keeps the retake.
TEST_F(RetakeWizardTest, EnterAfterEscKeepsTheWizard)
{
    RetakeWizard *wizard = openWizard();
    DialogTestHook::clear();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    expectEscAsksAndEnterKeeps(navigator.get(), wizard, QStringLiteral("Exiting Retake Wizard"));
}

// Leaving while the completion waits for the backend, or signing out while the lines
// load, shows nothing afterwards and crashes nothing.
TEST_F(RetakeWizardTest, ClosingOrSigningOutMidwayShowsNothingAfterwards)
{
    supplyEverything();
    RetakeWizard *wizard = openWizard();
    ASSERT_TRUE(waitUntil([&] { return completeButton(wizard)->isEnabled(); }));
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "retake_done"},
                        {"kind", "delay"}, {"delay_ms", 1500}});
    press(completeButton(wizard));
    QTest::qWait(400);
    navigator->pop();
    QTest::qWait(2500);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(navigator->depth(), 1);

    const SaleOrderExtended refused = order();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line"}, {"method", "search_read"},
                        {"kind", "delay"}, {"delay_ms", 1000}});
    auto *again = new RetakeWizard(refused);
    navigator->push(again, QStringLiteral("retake_wizard"));
    QTest::qWait(300);
    waitTask(odoo().logout());
    QTest::qWait(1500);
    EXPECT_FALSE(retakeManager().retakeLines().value()) << "nothing published for a signed-out user";
    EXPECT_TRUE(dialogs.empty());
}

// The rejected slot's file dialog: only with a usable extension, and a cancelled dialog
// leaves the slot as it was.
TEST_F(RetakeWizardTest, TheRejectedSlotsDialogNeedsAUsableExtensionAndACancelChangesNothing)
{
    RetakeWizard *wizard = openWizard();
    OrderProcessFileUploadSlots *slotsView = wizard->blocks().first()->fileSlots();
    ASSERT_TRUE(slotsView);
    const ExecutionSnapshot snapshot = waitTask(orderProcessFileUploadManager().retrieveSnapshot(kLine));
    const ExecutionSlot slot = *snapshot.findSlot(301);
    const QString file = userFile(QStringLiteral("scan.obj"));
    const struct {
        const char *name;
        QStringList extensions;
        QStringList picked;
        bool dialog, selected;
    } cases[] = {
        {"no usable extension", {QStringLiteral(""), QStringLiteral(".."), QStringLiteral("a b")}, {file}, false, false},
        {"cancelled", {QStringLiteral("OBJ")}, {}, true, false},
        {"picked", {QStringLiteral(".obj")}, {file}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        bool dialog = false;
        qorb::FilePickerOverride seen([&](const qorb::FilePickRequest &request) {
            dialog = true;
            asked = request.extensions;
            return c.picked;
        });
        EXPECT_EQ(waitTask(slotsView->fields().onSelectFile(slot, c.extensions)), c.selected);
        EXPECT_EQ(dialog, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(asked, QStringList{QStringLiteral("obj")});
        }
        EXPECT_EQ(orderProcessFileUploadManager().localSelections().value().contains(301), c.selected);
    }
}

// The demo's execution of line 3 with its rejected "3D scan" (slot 301) listed a second time,
// in the reference step, as a backend may send it.
Json demoExecutionListingSlot301Twice()
{
    std::ifstream in(QORB_DEVSERVER_DATA);
    const Json data = Json::parse(in);
    for (const Json &execution : data["order_process_executions"]) {
        if (execution["line_id"] != 3)
            continue;
        Json twice = execution;
        const Json scan = twice["steps"][0]["slots"][0];
        EXPECT_EQ(scan["id"], 301);
        Json &reference = twice["steps"][1]["slots"];
        reference.insert(reference.begin(), scan);
        return twice;
    }
    ADD_FAILURE() << "no execution of line 3 in the demo data";
    return Json::object();
}

struct SlotListing {
    const char *name;
    bool slot301Twice;
};
void PrintTo(const SlotListing &listing, std::ostream *out)
{
    *out << listing.name;
}

class RetakeSlotListingTest : public RetakeWizardTest, public ::testing::WithParamInterface<SlotListing> {
protected:
    // The shown widgets of that name below `root`.
    template<typename T = QWidget>
    QList<T *> visible(QWidget *root, const QString &name)
    {
        QList<T *> out;
        for (auto *w : root->findChildren<T *>(name))
            if (w->isVisibleTo(navigator.get()))
                out.append(w);
        return out;
    }
};

// Each rejected slot shows once, with the file picked for it alone, and once both files are
// received no card still asks for a retake.
TEST_P(RetakeSlotListingTest, EachRejectedSlotShowsOnceWithItsOwnFile)
{
    if (GetParam().slot301Twice)
        server().setExecution(demoExecutionListingSlot301Twice());
    RetakeWizard *wizard = openWizard();
    const std::map<qint64, QString> picks{{301, QStringLiteral("scan.stl")}, {302, QStringLiteral("drawing.obj")}};
    for (const auto &[slotId, name] : picks) {
        SCOPED_TRACE(slotId);
        ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(slotId)); }));
        EXPECT_EQ(visible(wizard, OrderProcessFileUploadSlots::slotContainerKey(slotId)).size(), 1);
        qorb::FilePickerOverride picker([this, name](const qorb::FilePickRequest &) { return QStringList{userFile(name)}; });
        press(shown(wizard, OrderProcessFileUploadSlots::selectFileActionKey(slotId)));
        ASSERT_TRUE(waitUntil([&] { return shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(slotId)); }));
        press(shown(wizard, OrderProcessFileUploadSlots::uploadFileActionKey(slotId)));
        ASSERT_TRUE(waitUntil([&] { return shown<QWidget>(wizard, OrderProcessFileUploadSlots::uploadedSlotStateKey(slotId)); }));
    }
    ASSERT_TRUE(waitUntil([&] { return counts(wizard, "Photos: 0 / 2 received", "Files: 2 / 2 received"); }, 15000));

    // What the slots show, read between two rebuilds: per slot its boxes and the files in them,
    // then every card still asking for a retake.
    const auto shownSlots = [&] {
        QStringList out;
        for (const auto &[slotId, name] : picks) {
            QStringList boxes;
            for (QWidget *box : visible(wizard, OrderProcessFileUploadSlots::slotContainerKey(slotId))) {
                QStringList files;
                for (auto *link : box->findChildren<QPushButton *>())
                    if (link->objectName().endsWith(QLatin1String("-selected-file")) && link->isVisibleTo(navigator.get()))
                        files << link->text();
                boxes << QStringLiteral("[%1]").arg(files.join(u','));
            }
            out << QStringLiteral("%1: %2").arg(slotId).arg(boxes.join(u' '));
        }
        for (auto *label : wizard->findChildren<QLabel *>())
            if (label->isVisibleTo(navigator.get()) && label->text() == QLatin1String("Retake requested"))
                out << QStringLiteral("asks for a retake");
        return out.join(QStringLiteral("; "));
    };
    const QString expected = QStringLiteral("301: [scan.stl]; 302: [drawing.obj]");
    EXPECT_TRUE(waitUntil([&] { return shownSlots() == expected; }, 5000))
        << "each slot once with its own file, none asking beside \"2 / 2 received\": "
        << shownSlots().toStdString();
    auto *body = wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"));
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    shot(QStringLiteral("files_received_") + QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Listings, RetakeSlotListingTest,
                         ::testing::Values(SlotListing{"demo", false}, SlotListing{"slot_listed_twice", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// "Retry uploads" also queues a photo left upload_pending after its queueing was refused,
// so that nothing stays stranded.
TEST_F(RetakeWizardTest, RetryUploadsQueuesAPhotoLeftPendingAfterARefusedQueue)
{
    RetakeWizard *wizard = openWizard();
    // The photo of item 3 was stored but its upload never queued.
    const QString folder = waitTask(AppStoragePaths().photoDirectory());
    QDir().mkpath(folder);
    ASSERT_TRUE(QImage(userPhoto(QStringLiteral("kept.jpg"), Qt::magenta)).save(folder + QStringLiteral("/3.jpg"), "JPEG"));
    const OrderWizardDataStep step = wizard->blocks().first()->line().retakeSteps.first();
    waitTask(retakeManager().persistRetakePhoto(step, 3, MediaStatus::upload_pending));
    ASSERT_TRUE(waitUntil([&] { return shown(wizard, QStringLiteral("retake-retry-uploads-1")); }));
    EXPECT_EQ(labelText(wizard, QStringLiteral("retake-media-3")),
              QStringLiteral("Blurred photo\nPlease retake in daylight\nupload_pending"));
    EXPECT_FALSE(server().mediaUploads().contains("3"));
    press(shown(wizard, QStringLiteral("retake-retry-uploads-1")));
    ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains("3"); }, 20000));
    EXPECT_EQ(server().mediaUploads()["3"]["uploads"][0]["retake_mode"], "1");
}

// A proxy in front of the backend answers a retake photo's upload "200" before it has read the
// photo, or after its first 64 KiB, then resets the connection: the photo fits in the socket
// buffers, so the upload counts delivered, yet nothing arrived. The receipts send it once more;
// lost again, the item ends failed with "Retry uploads" and nothing counts finished. Through
// the same proxy unarmed, the photo arrives and stays finished.
struct EarlyAnswer {
    const char *name;
    bool armed;
    long long bodyRead;
    bool busy;
    // Once failed, "Retry uploads" is pressed with the proxy passing everything through.
    bool retriedThrough = false;
};

void PrintTo(const EarlyAnswer &answer, std::ostream *out)
{
    *out << answer.name;
}

class RetakeEarlyAnswerTest : public RetakeWizardTest, public ::testing::WithParamInterface<EarlyAnswer> {
protected:
    QString backendUrl() const override { return proxy->baseUrl(); }

    std::unique_ptr<HostileUploadProxy> proxy = std::make_unique<HostileUploadProxy>(
        server().port(), kStepMediaUploadPath, R"({"id": 99, "status": "ok"})", GetParam().bodyRead);
};

TEST_P(RetakeEarlyAnswerTest, WhatTheReceiptsLackAfterTheResendEndsFailedWithRetry)
{
    const EarlyAnswer &c = GetParam();
    proxy->setArmed(c.armed);
    RetakeWizard *wizard = openWizard();
    std::optional<BusyProcessors> load;
    if (c.busy)
        load.emplace();
    queueKeptPhoto(wizard, 419 * 1024, 7);

    const QString ending = c.armed ? QStringLiteral("\nerror") : QStringLiteral("\ndone");
    const auto item = [&] { return labelText(wizard, QStringLiteral("retake-media-3")); };
    ASSERT_TRUE(waitUntil([&] { return item().endsWith(ending); }, 60000)) << item().toStdString();
    // Read the receipts again: what the item shows stays.
    QTest::qWait(3500);
    EXPECT_TRUE(item().endsWith(ending)) << item().toStdString();
    auto *progress = wizard->findChild<UploadProgressView *>();
    ASSERT_TRUE(progress);
    const QString summary = progress->findChild<QLabel *>(QStringLiteral("upload-progress-summary"))->text();
    EXPECT_EQ(shown(wizard, QStringLiteral("retake-retry-uploads-1")) != nullptr, c.armed);
    EXPECT_EQ(progress->finishedCount(), c.armed ? 0 : 1) << summary.toStdString();
    EXPECT_TRUE(summary.startsWith(c.armed ? QStringLiteral("Uploads finished: 0/") : QStringLiteral("Uploads finished: 1/")))
        << summary.toStdString();
    EXPECT_TRUE(counts(wizard, c.armed ? "Photos: 0 / 2 received" : "Photos: 1 / 2 received", "Files: 0 / 2 received"));
    const Json uploads = server().mediaUploads();
    EXPECT_EQ(uploads.contains("3") ? uploads["3"]["count"].get<int>() : 0, c.armed ? 0 : 1);
    // Answered: the upload and its one re-send, or, cut before the photo went out, their tries.
    if (c.armed) {
        EXPECT_GE(proxy->answered(), 2);
        EXPECT_LE(proxy->answered(), 2 * (1 + 5));
    } else {
        EXPECT_EQ(proxy->answered(), 0);
    }
    load.reset();
    if (c.retriedThrough) {
        proxy->setArmed(false);
        press(shown(wizard, QStringLiteral("retake-retry-uploads-1")));
        ASSERT_TRUE(waitUntil([&] { return item().endsWith(QStringLiteral("\ndone")); }, 60000)) << item().toStdString();
        QTest::qWait(3500);
        const QString after = progress->findChild<QLabel *>(QStringLiteral("upload-progress-summary"))->text();
        EXPECT_TRUE(item().endsWith(QStringLiteral("\ndone"))) << item().toStdString();
        EXPECT_FALSE(shown(wizard, QStringLiteral("retake-retry-uploads-1")));
        EXPECT_EQ(progress->finishedCount(), 1) << after.toStdString();
        EXPECT_TRUE(after.startsWith(QStringLiteral("Uploads finished: 1/"))) << after.toStdString();
        EXPECT_TRUE(counts(wizard, "Photos: 1 / 2 received", "Files: 0 / 2 received"));
        EXPECT_EQ(server().mediaUploads()["3"]["count"], 1);
    }
    wizard->findChild<QScrollArea *>(QStringLiteral("retakeWizardBody"))->ensureWidgetVisible(progress);
    shot(QStringLiteral("early_answer_") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Answers, RetakeEarlyAnswerTest,
                         ::testing::Values(EarlyAnswer{"before_the_body", true, 0, false},
                                           EarlyAnswer{"after_64_KiB", true, 64 * 1024, false},
                                           EarlyAnswer{"before_the_body_busy", true, 0, true},
                                           EarlyAnswer{"after_64_KiB_busy", true, 64 * 1024, true},
                                           EarlyAnswer{"passed_through", false, 0, false},
                                           EarlyAnswer{"before_the_body_then_retried", true, 0, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A backend whose list shows a retake photo's upload one or two reads after answering it: the
// page's reads find the photo late, send it at most once more and settle it done; the item never
// shows an error or "Retry uploads", and the backend holds the photo whole.
struct LateReceipt {
    const char *name;
    int lag;
    bool busy;
};

void PrintTo(const LateReceipt &receipt, std::ostream *out)
{
    *out << receipt.name;
}

class RetakeLateReceiptTest : public RetakeWizardTest, public ::testing::WithParamInterface<LateReceipt> {};

TEST_P(RetakeLateReceiptTest, APhotoListedLateEndsDoneWithoutAnError)
{
    const LateReceipt &c = GetParam();
    RetakeWizard *wizard = openWizard();
    server().receiptLag(c.lag);
    std::optional<BusyProcessors> load;
    if (c.busy)
        load.emplace();
    const QByteArray bytes = queueKeptPhoto(wizard, 300 * 1024, 11);

    // Everything the item and its block show on the way, read between every event.
    QStringList seen;
    const auto item = [&] {
        const QString text = labelText(wizard, QStringLiteral("retake-media-3"));
        if (seen.isEmpty() || seen.last() != text)
            seen << text;
        return text;
    };
    ASSERT_TRUE(waitUntil([&] { return item().endsWith(QStringLiteral("\ndone"))
                                       && counts(wizard, "Photos: 1 / 2 received", "Files: 0 / 2 received"); }, 60000))
        << seen.join(QStringLiteral(" | ")).toStdString();
    // Past the bound of reads: what the item shows stays.
    waitUntil([&] {
        item();
        return false;
    }, int(OrderRetakeManager::receiptLagReads * RetakeProcessOverview::kRefreshInterval.count() + 500));
    load.reset();
    EXPECT_TRUE(item().endsWith(QStringLiteral("\ndone"))) << item().toStdString();
    EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const QString &t) { return t.endsWith(QStringLiteral("\nerror")); }))
        << seen.join(QStringLiteral(" | ")).toStdString();
    // "Retry uploads" shows while the photo is being sent again, and no longer once it is done.
    EXPECT_FALSE(shown(wizard, QStringLiteral("retake-retry-uploads-1")));
    auto *progress = wizard->findChild<UploadProgressView *>();
    ASSERT_TRUE(progress);
    const QString summary = progress->findChild<QLabel *>(QStringLiteral("upload-progress-summary"))->text();
    EXPECT_EQ(progress->finishedCount(), 1) << summary.toStdString();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Uploads finished: 1/"))) << summary.toStdString();
    EXPECT_TRUE(counts(wizard, "Photos: 1 / 2 received", "Files: 0 / 2 received"));
    // The backend got the photo at most twice, each time whole.
    const std::size_t posts = server().requestsTo(QString::fromLatin1(kStepMediaUploadPath)).size();
    EXPECT_GE(posts, 1u);
    EXPECT_LE(posts, 2u);
    const Json uploads = server().mediaUploads();
    ASSERT_TRUE(uploads.contains("3"));
    EXPECT_EQ(uploads["3"]["count"].get<std::size_t>(), posts);
    for (const Json &upload : uploads["3"]["uploads"])
        EXPECT_EQ(upload["size"].get<qsizetype>(), bytes.size());
    shot(QStringLiteral("late_receipt_") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Lags, RetakeLateReceiptTest,
                         ::testing::Values(LateReceipt{"one_read", 1, false}, LateReceipt{"two_reads", 2, false},
                                           LateReceipt{"two_reads_busy", 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
