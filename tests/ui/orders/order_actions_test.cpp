#include "order_page_fixture.h"

#include "logic/odoo/odoo_model_call.h"
#include "ui/forms/form_fields.h"
#include "ui/forms/signature_field.h"
#include "ui/pages/orders/order_action_button.h"
#include "ui/pages/orders/order_action_cells.h"
#include "ui/pages/orders/order_row_delegate.h"
#include "ui/pages/orders/po_confirm_dialog.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/home/card_order_summary_widget.h"
#include "ui/widgets/timeline/order_timeline_widget.h"
#include "ui/widgets/view_kit.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>

namespace {

class OrderActionsTest : public OrderPageTest {
protected:
    static void write(const char *model, qint64 id, const Json &values)
    {
        ASSERT_NO_THROW(waitTask(OdooModelCall::run(
            OdooModelCall::params(model, "write", Json::array({Json::array({id}), values})), std::nullopt)));
    }
    void resetServer()
    {
        server().reset();
        ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
    }
    OrderPage *openLoaded(qint64 id)
    {
        orderManager().currentOrder().set(std::nullopt);
        OrderPage *page = open(QVariant(id));
        EXPECT_TRUE(waitLoaded(page));
        // The linked repairs arrive on their own.
        QTest::qWait(300);
        return page;
    }
    OrderActionCell *cell(OrderPage *page, const char *name)
    {
        return page->findChild<OrderActionCell *>(QString::fromLatin1(name));
    }
    PoConfirmDialog *openDialog(OrderPage *page)
    {
        OrderActionCell *confirm = cell(page, "poConfirmCell");
        EXPECT_TRUE(confirm && confirm->isEnabled());
        if (!confirm)
            return nullptr;
        confirm->click();
        PoConfirmDialog *dialog = nullptr;
        waitUntil([&] { return (dialog = navigator->findChild<PoConfirmDialog *>()) != nullptr; });
        return dialog;
    }
    std::vector<Json> acceptances(qint64 orderId)
    {
        return server().requestsTo(QStringLiteral("/my/orders/%1/accept").arg(orderId));
    }
    // Signs order 7's dialog as Ana García and confirms: the acceptance carries the order's
    // access token and the drawing, then the dialog closes and the page reloads.
    void signAndConfirm(PoConfirmDialog *dialog)
    {
        sign(dialog, QStringLiteral("Ana García"), true);
        server().clearLog();
        dialog->confirmButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !acceptances(7).empty(); }));
        const Json params = acceptances(7).front()["json"]["params"];
        EXPECT_EQ(params["order_id"], 7);
        EXPECT_EQ(params["access_token"], "token-07-aaaaaaaaaaaaaaaaaaaaaaaa");
        EXPECT_EQ(params["name"], "Ana García");
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(params["signature"].get<std::string>()));
        EXPECT_TRUE(png.startsWith("\x89PNG"));
        EXPECT_TRUE(waitUntil([&] { return navigator->findChild<PoConfirmDialog *>() == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return called("sale.order", "search_read", R"([["id","=",7]])"); }));
    }
    // Saves the window with the dialog over it, as a user sees them.
    void saveOverPage(PoConfirmDialog *dialog, const char *file)
    {
        QWidget *frame = dialog->window();
        frame->resize(760, 640);
        QTest::qWait(300);
        QImage shot = navigator->grab().toImage();
        QPainter p(&shot);
        p.fillRect(shot.rect(), QColor(0, 0, 0, 100));
        const QPixmap dialogShot = frame->grab();
        p.drawPixmap((shot.width() - dialogShot.width()) / 2, (shot.height() - dialogShot.height()) / 2, dialogShot);
        p.end();
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + QString::fromLatin1(file)));
    }
    static void sign(PoConfirmDialog *dialog, const QString &name, bool save)
    {
        dialog->nameField()->lineEdit()->setText(name);
        SignaturePad *pad = dialog->signatureField()->pad();
        pad->addStroke({QPointF(20, 30), QPointF(120, 60), QPointF(200, 40)});
        if (save)
            dialog->signatureField()->saveButton()->click();
    }
};

} // namespace

