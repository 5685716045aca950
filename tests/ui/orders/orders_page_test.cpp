/*
 * Drives the orders list as a user would, by scroll, click, key and Tab, and checks both what it
 * shows and which sale.order reads it sends to the test server. Each test opens the page through
 * the fixture, waits until the expected rows are in and paging is at rest, and only then acts,
 * because pages arrive from the event loop. Where a test must show that nothing is sent, it waits
 * a fixed time instead and compares the recorded calls. The status texts also depend on a
 * catalogue that loads apart from the rows, so tests that compare them wait for that too. The last
 * test measures memory instead of contents.
 */
#include "peak_memory.h"
#include "ui/focus_drawing.h"
#include "ui/screen_shot.h"
#include "ui/accessible_nodes.h"
#include "ui/backend_screen_fixture.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "ui/pages/orders/order_page.h"
#include "ui/pages/orders/orders_page.h"
#include "ui/pages/orders/order_row_delegate.h"
#include "ui/widgets/home/card_order_summary_widget.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/paged_list_view.h"

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include "ui/widgets/paged_list/row_list_view.h"
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <set>

namespace {

// Test base that opens the list, tells when its paging has come to rest and turns the recorded
// reads into comparable strings.
class OrdersPageTest : public BackendScreenTest {
protected:
    // Without a domain the list reads all orders, and pageCalls() then shows "[]". The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value, so a null page can
    // come back after a recorded failure.
    OrdersPage *open(std::optional<Json> domain = std::nullopt)
    {
        EXPECT_TRUE(PageLinks::openOrders(navigator->currentPage(), std::move(domain)));
        auto *page = current<OrdersPage>();
        EXPECT_NE(page, nullptr);
        return page;
    }
    // At rest is either idle, with a further page still possible, or completed, after a short
    // page. A failed page counts as neither, so a wait on this runs out instead of passing.
    static bool idle(OrdersPage *page)
    {
        using S = PagingControllerBase::Status;
        return page->paging().status() == S::idle || page->paging().status() == S::completed;
    }
    // Offsets and limits of the order-list reads, with their domains.
    std::vector<std::string> pageCalls()
    {
        std::vector<std::string> out;
        for (const Json &c : calls("sale.order", "search_read")) {
            const Json &kw = c["kwargs"];
            // A read comes out as domain, order, then offset/limit: the first page of an
            // unfiltered list is "[] id desc 0/10". A missing offset or limit shows as -1, so it
            // cannot be mistaken for offset 0.
            out.push_back(c["args"][0].dump() + " " + kw.value("order", std::string()) + " "
                          + std::to_string(kw.value("offset", -1)) + "/" + std::to_string(kw.value("limit", -1)));
        }
        return out;
    }
};

// A full first page leaves the list open, so scrolling to the end asks offset 10. That second page
// is short, which completes the list, and a further scroll to the end must send nothing.
TEST_F(OrdersPageTest, PagesByTenNewestFirstAndStopsAfterAShortPage)
{
    OrdersPage *page = open();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"[] id desc 0/10"}));
    EXPECT_EQ(page->paging().items().first().name, QStringLiteral("S00016"));
    EXPECT_EQ(OrderRowStatus::of(page->paging().items().at(1)).text, QStringLiteral("Cancelled"));

    QScrollBar *bar = page->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Waits for the status rather than a row count, as the number of orders left for the second
    // page is up to the server's data. The bounds below only demand 1 to 9 of them, a page that is
    // neither empty nor full.
    ASSERT_TRUE(waitUntil([&] { return page->paging().status() == PagingControllerBase::Status::completed; }));
    const int total = page->list()->rowCount();
    EXPECT_GT(total, 10);
    EXPECT_LT(total, 20);
    // No condition can be waited for when nothing should happen. The first pause lets the scroll
    // range take in the new rows, the second gives an unwanted third read time to show up in the
    // calls.
    QTest::qWait(200);
    bar->setValue(bar->maximum());
    QTest::qWait(200);
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"[] id desc 0/10", "[] id desc 10/10"}));

    // A row opens the order page through its link.
    std::optional<qint64> opened;
    // Replaces the builder behind the order link with one that records the id and returns a bare
    // widget, so no order page has to load. The tag is made from the id: order 16 gives
    // "tagOrder16".
    PageLinks::builders().order = [&](const SaleOrder &order, const QString &tag) {
        opened = order.id;
        EXPECT_EQ(tag, QStringLiteral("tagOrder") + QString::number(order.id));
        return new QWidget;
    };
    // The click goes to a point in the viewport, so row 0 must be scrolled back into sight first.
    // Newest first, that row is order 16.
    bar->setValue(0);
    QTest::mouseClick(page->list()->view()->viewport(), Qt::LeftButton, {}, page->list()->rowRect(0).center());
    EXPECT_EQ(opened, 16);
}

