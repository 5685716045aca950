/*
 * Drives the order wizard through the devserver and checks three things together: what the user
 * sees, which backend calls go out and which order or draft remains. Most tests open a product's
 * wizard with the fixture, which clears the call log once loading is over, so later checks of
 * calls start from the shown steps. Answers must be queued in `answers` before the press that
 * raises a dialog; tests that need real dialogs remove the hook first. Loops over cases share one
 * navigator and one server, so a round clears the pages, dialogs or log that would mislead the
 * next.
 */
#include "order_wizard_fixture.h"
#include "../double_press.h"
#include "ui/exit_question.h"
#include "ui/focus_drawing.h"
#include "ui/screen_shot.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/product_measurements_widget.h"

#include <QComboBox>

#include "logic/session/backend_rpc_client.h"
#include "platform/network_timeouts.h"
#include "ui/widgets/entrance_animation.h"

#include "logic/drafts/order_wizard_data_collection.h"
#include "short_writes.h"

namespace {

// Every row sets the three code lists, opens the product and compares the resulting step codes. GL
// in the colours list or SZ in the attributes list is enough for the configuration step, as the
// first two rows show.
TEST_F(OrderWizardTest, DemoProductsGetTheStepsTheirAttributesAndCategoryCall)
{
    // Template 1's demo attributes are coded "GL" (colour), "SZ" (width), "MS" and "MR" (its two
    // measurements); templates 1, 2 and 4 sit in a category with a process definition, 3 in one
    // without; template 2 offers an extra.
    const struct {
        qint64 templateId;
        // The three lists are set as plain strings and matched strictly: in the fourth row "FR,
        // GL" does not count as GL and "MS " with its trailing blank does not count as MS, so
        // neither step appears.
        const char *attributes;
        const char *colours;
        const char *measurements;
        QStringList steps;
    } cases[] = {
        {1, "FI", "GL", "MS", {"config", "measurements", "medias", "summary"}},
        {1, "SZ", "FR", "LC", {"config", "measurements", "medias", "summary"}},
        {1, "FI", "FR", "MC", {"medias", "summary"}},
        {1, "FI", "FR, GL", "MS ", {"medias", "summary"}},
        {2, "none", "none", "none", {"medias", "extras", "summary"}},
        {3, "FI", "GL", "MS", {"summary"}},
        {4, "FI", "GL", "MS", {"medias", "summary"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("template %1, %2/%3/%4").arg(c.templateId).arg(c.attributes, c.colours, c.measurements).toStdString());
        // The lists must be in place before the wizard opens, because its steps are read as soon
        // as loading is over. Each round sets all three, so nothing carries over from the row
        // before.
        firebase().productOptionsAttributes().set(QString::fromLatin1(c.attributes));
        firebase().productOptionsColors().set(QString::fromLatin1(c.colours));
        firebase().productOptionsMeasurement().set(QString::fromLatin1(c.measurements));
        OrderWizard *wizard = open(c.templateId);
        ASSERT_EQ(wizard->screen(), OrderWizard::Screen::steps);
        EXPECT_EQ(codes(wizard), c.steps);
        // The label counts from 1 while currentStep() counts from 0; a product with only the
        // summary shows "Step 1 / 1".
        EXPECT_EQ(footerLabel(wizard), QStringLiteral("Step 1 / %1").arg(c.steps.size()));
        // Compares the form registered under the key with this wizard's own, so a form left behind
        // by the previous round's wizard would be noticed.
        EXPECT_EQ(Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey)), wizard->configuratorForm());
        nav->pop();
        // A popped page is deleted later, not inside pop(); turning the event loop lets it go
        // before the next round opens another wizard.
        QTest::qWait(10);
    }
}

