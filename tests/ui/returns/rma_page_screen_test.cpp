/*
 * Drives the return page end to end: each test pushes the route /rma over the customer's home,
 * waits until the page reports its view, and then looks widgets up by object name. Three things
 * outlive a single push and link the steps of a test: the backend's records, the server's request
 * log, and the current return held by rmaManager(). A test that needs a certain record therefore
 * writes it to the backend before opening the page, since the page reads it on opening. The
 * helpers at the top cover opening, waiting and reading texts.
 */
#include "returns_screen_fixture.h"
#include "ui/accessible_nodes.h"

#include "logic/odoo/odoo_model_call.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rma_page_views.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/timeline/rma_timeline_widget.h"
#include "ui/widgets/tooltip_panel.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class RmaPageScreenTest : public ReturnsScreenTest {
protected:
    // Gives null when the page on top is of another class. openRoute first pops everything above
    // the home, so a pointer from an earlier call no longer stands for the page on screen.
    RmaPage *open(const QVariant &argument)
    {
        return qobject_cast<RmaPage *>(openRoute(QStringLiteral("/rma"), argument));
    }

    static bool waitShown(RmaPage *page)
    {
        // Both conditions are needed, since a page can show a return it already holds while a read
        // is still running. The comma operator runs the extra 100 ms of event loop only after
        // success and then yields true; a timeout skips it and the result is false.
        return waitUntil([page] { return !page->isLoading() && page->view() == RmaPage::View::shown; })
               && (QTest::qWait(100), true);
    }

    // openRoute clears the server's log just before the push, so the count covers the latest
    // opening only.
    int rmaReads() { return int(calls("rma", "app_search_read").size()); }

    template<typename T>
    static QString textOf(QWidget *page, const char *name)
    {
        auto *widget = page->findChild<T *>(QString::fromLatin1(name));
        return widget ? widget->text() : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(RmaPageScreenTest, OpensByRouteWithIntOrTextAndShowsTheReturn)
{
    // A route argument may come as a number or as text; both forms must lead to return 1.
    for (const QVariant &argument : {QVariant(1), QVariant(QStringLiteral("1"))}) {
        SCOPED_TRACE(argument.toString().toStdString());
        // Without this reset the second round would start with the return left by the first, and
        // could pass without loading anything.
        rmaManager().currentRma().set(std::nullopt);
        RmaPage *page = open(argument);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitShown(page));
        EXPECT_EQ(textOf<QLabel>(page, "rmaName"), QStringLiteral("RMA0001"));
        EXPECT_EQ(page->tag(), QStringLiteral("rma-default-tag"));
        EXPECT_EQ(textOf<QLabel>(page, "rmaSerialNumber"), QStringLiteral("QC000007"));
        // Only the start is compared, so the button may carry more text after the order's name.
        EXPECT_TRUE(textOf<QPushButton>(page, "originalOrder").startsWith(QStringLiteral("S00007")));
        // Only the end is compared, which leaves room for what the badge puts before its label.
        EXPECT_TRUE(textOf<QLabel>(page, "rmaStateBadge").endsWith(QStringLiteral("Confirmed")));
        EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("rmaTimeline")), nullptr);
        EXPECT_EQ(textOf<QLabel>(page, "rmaProductName"), QStringLiteral("Leg cover Classic"));
    }
}