// Rows listed before the status catalogue arrives show, and say, their status once it is in;
// a locked order shows the stage it was locked in, as its page does.
TEST_F(OrdersPageTest, RowsFollowTheStatusCatalogueThatArrivesAfterThem)
{
    // Empties the catalogue, as one already held would give the rows their status from the start
    // and leave nothing to arrive later.
    customerStatus().customerStatus().set(std::nullopt);
    // The fault names model and method, so only the catalogue's read is held back and the order
    // rows still come at once.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "customer.status"}, {"method", "search_read"},
        {"kind", "delay"}, {"delay_ms", 4000}}); // well after the rows, on a busy machine too
    OrdersPage *page = open();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    // Finds the row by order name, so the checks do not depend on its position. The text for a
    // missing row matches none of the expected endings, so it fails the check and shows up in the
    // message.
    const auto description = [&](const QString &name) {
        for (int i = 0; i < page->list()->rowCount(); ++i)
            if (page->paging().items().at(i).name == name)
                return page->list()->model()->index(i, 0).data(Qt::AccessibleDescriptionRole).toString();
        return QStringLiteral("<no row>");
    };
    // Guards the next check: with the catalogue already in, "(not found)" would no longer be the
    // expected text.
    ASSERT_FALSE(customerStatus().customerStatus().value()) << "the catalogue came before the rows";
    EXPECT_TRUE(description(QStringLiteral("S00011")).endsWith(QStringLiteral("(not found)")));
    // Must be connected before the catalogue lands, or the change signal would be missed.
    QSignalSpy told(page->list()->model(), &QAbstractItemModel::dataChanged);

    ASSERT_TRUE(waitUntil([] { return customerStatus().customerStatus().value().has_value(); }));
    struct Row {
        const char *order;
        const char *status;
    };
    for (const Row &r : {Row{"S00012", "In production"}, Row{"S00013", "Shipped"}, Row{"S00011", "In production"},
             Row{"S00015", "Cancelled"}}) {
        SCOPED_TRACE(r.order);
        // The leading comma is part of the check: these rows read their serial number first and
        // the status after it, as in "S/N: ..., Shipped".
        EXPECT_TRUE(description(QString::fromLatin1(r.order)).endsWith(QStringLiteral(", ") + QString::fromLatin1(r.status)))
            << description(QString::fromLatin1(r.order)).toStdString();
    }
    // One signal can cover a whole range of rows, so the count need not match the number of rows.
    EXPECT_GE(told.count(), 1) << "assistive tools were not told that the rows' texts changed";
}