TEST_F(OrderActionsTest, CellsFollowTheOrder)
{
    struct Case {
        const char *what;
        qint64 order;
        std::function<void()> prepare;
        bool retake, mockup, confirm;        // enabled
        QString retakeBadge;
        bool retakeRed;
        QString mockupBadge, confirmBadge;
    };
    const QColor red(0xF4, 0x43, 0x36);
    const Case cases[] = {
        {"refused order", 3, [] {}, true, false, false, QStringLiteral("0"), true, {}, {}},
        {"refused and cancelled", 3, [] { write("sale.order", 3, Json{{"state", "cancel"}}); }, false, false, false,
            QStringLiteral("0"), true, {}, {}},
        {"mockup sent", 4, [] {}, false, true, false, QStringLiteral("0"), false, QStringLiteral("!"), {}},
        {"linked repair", 7, [] {}, false, false, true, QStringLiteral("0"), false, {}, QStringLiteral("!")},
        {"linked repair, done", 7, [] { write("sale.order", 7, Json{{"state", "done"}}); }, false, false, false,
            QStringLiteral("0"), false, {}, {}},
        {"cancelled", 9, [] {}, false, false, false, QStringLiteral("0"), false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetServer();
        c.prepare();
        OrderPage *page = openLoaded(c.order);
        OrderActionCell *retake = cell(page, "retakeCell");
        OrderActionCell *mockup = cell(page, "mockupCell");
        OrderActionCell *confirm = cell(page, "poConfirmCell");
        ASSERT_TRUE(retake && mockup && confirm);
        EXPECT_EQ(retake->isEnabled(), c.retake);
        EXPECT_EQ(mockup->isEnabled(), c.mockup);
        EXPECT_EQ(confirm->isEnabled(), c.confirm);
        // A refused order shows its retake count, any other "0".
        EXPECT_EQ(retake->badge(), c.retakeRed ? QString::number(page->retakeCount()) : c.retakeBadge);
        EXPECT_EQ(retake->badgeColor() == red, c.retakeRed);
        EXPECT_EQ(retake->isActive(), c.retakeRed);
        EXPECT_EQ(mockup->badge(), c.mockupBadge);
        EXPECT_EQ(confirm->badge(), c.confirmBadge);
        EXPECT_EQ(confirm->isActive(), c.confirm);
        EXPECT_EQ(retake->accessibleName(), QStringLiteral("Retake"));
        EXPECT_EQ(mockup->accessibleName(), QStringLiteral("Mockup"));
        EXPECT_EQ(confirm->accessibleName(), QStringLiteral("PO Confirm"));
        expectNamedOnceWithoutGlyphs(page);
    }
}

// A quotation not yet confirmed, whether a draft the wizard left or one the backend sent,
// keeps every cell its own rule enables; it has reached no customer stage and offers no
// return. Only the draft reads "Draft": a sent quotation shows the status the backend gives it.
// The order's status reads the same on the list's row, the home's card and the page's header,
// and the timeline marks a stage only for an order that was confirmed and not cancelled; a
// cancelled one still offers its returns.
TEST_F(OrderActionsTest, AQuotationNotYetConfirmedKeepsItsCellsAndOffersNoReturn)
{
    std::vector<qint64> returnWizards;
    PageLinks::builders().returnWizard = [&](qint64 orderId, const QString &) -> QWidget * {
        returnWizards.push_back(orderId);
        return new QWidget;
    };
    const struct {
        const char *state;
        const char *status; // on the row, the card and the header; nullptr: the stage's name
        bool header;        // the header says the status (the timeline does not)
        bool placed;        // a customer stage reached, returns offered
        bool marked;        // the timeline marks that stage current
        bool cells;         // Retake and Mockup enabled
        bool confirmable;   // PO Confirm enabled
    } cases[] = {
        {"draft", "Draft", true, false, false, true, true},
        {"sent", nullptr, true, false, false, true, true},
        {"sale", nullptr, false, true, true, true, true},
        {"done", nullptr, false, true, true, true, false},
        {"cancel", "Cancelled", true, true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        resetServer();
        // Refused, with mockups to review and a linked repair: each cell's own rule enables it.
        // The backend's customer status follows its state, as the backend computes it.
        write("sale.order", 7,
              Json{{"state", c.state}, {"qorb_state", "precheck_refused"}, {"customer_status_id", 2},
                   {"show_mockups", true}});
        returnWizards.clear();
        OrderPage *page = openLoaded(7);
        ASSERT_TRUE(
            waitUntil([] { return customerStatus().getFromQorbState(QStringLiteral("precheck_refused")).has_value(); }));
        const auto stage = customerStatus().getFromQorbState(QStringLiteral("precheck_refused"));
        const QString status = c.status ? QString::fromLatin1(c.status) : stage->name;
        for (const char *name : {"retakeCell", "mockupCell", "poConfirmCell"}) {
            ASSERT_NE(cell(page, name), nullptr) << name;
            EXPECT_EQ(cell(page, name)->isEnabled(), std::string(name) == "poConfirmCell" ? c.confirmable : c.cells)
                << name;
        }
        EXPECT_EQ(cell(page, "poConfirmCell")->badge(), c.confirmable ? QStringLiteral("!") : QString());
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("draftBadge")) != nullptr, c.state == std::string("draft"));
        // The header's status: a badge, or the corner ribbon of a cancelled order.
        QStringList header;
        for (const char *name : {"draftBadge", "quotationStatusBadge", "cancelledBadge"})
            for (QLabel *badge : page->findChildren<QLabel *>(QString::fromLatin1(name)))
                if (badge->isVisibleTo(page))
                    header << badge->text();
        if (header.isEmpty())
            for (QWidget *widget : page->findChildren<QWidget *>())
                if (dynamic_cast<CancelledRibbon *>(widget) && widget->isVisibleTo(page))
                    header << widget->accessibleName();
        EXPECT_EQ(header, c.header ? QStringList{status} : QStringList());
        auto *timeline = page->findChild<OrderTimelineWidget *>();
        ASSERT_TRUE(timeline);
        const TimelineSteps &steps = timeline->steps();
        ASSERT_EQ(steps.current != -1, c.marked);
        if (c.marked) {
            EXPECT_EQ(steps.steps.at(steps.current).name, stage->name);
        }

        auto *actions = page->findChild<OrderActionButton *>();
        actions->setOpen(true);
        const auto offered = [&](const char *name) {
            auto *item = page->findChild<QPushButton *>(QString::fromLatin1(name));
            return item && item->isVisible();
        };
        EXPECT_EQ(offered("view_rmas_fab"), c.placed);
        EXPECT_EQ(offered("request_rma_fab"), c.placed);
        EXPECT_TRUE(offered("order_chat_fab"));
        actions->setOpen(false);
        // Nor is a return opened some other way.
        Q_EMIT actions->requestReturn();
        QTest::qWait(100);
        EXPECT_EQ(returnWizards.size(), c.placed ? 1u : 0u);

        // The order list's row and the home's card.
        const QList<SaleOrder> rows =
            waitTask(orderManager().getOrdersByDomain(Json::array({Json::array({"id", "=", 7})})));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(OrderRowStatus::of(rows[0]).text, status);
        EXPECT_EQ(CardOrderSummaryWidget::statusText(rows[0]), status);
    }
}