TEST_F(OrderWizardTest, FooterDotsFollowTheHighestSavedStepAndBackNeverSaves)
{
    OrderWizard *wizard = open(1);
    // The indices below rest on this order: 0 configuration, 1 measurements, 2 medias, 3 summary.
    ASSERT_EQ(wizard->steps().size(), 4);
    chooseVariant();
    next(wizard);
    fillMeasurements();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 2);
    // Leaving steps 0 and 1 saved them both, while the medias step now shown has not been saved.
    // The highest saved step is therefore 1 although the current one is 2.
    EXPECT_EQ(wizard->highestSavedStep(), 1);
    EXPECT_EQ(footerLabel(wizard), QStringLiteral("Step 3 / 4"));
    const auto dot = [&](int i) { return wizard->findChild<QPushButton *>(ResponsiveOrderWizardFooter::stepActionKey(i)); };
    EXPECT_TRUE(dot(0)->isEnabled());
    EXPECT_TRUE(dot(1)->isEnabled());
    EXPECT_FALSE(dot(2)->isEnabled()) << "the current step";
    EXPECT_FALSE(dot(3)->isEnabled()) << "beyond the highest saved step";
    EXPECT_EQ(dot(2)->width(), 24);
    // The current step's dot is 24 wide and the other three are 10 each, with three gaps of 4
    // between them: 10 + 10 + 24 + 10 + 12 = 66. A box any narrower would cut off a dot.
    EXPECT_EQ(dot(0)->parentWidget()->width(), 10 + 10 + 24 + 10 + 3 * 4) << "the dots' box holds them all";

    dot(0)->click();
    EXPECT_EQ(wizard->currentStep(), 0);
    EXPECT_TRUE(dot(1)->isEnabled()) << "later saved steps stay reachable";
    // isHidden() asks whether the button itself was hidden, so the check does not depend on
    // whether its parents are on screen.
    EXPECT_TRUE(wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-back"))->isHidden());
    // Calls the wizard directly, past the disabled dot: step 3 lies above the highest saved step
    // 1, so the wizard itself has to refuse the jump.
    wizard->selectStep(3);
    EXPECT_EQ(wizard->currentStep(), 0);

    // A revisited, unchanged step advances without a save; back on the first step asks.
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 1);
    wizard->handleBack();
    EXPECT_EQ(wizard->currentStep(), 0);
    // In the cancel question true means leave. The same value is named `declined` for the final
    // question, where it means No, so the two questions must not share an answer by habit.
    answers = {DialogAnswer::with(true)};
    wizard->handleBack();
    // A depth of 1 means that only the home page is left.
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    // One dialog in all: going back from step 1 to step 0 asked nothing, only the step back from
    // the first one did.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].objectName, QStringLiteral("wizardAlert"));
    EXPECT_EQ(eventCount(QStringLiteral("order_wizard_abandoned")), 1);
    EXPECT_EQ(lastEvent(QStringLiteral("order_wizard_abandoned"))["abandon_reason"], "explicit_cancel");
    // -1 stands for no order. The configuration step had created one, so this shows that
    // abandoning the wizard resets the id.
    EXPECT_EQ(orderWizard().orderId().value(), -1);
}

// Product 3 has the summary as its only step, so the first press on Next already raises the final
// question and no other step's calls mix into the log.
TEST_F(OrderWizardTest, ConfirmingWritesTheSummaryThenConfirmsAndShowsTheDonePage)
{
    OrderWizard *wizard = open(3);
    auto *summary = qobject_cast<ProductSummaryWidget *>(wizard->stepPage(0));
    ASSERT_TRUE(summary);
    summary->form()->setValue(QStringLiteral("client_order_ref"), QStringLiteral("PO-7"));

    answers = {declined};
    next(wizard);
    EXPECT_TRUE(calls().empty()) << "No sends nothing";
    answers = {DialogAnswer::dismiss()};
    next(wizard);
    EXPECT_TRUE(calls().empty()) << "a dismissal sends nothing";

    // The summary's own button asks the same question.
    answers = {confirmRequest};
    summary->findChild<QPushButton *>(QStringLiteral("order-summary-confirm-order"))->click();
    // A click only starts the save, whereas the fixture's next() waits for the whole task; hence
    // the wait for completion here.
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }));
    const Json write = callOf("app_write");
    ASSERT_FALSE(write.is_null());
    const qint64 orderId = orderWizard().orderId().value();
    EXPECT_GT(orderId, 0);
    EXPECT_EQ(write["args"][0], orderId);
    const Json values = write["args"][1];
    EXPECT_EQ(values["client_order_ref"], "PO-7");
    // Fields left empty go out as null, not as empty strings.
    EXPECT_TRUE(values["patient_reference"].is_null());
    EXPECT_TRUE(values["client_notes"].is_null());
    EXPECT_EQ(values["qorb_state"], "precheck");
    const auto sent = methods();
    // Compares positions in the log. Had the write been missing, writeAt would be the end of the
    // list and the comparison below would fail as well.
    const auto writeAt = std::find(sent.begin(), sent.end(), "sale.order.app_write");
    const auto confirmAt = std::find(sent.begin(), sent.end(), "sale.order.confirm_app_order");
    ASSERT_NE(confirmAt, sent.end());
    EXPECT_LT(writeAt, confirmAt);
    // Four dialogs: the question declined, the question dismissed, the question confirmed, and the
    // done page, which passes through the same hook and finds no answer left.
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
    EXPECT_FALSE(dialogs.back().dismissible);
    // The hook read this id from the done page itself, so the page was given the order that was
    // written and confirmed.
    EXPECT_EQ(doneOrderId, orderId);
    EXPECT_FALSE(LoadingOverlay::isShown());
}