// An order the wizard created and the user left unconfirmed stays a quotation on the
// backend: the list and the home's card call it a draft, not a customer stage.
TEST_F(OrdersPageTest, AnOrderNeverConfirmedReadsAsADraft)
{
    // Orders come by descending id, so of 1 and 2 the placed order 2 is row 0 and the draft 1 is
    // row 1. The state assertions below confirm this before anything builds on it.
    OrdersPage *page = open(Json::parse(R"([["id", "in", [1, 2]]])"));
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 2 && idle(page); }));
    // Both orders are copied out of the list, as changed copies of them serve as further cases
    // below.
    const SaleOrder placed = page->paging().items().at(0);
    const SaleOrder draft = page->paging().items().at(1);
    ASSERT_EQ(draft.state, QStringLiteral("draft"));
    ASSERT_EQ(placed.state, QStringLiteral("sale"));
    const OrderRowStatus row = OrderRowStatus::of(draft);
    EXPECT_EQ(row.text, QStringLiteral("Draft"));
    EXPECT_NE(row.glyph, 0u);
    EXPECT_FALSE(row.cancelled);
    EXPECT_EQ(CardOrderSummaryWidget::statusText(draft), QStringLiteral("Draft"));
    // A placed order keeps its customer stage.
    ASSERT_TRUE(waitUntil([&] { return OrderRowStatus::of(placed).text != QStringLiteral("(not found)"); }));
    EXPECT_NE(OrderRowStatus::of(placed).text, QStringLiteral("Draft"));
    // The card shows the order's customerStatusId itself, while the row's text is looked up and
    // reads "(not found)" until the catalogue is in.
    EXPECT_EQ(CardOrderSummaryWidget::statusText(placed), placed.customerStatusId);

    // A quotation the backend sent is no draft the wizard left: it reads as the backend's status.
    // The demo draft has no serial number, and a draft left at the first step has no
    // references: no label stands empty.
    SaleOrder sent = placed;
    // Only the state and the serial number differ from the placed order, so its customer status
    // must still be the one shown.
    sent.state = QStringLiteral("sent");
    sent.serialNumber.clear();
    SaleOrder bare = draft;
    bare.clientOrderRef.clear();
    bare.patientReference.clear();
    // A null status means "the same as the placed order", whose text comes from the backend and is
    // not spelled out here. An empty serial or reference list means that the label is left out
    // altogether, not shown without a value.
    const struct {
        const char *what;
        SaleOrder order;
        const char *status;
        const char *serial;
        QStringList references;
    } cases[] = {
        {"placed", placed, nullptr, "S/N: QC000002", {"P.O.: REF-002", "Patient Ref: PAT-102"}},
        {"draft", draft, "Draft", "", {"P.O.: REF-001", "Patient Ref: PAT-101"}},
        {"sent", sent, nullptr, "", {"P.O.: REF-002", "Patient Ref: PAT-102"}},
        {"no references", bare, "Draft", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status) {
            EXPECT_EQ(OrderRowStatus::of(c.order).text, QString::fromLatin1(c.status));
            EXPECT_EQ(CardOrderSummaryWidget::statusText(c.order), QString::fromLatin1(c.status));
        } else {
            EXPECT_EQ(OrderRowStatus::of(c.order).text, OrderRowStatus::of(placed).text);
            EXPECT_EQ(CardOrderSummaryWidget::statusText(c.order), placed.customerStatusId);
        }
        EXPECT_EQ(OrderRowStatus::serialText(c.order), QString::fromLatin1(c.serial));
        // The card writes the serial number without the colon that the row has: "S/N: QC000002" in
        // the list is "S/N QC000002" on the card.
        EXPECT_EQ(CardOrderSummaryWidget::serialText(c.order), QString::fromLatin1(c.serial).remove(QLatin1Char(':')));
        EXPECT_EQ(CardOrderSummaryWidget::referenceTexts(c.order), c.references);
    }
    // Read aloud, the draft's row says no serial number.
    EXPECT_EQ(page->list()->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Draft"));
}

