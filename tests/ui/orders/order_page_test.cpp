/*
 * Checks the order page from the outside: which order it resolves, the requests it sends, its
 * layouts and texts, the animated action button, and what remains after it closes. The tests on
 * the fixture open the page by its route, wait for a condition and then find widgets by object
 * name or type, so those names are part of what is tested. The order manager keeps its current
 * order from one page to the next, which is why several tests clear it first or wait for a
 * particular id. Server faults, as delays or errors, hold the page in states that would otherwise
 * pass too quickly to observe.
 */
#include "order_page_fixture.h"

#include "logic/odoo/odoo_model_call.h"
#include "ui/pages/orders/order_action_button.h"
#include "ui/widgets/timeline/order_timeline_widget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QTest>

// The route argument wins if it gives an id, then the order passed in, then the separate order id;
// with none of them the result is empty.
TEST(OrderPageIds, Resolution)
{
    SaleOrder given;
    given.id = 7;
    struct Case {
        const char *what;
        QVariant argument;
        bool withOrder;
        std::optional<qint64> orderId;
        std::optional<qint64> expected;
    };
    // The given order has id 7 and the separate id is 9, so the expected number tells which source
    // was used. 5'000'000'000 does not fit in 32 bits and would come back changed if the id were
    // narrowed on the way.
    const Case cases[] = {
        {"int argument", QVariant(42), true, 9, 42},
        {"text argument", QVariant(QStringLiteral("42")), true, 9, 42},
        {"64-bit argument", QVariant(qint64(5'000'000'000)), false, std::nullopt, 5'000'000'000},
        {"unparsable text falls back to the order", QVariant(QStringLiteral("abc")), true, 9, 7},
        {"other argument type falls back", QVariant(4.5), false, 9, 9},
        {"no argument, order wins over orderId", QVariant(), true, 9, 7},
        {"no argument, orderId", QVariant(), false, 9, 9},
        {"nothing at all", QVariant(QStringLiteral("abc")), false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The order is passed only where the row asks for it; otherwise an empty optional takes
        // its place and the separate id can be reached.
        EXPECT_EQ(OrderPage::resolveOrderId(c.argument, c.withOrder ? std::optional(given) : std::nullopt, c.orderId),
                  c.expected);
    }
}

TEST_F(OrderPageTest, OpensByRouteWithIntOrTextAndLoadsAroundTheOrder)
{
    for (const QVariant &argument : {QVariant(3), QVariant(QStringLiteral("3"))}) {
        SCOPED_TRACE(argument.toString().toStdString());
        // Without this the second round could pass on order 3 still held from the first, even if
        // the text argument loaded nothing.
        orderManager().currentOrder().set(std::nullopt);
        OrderPage *page = open(argument);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitLoaded(page));
        EXPECT_EQ(orderManager().currentOrder().value()->id, 3);
        EXPECT_EQ(page->tag(), QStringLiteral("default-tag"));
        // Each fragment pins one part of a request, its domain, field list or sort order, so an
        // unrelated change elsewhere in the parameters does not fail the test.
        EXPECT_TRUE(called("sale.order", "search_read", R"([["id","=",3]])"));
        EXPECT_TRUE(called("customer.status", "search_read",
            R"("fields":["id","sequence","code","qorb_states","name","icon"])"));
        EXPECT_TRUE(called("customer.status", "search_read", R"("order":"sequence")"));
        EXPECT_TRUE(called("rma", "app_search_read", R"([["order_id","=",3]])"));
        EXPECT_TRUE(called("rma", "app_search_read", R"("order":"id desc")"));
        EXPECT_TRUE(called("sale.order", "app_search_read", R"("repair_order_ids")"));
        // The retake count of a refused order.
        EXPECT_TRUE(called("sale.order.line", "search_read", R"(["product_id","<>",false])"));
    }
}

TEST_F(OrderPageTest, RetakeCountIsFirstTheMediasThenTheItemCount)
{
    // Line 3 of order 3 has a process definition, two retake photos and two rejected
    // file slots: the photos first, then photos and slots together.
    OrderPage *page = open(3);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_TRUE(called("sale.order.line.media", "search_count", R"(["status","=","retake"])"));
    // The whole sequence is compared, so an extra or missing signal fails too: 2 for the photos,
    // then 2 photos + 2 slots = 4.
    EXPECT_EQ(retakeCounts, (std::vector<int>{2, 4}));

    // A failing count keeps the count of retake medias.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line.media"}, {"method", "search_count"},
        {"kind", "rpc_error"}, {"count", 5}});
    // Drops the 2 and 4 of the first load, so that the front of the vector is the first value
    // emitted by the refresh.
    retakeCounts.clear();
    page->handleRefresh();
    // The start of the load must be seen first; otherwise waitLoaded() could be satisfied by the
    // finished state from before the refresh.
    ASSERT_TRUE(waitUntil([page] { return page->isLoading(); }));
    ASSERT_TRUE(waitLoaded(page));
    // The refresh begins again at 0. With search_count failing, the count ends at 2 instead of
    // rising to 4, and the page keeps its normal layout rather than turning to the message view.
    EXPECT_EQ(retakeCounts.front(), 0);
    EXPECT_EQ(page->retakeCount(), 2);
    EXPECT_EQ(page->view(), OrderPage::View::wide);
}