TEST_F(OrderWizardTest, ClosingWithoutAnOrderRemovesTheStoredDraftAndAnOrderKeepsIt)
{
    // Reads the object store by local id instead of asking the manager, so the checks see what is
    // really stored and not what the manager holds in memory.
    const auto stored = [](qint64 localId) { return orderWizardDatas(*qorb::ObjectStore::getInstance()).get(localId); };
    // The QPointer turns null when the page is destroyed, which is how the test learns that the
    // deferred deletion has happened.
    QPointer<OrderWizard> wizard = open(3);
    // The local id has to be noted while the wizard is open; afterwards the manager's draft is no
    // longer a reliable way to find the stored one.
    const qint64 abandoned = orderWizard().draft()->localId;
    ASSERT_TRUE(stored(abandoned));
    answers = {DialogAnswer::with(true)};
    wizard->handleBack();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard; })) << "the page is deleted later";
    EXPECT_FALSE(stored(abandoned));

    wizard = open(3);
    const qint64 ordered = orderWizard().draft()->localId;
    answers = {confirmRequest};
    wizard->findChild<QPushButton *>(QStringLiteral("order-summary-confirm-order"))->click();
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }));
    // Destroys the navigator and its pages at once, so there is no deletion to wait for. TearDown
    // resets the pointer again, which does nothing on an empty one.
    nav.reset();
    ASSERT_TRUE(stored(ordered));
    // After a completed order the manager still holds the order's id, unlike after an abandoned
    // wizard, and the stored draft carries the same id.
    EXPECT_EQ(stored(ordered)->id, orderWizard().orderId().value());
}

// A product whose attributes match no code list has no configuration step to create the
// order: the medias step creates it before it loads, and says so when that fails.
TEST_F(OrderWizardTest, AMediasStepWithoutConfigurationCreatesTheOrderOrOffersRetry)
{
    // Template 2: its one variant needs no choice.
    for (auto *list : {&firebase().productOptionsAttributes(), &firebase().productOptionsColors(),
                       &firebase().productOptionsMeasurement()})
        list->set(QStringLiteral("none"));
    // One failure only, so that the retry gets through. It must be set before opening, because the
    // medias step comes first here and asks for the order as part of its load.
    faultCall("sale.order", "app_create", 1);
    OrderWizard *wizard = open(2);
    ASSERT_EQ(codes(wizard), (QStringList{"medias", "extras", "summary"}));
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(0));
    ASSERT_TRUE(medias);
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::loadFailure; }));
    auto *text = medias->findChild<QLabel *>(QStringLiteral("order-process-load-failure-text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("The order could not be created. Please try again."));
    // A failed creation leaves the id at -1, so the retry still knows that it has an order to
    // create.
    EXPECT_EQ(orderWizard().orderId().value(), -1);
    QTest::qWait(50);
    shot(QStringLiteral("medias_order_not_created"));

    auto *retry = medias->findChild<QPushButton *>(QStringLiteral("order-process-load-retry"));
    ASSERT_TRUE(retry);
    retry->click();
    // The same step recovers in place: the retry creates the order and then goes on to load the
    // choice of process types.
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::choice; }));
    const qint64 orderId = orderWizard().orderId().value();
    ASSERT_GT(orderId, 0);
    // The id is kept both in the manager and in the draft; both must name the new order, or the
    // stored draft would lose its link to it.
    EXPECT_EQ(orderWizard().draft()->id, orderId);
    EXPECT_EQ(orderWizard().draft()->validProcessTypes, (QStringList{"steps", "direct_upload"}));
    // Odoo takes order lines as command triples whose third element holds the values, hence the
    // index 2. Product 5 is the template's single variant, filled in without any choice by the
    // user.
    EXPECT_EQ(callOf("app_create")["args"][0]["order_line"][0][2]["product_id"], 5);

    // The summary finds the order there and creates none.
    server().clearLog();
    // The walk marks the draft's capture steps as done on its way, so the medias step lets Next
    // pass without photos.
    toSummary(wizard);
    answers = {confirmRequest};
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }));
    EXPECT_FALSE(called("app_create"));
    EXPECT_EQ(doneOrderId, orderId);
}