// Return closes the panel, shows the banner and reads again from offset 0 with the search domain.
// Closing the banner goes back to the empty domain, again from offset 0.
TEST_F(OrdersPageTest, SearchRunsOnSubmitAndTheBannerClearsIt)
{
    OrdersPage *page = open();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    ListHeader *header = page->header();
    ASSERT_NE(header->searchButton(), nullptr);
    QTest::mouseClick(header->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(header->isSearchOpen());
    QTest::keyClicks(header->searchField(), QStringLiteral("ref-00"));
    QTest::qWait(100);
    EXPECT_EQ(pageCalls().size(), 1u) << "typing alone sends nothing";
    QTest::keyClick(header->searchField(), Qt::Key_Return);
    EXPECT_FALSE(header->isSearchOpen());
    EXPECT_TRUE(header->banner()->isVisible());
    // Being at rest is not enough, as the first ten rows were at rest too. The count of nine shows
    // that the search result has replaced them.
    ASSERT_TRUE(waitUntil([&] { return idle(page) && page->list()->rowCount() == 9; }));
    const auto sent = pageCalls();
    ASSERT_EQ(sent.size(), 2u);
    // Odoo domains put the operator before its operands, so four conditions joined by "or" need
    // three "|" in front. A fifth searched field would need a fourth "|". The typed text is
    // wrapped in % to match anywhere in a field.
    EXPECT_EQ(sent[1], R"(["|","|","|",["name","ilike","%ref-00%"],["serial_number","ilike","%ref-00%"],)"
                       R"(["client_order_ref","ilike","%ref-00%"],["patient_reference","ilike","%ref-00%"]] id desc 0/10)");
    // back() is undefined on an empty container, so this has to stop the test first.
    ASSERT_FALSE(env->events.empty());
    EXPECT_EQ(env->events.back().first, QStringLiteral("search"));
    EXPECT_EQ(env->events.back().second.dump(), R"({"search_term":"ref-00","search_context":"orders"})");

    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QTest::mouseClick(header->searchButton(), Qt::LeftButton);
    EXPECT_EQ(header->searchField()->text(), QStringLiteral("ref-00")) << "the panel shows the search in force";
    QTest::qWait(100);
    EXPECT_TRUE(navigator->grab().save(folder + QStringLiteral("/orders_list_search.png")));
    // Closes the panel opened for the picture without submitting, so the search and its banner are
    // still there for the next step.
    header->toggleSearch();

    const size_t eventsBefore = env->events.size();
    QTest::mouseClick(header->bannerCloseButton(), Qt::LeftButton);
    EXPECT_FALSE(header->banner()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    EXPECT_EQ(pageCalls().back(), "[] id desc 0/10");
    EXPECT_EQ(env->events.size(), eventsBefore) << "clearing reports nothing";
}

// A list opened with a domain of its own has no search button at all, so the pointer is null. Its
// single row is a short page, which completes the list after one read.
TEST_F(OrdersPageTest, DomainListHasNoSearchAndUsesPageSizeTen)
{
    OrdersPage *page = open(Json::parse(R"([["qorb_state","=","mockup_sent"]])"));
    EXPECT_EQ(page->header()->searchButton(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return idle(page) && page->paging().status() == PagingControllerBase::Status::completed; }));
    EXPECT_EQ(page->list()->rowCount(), 1);
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{R"([["qorb_state","=","mockup_sent"]] id desc 0/10)"}));

    pressEscape();
    EXPECT_EQ(navigator->depth(), 1) << "Esc leaves the list";
}

TEST_F(OrdersPageTest, KeyboardSearchesAndOpensARowWithOneNamePerControl)
{
    OrdersPage *page = open();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    ListHeader *header = page->header();
    ASSERT_NE(tabUntil([&](QWidget *w) { return w == header->searchButton(); }), nullptr);
    QTest::keyClick(header->searchButton(), Qt::Key_Space);
    // QTest sends keys straight to the widget it is given, focused or not, so the typing below
    // would not reveal a missing focus.
    ASSERT_TRUE(waitUntil([&] { return header->searchField()->hasFocus(); })) << "the opened panel takes the focus";
    QTest::keyClicks(header->searchField(), QStringLiteral("S0000"));
    QTest::keyClick(header->searchField(), Qt::Key_Return);
    // The text S0000 matches S00001 to S00009 but not S00010, which gives the nine rows.
    ASSERT_TRUE(waitUntil([&] { return idle(page) && page->list()->rowCount() == 9; }));
    settle();
    expectNamedOnceWithoutGlyphs(navigator.get());

    // One node per row, named by the order, with its serial number and status beside.
    const std::vector<QString> names = rowNames(page->list()->view());
    ASSERT_EQ(names.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const SaleOrder &order = page->paging().items().at(i);
        EXPECT_EQ(names[size_t(i)], order.name);
        // With a serial number the description is "S/N: ", the number, a comma and the status.
        // Without one it is the status alone.
        EXPECT_EQ(page->list()->model()->index(i, 0).data(Qt::AccessibleDescriptionRole).toString(),
                  order.serialNumber.isEmpty() ? OrderRowStatus::of(order).text
                                               : QStringLiteral("S/N: ") + order.serialNumber + QStringLiteral(", ")
                                                     + OrderRowStatus::of(order).text);
    }
    // A set drops duplicates, so equal sizes mean that no two rows share a name.
    EXPECT_EQ(std::set<QString>(names.begin(), names.end()).size(), names.size());

    std::optional<qint64> opened;
    PageLinks::builders().order = [&](const SaleOrder &order, const QString &) {
        opened = order.id;
        return new QWidget;
    };
    // Tab reaches the list at its first row; the arrows move between rows.
    RowListView *rows = page->list()->view();
    ASSERT_NE(tabUntil([&](QWidget *w) { return w == rows; }), nullptr);
    EXPECT_EQ(rows->currentIndex().row(), 0);
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Down);
    ASSERT_EQ(rows->currentIndex().row(), 2);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        // Cleared for each key, or a key that does nothing would pass on the id left by the one
        // before.
        opened.reset();
        QTest::keyClick(rows, key);
        EXPECT_EQ(opened, page->paging().items().at(2).id);
        // Esc is pressed only when an order page has opened. Without one it would leave the list
        // itself, and the remaining keys would have no page to act on.
        if (opened)
            pressEscape();
        ASSERT_EQ(current<OrdersPage>(), page);
    }
}