TEST_F(OrderPageTest, LayoutByWidthAndShownTexts)
{
    struct Case {
        int width;
        OrderPage::View view;
    };
    // The two widths lie on either side of the breakpoint: 839 is the last compact width and 840
    // the first wide one.
    for (const Case &c : {Case{839, OrderPage::View::compact}, Case{840, OrderPage::View::wide}}) {
        SCOPED_TRACE(c.width);
        OrderPage *page = open(3, c.width);
        ASSERT_TRUE(waitLoaded(page));
        EXPECT_EQ(page->view(), c.view);
        EXPECT_EQ(labelText(page, QStringLiteral("info_CPO")), QStringLiteral("(Not specified)"));
        EXPECT_EQ(labelText(page, QStringLiteral("noOtherLines")),
            QStringLiteral("Your order does not contain any additional products or services"));
        // Order 3 has no return, so the badge must not exist at all; a hidden one would fail here
        // as well.
        EXPECT_EQ(page->findChild<QPushButton *>(QStringLiteral("withReturnBadge")), nullptr);
    }
    // Resizing across the breakpoint switches the layout.
    OrderPage *page = qobject_cast<OrderPage *>(navigator->currentPage());
    // The last page of the loop was opened at 840 in the wide layout, so a single pixel less is
    // enough to cross over.
    navigator->resize(839, 720);
    EXPECT_TRUE(waitUntil([page] { return page->view() == OrderPage::View::compact; }));
}

// A screen reader reads each value with its caption from one node, in both layouts; no value
// label is a second node named after its caption, and an empty value reads as empty.
TEST_F(OrderPageTest, ValuesBesideCaptionsReadWithTheirCaptions)
{
    // The last two measures differ between the orders, 43 and 49 against 46 and 54, so a page
    // showing the lines of the other order cannot pass for the right one.
    const struct {
        int order;
        const char *caption;
        const char *value;
    } values[] = {
        {10, "Serial Number", "QC000010"},  {10, "Patient Reference", "PAT-110"}, {10, "CPO", "CPO-2023-10"},
        {10, "Customer Reference", "REF-010"}, {10, "Colour", "Black"},          {10, "Width", "60 cm"},
        {10, "Calf circumference (cm)", "43"}, {10, "Cover length (cm)", "49"},
        {9, "Calf circumference (cm)", "46"},  {9, "Cover length (cm)", "54"},
    };
    // 1280 gives the wide layout and 800 the compact one, as the breakpoint is at 840.
    for (const int width : {1280, 800}) {
        for (const int order : {10, 9}) {
            SCOPED_TRACE(std::to_string(width) + " S0000" + std::to_string(order));
            OrderPage *page = open(order, width);
            ASSERT_TRUE(waitLoaded(page));
            // Until its own lines have loaded, the page may show those of the order before.
            const QString calf = order == 10 ? QStringLiteral("43") : QStringLiteral("46");
            ASSERT_TRUE(waitUntil([&] { return readValue(page, QStringLiteral("Calf circumference (cm)")) == calf; }));
            expectNamedOnceWithoutGlyphs(page);
            for (const auto &v : values) {
                // The table holds rows for both orders; only those of the order now open are read.
                if (v.order != order)
                    continue;
                SCOPED_TRACE(v.caption);
                EXPECT_EQ(readValue(page, QString::fromUtf8(v.caption)), QString::fromUtf8(v.value));
            }
        }
    }
}