// The quotation of a repair that the backend sent is signed through the purchase-order dialog.
TEST_F(OrderActionsTest, ASentQuotationIsConfirmedThroughThePurchaseOrderDialog)
{
    write("sale.order", 7, Json{{"state", "sent"}});
    OrderPage *page = openLoaded(7);
    PoConfirmDialog *dialog = openDialog(page);
    ASSERT_NE(dialog, nullptr);
    signAndConfirm(dialog);
    // Signed on the backend.
    const Json signedBy = waitTask(OdooModelCall::run(
        OdooModelCall::params("sale.order", "read", Json::array({Json::array({7}), Json::array({"signed_by"})})),
        std::nullopt));
    EXPECT_EQ(signedBy[0]["signed_by"], "Ana García");
}

TEST_F(OrderActionsTest, RetakeReloadsWhenTheWizardClosesAndMockupNeedsACoverLine)
{
    std::optional<qint64> retakeOrder;
    PageLinks::builders().retakeWizard = [&](const SaleOrderExtended &order) -> QWidget * {
        retakeOrder = order.id;
        return new QWidget;
    };
    std::vector<std::pair<qint64, QString>> mockups;
    PageLinks::builders().orderMockup = [&](const SaleOrderExtended &, qint64 lineId, const QString &cover) -> QWidget * {
        mockups.emplace_back(lineId, cover);
        return new QWidget;
    };
    OrderPage *page = openLoaded(3);
    server().clearLog();
    cell(page, "retakeCell")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRouteName() == QStringLiteral("retake_wizard"); }));
    EXPECT_EQ(retakeOrder, 3);
    QTest::qWait(100);
    EXPECT_TRUE(calls().empty());
    // Left without finishing: the page still reloads.
    navigator->pop();
    EXPECT_TRUE(waitUntil([&] { return called("sale.order", "search_read", R"([["id","=",3]])"); }));

    page = openLoaded(4);
    // By keyboard.
    cell(page, "mockupCell")->setFocus();
    QTest::keyClick(cell(page, "mockupCell"), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return navigator->currentRouteName() == QStringLiteral("order_mockup"); }));
    ASSERT_EQ(mockups.size(), 1u);
    EXPECT_EQ(mockups[0].first, 4);
    EXPECT_EQ(mockups[0].second, QStringLiteral("Leg cover Classic"));
    navigator->pop();
    // Without a cover line the press does nothing.
    orderManager().coverLine().set(std::nullopt);
    QTest::qWait(100);
    cell(page, "mockupCell")->click();
    QTest::qWait(100);
    EXPECT_EQ(mockups.size(), 1u);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("/order"));
}