// The demo's open returns tell one story: the badge's state is a step of the timeline, and the
// pickup alert shows only while the product has not been picked up.
TEST_F(RmaPageScreenTest, DemoReturnsBadgeTimelineAndAlertsAgree)
{
    // The field step is an index into the timeline's groups: 0 for a confirmed return, 1 for one
    // in progress. A state without a group would give -1.
    struct Case {
        int id;
        const char *state;
        int step;
        bool pickupPending;
    };
    for (const Case &c : {Case{1, "confirmed", 0, true}, Case{4, "waiting_repair", 1, true}, Case{5, "confirmed", 0, true}}) {
        SCOPED_TRACE(c.id);
        RmaPage *page = open(c.id);
        ASSERT_TRUE(waitShown(page));
        // The held return is read only after the page has settled; before that it may still be
        // empty.
        const auto &rma = rmaManager().currentRma().value();
        ASSERT_TRUE(rma);
        EXPECT_TRUE(textOf<QLabel>(page, "rmaStateBadge").endsWith(RmaStateData::stateText(QString::fromLatin1(c.state))));
        auto *timeline = page->findChild<RmaTimelineWidget *>();
        ASSERT_NE(timeline, nullptr);
        EXPECT_EQ(timeline->steps().current, c.step) << "the timeline marks no step for the badge's state";
        // The alerts are worked out from the return just loaded, not read from widgets, so this
        // checks the demo's data against the rule. All three returns still wait for their pickup,
        // even the one already waiting for repair.
        EXPECT_EQ(RmaPage::alertsFor(*rma).contains(QStringLiteral("Product Pickup Pending")), c.pickupPending);
    }
}

TEST_F(RmaPageScreenTest, NoUsableIdOrMissingReturnShowsAMessageWithAWayBack)
{
    struct Case {
        QVariant argument;
        bool reads;
    };
    // The text "abc" holds no id, so the message must come without a request. 999 is a well-formed
    // id of no return, which only the backend can tell.
    for (const Case &c : {Case{QVariant(QStringLiteral("abc")), false}, Case{QVariant(999), true}}) {
        SCOPED_TRACE(c.argument.toString().toStdString());
        RmaPage *page = open(c.argument);
        ASSERT_TRUE(waitUntil([page] { return page->view() == RmaPage::View::message; }));
        // Counted after the message has appeared, when the read for 999 must already have been
        // made; counting earlier could find none.
        EXPECT_EQ(rmaReads() > 0, c.reads);
        // Neither case may leave a return in the shared value, where a later page could pick it
        // up.
        EXPECT_FALSE(rmaManager().currentRma().value());
        auto *back = page->findChild<QPushButton *>(QStringLiteral("rmaMessageBack"));
        ASSERT_NE(back, nullptr);
        back->click();
        // Depth 1 is the home alone, so the button has popped the page.
        EXPECT_TRUE(waitUntil([this] { return navigator->depth() == 1; }));
    }
}

TEST_F(RmaPageScreenTest, OpeningAnotherReturnNeverShowsThePreviousOne)
{
    RmaPage *page = open(1);
    ASSERT_TRUE(waitShown(page));
    // Set only once return 1 is on screen, so that the delay meets the read of return 4. The 400
    // ms open a window in which the loading page can be inspected; without them the answer could
    // arrive before the checks below.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "rma"}, {"method", "app_search_read"},
        {"kind", "delay"}, {"delay_ms", 400}});
    navigator->pop();
    page = open(4);
    ASSERT_TRUE(waitUntil([page] { return page->isLoading(); }));
    // The shared value must already be empty while return 4 is loading, or anything reading it
    // would still get return 1.
    EXPECT_FALSE(rmaManager().currentRma().value());
    EXPECT_EQ(page->view(), RmaPage::View::waiting);
    // The label must be absent altogether: an old name left in a hidden widget would fail here
    // too.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("rmaName")), nullptr);
    ASSERT_TRUE(waitShown(page));
    EXPECT_EQ(textOf<QLabel>(page, "rmaName"), QStringLiteral("RMA0004"));
}

TEST_F(RmaPageScreenTest, FinishedAndCancelledReplaceTheTimeline)
{
    struct Case {
        int id;
        const char *text;
        QColor color;
        bool ribbon;
    };
    // The last field tells the two closed states apart: both replace the timeline with a text, but
    // only the cancelled return also carries the ribbon.
    for (const Case &c : {Case{2, "Completed!", QColor::fromRgba(0xFFF0A128), false},
             Case{3, "Cancelled", QColor(0xF4, 0x43, 0x36), true}}) {
        SCOPED_TRACE(c.text);
        RmaPage *page = open(c.id);
        ASSERT_TRUE(waitShown(page));
        auto *closed = page->findChild<FitLabel *>(QStringLiteral("rmaClosedText"));
        ASSERT_NE(closed, nullptr);
        EXPECT_EQ(closed->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(closed->palette().color(QPalette::WindowText), c.color);
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("rmaTimeline")), nullptr);
        // Comparing the presence with the flag checks both directions: the ribbon must exist for
        // return 3 and must not exist for return 2.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("cancelledRibbon")) != nullptr, c.ribbon);
    }
}