// The header gives up one pixel of height for each pixel scrolled, from 250 down to a floor of 67.
TEST_F(OrderPageTest, CompactHeaderCollapsesAsThePageScrolls)
{
    OrderPage *page = open(3, 800);
    ASSERT_TRUE(waitLoaded(page));
    auto *header = page->findChild<QWidget *>(QStringLiteral("compactHeader"));
    auto *scroll = page->findChild<QScrollArea *>();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    const int range = bar->maximum();
    // The largest offset tried below is 300. On a shorter range the scroll bar would clamp it and
    // the heights would be compared at the wrong position.
    ASSERT_GT(range, 300);
    struct Case {
        int offset;
        int height;
    };
    // Offset 100 leaves 250 - 100 = 150. At 183 the height meets the floor, 250 - 183 = 67, and
    // 300 stays there. The last case scrolls back up to 40 and expects 210, so the header must
    // grow again too.
    for (const Case &c : {Case{0, 250}, Case{100, 150}, Case{183, 67}, Case{300, 67}, Case{40, 210}}) {
        SCOPED_TRACE(c.offset);
        bar->setValue(c.offset);
        // Lets layout work posted by the scroll run before the height is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(header->height(), c.height);
        // The scroll range does not change as the header gives up its height.
        EXPECT_EQ(bar->maximum(), range);
    }
}

// The test sets the animation time by hand for the start and the middle, then lets the animation
// run out by itself for the end state.
TEST_F(OrderPageTest, ActionButtonUnfoldsAndFoldsOverAQuarterSecond)
{
    OrderPage *page = open(3, 800);
    ASSERT_TRUE(waitLoaded(page));
    auto *button = page->findChild<OrderActionButton *>();
    ASSERT_NE(button, nullptr);
    auto *toggle = button->findChild<QToolButton *>(QStringLiteral("orderActionToggle"));
    QList<QPushButton *> items;
    for (const char *name : {"view_rmas_fab", "request_rma_fab", "order_chat_fab"})
        items << button->findChild<QPushButton *>(QString::fromLatin1(name));
    // A missing button would be a null entry in the list, and the lambdas below dereference their
    // argument.
    ASSERT_FALSE(items.contains(nullptr));
    EXPECT_EQ(items[0]->accessibleName(), QStringLiteral("View Returns (RMA)"));
    // The cast is unchecked, so it relies on each item carrying an opacity effect as its graphics
    // effect.
    auto opacity = [](QWidget *w) { return static_cast<QGraphicsOpacityEffect *>(w->graphicsEffect())->opacity(); };
    auto centreAbove = [&](QWidget *w) {
        // Widget coordinates grow downwards, so the result is positive when the item's centre lies
        // above the toggle's.
        return toggle->geometry().center().y() - w->geometry().center().y();
    };

    toggle->click();
    ASSERT_TRUE(button->isOpen());
    QVariantAnimation *animation = button->animation();
    ASSERT_EQ(animation->duration(), 250);
    // At the very start the items are already visible but fully transparent, and they lie on the
    // toggle itself.
    animation->setCurrentTime(0);
    for (QPushButton *item : items) {
        EXPECT_TRUE(item->isVisible());
        EXPECT_NEAR(centreAbove(item), 0, 1);
        EXPECT_DOUBLE_EQ(opacity(item), 0);
    }
    animation->setCurrentTime(125);
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(centreAbove(items[i]), 0);
        // Item i comes to rest 70 * (i + 1) pixels above the toggle, so at 70, 140 and 210. Half
        // way it must be somewhere below that, and the easing is left open.
        EXPECT_LT(centreAbove(items[i]), 70 * (i + 1));
        EXPECT_GT(opacity(items[i]), 0);
        EXPECT_LT(opacity(items[i]), 1);
    }
    ASSERT_TRUE(waitUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }));
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        // One pixel of tolerance covers the rounding of integer centres.
        EXPECT_NEAR(centreAbove(items[i]), 70 * (i + 1), 1);
        EXPECT_DOUBLE_EQ(opacity(items[i]), 1);
    }
    // Keyboard reaches the items while open.
    items[0]->setFocus();
    EXPECT_TRUE(items[0]->hasFocus());

    toggle->click();
    ASSERT_FALSE(button->isOpen());
    animation->setCurrentTime(125);
    // While folding, the items stay visible and fade; they are hidden only once the animation has
    // stopped, which is checked further down.
    EXPECT_TRUE(items[2]->isVisible());
    EXPECT_GT(opacity(items[2]), 0);
    EXPECT_LT(opacity(items[2]), 1);
    // 210 is the resting distance of the third item, 70 * 3, so it must already have moved back
    // towards the toggle.
    EXPECT_LT(centreAbove(items[2]), 210);
    ASSERT_TRUE(waitUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }));
    for (QPushButton *item : items)
        EXPECT_FALSE(item->isVisible());
    // Folded, the button takes no more room than its toggle.
    EXPECT_EQ(button->size(), toggle->size());
}

