/*
 * Drives the returns list page against a test server and checks both what it shows and which
 * requests it sends. The list is reached in two ways, by its route with all returns or from an
 * order with that order's returns, and the two differ in paging, search and the tag handed to the
 * return page. Tests wait for the paging status to come to rest before reading rows or scrolling,
 * then compare the server's call log with the exact reads expected. The expected counts and names
 * rest on five returns already on the server, one of them belonging to order 7.
 */
#include "returns_screen_fixture.h"
#include "ui/accessible_nodes.h"

#include "logic/odoo/odoo_model_call.h"
#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rmas_page.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/paged_list_view.h"

#include <QLineEdit>
#include "ui/widgets/paged_list/row_list_view.h"
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace {

class RmasPageTest : public ReturnsScreenTest {
protected:
    RmasPage *openAll() { return qobject_cast<RmasPage *>(openRoute(QStringLiteral("/returns"), {})); }
    RmasPage *openOrder(qint64 orderId)
    {
        // Unwinds to the bottom page, so the order's list is opened from there and not from a page
        // left on the stack. The log is cleared after settling, so pageCalls() starts empty for
        // the new list.
        while (navigator->canPop())
            navigator->pop();
        settle();
        server().clearLog();
        EXPECT_TRUE(PageLinks::openOrderReturns(navigator->currentPage(), orderId));
        return current<RmasPage>();
    }
    // Both states mean no load is running: idle when more pages may follow, completed once the
    // last one is in. Tests that accept either don't depend on how many rows the server holds.
    static bool idle(RmasPage *page)
    {
        using S = PagingControllerBase::Status;
        return page->paging().status() == S::idle || page->paging().status() == S::completed;
    }
    // Domain, order, offset and limit of each list read.
    std::vector<std::string> pageCalls()
    {
        std::vector<std::string> out;
        for (const Json &c : calls("rma", "app_search_read")) {
            const Json &kw = c["kwargs"];
            // An argument that was not sent shows as an empty order or as -1, so "-1/-1" tells an
            // unpaged read from "0/10", the first page of ten.
            out.push_back(c["args"][0].dump() + " " + kw.value("order", std::string()) + " "
                          + std::to_string(kw.value("offset", -1)) + "/" + std::to_string(kw.value("limit", -1)));
        }
        return out;
    }
    // More returns of order 7, without operation, in state draft.
    static void addReturnsOfOrder7(int count)
    {
        for (int i = 0; i < count; ++i) {
            Json values = Json::parse(R"({"order_id": 7, "product_id": 4, "rma_problem_id": 1, "operation_id": false,
                "partner_id": 10, "partner_shipping_id": 11, "partner_invoice_id": 9, "commercial_partner_id": 9,
                "product_uom_qty": 1.0, "picking_id": false, "move_id": false, "repair_order_id": false,
                "reception_move_id": false, "rma_problem_others_id": false, "rma_problem_id_other": false,
                "rma_problem_others_other": false, "user_reference": false, "warranty_end_date": false,
                "issue_detection_date": false, "origin": false, "deadline": false,
                "description": "<p>More</p>", "allowed_picking_ids": [], "linked_order_delivery_move_ids": []})");
            // Waits for each create before sending the next, so ids and names rise in step with
            // the loop and the last one made is the newest.
            waitTask(OdooModelCall::run(OdooModelCall::params("rma", "create", Json::array({values})), std::nullopt));
        }
    }
    static const Rma &row(RmasPage *page, int i) { return page->paging().items().at(i); }
    // Brings the row into sight and clicks it.
    static void clickRow(RmasPage *page, int i)
    {
        // The scroll has to come first: the click lands in viewport coordinates, so the row's
        // rectangle is taken only once the row is in view.
        RowListView *view = page->list()->view();
        view->scrollTo(page->list()->model()->index(i, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, page->list()->rowRect(i).center());
    }
};

} // namespace