TEST_F(RmaPageScreenTest, PanelsOpenFromTheKeyboardAndEscClosesOnlyThePanel)
{
    RmaPage *page = open(2);
    ASSERT_TRUE(waitShown(page));
    auto *pickup = page->findChild<RmaActionButton *>(QStringLiteral("pickupAction"));
    ASSERT_NE(pickup, nullptr);
    ASSERT_TRUE(pickup->isEnabled());
    // The panel is opened without the mouse, so the button gets the focus first, as it would for
    // someone using the Tab key.
    pickup->setFocus();
    QTest::keyClick(pickup, Qt::Key_Return);
    ASSERT_NE(page->openPanel(), nullptr);
    // The bar sits in the lower half of the window: the panel opens upward, above the button.
    EXPECT_EQ(page->openPanel()->direction(), TooltipPanel::Direction::up);
    // Both values are taken in the page's coordinates, where y grows downward, so a smaller bottom
    // edge means that the bubble ends above the button.
    EXPECT_LT(page->openPanel()->bubbleGeometry().bottom(), pickup->mapTo(page, QPoint(0, 0)).y());
    EXPECT_EQ(textOf<QLabel>(page->openPanel(), "pickupTracking"), QStringLiteral("TRK-IN-0002"));
    EXPECT_EQ(textOf<QLabel>(page->openPanel(), "panelBadge"), QStringLiteral("done"));
    // The key goes to whichever widget has the focus after the panel opened, not to the panel
    // directly. The check therefore also fails if opening the panel leaves the focus somewhere
    // that Esc does not close it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([page] { return page->openPanel() == nullptr; }));
    // Depth 2 is the home with the return page on it; a page that handled Esc as well would leave
    // 1.
    EXPECT_EQ(navigator->depth(), 2) << "Esc closed the panel, not the page";

    // Scrolled so that the bar is in the upper half: the panel opens downward.
    auto *delivery = page->findChild<RmaActionButton *>(QStringLiteral("deliveryAction"));
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("rmaScroll"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(50);
    // Checks the button's centre before the click. If a change of layout keeps the bar low even at
    // the end of the scroll range, the test stops here and not at a puzzling wrong direction
    // below.
    ASSERT_LT(delivery->mapTo(delivery->window(), QPoint(0, delivery->height() / 2)).y(), 360);
    QTest::mouseClick(delivery, Qt::LeftButton);
    ASSERT_NE(page->openPanel(), nullptr);
    EXPECT_EQ(page->openPanel()->direction(), TooltipPanel::Direction::down);
    EXPECT_EQ(textOf<QLabel>(page->openPanel(), "deliveryTracking"), QStringLiteral("TRK0011"));
    EXPECT_EQ(textOf<QLabel>(page->openPanel(), "deliveryDate"), QStringLiteral("Mar 20, 2024"));
}

// A screen reader reads each value with its caption from one node, on the page and in its
// panels; a ticked box, drawn as a glyph, reads through its caption.
TEST_F(RmaPageScreenTest, ValuesBesideCaptionsReadWithTheirCaptions)
{
    const struct {
        int id;
        const char *panel; // the action whose panel holds the value; null: the page
        const char *caption;
        const char *value;
    } values[] = {
        {1, nullptr, "Serial Number", "QC000007"},
        {1, nullptr, "User Reference", "Ana - knee cover"},
        {1, nullptr, "Requested Operation", "Repair"},
        {2, "pickupAction", "Tracking Number", "TRK-IN-0002"},
        {2, "pickupAction", "Required Pickup", "Yes"},
    };
    // The page is opened afresh for each value, so no panel from the round before is still open
    // when the next one is searched.
    for (const auto &v : values) {
        SCOPED_TRACE(v.caption);
        RmaPage *page = open(v.id);
        ASSERT_TRUE(waitShown(page));
        // The search is narrowed to the panel when the value lives there; otherwise a caption of
        // the same name on the page could answer in its place.
        QWidget *screen = page;
        if (v.panel) {
            page->findChild<RmaActionButton *>(QString::fromLatin1(v.panel))->click();
            ASSERT_NE(page->openPanel(), nullptr);
            screen = page->openPanel();
        }
        expectNamedOnceWithoutGlyphs(screen);
        // For the tick box the expected value is the word "Yes", since the glyph means nothing
        // when read aloud.
        EXPECT_EQ(readValue(screen, QString::fromUtf8(v.caption)), QString::fromUtf8(v.value));
    }
}

TEST_F(RmaPageScreenTest, ReviewAndValidateOpensTheQuotationTaggedWithTheReturnsOrder)
{
    // The quotation of return 4's repair is order 1; the backend has sent it.
    waitTask(OdooModelCall::run(
        OdooModelCall::params("sale.order", "write", Json::array({Json::array({1}), Json{{"state", "sent"}}})),
        std::nullopt));
    std::optional<std::pair<qint64, QString>> opened;
    // Stands in for the order page: it notes the id and tag it is asked for and returns an empty
    // widget for the navigator to push. Both ways to an order, from the panel and from the
    // original order's button, pass through it.
    PageLinks::builders().orderById = [&](qint64 id, const QString &tag) -> QWidget * {
        opened = {id, tag};
        return new QWidget;
    };
    RmaPage *page = open(4);
    ASSERT_TRUE(waitShown(page));
    EXPECT_EQ(textOf<QLabel>(page, "rmaOperation"), QStringLiteral("Repair"));
    auto *quotation = page->findChild<RmaActionButton *>(QStringLiteral("quotationAction"));
    ASSERT_TRUE(quotation->isEnabled());
    // The mark asks the customer to act, which follows from the state "sent" written above; the
    // page must be opened after that write.
    EXPECT_EQ(quotation->badge(), QStringLiteral("!"));
    QTest::mouseClick(quotation, Qt::LeftButton);
    ASSERT_NE(page->openPanel(), nullptr);
    auto *validate = page->openPanel()->findChild<QPushButton *>(QStringLiteral("reviewAndValidate"));
    ASSERT_NE(validate, nullptr);
    validate->click();
    // No wait is needed, because the order page is built within the click itself.
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, 1);
    // The tag names order 2, the one the return belongs to, although the order opened is quotation
    // 1. The id and the tag come from different orders here and must not be merged.
    EXPECT_EQ(opened->second, QStringLiteral("tagOrder2"));
    EXPECT_TRUE(waitUntil([page] { return page->openPanel() == nullptr; }));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("order_detail"));

    // The original order opens with its own id.
    navigator->pop();
    // The return page stayed below the order page, so its pointer is still good after the pop.
    // This time id and tag both come from order 2.
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("originalOrder")), Qt::LeftButton);
    EXPECT_EQ(opened->first, 2);
    EXPECT_EQ(opened->second, QStringLiteral("tagOrder2"));
}