TEST_F(OrderActionsTest, ConfirmationValidatesThenSendsAndReloads)
{
    OrderPage *page = openLoaded(7);
    PoConfirmDialog *dialog = openDialog(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("poConfirmPartner"))->text(),
        QStringLiteral("Clínica Norte S.L."));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("poConfirmOrder"))->text(), QStringLiteral("S00007"));
    expectNamedOnceWithoutGlyphs(dialog);

    // Nothing entered, then a name of spaces and a drawing that was never saved.
    const QString empty = QStringLiteral("This field cannot be empty.");
    for (const char *name : {"", "   "}) {
        SCOPED_TRACE(name);
        dialog->nameField()->lineEdit()->setText(QString::fromLatin1(name));
        if (*name)
            dialog->signatureField()->pad()->addStroke({QPointF(20, 30), QPointF(120, 60)});
        dialog->confirmButton()->click();
        QTest::qWait(50);
        EXPECT_EQ(dialog->nameField()->errorText(), empty);
        EXPECT_EQ(dialog->signatureField()->pad()->errorText(), QStringLiteral("You need to sign"));
    }
    EXPECT_TRUE(acceptances(7).empty());
    // "Save sign" on the drawing: the pad no longer says it lacks one.
    dialog->signatureField()->saveButton()->click();
    EXPECT_EQ(dialog->signatureField()->pad()->errorText(), QString());
    EXPECT_EQ(dialog->nameField()->errorText(), empty) << "the name's message stays while it is empty";
    saveOverPage(dialog, "order_po_confirm_saved_unnamed.png");

    signAndConfirm(dialog);
}

TEST_F(OrderActionsTest, FailedConfirmationIsShownAndKeepsTheValues)
{
    write("sale.order", 7, Json{{"access_token", false}});
    OrderPage *page = openLoaded(7);
    PoConfirmDialog *dialog = openDialog(page);
    ASSERT_NE(dialog, nullptr);
    sign(dialog, QStringLiteral("Ana García"), true);
    const QVariant signature = dialog->form()->value(QStringLiteral("signature"));
    server().fault(Json{{"path", "/my/orders/7/accept"}, {"kind", "status"}, {"status", 500}});
    server().fault(Json{{"path", "/my/orders/7/accept"}, {"kind", "delay"}, {"delay_ms", 300}});
    server().clearLog();
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->failureText().isEmpty(); }));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(dialog->nameField()->lineEdit()->text(), QStringLiteral("Ana García"));
    EXPECT_EQ(dialog->form()->value(QStringLiteral("signature")), signature);
    EXPECT_EQ(navigator->findChild<PoConfirmDialog *>(), dialog);
    // An order without a token is confirmed with the empty text; the button waits for the call.
    dialog->confirmButton()->click();
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    EXPECT_TRUE(dialog->failureText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return acceptances(7).size() == 2; }));
    EXPECT_EQ(acceptances(7).back()["json"]["params"]["access_token"], "");
    EXPECT_TRUE(waitUntil([&] { return navigator->findChild<PoConfirmDialog *>() == nullptr; }));
}

TEST_F(OrderActionsTest, SignedDialogScreenshot)
{
    OrderPage *page = openLoaded(7);
    PoConfirmDialog *dialog = openDialog(page);
    ASSERT_NE(dialog, nullptr);
    sign(dialog, QStringLiteral("Ana García"), true);
    saveOverPage(dialog, "order_po_confirm_signed.png");
    dialog->backButton()->click();
    EXPECT_TRUE(waitUntil([&] { return navigator->findChild<PoConfirmDialog *>() == nullptr; }));
    EXPECT_TRUE(acceptances(7).empty());
}