// Tab reaches the list with its rows drawn as before, the ring around it.
TEST_F(OrdersPageTest, TheListReachedByTabStillShowsItsRows)
{
    OrdersPage *page = open();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    settle();
    RowListView *rows = page->list()->view();
    // The list reaches the window's left, right and bottom edges: the ring shows just inside
    // them, and the rows within it.
    const QImage unfocused = contentOf(rows);
    // Focus moves only after the first picture is taken, so that the two pictures differ by what
    // Tab changed.
    ASSERT_NE(tabUntil([&](QWidget *w) { return w == rows; }), nullptr);
    settle();
    const InsideChange change = insideChange(unfocused, contentOf(rows));
    // Makes sure there was something to compare: a list drawn blank would have no outlines to
    // lose.
    EXPECT_GT(change.outlines, 2000) << "rows drawn before Tab";
    EXPECT_GE(change.keptShare(), 0.97) << change.kept << " of " << change.outlines << " outlines of rows kept";
    const RingSides ring = ringSides(rows);
    // The weakest side decides, so a ring cut off at one edge fails even when the other three are
    // complete.
    EXPECT_GE(ring.least(), 0.9) << "top " << ring.top << ", bottom " << ring.bottom << ", left " << ring.left
                                 << ", right " << ring.right;
    saveScreenShot(navigator.get(), QStringLiteral("orders_list_focused"));
}

// Mockups › S00004 › Mockup › Refuse or Accept › Back › Back: the list reads again, and
// offers what the backend holds (no order waits for a mockup answer any more); so does the
// order page on the way back.
TEST_F(OrdersPageTest, AMockupAnsweredFromTheListLeavesTheListAsTheBackendHoldsIt)
{
    const struct {
        const char *name;
        const char *button;
        const char *state;
        // Left by the toolbar's Back button rather than Esc.
        bool backButton;
    } rows[] = {{"refused", "mockupRefuse", "mockup_refused", false},
                {"accepted, left by Back", "mockupAccept", "mockup_accepted", true}};
    // Both answers take the same path; only the button, the resulting state and the way back
    // differ.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto leave = [&] {
            if (!row.backButton)
                return pressEscape();
            // The page's own Back where it draws one, the navigator's bar's otherwise.
            QPushButton *back = nullptr;
            // The button may belong to the page or to the navigator's bar, so the whole window is
            // searched. Hidden and disabled ones are passed over, and the last match is taken.
            for (auto *b : navigator->currentPage()->window()->findChildren<QPushButton *>())
                if (b->accessibleName() == QStringLiteral("Back") && b->isVisibleTo(navigator.get()) && b->isEnabled())
                    back = b;
            ASSERT_TRUE(back);
            QTest::mouseClick(back, Qt::LeftButton);
        };
        // The first round answers the mockup of S00004, so the second needs the server's data as
        // it was, or the list would open without that order.
        server().reset();
        OrdersPage *list = open(orderManager().mockupSentDomain);
        ASSERT_TRUE(list);
        // Gives names only once the list is completed. An empty result can therefore mean "still
        // reading" as well as "no orders", which is why the final check asks for the status too.
        const auto listed = [list] {
            QList<QString> names;
            if (list->paging().status() == PagingControllerBase::Status::completed)
                for (const SaleOrder &order : list->paging().items())
                    names.append(order.name);
            return names;
        };
        ASSERT_TRUE(waitUntil([&] { return listed() == QList<QString>{QStringLiteral("S00004")}; })) << listed().size();
        RowListView *rowsView = list->list()->view();
        rowsView->setFocus();
        rowsView->setCurrentIndex(list->list()->model()->index(0, 0));
        QTest::keyClick(rowsView, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return current<OrderPage>(); }));
        auto *orderPage = current<OrderPage>();
        QPushButton *cell = nullptr;
        // Looks the cell up again at each try, as it may not be there, or not be usable, until the
        // order has loaded.
        ASSERT_TRUE(waitUntil([&] {
            cell = orderPage->findChild<QPushButton *>(QStringLiteral("mockupCell"));
            return !orderPage->isLoading() && cell && cell->isEnabled() && cell->isVisibleTo(navigator.get());
        }));
        cell->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cell, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() != orderPage; }));
        QWidget *mockup = navigator->currentPage();
        // Finds the answer button only while it can be pressed. The test uses this twice: first to
        // wait for the button, then to see that it has gone after the press.
        const auto answer = [&] {
            for (auto *b : mockup->findChildren<QPushButton *>(QString::fromLatin1(row.button)))
                if (b->isVisibleTo(navigator.get()) && b->isEnabled())
                    return b;
            // The cast is needed because both returns of the lambda must have the same type, and a
            // plain nullptr has its own.
            return static_cast<QPushButton *>(nullptr);
        };
        ASSERT_TRUE(waitUntil([&] { return answer(); }, 5000));
        QPushButton *pressed = answer();
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Space);
        // Refusing goes through accept_mockup_images as well. Waiting for the call and for the
        // button to go keeps the test from leaving the page in the middle of the answer.
        ASSERT_TRUE(waitUntil([&] { return !calls("sale.order.line", "accept_mockup_images").empty() && !answer(); }));

        leave();
        // Compares pointers: going back must lead to the same page object, which then has to show
        // the new state.
        ASSERT_TRUE(waitUntil([&] { return current<OrderPage>() == orderPage; }));
        EXPECT_TRUE(waitUntil([&] {
            const auto &shown = orderManager().currentOrder().value();
            return !orderPage->isLoading() && shown && shown->qorbState == QString::fromLatin1(row.state);
        })) << "the order page shows the answered order";
        leave();
        ASSERT_TRUE(waitUntil([&] { return current<OrdersPage>() == list; }));
        EXPECT_TRUE(waitUntil([&] { return list->paging().status() == PagingControllerBase::Status::completed && listed().isEmpty(); }))
            << listed().size();
        pressEscape();
        // The list has to be gone before the next round, so that open() is judged on a page of its
        // own.
        ASSERT_TRUE(waitUntil([&] { return !current<OrdersPage>(); }));
    }
}