TEST_F(OrderWizardTest, FailedSaveOrConfirmationStaysOnTheSummaryAndCanBeRepeated)
{
    const struct {
        const char *name;
        const char *method;
        // Whether the confirmation may have been sent by the time of the failure. A refused write
        // has to stop the sequence before it, or an order would be confirmed without its summary.
        bool confirmSent;
        const char *told;
    } cases[] = {
        {"summary write refused", "app_write", false, "Your order could not be saved. Please try again."},
        {"confirmation fails", "confirm_app_order", true, "Your order could not be confirmed. Please try again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrderWizard *wizard = open(3);
        // Set after the wizard has opened and for one call only, so the first press fails and the
        // repeated one below succeeds.
        faultCall("sale.order", c.method, 1);
        answers = {confirmRequest};
        next(wizard);
        EXPECT_FALSE(wizard->isCompleted());
        EXPECT_EQ(called("confirm_app_order"), c.confirmSent);
        EXPECT_FALSE(LoadingOverlay::isShown());
        EXPECT_TRUE(footer(wizard)->isEnabled() && wizard->stepPage(0)->isEnabled()) << "usable again";
        auto *snackBar = nav->findChild<QLabel *>(QStringLiteral("snackBar"));
        ASSERT_TRUE(snackBar);
        EXPECT_EQ(snackBar->text(), QString::fromLatin1(c.told));
        EXPECT_EQ(wizard->currentStep(), 0);

        // Forgets the failed attempt's calls; otherwise the write found below could be the first
        // press's own.
        server().clearLog();
        answers = {confirmRequest};
        next(wizard);
        EXPECT_TRUE(wizard->isCompleted()) << "the confirmation can be repeated";
        EXPECT_TRUE(called("app_write")) << "the summary is written again";
        // Replaces all pages, so the next row starts over a plain home page without the completed
        // wizard.
        nav->setHome(named(QStringLiteral("home")));
        dialogs.clear();
    }
}

// A confirmation without an answer in time may have gone through: the user learns how to check,
// and the next press reads the order back instead of confirming it a second time.
TEST_F(OrderWizardTest, AConfirmationWithoutAnswerSaysSoAndIsNeverSentTwice)
{
    // Stays in scope for the whole test and keeps the client's wait for a write short enough that
    // the 700 ms delay below outlasts it.
    ShortWrites shortWrites;
    OrderWizard *wizard = open(3);
    // The backend confirms, but only after the client has stopped waiting.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "confirm_app_order"},
                        {"kind", "delay"}, {"delay_ms", 700}});
    // The first answer confirms the order, the second closes the notice that the outcome is
    // unknown.
    answers = {confirmRequest, DialogAnswer::with(false)};
    next(wizard);
    EXPECT_FALSE(wizard->isCompleted());
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs.back().text.contains(QStringLiteral("may still be processing"))) << dialogs.back().text.toStdString();
    EXPECT_TRUE(dialogs.back().text.contains(QStringLiteral("order list")));
    EXPECT_FALSE(LoadingOverlay::isShown());
    EXPECT_TRUE(footer(wizard)->isEnabled());

    // The delay began with the first press, so another 700 ms is enough for the backend to finish
    // confirming. Pressing earlier could read back an order that is not confirmed yet.
    QTest::qWait(700);
    // Drops the first confirmation from the log, so that any confirmation found below would be a
    // second one.
    server().clearLog();
    answers = {confirmRequest};
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }));
    EXPECT_FALSE(called("confirm_app_order")) << "the order read back as confirmed";
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
}

// A wizard that goes without a cancel, by navigation or because the session ended, ends the save
// its step started: no order is created after it went.
TEST_F(OrderWizardTest, AWizardClosedDuringASaveCreatesNoOrderAfterwards)
{
    const struct {
        const char *name;
        // How the wizard goes away while its save is still waiting for the backend. Neither way
        // passes through the cancel question.
        std::function<void()> close;
    } cases[] = {
        {"closed by navigation", [&] { nav->pop(); }},
        {"the session ended",
         [&] {
             // The predicate accepts no route, so every page goes, the home page included, and the
             // login page stands alone. The next round's setHome would restore the stack.
             nav->pushAndRemoveUntil(named(QStringLiteral("login")), QStringLiteral("login"), {},
                                     [](const QString &) { return false; });
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nav->setHome(named(QStringLiteral("home")));
        QPointer<OrderWizard> wizard = open(1);
        chooseVariant();
        // The configuration's save creates the order; the backend is slow to name the medium.
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "get_app_medium_id"},
                            {"kind", "delay"}, {"delay_ms", 500}});
        // The task is kept instead of awaited: it has to be still running when the page goes. It
        // starts at once and stops at its first wait for the backend.
        QCoro::Task<void> saving = wizard->nextStepClick();
        // The request in the log proves that the save is in the middle of its work, past its start
        // and before the order's creation.
        ASSERT_TRUE(waitUntil([&] { return called("get_app_medium_id"); }));
        // Identifies the wizard the manager is working for. It must change as part of closing,
        // since the page object itself lives on until its deferred deletion.
        const quint64 token = orderWizard().currentWizard();
        c.close();
        // Left at once: an answer handled before the deferred deletion sends nothing either.
        EXPECT_NE(orderWizard().currentWizard(), token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard; })) << "the page is deleted later";
        // Lets the save run to its end after the page is gone. Before that, a missing app_create
        // would only mean that it had not come yet.
        waitTask(std::move(saving));
        EXPECT_FALSE(called("app_create")) << ::testing::PrintToString(methods());
        EXPECT_EQ(orderWizard().orderId().value(), -1);
    }
}