TEST_F(OrderPageTest, ActionButtonIconTurnsFromMenuToCloseWithTheItems)
{
    OrderPage *page = open(3, 800);
    ASSERT_TRUE(waitLoaded(page));
    auto *button = page->findChild<OrderActionButton *>();
    ASSERT_NE(button, nullptr);
    auto *toggle = button->findChild<QToolButton *>(QStringLiteral("orderActionToggle"));
    ASSERT_NE(toggle, nullptr);
    QVariantAnimation *animation = button->animation();
    // Grabs the painted toggle, so the test compares what is drawn and not only the reported
    // angle.
    auto icon = [toggle] { return toggle->grab().toImage(); };
    // Taken before the first click, this picture is what the icon must match again, pixel for
    // pixel, after closing.
    const QImage menu = icon();
    EXPECT_DOUBLE_EQ(button->iconAngle(), 0);

    // Opening, then closing; the icon at the start, the middle and the end of each.
    toggle->click();
    animation->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(button->iconAngle(), 0);
    EXPECT_EQ(icon(), menu) << "not turned yet";
    animation->setCurrentTime(125);
    // Only the range is checked at half time, so the easing curve can change without breaking the
    // test.
    EXPECT_GT(button->iconAngle(), 0);
    EXPECT_LT(button->iconAngle(), 90);
    const QImage turningOpen = icon();
    EXPECT_NE(turningOpen, menu);
    // 250 ms is the full duration, so this brings the animation to its end and the next click
    // starts from the finished open state.
    animation->setCurrentTime(250);
    EXPECT_DOUBLE_EQ(button->iconAngle(), 90);
    const QImage close = icon();
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    // Saving an image does not create folders, so the path has to exist first.
    QDir().mkpath(folder);
    EXPECT_TRUE(navigator->grab().save(folder + QStringLiteral("/order_compact_actions_open.png")));
    EXPECT_NE(close, menu);
    // The finished icon must differ from the half-turned one as well, or an icon that stopped
    // turning midway would pass.
    EXPECT_NE(close, turningOpen);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Close actions"));
    EXPECT_TRUE(toggle->text().isEmpty()) << "no glyph text";

    toggle->click();
    animation->setCurrentTime(0);
    // Closing must begin with exactly the picture that opening ended with, so there is no jump at
    // the click.
    EXPECT_EQ(icon(), close);
    animation->setCurrentTime(125);
    EXPECT_GT(button->iconAngle(), 0);
    EXPECT_LT(button->iconAngle(), 90);
    EXPECT_NE(icon(), close);
    // Half way back the icon matches neither end, so it turns back rather than switching at once.
    EXPECT_NE(icon(), menu);
    animation->setCurrentTime(250);
    EXPECT_DOUBLE_EQ(button->iconAngle(), 0);
    EXPECT_EQ(icon(), menu);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Actions"));
}