// The description reads as it was written: the line breaks of one typed into the return form,
// the markup of one the backend formatted; a text past the view's bound is cut with its note.
TEST_F(RmaPageScreenTest, TheDescriptionKeepsItsLineBreaks)
{
    // 17 characters repeated 5000 times make 85,000, enough to pass the view's bound.
    const QString longText = QStringLiteral("The seam opened.\n").repeated(5000);
    const struct {
        const char *name;
        QString description;
        QString shown; // empty: left unchecked
        bool cut;
    } cases[] = {
        {"typed lines", QStringLiteral("The seam opened.\nIt happened twice.\n\nPlease call me."),
         QStringLiteral("The seam opened.\nIt happened twice.\n\nPlease call me."), false},
        {"typed text that looks like markup", QStringLiteral("Size < 40 & > 30\n<b>not bold</b>"),
         QStringLiteral("Size < 40 & > 30\n<b>not bold</b>"), false},
        {"backend markup", QStringLiteral("<p>The colour does not match.</p><ul><li>Front panel</li></ul>"),
         QStringLiteral("The colour does not match.\nFront panel"), false},
        {"typed text past the bound", longText, QString(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the description of the same return, so the write has to finish
        // before the page is opened.
        waitTask(OdooModelCall::run(OdooModelCall::params("rma", "write",
            Json::array({Json::array({1}), Json{{"description", c.description.toStdString()}}})), std::nullopt));
        RmaPage *page = open(1);
        ASSERT_TRUE(waitShown(page));
        auto *view = page->findChild<HtmlView *>(QStringLiteral("rmaDescription"));
        ASSERT_NE(view, nullptr);
        if (!c.shown.isEmpty()) {
            // Compared as standard strings so that a failure prints readable text.
            EXPECT_EQ(view->toPlainText().toStdString(), c.shown.toStdString());
        }
        EXPECT_EQ(view->wasShortened(), c.cut);
        if (c.cut) {
            // The beginning must keep its line breaks even when the text is cut, so shortening may
            // not fold the lines together.
            EXPECT_TRUE(view->toPlainText().startsWith(QStringLiteral("The seam opened.\nThe seam opened.\n")));
        }
        // Matches only the first case: the long text goes on with "The" after its first line
        // break. One picture is enough.
        if (c.description.startsWith(QStringLiteral("The seam opened.\nIt"))) {
            QScrollBar *bar = page->findChild<QScrollArea *>(QStringLiteral("rmaScroll"))->verticalScrollBar();
            bar->setValue(bar->maximum());
            QTest::qWait(300);
            EXPECT_TRUE(navigator->grab().save(screenshotPath("rma_description_lines.png")));
        }
    }
}

TEST_F(RmaPageScreenTest, Screenshots)
{
    // Return 4's quotation waits for the customer.
    waitTask(OdooModelCall::run(
        OdooModelCall::params("sale.order", "write", Json::array({Json::array({1}), Json{{"state", "sent"}}})),
        std::nullopt));
    // A null panel leaves the bar closed; bottom scrolls to the details before the picture is
    // taken.
    struct Shot {
        int id;
        const char *file;
        const char *panel;
        bool bottom;
    };
    for (const Shot &shot : {Shot{1, "rma_awaiting_pickup.png", nullptr, false}, Shot{1, "rma_details.png", nullptr, true},
             Shot{2, "rma_finished.png", nullptr, false}, Shot{3, "rma_cancelled.png", nullptr, false},
             Shot{5, "rma_confirmed_refused.png", nullptr, false},
             Shot{4, "rma_quotation_panel.png", "quotationAction", false},
             Shot{2, "rma_pickup_panel.png", "pickupAction", false}}) {
        SCOPED_TRACE(shot.file);
        RmaPage *page = open(shot.id);
        ASSERT_TRUE(waitShown(page));
        if (shot.bottom) {
            QScrollBar *bar = page->findChild<QScrollArea *>(QStringLiteral("rmaScroll"))->verticalScrollBar();
            // The scroll range is known only after the layout has run; the maximum is read after
            // this wait for that reason.
            QTest::qWait(100);
            bar->setValue(bar->maximum());
        }
        if (shot.panel) {
            QTest::mouseClick(page->findChild<RmaActionButton *>(QString::fromLatin1(shot.panel)), Qt::LeftButton);
            ASSERT_NE(page->openPanel(), nullptr);
        }
        QTest::qWait(1300);
        // save returns false when the file cannot be written, and that fails the test. The look of
        // the picture itself is not compared with anything.
        EXPECT_TRUE(navigator->grab().save(screenshotPath(shot.file)));
    }
}