// Every product of the list answers with a 5,600 x 5,600 PNG of about 120 KB, which decodes to
// 125 MB: the list's rows show the placeholder and the page stays small whatever their number.
TEST_F(OrdersPageTest, HugeProductPicturesKeepTheListSmall)
{
    // VmHWM is the peak resident size that Linux reports for the process. Where it cannot be read
    // the test fails here, as there would be nothing to measure.
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    QImage huge(5600, 5600, QImage::Format_RGB32);
    huge.fill(QColor(200, 60, 60));
    QByteArray png;
    {
        // The block ends the buffer's life before the bytes it wrote to png are read.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        huge.save(&buffer, "PNG");
    }
    // Frees the decoded picture before measuring starts, so that the test's own copy is not
    // counted against the page.
    huge = QImage();
    const std::string base64 = png.toBase64().toStdString();
    png.clear();
    // Odoo sends false for an empty text field, as with default_code here.
    const Json product = {{"id", 1}, {"name", "Cover"}, {"image_256", base64}, {"image_512", base64}, {"default_code", false}};
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "product.product"}, {"method", "app_search_read"},
        {"kind", "reply"}, {"status", 200}, {"count", -1},
        {"body", Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", Json::array({product})}}.dump()}});

    const PeakMemory peak;
    // The home's last 8 orders bring their lines and products, whose pictures the rows show.
    ASSERT_EQ(waitTask(orderManager().getLastOrders(8), 30000).size(), 8);
    // Each product read gets the same reply with product 1, so the map need not hold more than
    // that one entry.
    ASSERT_GE(orderManager().productsById().value().size(), 1);
    OrdersPage *page = open();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }, 30000));
    // Leaves time for picture work started by the rows, then draws the whole page, so that
    // anything decoded on painting falls within the measurement.
    QTest::qWait(300);
    navigator->grab();
    // The limit is 150 MiB. One picture decoded in full takes 5600 x 5600 x 4 = 125,440,000 bytes,
    // about 120 MiB, so two held at once go over it.
    EXPECT_LT(peak.growth(), 150 << 20) << "peak grew by " << peak.growth() / 1024 / 1024 << " MiB";
}

} // namespace