TEST_F(OrderPageTest, ReturnsLinesAndCpo)
{
    OrderPage *page = open(7);
    ASSERT_TRUE(waitLoaded(page));
    // waitLoaded() does not look at returns, so the badge gets a wait of its own before the list
    // is counted.
    ASSERT_TRUE(waitUntil([&] { return page->findChild<QPushButton *>(QStringLiteral("withReturnBadge")); }));
    EXPECT_EQ(page->returns().size(), 1);

    page = open(10);
    ASSERT_TRUE(waitLoaded(page));
    // The new page may still show the order held from before until its own has loaded.
    EXPECT_TRUE(waitUntil([&] { return labelText(page, QStringLiteral("info_CPO")) == QStringLiteral("CPO-2023-10"); }))
        << labelText(page, QStringLiteral("info_CPO")).toStdString();
    // Gives a last rebuild time to finish, since labels about to be replaced could otherwise be
    // counted as well.
    QTest::qWait(150);
    auto quantities = page->findChildren<QLabel *>(QStringLiteral("orderLineQuantity"));
    ASSERT_EQ(quantities.size(), 1);
    // Only the number with its one decimal and the blank after it are fixed here; the unit that
    // follows is left open.
    EXPECT_TRUE(quantities.first()->text().startsWith(QStringLiteral("2.0 ")));
}

// The demo's recent orders show their cover's configuration under its headings, each value
// with its caption, and their other lines counted in units.
TEST_F(OrderPageTest, DemoOrderShowsNamedConfigurationAndLinesInUnits)
{
    OrderPage *page = open(6);
    ASSERT_TRUE(waitLoaded(page));
    // The other lines can arrive after waitLoaded() is satisfied, so wait for the first quantity
    // label before counting.
    ASSERT_TRUE(waitUntil([&] { return !page->findChildren<QLabel *>(QStringLiteral("orderLineQuantity")).isEmpty(); }));
    QTest::qWait(150);
    const auto quantities = page->findChildren<QLabel *>(QStringLiteral("orderLineQuantity"));
    ASSERT_EQ(quantities.size(), 1);
    EXPECT_EQ(quantities.first()->text(), QStringLiteral("1.0 Units"));

    // Every label's accessible name is gathered, including empty ones, so that a failure can print
    // the whole list.
    QStringList names;
    for (auto *label : page->findChildren<QLabel *>())
        names << label->accessibleName();
    EXPECT_TRUE(names.contains(QStringLiteral("Width: 60 cm"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Calf circumference (cm): 45"))) << names.join(u'|').toStdString();
    // A value whose caption was empty would be named ": Black".
    EXPECT_FALSE(names.contains(QStringLiteral(": Black")));
    const auto boxes = page->findChildren<QWidget *>(QStringLiteral("colorBox"));
    ASSERT_EQ(boxes.size(), 1) << "the colour shows under its heading";
    EXPECT_EQ(boxes.first()->accessibleName(), QStringLiteral("Colour: Black"));
}

// The demo's S00001 was never confirmed; S00002 was, and stands at the first customer stage.
// A draft shows as a draft: its badge, no stage reached on the timeline, no return or other
// after-sale action (the conversation stays), and no reference left as an empty label.
TEST_F(OrderPageTest, AnOrderNeverConfirmedShowsAsADraftWithoutAfterSaleActions)
{
    // Order 1 is the draft, with no serial number; order 2 is the confirmed counterpart that shows
    // the same checks the other way round.
    const struct {
        qint64 id;
        bool draft;
        const char *serial;
    } cases[] = {{1, true, "(Not specified)"}, {2, false, "QC000002"}};
    for (const int width : {1280, 800}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(QStringLiteral("order %1 at %2").arg(c.id).arg(width).toStdString());
            OrderPage *page = open(c.id, width);
            ASSERT_TRUE(waitLoaded(page));
            // The held order's id is checked as well as the timeline, since a page could otherwise
            // be read with the previous order's data. The null check on the timeline comes before
            // its steps are read.
            ASSERT_TRUE(waitUntil([&] {
                auto *timeline = page->findChild<OrderTimelineWidget *>();
                return orderManager().currentOrder().value()->id == c.id && timeline && !timeline->steps().steps.isEmpty();
            }));
            EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("draftBadge")) != nullptr, c.draft);
            // -1 means that no step is current; 0 is the first customer stage.
            EXPECT_EQ(page->findChild<OrderTimelineWidget *>()->steps().current, c.draft ? -1 : 0);
            EXPECT_EQ(labelText(page, QStringLiteral("info_Serial Number")), QString::fromLatin1(c.serial));

            auto *actions = page->findChild<OrderActionButton *>();
            // Folded items are hidden, so the button must be open before visibility can say which
            // actions are offered.
            actions->setOpen(true);
            const auto offered = [&](const char *name) {
                auto *item = page->findChild<QPushButton *>(QString::fromLatin1(name));
                // An item that does not exist and one that is hidden both count as not offered.
                return item && item->isVisible();
            };
            EXPECT_EQ(offered("view_rmas_fab"), !c.draft);
            EXPECT_EQ(offered("request_rma_fab"), !c.draft);
            EXPECT_TRUE(offered("order_chat_fab"));
            actions->setOpen(false);
            if (c.draft) {
                for (const char *cell : {"retakeCell", "mockupCell", "poConfirmCell"}) {
                    // The cells must still exist in a draft, only disabled; a missing one would be
                    // a null dereference here.
                    EXPECT_FALSE(page->findChild<QPushButton *>(QString::fromLatin1(cell))->isEnabled()) << cell;
                }
            }
        }
    }
}