TEST_F(OrderWizardTest, DonePageButtonsLeaveTheWizardAboveTheHomePage)
{
    const struct {
        const char *button;
        // The routes from the bottom up after the click. The product and wizard pages are gone in
        // both rows and one new page lies over the home page.
        QStringList routes;
        QString shown;
    } cases[] = {
        {"orderDoneViewOrder", {"/", "/order"}, "order 42"},
        {"orderDoneHome", {"/", "/"}, "home"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        nav->setHome(named(QStringLiteral("home")));
        nav->push(named(QStringLiteral("product")), QStringLiteral("product_detail"));
        nav->push(named(QStringLiteral("wizard")), QStringLiteral("order_wizard"));
        // Built directly with order id 42, without walking a wizard. The fixture's "/order" route
        // names its page after its argument, so "order 42" proves that the id was handed on.
        auto *done = qobject_cast<OrderDonePage *>(OrderWizard::buildOrderSuccessDialog(42, nav->currentPage()));
        ASSERT_TRUE(done);
        done->findChild<QPushButton *>(QString::fromLatin1(c.button))->click();
        EXPECT_EQ(nav->routeNames(), c.routes);
        EXPECT_EQ(nav->currentPage()->objectName(), c.shown);
        // The page was not shown through a dialog, so the test deletes it itself.
        delete done;
    }
}

TEST_F(OrderWizardTest, InitialisationFailingTwiceShowsTheErrorScreenWithRetry)
{
    const auto session = odoo().session().value();
    // The hook runs after the product was fetched and before the wizard opens, so the missing
    // session breaks the wizard's initialisation and not the test's own request.
    OrderWizard *wizard = open(3, [] { odoo().session().set(std::nullopt); });
    EXPECT_EQ(wizard->screen(), OrderWizard::Screen::error);
    std::vector<std::string> attempts;
    for (const auto &e : env->events)
        if (e.first == QStringLiteral("wizard_init_error"))
            attempts.push_back(e.second["recovery_attempt"]);
    // The first failure starts one recovery by itself and reports "true"; when that fails too,
    // "failed" is reported and the error screen appears.
    EXPECT_EQ(attempts, (std::vector<std::string>{"true", "failed"}));

    // The session has to be back before the press, or the retry would fail like the attempts
    // before it.
    odoo().session().set(session);
    wizard->findChild<QPushButton *>(QStringLiteral("orderWizardRetry"))->click();
    EXPECT_TRUE(waitUntil([&] { return wizard->screen() == OrderWizard::Screen::steps; }));
    EXPECT_EQ(codes(wizard), QStringList{QStringLiteral("summary")});
}

TEST_F(OrderWizardTest, ScreenshotsWideAndCompact)
{
    for (const int width : {1280, 420}) {
        SCOPED_TRACE(width);
        const QString suffix = width == 1280 ? QString() : QStringLiteral("_compact");
        nav->setHome(named(QStringLiteral("home")));
        nav->resize(width, 720);
        OrderWizard *wizard = open(1);
        ASSERT_EQ(wizard->steps().size(), 4);
        chooseVariant();
        next(wizard);
        shot(QStringLiteral("step") + suffix);
        toSummary(wizard);
        auto *summary = qobject_cast<ProductSummaryWidget *>(wizard->stepPage(3));
        ASSERT_TRUE(summary);
        summary->form()->setValue(QStringLiteral("client_order_ref"), QStringLiteral("PO-2291"));
        summary->form()->setValue(QStringLiteral("client_notes"), QStringLiteral("Deliver before Friday, please."));
        shot(QStringLiteral("summary") + suffix);
        answers = {confirmRequest, DialogAnswer::dismiss()};
        // The hook reads this name at the moment a dialog appears, so it must be set before the
        // press.
        dialogShot = QStringLiteral("confirmation") + suffix;
        auto *footerNext = wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"));
        ASSERT_TRUE(footerNext);
        // A real key press returns while the confirmation goes on. Waiting with next() would run
        // through both dialogs before the picture's name could be changed.
        QTest::keyClick(footerNext, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return dialogs.size() >= 1; }));
        // The done page comes only after the order was written and confirmed, which leaves time to
        // rename the picture once the question has been recorded.
        dialogShot = QStringLiteral("done") + suffix;
        ASSERT_TRUE(waitUntil([&] { return dialogs.size() >= 2; }));
        EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
        // With a name left here, the next dialog would be drawn over the done page's picture; and
        // the waits above count recorded dialogs from zero, so those are cleared too.
        dialogShot.clear();
        dialogs.clear();
    }
}

// Esc that closes the configuration step's open drop-down does only that: no question, no
// step back. The cancel question shows for real and opens with "No" focused, so Esc then
// Enter keeps the order.
TEST_F(OrderWizardTest, EscClosesAnOpenDropDownOnlyAndEnterAfterEscKeepsTheOrder)
{
    OrderWizard *wizard = open(1);
    // Without the hook the question opens as a real dialog that takes focus and keys, which is the
    // point of this test.
    DialogTestHook::clear();
    nav->activateWindow();
    // Keyboard focus is only dependable in an active window, so the test stops here if the window
    // does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
    auto *colour = wizard->stepPage(0)->findChild<FormDropdown *>();
    ASSERT_NE(colour, nullptr);
    expectEscClosesOnlyThePopup(nav.get(), wizard, [&] {
        colour->comboBox()->setFocus(Qt::TabFocusReason);
        colour->comboBox()->showPopup();
    });
    EXPECT_EQ(wizard->currentStep(), 0);
    expectEscAsksAndEnterKeeps(nav.get(), wizard, QStringLiteral("Exiting Order Wizard"),
                               QStringLiteral("order_wizard_exit_question"));
    EXPECT_TRUE(lastEvent(QStringLiteral("order_wizard_abandoned")).is_null()) << "nothing was abandoned";
}