TEST_F(RmasPageTest, AllReturnsPageByTenNewestFirst)
{
    addReturnsOfOrder7(11); // 16 in all
    RmasPage *page = openAll();
    ASSERT_NE(page, nullptr);
    // Ten rows alone are not enough; the first load must also be at rest before the scroll below
    // asks for the next page.
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 10 && idle(page); }));
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"[] id desc 0/10"}));
    EXPECT_EQ(row(page, 0).name, QStringLiteral("RMA0016"));
    ASSERT_NE(page->header()->searchButton(), nullptr);

    QScrollBar *bar = page->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return page->paging().status() == PagingControllerBase::Status::completed; }));
    EXPECT_EQ(page->list()->rowCount(), 16);
    // Scrolls to the end once more after completion and leaves time for a stray request. A third
    // read would show up as an extra entry in the log.
    QTest::qWait(200);
    bar->setValue(bar->maximum());
    QTest::qWait(200);
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"[] id desc 0/10", "[] id desc 10/10"}));

    // Rows: cancelled in red words, the regular-style glyph of "confirmed", no operation.
    struct Case {
        // A glyph of 0 means none is shown, as for the operation of RMA0016, which was created
        // with operation_id false.
        const char *name;
        const char *state;
        char32_t stateGlyph;
        char32_t operationGlyph;
    };
    const Case cases[] = {
        {"RMA0003", "Cancelled", 0xF05E, 0},
        {"RMA0002", "Finished", 0xF11E, 0xF362},
        {"RMA0005", "Confirmed", 0xF058, 0xF7D9},
        {"RMA0016", "Draft", 0xF31C, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays -1 if no row has the name, and the assertion then ends the test before row() is
        // called with it. RMA0005, RMA0003 and RMA0002 come with the second page, so this lookup
        // relies on the scrolling above.
        int found = -1;
        for (int i = 0; i < page->list()->rowCount(); ++i)
            found = row(page, i).name == QLatin1String(c.name) ? i : found;
        ASSERT_GE(found, 0);
        const RmaRowLook look = RmaRowLook::of(row(page, found));
        EXPECT_EQ(look.stateText, QString::fromLatin1(c.state));
        EXPECT_EQ(look.stateGlyph, c.stateGlyph);
        EXPECT_EQ(look.operationGlyph, c.operationGlyph);
        EXPECT_EQ(page->list()->model()->index(found, 0).data(Qt::AccessibleTextRole).toString(),
                  QString::fromLatin1(c.name));
        EXPECT_TRUE(page->list()->model()->index(found, 0).data(Qt::AccessibleDescriptionRole).toString().endsWith(
            QStringLiteral(", ") + QString::fromLatin1(c.state)));
    }
    // One node per row, named by the return, names used once.
    std::vector<QString> names = rowNames(page->list()->view());
    EXPECT_EQ(names.size(), 16u);
    // std::unique only drops neighbouring duplicates, hence the sort. If it returns the old end,
    // no name occurred twice.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    expectNamedOnceWithoutGlyphs(page);

    // Rows of the same product share its copy, pictures included.
    const Rma &a = row(page, 0);
    const Rma &b = row(page, 1);
    ASSERT_TRUE(a.product && b.product);
    ASSERT_EQ(a.product->id, b.product->id);
    EXPECT_EQ(a.product->image256.constData(), b.product->image256.constData());
}

