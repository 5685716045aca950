/*
 * Checks that the link functions turn a record or an id into a page pushed on the navigator around
 * a given widget. Static builder slots make the pages; the tests fill them with labels that carry
 * their arguments as text, so the shown page proves what was passed on. Each test gets a fresh
 * navigator, and the shared slots are reset afterwards so that no builder leaks into the next
 * test.
 */
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

class PageLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No named routes are registered, so the pages pushed in these tests have to come from the
        // builders.
        nav = std::make_unique<Navigator>(RouteTable{});
        home = new QLabel(QStringLiteral("home"));
        nav->setHome(home);
    }
    void TearDown() override { PageLinks::resetBuilders(); }

    // A page that remembers what it was built with.
    static QWidget *page(const QString &what)
    {
        auto *p = new QLabel(what);
        // The object name is what shownPage() reads back, so it must hold the full text a case
        // expects.
        p->setObjectName(what);
        return p;
    }
    QString shownPage() const { return nav->currentPage() ? nav->currentPage()->objectName() : QString(); }

    std::unique_ptr<Navigator> nav;
    QLabel *home = nullptr;
};

TEST_F(PageLinksTest, EachLinkPushesItsRouteWithItsTag)
{
    PageLinks::Builders &b = PageLinks::builders();
    b.order = [](const SaleOrder &, const QString &tag) { return page(tag); };
    b.category = [](const ProductCategory &, const QString &tag) { return page(tag); };
    b.product = [](const Product &, const QString &tag) { return page(tag); };
    b.orderWizard = [](const ProductExtended &p, const QString &key) { return page(QString::number(p.id) + key); };
    b.orderReturns = [](qint64 orderId) { return page(QString::number(orderId)); };
    b.returnWizard = [](qint64 orderId, const QString &name) { return page(QString::number(orderId) + name); };
    // The text tells a return passed as a record from one known by its id: "9+rma tagRma912"
    // against "9 tagRma70null".
    b.returnPage = [](const ReturnPageInput &in) {
        return page(QString::number(in.rmaId) + (in.rma ? "+rma " : " ") + in.tag);
    };

    SaleOrder order;
    order.id = 12;
    ProductCategory category;
    category.id = 3;
    Product product;
    product.id = 44;
    ProductExtended detail;
    detail.id = 45;
    Rma rma;
    rma.id = 9;
    struct Case {
        const char *what;
        std::function<bool()> open;
        QString route;
        QString page;
    };
    // Tags join a prefix to ids: return 9 with filter 12 becomes "tagRma912", and a missing filter
    // is written as "null". Opened by id, the tag is built from the repair id 70 while the page
    // still gets return id 9.
    const Case cases[] = {
        {"order", [&] { return PageLinks::openOrder(home, order); }, "order_detail", "tagOrder12"},
        {"category", [&] { return PageLinks::openCategory(home, category); }, "product_category", "tagCat3"},
        {"product", [&] { return PageLinks::openProduct(home, product); }, "product_detail", "tagProd44"},
        {"order wizard", [&] { return PageLinks::openOrderWizard(home, detail, "k1"); }, "order_wizard", "45k1"},
        {"order's returns", [&] { return PageLinks::openOrderReturns(home, 12); }, "rma_list", "12"},
        {"return wizard", [&] { return PageLinks::openReturnWizard(home, 12, "S0012"); }, "rma_wizard", "12S0012"},
        {"return from a filtered list", [&] { return PageLinks::openReturn(home, rma, 12); }, "rma_detail",
         "9+rma tagRma912"},
        {"return without a filter", [&] { return PageLinks::openReturn(home, rma, std::nullopt); }, "rma_detail",
         "9+rma tagRma9null"},
        {"return by id, tagged by its repair", [&] { return PageLinks::openReturnById(home, 9, 70, std::nullopt); },
         "rma_detail", "9 tagRma70null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.open());
        EXPECT_EQ(nav->currentRouteName(), c.route);
        EXPECT_EQ(shownPage(), c.page);
        // Goes back to the home, so the next case starts from the same stack.
        nav->pop();
    }
}

TEST_F(PageLinksTest, MissingBuilderOrNavigatorOpensNothing)
{
    // Assigning {} or nullptr leaves a std::function empty, which the links must treat as having
    // no page to open.
    PageLinks::builders().returnWizard = {};
    PageLinks::builders().retakeWizard = {};
    PageLinks::builders().products = nullptr;
    EXPECT_FALSE(PageLinks::openProducts(home));
    EXPECT_FALSE(PageLinks::openReturnWizard(home, 1, "S1"));
    EXPECT_FALSE(waitTask(PageLinks::openRetakeWizard(home, SaleOrderExtended{}), 5000));
    EXPECT_FALSE(PageLinks::openNamed(home, "/nope"));
    EXPECT_EQ(nav->depth(), 1);

    bool built = false;
    PageLinks::builders().products = [&] {
        built = true;
        return page("products");
    };
    // The label has no parent and so no navigator around it; the link must find that out before it
    // calls the builder set above.
    QLabel loose(QStringLiteral("not in a navigator"));
    EXPECT_FALSE(PageLinks::openProducts(&loose));
    EXPECT_FALSE(built) << "no page is built when nothing can show it";
}

TEST_F(PageLinksTest, RetakeWizardIsAwaitedUntilItCloses)
{
    PageLinks::builders().retakeWizard = [](const SaleOrderExtended &order) { return page(order.name); };
    SaleOrderExtended order;
    order.name = QStringLiteral("S0042");
    // The coroutine runs at the call up to its first real wait, so the wizard is on the stack
    // before the task is awaited.
    QCoro::Task<bool> task = PageLinks::openRetakeWizard(home, order);
    EXPECT_EQ(nav->currentRouteName(), QStringLiteral("retake_wizard"));
    EXPECT_EQ(shownPage(), QStringLiteral("S0042"));
    // The value given to pop() ends the wait and comes back as the task's bool.
    nav->pop(QVariant(true));
    EXPECT_TRUE(waitTask(std::move(task), 5000));
}

} // namespace