// Every control Tab reaches on each step of the demo's leg and arm covers, the medias step's
// file list included, shows the ring on all four sides and all it shows unfocused.
TEST_F(OrderWizardTest, EveryTabStopOfEachStepWearsTheRingInTheOrderOfTheScreen)
{
    const struct {
        qint64 product;
        const char *route; // the medias step's road taken before the walk, none: its choice
        ProductMediasWidget::View view;
    } cases[] = {{1, nullptr, {}},
                 {1, "direct_upload", ProductMediasWidget::View::directUpload},
                 {2, nullptr, {}},
                 {2, "steps", ProductMediasWidget::View::captureOverview}};
    for (const auto &c : cases) {
        SCOPED_TRACE("template " + std::to_string(c.product) + ", " + (c.route ? c.route : "choice"));
        OrderWizard *wizard = open(c.product);
        QApplication::setActiveWindow(nav.get());
        for (int step = 0; step < int(wizard->steps().size()); ++step) {
            // The choices are made while step 0 is still shown, just before the walk to step 1,
            // because leaving the configuration step needs them.
            if (step == 1 && c.product == 2) {
                Form *config = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
                for (const auto &[name, choice] : {std::pair{"201", "202"}, {"202", "203"}, {"206", "213"}, {"207", "214"}})
                    config->setValue(QString::fromLatin1(name), QString::fromLatin1(choice));
            } else if (step == 1) {
                chooseVariant();
            }
            // Field 218 is not among those fillMeasurements() types into, so it is set here before
            // the walk leaves the measurements step.
            if (step == 2 && c.product == 2) {
                Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey))
                    ->setValue(QStringLiteral("218"), QStringLiteral("CE042"));
            }
            walkTo(wizard, step);
            ASSERT_EQ(wizard->currentStep(), step);
            QString screen = wizard->steps()[step].code;
            auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(step));
            if (medias) {
                ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::choice; }, 15000));
            }
            if (medias && c.route) {
                auto *road = medias->findChild<QPushButton *>(
                    ProductMediasWidget::processTypeSelectionKey(QString::fromLatin1(c.route)));
                ASSERT_TRUE(road);
                road->click();
                ASSERT_TRUE(waitUntil([&] { return medias->view() == c.view; }, 15000));
                screen += QStringLiteral("_") + QString::fromLatin1(c.route);
            } else if (c.route) {
                // With a route only the medias step is of interest; the steps before it were
                // covered by the row without one.
                continue;
            }
            SCOPED_TRACE(screen.toStdString());
            QTest::qWait(50);
            wizard->setFocus(); // the walk starts from the top
            const std::vector<TabStop> stops = tabStops(nav.get());
            EXPECT_GE(stops.size(), 2u);
            // Tab follows the screen: Close, the step's own controls, then the footer from left
            // to right; Shift+Tab walks the same stops backwards.
            QStringList names;
            for (const TabStop &stop : stops)
                names << stop.name;
            const auto inFooter = [](const QString &name) {
                return name == QLatin1String("QPushButton \"Back\"") || name == QLatin1String("QPushButton \"Next\"")
                       || name.startsWith(QLatin1String("QPushButton \"Step "));
            };
            // Splits the stops in two. For Close, two fields, Back and Next it points at index 3:
            // from there on only footer stops may follow, and an index above 1 proves that the
            // step has a control of its own.
            const auto firstFooter = std::find_if(names.begin(), names.end(), inFooter);
            EXPECT_EQ(names.value(0), QStringLiteral("QPushButton \"Close\"")) << names.join(u'|').toStdString();
            EXPECT_TRUE(std::all_of(firstFooter, names.end(), inFooter)) << names.join(u'|').toStdString();
            EXPECT_EQ(names.value(names.size() - 1), QStringLiteral("QPushButton \"Next\"")) << names.join(u'|').toStdString();
            EXPECT_GT(firstFooter - names.begin(), 1) << "the step's controls come before the footer";
            QStringList backwards;
            // From the page itself Shift+Tab goes to the last stop first, so prepending each name
            // rebuilds the forward order and both lists can be compared directly.
            wizard->setFocus();
            for (int i = 0; i < int(names.size()); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                backwards.prepend(stopName(QApplication::focusWidget()));
                // What shows with focus here (the keyboard bar by a field) names no control twice.
                EXPECT_EQ(duplicateOrMissingNames(wizard).join(u'|').toStdString(), "") << "focus on " << backwards.first().toStdString();
            }
            EXPECT_EQ(backwards.join(u'|').toStdString(), names.join(u'|').toStdString());
            for (const TabStop &stop : stops) {
                EXPECT_TRUE(stop.ringed) << stop.describe();
                EXPECT_TRUE(stop.inView) << stop.name.toStdString() << " lies partly outside the page's view";
            }
            saveScreenShot(nav.get(), QStringLiteral("focus_wizard_%1_%2").arg(c.product).arg(screen));
            if (c.route)
                break;
        }
        nav->pop();
        QTest::qWait(50);
    }
}