TEST_F(OrderPageTest, MissingOrderOrIdShowsAMessageWithAWayBack)
{
    // These are three ways to end without an order: an id the demo data does not have, text that
    // is no number, and no argument.
    for (const QVariant &argument : {QVariant(999), QVariant(QStringLiteral("abc")), QVariant()}) {
        SCOPED_TRACE(argument.toString().toStdString());
        // Drops any held order so that it cannot stand in for the one that is missing.
        orderManager().currentOrder().set(std::nullopt);
        OrderPage *page = open(argument);
        ASSERT_TRUE(waitUntil([page] { return page->view() == OrderPage::View::message; }));
        auto *back = page->findChild<QPushButton *>(QStringLiteral("orderMessageBack"));
        ASSERT_NE(back, nullptr);
        back->click();
        // A depth of 1 means that only the home widget is left.
        EXPECT_TRUE(waitUntil([this] { return navigator->depth() == 1; }));
    }
}

// A page opened while another order is held shows its spinner until its own order is held.
TEST_F(OrderPageTest, ANewPageNeverShowsThePreviouslyLoadedOrder)
{
    // Makes order 4 the held order, the one that must not appear on the page for order 1.
    waitTask(orderManager().getOrderExtended(4));
    // The delay keeps order 4 held for at least 300 ms after the page has opened, long enough for
    // a wrong rebuild to be caught.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"},
        {"kind", "delay"}, {"delay_ms", 300}});
    OrderPage *page = open(1);
    EXPECT_EQ(page->view(), OrderPage::View::waiting);
    std::vector<qint64> shown;
    QObject counter;
    // Each rebuild in a real layout records the id held at that moment, or -1 for none; spinner
    // rebuilds are skipped. The counter object is declared after the vector and so destroyed
    // first, which ends the connection before the vector goes.
    QObject::connect(page, &OrderPage::rebuilt, &counter, [&shown, page] {
        const auto &held = orderManager().currentOrder().value();
        if (page->view() == OrderPage::View::wide || page->view() == OrderPage::View::compact)
            shown.push_back(held ? held->id : -1);
    });
    ASSERT_TRUE(waitLoaded(page));
    // Without a recorded rebuild the loop below would check nothing and still pass.
    ASSERT_FALSE(shown.empty());
    for (qint64 id : shown)
        EXPECT_EQ(id, 1);
}