TEST_F(RmasPageTest, OneOrdersReturnsInOneRequestWithoutSearch)
{
    addReturnsOfOrder7(11); // order 7 has 12
    RmasPage *page = openOrder(7);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->paging().status() == PagingControllerBase::Status::completed; }))
        << page->paging().errorText().toStdString();
    EXPECT_EQ(page->list()->rowCount(), 12);
    EXPECT_EQ(page->header()->searchButton(), nullptr);
    QScrollBar *bar = page->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTest::qWait(300);
    // All 12 rows arrive in a single read with neither offset nor limit, and scrolling to the end
    // adds no other. Newest first puts the 11 added returns in rows 0 to 10 and RMA0001 in row 11.
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{R"([["order_id","=",7]] id desc -1/-1)"}));
    EXPECT_EQ(row(page, 11).name, QStringLiteral("RMA0001"));

    // A row opens the return page tagged with the list's order, by keyboard too.
    std::optional<ReturnPageInput> opened;
    // Stands in for the real return page: it records the input and hands back a bare widget, so
    // navigation completes without loading a return.
    PageLinks::builders().returnPage = [&](const ReturnPageInput &input) -> QWidget * {
        opened = input;
        return new QWidget;
    };
    RowListView *view = page->list()->view();
    view->setFocus();
    view->setCurrentIndex(page->list()->model()->index(11, 0));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->rmaId, 1);
    // The tag joins the return's id and the list's order id: 1 and 7 give "tagRma17".
    EXPECT_EQ(opened->tag, QStringLiteral("tagRma17"));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("rma_detail"));
}

TEST_F(RmasPageTest, SearchSendsTheFourFieldsAndRowsOpenUnfiltered)
{
    RmasPage *page = openAll();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 5 && idle(page); }));
    QTest::mouseClick(page->header()->searchButton(), Qt::LeftButton);
    page->header()->searchField()->setText(QStringLiteral("0003"));
    page->header()->submit();
    // The first logged read is the unfiltered one from opening the page, so the search is the
    // second.
    ASSERT_TRUE(waitUntil([&] { return pageCalls().size() == 2 && idle(page); }));
    // Odoo domains use prefix notation, where each "|" joins the two terms after it, so four
    // fields need three of them. The search starts again at offset 0.
    EXPECT_EQ(pageCalls().back(), R"(["|","|","|",["name","ilike","%0003%"],["serial_number","ilike","%0003%"],)"
                                  R"(["client_order_ref","ilike","%0003%"],["patient_reference","ilike","%0003%"]])"
                                  R"( id desc 0/10)");
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 1; }));

    std::optional<ReturnPageInput> opened;
    PageLinks::builders().returnPage = [&](const ReturnPageInput &input) -> QWidget * {
        opened = input;
        return new QWidget;
    };
    clickRow(page, 0);
    ASSERT_TRUE(opened);
    // Return 3 opened from the list of all returns has no order, so "null" takes the place of the
    // order id.
    EXPECT_EQ(opened->tag, QStringLiteral("tagRma3null"));
}

TEST_F(RmasPageTest, FailedPageShowsTheErrorWithRetry)
{
    // The fault hits the product read, not the read of the returns, so this also shows that a page
    // fails as a whole when its products can't be loaded. It is set before the page opens, to
    // catch the first load.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "product.product"}, {"kind", "rpc_error"}});
    RmasPage *page = openAll();
    ASSERT_TRUE(waitUntil([&] { return page->paging().status() == PagingControllerBase::Status::failed; }));
    ASSERT_NE(page->list()->retryButton(), nullptr);
    page->list()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 5; }));
}

TEST_F(RmasPageTest, ScreensAreNamedOnceAndScreenshots)
{
    RmasPage *page = openAll();
    ASSERT_TRUE(waitUntil([&] { return page->list()->rowCount() == 5 && idle(page); }));
    QTest::qWait(500);
    EXPECT_TRUE(navigator->grab().save(screenshotPath("rma_list.png")));

    // The return page and its panel, as assistive tools see them.
    for (int id : {1, 4}) {
        auto *rma = qobject_cast<RmaPage *>(openRoute(QStringLiteral("/rma"), id));
        // The names are checked only when the content is shown and loading has ended; before that
        // the nodes would not be the final ones.
        ASSERT_TRUE(waitUntil([rma] { return rma->view() == RmaPage::View::shown && !rma->isLoading(); }));
        // Checks from the navigator down, not just the page, so that names are compared across
        // everything it holds.
        expectNamedOnceWithoutGlyphs(navigator.get());
    }
}