TEST_F(OrderWizardTest, KeyboardNamesEventsAndTheCollapsingHeader)
{
    // A low window, so that the summary is long enough to scroll past the header's limit.
    nav->resize(1280, 480);
    OrderWizard *wizard = open(1);
    ASSERT_EQ(wizard->steps().size(), 4);
    EXPECT_EQ(duplicateOrMissingNames(wizard), QStringList());
    chooseVariant();

    // Tab reaches the footer's next button; Space presses it; Esc goes one step back, then asks.
    auto *footerNext = wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"));
    nav->activateWindow();
    wizard->setFocus();
    // Gives up after 30 presses, so a Tab chain that misses the button fails the next check
    // instead of looping forever.
    for (int i = 0; i < 30 && !footerNext->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(footerNext->hasFocus());
    QTest::keyClick(footerNext, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 1; }));
    // The following keys go to whichever widget has the focus; outside the wizard, Esc would not
    // reach its handling.
    ASSERT_TRUE(wizard->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == wizard);
    EXPECT_EQ(lastEvent(QStringLiteral("order_wizard_step_changed")),
              (Json{{"wizard_step", 1}, {"wizard_step_code", "measurements"}, {"total_steps", 4},
                    {"order_id", orderWizard().orderId().value()}}))
        << "the configuration step created the order";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(wizard->currentStep(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(dialogs.size(), 1u) << "the cancel question";
    // No answer was queued, so the hook dismissed the question, and a dismissal counts as staying.
    EXPECT_EQ(nav->currentPage(), wizard) << "dismissed: the wizard stays";

    // The summary scrolled past 124 collapses the header; moving to another step opens it again.
    toSummary(wizard);
    EXPECT_EQ(duplicateOrMissingNames(wizard), QStringList());
    auto *header = wizard->findChild<QWidget *>(QStringLiteral("orderWizardHeader"));
    auto *scroll = wizard->stepPage(3)->findChild<QAbstractScrollArea *>()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 124);
    // The limit itself is still open: 124 leaves the header as it is, 125 collapses it. That
    // matches the heights checked below, 180 open less 56 collapsed being 124.
    scroll->setValue(124);
    EXPECT_FALSE(orderWizard().isCollapsed());
    scroll->setValue(125);
    EXPECT_TRUE(orderWizard().isCollapsed());
    EXPECT_EQ(header->height(), 56);
    EXPECT_TRUE(wizard->findChild<QLabel *>(QStringLiteral("orderWizardToolbarTitle"))->isVisible());
    shot(QStringLiteral("summary_collapsed"));
    wizard->previousStepClick();
    EXPECT_FALSE(orderWizard().isCollapsed());
    EXPECT_EQ(header->height(), 180);
    auto *title = wizard->findChild<QLabel *>(QStringLiteral("orderWizardTitle"));
    // Read straight after the move, while the animation is at its beginning; any wait before this
    // line could let the title finish fading in.
    EXPECT_LT(EntranceAnimation::opacityOf(title), 0.5) << "the new step's title fades in";
    EXPECT_TRUE(waitUntil([title] { return EntranceAnimation::opacityOf(title) == 1.0; }));
    next(wizard);
    // The bar stood at 125 when the summary was left, so 0 shows that the position is reset on
    // return.
    EXPECT_EQ(scroll->value(), 0) << "a page shows from its top";

    // Closing the page by other means reports one implicit abandonment.
    nav->pop();
    QTest::qWait(10);
    // The cancel question dismissed earlier must not have reported anything, so the page's closing
    // accounts for the single event.
    EXPECT_EQ(eventCount(QStringLiteral("order_wizard_abandoned")), 1);
    EXPECT_EQ(lastEvent(QStringLiteral("order_wizard_abandoned"))["abandon_reason"], "implicit_dispose");
}

} // namespace

namespace {

// Space twice on Next, the second once the measurements show: it was meant for Next, not typed
// into the measurement the new step focused (which would refuse it with a message).
TEST_F(OrderWizardTest, ADoubleSpaceOnNextTypesNothingIntoTheNewStep)
{
    OrderWizard *wizard = open(1);
    nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
    chooseVariant();
    auto *next = wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"));
    // Lets the time in which a press on a new step is held back run out, so that the first Space
    // counts.
    QTest::qWait(StepPressGate::wait());
    // The condition tells the helper when the step has changed, which is when the second Space is
    // sent.
    pressTwice(next, DoublePress::secondSpaceOnceChanged, [&] { return wizard->currentStep() == 1; });
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 1; }));
    QTest::qWait(50);
    auto *step = qobject_cast<ProductMeasurementsWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(step);
    for (FormTextInput *field : step->findChildren<FormTextInput *>()) {
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_EQ(field->lineEdit()->text(), QString());
        // Empty text alone would not be enough: a refused blank leaves the field empty too, but
        // with a message.
        EXPECT_EQ(field->errorText(), QString());
    }
}