TEST_F(OrderPageTest, PageClosedDuringALoadMakesNoLaterRebuild)
{
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"},
        {"kind", "delay"}, {"delay_ms", 400}});
    // Starting with no held order lets the later wait recognise the end of the load by a value
    // appearing.
    orderManager().currentOrder().set(std::nullopt);
    OrderPage *page = open(4);
    int rebuilds = 0;
    QObject counter;
    QObject::connect(page, &OrderPage::rebuilt, &counter, [&rebuilds] { ++rebuilds; });
    // The page has to be closed in the middle of the load, so its start is awaited; the 400 ms
    // delay leaves room for the pop.
    ASSERT_TRUE(waitUntil([page] { return page->isLoading(); }));
    navigator->pop();
    // Carries out a deferred deletion at once, so the page is gone before the reply arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = rebuilds;
    // The load belongs to the manager and goes on without the page, so order 4 must still be
    // stored.
    ASSERT_TRUE(waitUntil([] { return orderManager().currentOrder().value().has_value(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(orderManager().currentOrder().value()->id, 4);
    EXPECT_EQ(rebuilds, before);
}

// The style keys the pictures it draws by palette: every widget of every page built shares
// the first page's palette, so a page closed leaves no pictures that no later page can use.
// Closing the page hands back its widgets and its listeners on the managers.
TEST_F(OrderPageTest, OpenedAgainAndAgainThePageSharesOnePaletteAndLeavesNothingBehind)
{
    // Counts the listeners on the three shared values; equal counts before and after mean that
    // closed pages have unsubscribed.
    const auto listeners = [] {
        return std::vector<std::size_t>{orderManager().currentOrder().listenerCount(),
                                        orderManager().coverLine().listenerCount(),
                                        customerStatus().customerStatus().listenerCount()};
    };
    const auto closeTop = [this] {
        navigator->pop();
        // One deletion can post further ones, so the queue is emptied several times with the event
        // loop running in between.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(10);
        }
    };
    struct Case {
        const char *what;
        qint64 order;
        int width;
    } cases[] = {{"wide, with a return and a scrolling panel", 10, 1280}, {"compact, locked", 11, 800}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This first page is a warm-up: anything created once and then kept is already there when
        // the counts below are taken.
        OrderPage *page = open(c.order, c.width);
        ASSERT_TRUE(waitLoaded(page));
        // Palettes that share their data have the same cache key, while one that was copied and
        // changed gets another.
        const qint64 palette = page->palette().cacheKey();
        closeTop();
        const qsizetype widgets = QApplication::allWidgets().size();
        const auto subscribed = listeners();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            // Pushes onto the existing navigator instead of calling open(), which would replace
            // the navigator and its home widget and so disturb the widget count.
            ASSERT_TRUE(navigator->pushNamed(QStringLiteral("/order"), c.order));
            page = qobject_cast<OrderPage *>(navigator->currentPage());
            ASSERT_TRUE(waitLoaded(page));
            int scrollAreas = 0;
            QStringList ownPalettes;
            for (QWidget *widget : page->findChildren<QWidget *>()) {
                // Widgets given a palette explicitly carry WA_SetPalette and are exempt; the
                // others must share the palette of the first page.
                if (!widget->testAttribute(Qt::WA_SetPalette) && widget->palette().cacheKey() != palette)
                    ownPalettes << QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName();
                // Frameless and showing what lies under them, as the theme has them.
                if (auto *area = qobject_cast<QScrollArea *>(widget)) {
                    ++scrollAreas;
                    EXPECT_EQ(area->frameWidth(), 0);
                    EXPECT_FALSE(area->viewport()->autoFillBackground());
                }
            }
            // Names at most five of the widgets, so the message stays short when many have failed.
            EXPECT_TRUE(ownPalettes.isEmpty()) << ownPalettes.size() << " widgets, among them "
                                               << ownPalettes.mid(0, 5).join(u' ').toStdString();
            // Makes sure that the frame and background checks above ran at least once.
            EXPECT_GT(scrollAreas, 0);
            closeTop();
        }
        // Compared after three more rounds, so even one widget or listener left behind by each
        // page would show.
        EXPECT_EQ(QApplication::allWidgets().size(), widgets);
        EXPECT_EQ(listeners(), subscribed);
    }
}

// Saves pictures for a person to look at; the test itself compares no pixels and fails only if a
// page does not load or a file cannot be written.
TEST_F(OrderPageTest, Screenshots)
{
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    struct Shot {
        int id;
        int width;
        const char *file;
    };
    for (const Shot &shot : {Shot{3, 1280, "order_precheck_refused.png"}, Shot{9, 1280, "order_cancelled.png"},
             Shot{10, 1280, "order_delivered.png"}, Shot{11, 800, "order_compact_locked.png"},
             Shot{10, 800, "order_compact_delivered.png"}, Shot{1, 1280, "order_draft.png"}}) {
        SCOPED_TRACE(shot.file);
        OrderPage *page = open(shot.id, shot.width);
        ASSERT_TRUE(waitLoaded(page));
        // A second for painting and running animations to settle, so the pictures do not catch the
        // page half way.
        QTest::qWait(1000);
        EXPECT_TRUE(navigator->grab().save(folder + QStringLiteral("/") + QString::fromLatin1(shot.file)));
    }
}