// The keyboard's focus lands where it shows: Next by Enter on the new step's first control,
// Enter in a measurement on the next field and after the last on the keyboard bar's CLOSE,
// each wearing the ring, the bar shown throughout.
TEST_F(OrderWizardTest, NextAndEnterInAMeasurementLeaveTheFocusRingedOnTheNextControl)
{
    OrderWizard *wizard = open(1);
    nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
    chooseVariant();
    auto *next = wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"));
    next->setFocus(Qt::TabFocusReason);
    QTest::keyClick(next, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 1; }));
    auto *step = qobject_cast<ProductMeasurementsWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(step);
    const auto focusName = [] { return QApplication::focusWidget() ? stopName(QApplication::focusWidget()) : QString(); };
    // A failed ASSERT in here leaves only the lambda, so the test goes on with its next field; the
    // trace says at which place the focus was wrong.
    const auto expectRinged = [&](const char *where) {
        SCOPED_TRACE(where);
        QTest::qWait(20);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && step->isAncestorOf(focused)) << "focus on " << focusName().toStdString();
        // The weakest of the four sides counts, so a ring cut off on one side fails even if the
        // other three are complete.
        EXPECT_GE(ringSides(focused).least(), 0.9) << focusName().toStdString();
        EXPECT_TRUE(step->closeControl()->isVisible());
    };
    expectRinged("the step's first field");
    QList<QLineEdit *> fields; // in the order Tab takes
    // Taken from the wizard's own focus order, since the order in which child widgets are found
    // need not be the order Tab follows.
    for (QWidget *w : wizard->focusOrder())
        if (auto *line = qobject_cast<QLineEdit *>(w); line && step->isAncestorOf(line))
            fields << line;
    ASSERT_GE(fields.size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), fields.first()) << focusName().toStdString();
    for (int i = 0; i < int(fields.size()); ++i) {
        QTest::keyClicks(fields[i], QStringLiteral("45"));
        QTest::keyClick(fields[i], Qt::Key_Return);
        expectRinged(i + 1 < int(fields.size()) ? "the next field" : "CLOSE after the last field");
        // With two fields, Enter in the first leads to the second and Enter in the second to
        // CLOSE. The cast gives both branches of the choice one pointer type.
        EXPECT_EQ(QApplication::focusWidget(), i + 1 < int(fields.size()) ? static_cast<QWidget *>(fields[i + 1])
                                                                            : step->closeControl());
    }
}

// The final question comes up where the summary's Next was: the second Enter of a double
// Enter is no answer to it ("No" had the focus), and the order stays unconfirmed.
TEST_F(OrderWizardTest, ADoubleEnterOnTheSummarysNextLeavesTheFinalQuestionOpen)
{
    OrderWizard *wizard = open(1);
    chooseVariant();
    toSummary(wizard);
    nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
    // Removed only after the walk, so that the question raised by the double Enter is a real
    // dialog with a focused button.
    DialogTestHook::clear();
    // The checks run while the question is open: it must be the final one, and nothing may have
    // been confirmed by the second Enter.
    expectQuestionOutlivesADoubleEnter(
        wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue")), [&](QDialog *dialog) {
            EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("wizardAlertTitle"))->text(),
                      QStringLiteral("Order Wizard finalized"));
            EXPECT_FALSE(called("confirm_app_order"));
        });
    EXPECT_FALSE(wizard->isCompleted());
}

// A hurried double press on a step's Next moves one step: the second press belongs to the
// step the user saw, not to the next step's Next (the summary's confirmation, the medias
// step's "Incomplete medias"). On every step of the demo's arm cover.
TEST_F(OrderWizardTest, ADoublePressOnNextMovesOneStep)
{
    OrderWizard *wizard = open(2);
    ASSERT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "extras", "summary"}));
    nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
    Form *config = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
    for (const auto &[name, choice] : {std::pair{"201", "202"}, {"202", "203"}, {"206", "213"}, {"207", "214"}})
        config->setValue(QString::fromLatin1(name), QString::fromLatin1(choice));
    auto *footerNext = wizard->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"));
    ASSERT_TRUE(footerNext);
    // Stops before the last step, whose Next asks for the confirmation instead of moving on.
    for (int s = 0; s + 1 < int(wizard->steps().size()); ++s) {
        const QString code = wizard->steps()[s].code;
        for (const DoublePress way : allDoublePresses) {
            SCOPED_TRACE(code.toStdString() + ": " + describe(way));
            // After one way the wizard stands on s + 1 and is taken back for the next. The first
            // way on a step finds it already at s, and waits out the double-click interval so its
            // press is not joined to an earlier one.
            if (wizard->currentStep() == s + 1)
                wizard->previousStepClick(); // back without a press
            else
                QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the step is seen
            ASSERT_EQ(wizard->currentStep(), s);
            if (code == QLatin1String("measurements")) {
                Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
                for (const auto &[name, text] : {std::pair{"216", "52.5"}, {"217", "18"}, {"218", "CE042"}})
                    measures->setValue(QString::fromLatin1(name), QString::fromLatin1(text));
            }
            if (code == QLatin1String("medias"))
                supplyMedias(qobject_cast<ProductMediasWidget *>(wizard->stepPage(s)));
            dialogs.clear();
            pressTwice(footerNext, way, [&] { return wizard->currentStep() != s; });
            // Next becoming enabled again is part of the condition: the step may have changed
            // while the footer is still locked, and a press made then would test nothing.
            ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() != s && footerNext->isEnabled(); }));
            QTest::qWait(50); // whatever a second press started
            EXPECT_EQ(wizard->currentStep(), s + 1);
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(dialogs.empty()) << dialogs.front().objectName.toStdString();
        }
    }
}

} // namespace
