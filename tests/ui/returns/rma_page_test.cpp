/*
 * Checks the rules behind the return page with hand-made returns in place of the backend's data.
 * Most tests are tables: each row describes an input, passes it to a function of the page, its
 * timeline, its state data or its panels, and compares the whole result. RmaShape keeps the rows
 * short by turning a few switches into a full return. Widgets are built only where the rule shows
 * in them: the quotation panel, and at the end a whole page whose backend cannot be reached.
 */
#include "app_test_env.h"
#include "wait_until.h"

#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "ui/pages/returns/rma_detail_panels.h"
#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/pages/returns/rmas_page.h"
#include "ui/widgets/timeline/rma_timeline_widget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRawFont>

namespace {

using Style = AppTheme::IconStyle;

// An empty date or tracking reference stays an empty string in the picking, which the panels must
// treat like a missing one.
StockPicking picking(const char *state, const char *date = "", const char *tracking = "")
{
    StockPicking p;
    p.state = QString::fromLatin1(state);
    p.scheduledDate = QString::fromLatin1(date);
    p.carrierTrackingRef = QString::fromLatin1(tracking);
    return p;
}

// A return with the parts the page reads.
struct RmaShape {
    // The defaults describe a confirmed return that needs a pickup and has no reception move,
    // which is already enough to raise the pickup alert. Rows name only what differs, and must
    // name it in the order of declaration, as designated initializers require.
    const char *state = "confirmed";
    bool requirePickup = true;
    const char *receptionPicking = nullptr; // state of the reception move's picking; null: no move
    bool repair = false;
    bool confirm = false;
    // Separate from the quotation below: a repair may list order ids while no order is loaded, and
    // the page treats the two cases differently.
    int quotations = 0;           // entries of sale_order_ids
    const char *quotation = nullptr; // state of the loaded quotation order; null: none
    int deliveries = 0;
    const char *operation = "Repair";

    Rma build() const
    {
        Rma rma;
        rma.id = 4;
        rma.orderId = 2;
        rma.state = QString::fromLatin1(state);
        rma.requirePickup = requirePickup;
        rma.operationName = QString::fromLatin1(operation);
        if (receptionPicking) {
            rma.receptionMoveId = 9;
            rma.stockMove = StockMove{};
            // Looks at the first character, so "" differs from null: null builds no move at all,
            // "" builds a move that has no picking, and "done" builds one with a picking in that
            // state.
            if (*receptionPicking)
                rma.stockMove->picking = picking(receptionPicking);
        }
        // The switches confirm, quotations and quotation take effect only inside this block;
        // without repair they are ignored.
        if (repair) {
            rma.repairOrderId = 3;
            Repair r;
            r.id = 3;
            r.requireCustomerConfirmation = confirm;
            // The ids count up from 20, so two quotations give 20 and 21. The order loaded below
            // has id 20 and is thus the first of them.
            for (int i = 0; i < quotations; ++i)
                r.saleOrderIds << 20 + i;
            if (quotation) {
                SaleOrderExtended q;
                q.id = 20;
                q.name = QStringLiteral("S00020");
                q.state = QString::fromLatin1(quotation);
                r.order = q;
            }
            rma.repair = r;
        }
        rma.linkedOrderDeliveryCount = deliveries;
        return rma;
    }
};

} // namespace

TEST(RmaStateData, StatesAndOperationsWithTheirGlyphsInTheFont)
{
    // Used for both tables: key is the state's name in the first and the operation's id, written
    // as text, in the second.
    struct Case {
        const char *key;
        const char *label;
        char32_t glyph;
        Style style;
    };
    // Two states, "waiting_repair" and "repaired", share one glyph, so only the label tells them
    // apart.
    const Case states[] = {
        {"draft", "Draft", 0xF31C, Style::solid},
        {"confirmed", "Confirmed", 0xF058, Style::regular},
        {"received", "Received", 0xF49E, Style::solid},
        {"waiting_return", "Waiting return", 0xF017, Style::regular},
        {"waiting_replacement", "Waiting replacement", 0xF021, Style::solid},
        {"refunded", "Refunded", 0xF53A, Style::solid},
        {"returned", "Returned", 0xF177, Style::solid},
        {"replaced", "Replaced", 0xF362, Style::solid},
        {"finished", "Finished", 0xF11E, Style::solid},
        {"locked", "Locked", 0xF023, Style::solid},
        {"cancelled", "Cancelled", 0xF05E, Style::solid},
        {"waiting_repair", "Waiting repair", 0xF7D9, Style::solid},
        {"repaired", "Repaired", 0xF7D9, Style::solid},
    };
    // A raw font is a single font file without fallback. A glyph missing from the icon font is
    // therefore reported as missing, where an ordinary font could borrow it from another family.
    const QRawFont solid(AppTheme::iconFontPath(Style::solid), 24);
    const QRawFont regular(AppTheme::iconFontPath(Style::regular), 24);
    ASSERT_TRUE(solid.isValid() && regular.isValid()) << "scripts/setup fetches the icon fonts";
    // Ties the size of the table to the page's own list, so a state added there without a row here
    // fails the test.
    EXPECT_EQ(RmaStateData::states().size(), 13);
    for (const Case &c : states) {
        SCOPED_TRACE(c.key);
        const auto data = RmaStateData::forState(QString::fromLatin1(c.key));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->label, QString::fromLatin1(c.label));
        EXPECT_EQ(data->codePoint, c.glyph);
        EXPECT_EQ(data->style, c.style);
        // The glyph is looked up in the font of its own style, because a code point found in the
        // solid font may be missing from the regular one.
        EXPECT_TRUE((c.style == Style::solid ? solid : regular).supportsCharacter(uint(c.glyph)));
    }
    // The lookup is exact: another case, an empty text or only the start of a known name must find
    // nothing, so that no state gets the icon of another.
    for (const char *unknown : {"Confirmed", "", "waiting", "cancel"})
        EXPECT_FALSE(RmaStateData::forState(QString::fromLatin1(unknown))) << unknown;

    const Case operations[] = {{"1", "Replace", 0xF362, Style::solid}, {"2", "Repair", 0xF7D9, Style::solid},
        {"3", "Refund", 0xF0D6, Style::solid}};
    for (const Case &c : operations) {
        const auto data = RmaStateData::forOperation(QString::fromLatin1(c.key).toLongLong());
        ASSERT_TRUE(data) << c.key;
        EXPECT_EQ(data->label, QString::fromLatin1(c.label));
        EXPECT_EQ(data->codePoint, c.glyph);
        EXPECT_TRUE(solid.supportsCharacter(uint(c.glyph)));
    }
    // 0 and 4 lie just outside the known ids 1 to 3.
    EXPECT_FALSE(RmaStateData::forOperation(0));
    EXPECT_FALSE(RmaStateData::forOperation(4));
}

TEST(RmaTimeline, StateSelectsTheCurrentGroup)
{
    const auto &groups = RmaTimelineWidget::customerStatuses();
    // The size is asserted, not just expected, because the next lines index the groups directly.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].iconCodePoint, 0xF164);
    EXPECT_EQ(groups[1].iconCodePoint, 0xF0AE);
    EXPECT_EQ(groups[2].iconCodePoint, 0xF058);
    struct Case {
        const char *state;
        int current;
    };
    // A return that is "replaced" or "repaired" still counts as in progress; only "finished",
    // "refunded" and "returned" reach the last step.
    const Case cases[] = {
        {"confirmed", 0}, {"waiting_return", 1}, {"waiting_replacement", 1}, {"waiting_repair", 1}, {"replaced", 1},
        {"repaired", 1}, {"finished", 2}, {"refunded", 2}, {"returned", 2},
        // No group: every step still to come.
        {"draft", -1}, {"received", -1}, {"locked", -1}, {"cancelled", -1}, {"Confirmed", -1}, {"", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        const TimelineSteps steps = RmaTimelineWidget::buildSteps(QString::fromLatin1(c.state));
        // Three steps are built even for a state that belongs to no group, so the timeline can
        // still be drawn.
        ASSERT_EQ(steps.steps.size(), 3);
        EXPECT_EQ(steps.current, c.current);
        EXPECT_EQ(steps.steps[1].name, QStringLiteral("In Progress"));
        for (const TimelineStatusInfo &step : steps.steps)
            EXPECT_FALSE(step.locked);
        for (int i = 0; i < 3; ++i) {
            // With current 1 the colours are done, current, to come. With -1 no index is equal or
            // smaller, so all three steps are drawn as still to come, which is how an unknown
            // state should look.
            const QRgb want = i == c.current ? TimelineColors::current
                                             : (i < c.current ? TimelineColors::done : TimelineColors::toCome);
            EXPECT_EQ(steps.colorOf(i).rgba(), want) << i;
        }
    }
}

TEST(RmaPageRules, ButtonsBadgesAndAlertsPerReturn)
{
    const QColor red(0xF4, 0x43, 0x36), green(0x4C, 0xAF, 0x50), grey(0x9E, 0x9E, 0x9E);
    // One row holds the return and everything the page should derive from it. The colour after an
    // empty quotation badge is a placeholder and is not compared.
    struct Case {
        const char *what;
        RmaShape shape;
        bool pickup;
        const char *pickupBadge;
        QColor pickupColor;
        const char *claim;
        bool claimEnabled;
        bool quotation;
        const char *quotationBadge; // "" none
        QColor quotationColor;
        bool delivery;
        QStringList alerts;
    };
    const QString pickupPending = QStringLiteral("Product Pickup Pending");
    const QString quotePending = QStringLiteral("Quotation Pending");
    // Whether a button can be used and what its badge says are separate results. In the first row
    // there is no move, so pickup is disabled, yet its badge is a red "!" and the alert is raised.
    // A draft with the pickup outstanding keeps the mark but turns it grey and raises no alert.
    const Case cases[] = {
        {"no move, no repair: pickup alert", {}, false, "!", red, "Repair", false, false, "", {}, false,
            {pickupPending}},
        {"draft: no pickup alert, grey badge", {.state = "draft", .receptionPicking = "assigned"}, true, "!", grey,
            "Repair", false, false, "", {}, false, {}},
        {"pickup pending and required: red", {.receptionPicking = "assigned"}, true, "!", red, "Repair", false, false,
            "", {}, false, {pickupPending}},
        {"pickup done: tick, no alert", {.receptionPicking = "done", .deliveries = 2}, true, "✓", grey, "Repair", false,
            false, "", {}, true, {}},
        {"move without picking counts as pending", {.receptionPicking = ""}, true, "!", red, "Repair", false, false, "",
            {}, false, {pickupPending}},
        {"draft, quotation sent: only the quotation alert",
            {.state = "draft", .repair = true, .confirm = true, .quotations = 1, .quotation = "sent"}, false, "!", grey,
            "Repair", true, true, "!", red, false, {quotePending}},
        {"draft, quotation still draft: no strip",
            {.state = "draft", .repair = true, .confirm = true, .quotations = 1, .quotation = "draft"}, false, "!",
            grey, "Repair", true, true, "!", red, false, {}},
        {"quotation done: green tick",
            {.receptionPicking = "done", .repair = true, .confirm = true, .quotations = 1, .quotation = "done"}, true,
            "✓", grey, "Repair", true, true, "✓", green, false, {}},
        {"confirmation without a loaded quotation: grey",
            {.receptionPicking = "done", .repair = true, .confirm = true, .quotations = 1}, true, "✓", grey, "Repair",
            true, true, "!", grey, false, {}},
        {"confirmation without quotation ids: disabled with badge",
            {.receptionPicking = "done", .repair = true, .confirm = true}, true, "✓", grey, "Repair", true, false, "!",
            grey, false, {}},
        {"no confirmation: disabled, no badge",
            {.receptionPicking = "done", .repair = true, .quotations = 2, .quotation = "sent"}, true, "✓", grey,
            "Repair", true, false, "", {}, false, {}},
        {"empty operation name: Claim", {.receptionPicking = "done", .operation = ""}, true, "✓", grey, "Claim", false,
            false, "", {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Rma rma = c.shape.build();
        const RmaPage::Actions a = RmaPage::actionsFor(rma);
        EXPECT_EQ(a.pickup.enabled, c.pickup);
        EXPECT_EQ(a.pickup.badge, QString::fromUtf8(c.pickupBadge));
        EXPECT_EQ(a.pickup.badgeColor, c.pickupColor);
        EXPECT_EQ(a.claim.label, QString::fromLatin1(c.claim));
        EXPECT_EQ(a.claim.enabled, c.claimEnabled);
        EXPECT_TRUE(a.claim.badge.isEmpty());
        // The quotation button needs both the demand for confirmation and at least one order id.
        // Two ids without that demand leave it disabled, and so does the demand without ids,
        // though then a grey "!" remains.
        EXPECT_EQ(a.quotation.enabled, c.quotation);
        EXPECT_EQ(a.quotation.badge, QString::fromUtf8(c.quotationBadge));
        // An absent badge has no meaningful colour, so it is checked only when there is something
        // to paint.
        if (*c.quotationBadge) {
            EXPECT_EQ(a.quotation.badgeColor, c.quotationColor);
        }
        EXPECT_EQ(a.delivery.enabled, c.delivery);
        EXPECT_TRUE(a.delivery.badge.isEmpty());
        // The full list is compared, so a surplus alert fails as well as a missing one.
        EXPECT_EQ(RmaPage::alertsFor(rma), c.alerts);
    }
}

TEST(RmaPanels, DatesTrackingAndQuotationStates)
{
    // Locale and zone are passed explicitly so that the results do not depend on the settings of
    // the machine running the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(RmaPanelValues::skeletonDate(QStringLiteral("2024-03-05 10:00:00"), english, utc), QStringLiteral("Mar 5, 2024"));
    EXPECT_EQ(RmaPanelValues::skeletonDate(QStringLiteral("2024-03-05 10:00:00"), QLocale(QLocale::German, QLocale::Germany),
                                           utc),
        QStringLiteral("5. März 2024"));
    // The backend's UTC time is shown on the user's day.
    const struct {
        const char *sent;
        const char *zone;
        const char *day;
    } zones[] = {
        {"2024-03-05 23:30:00", "Europe/Madrid", "Mar 6, 2024"},
        {"2024-03-05 22:59:59", "Europe/Madrid", "Mar 5, 2024"},
        {"2024-03-06 02:00:00", "America/New_York", "Mar 5, 2024"},
        {"2024-07-05 22:30:00", "Europe/Berlin", "Jul 6, 2024"}, // summer time
        {"2024-03-05 23:30:00", "UTC", "Mar 5, 2024"},
        {"2024-03-05", "America/New_York", "Mar 5, 2024"}, // a bare day is no instant
    };
    // Madrid is one hour ahead in March: 23:30 becomes 00:30 on the 6th, while 22:59:59 becomes
    // 23:59:59 and stays on the 5th. New York is five hours behind, so 02:00 on the 6th falls back
    // to 21:00 on the 5th. Berlin in July is two hours ahead, which takes 22:30 to 00:30 on the
    // 6th.
    for (const auto &z : zones) {
        SCOPED_TRACE(std::string(z.sent) + " " + z.zone);
        const QTimeZone zone(z.zone);
        // A zone unknown to the system would be invalid; stopping here keeps that apart from a
        // wrong date.
        ASSERT_TRUE(zone.isValid());
        EXPECT_EQ(RmaPanelValues::skeletonDate(QString::fromLatin1(z.sent), english, zone), QString::fromLatin1(z.day));
        // The picking's date must take the same path through the zone as the plain text above.
        EXPECT_EQ(RmaPanelValues::dateValue(picking("assigned", z.sent), english, zone), QString::fromLatin1(z.day));
    }
    // No picking, a picking without a date and one whose date cannot be parsed all end in the same
    // words, so neither raw text nor an empty field reaches the customer.
    for (const std::optional<StockPicking> &none : {std::optional<StockPicking>(), std::optional(picking("assigned")),
             std::optional(picking("assigned", "not a date"))})
        EXPECT_EQ(RmaPanelValues::dateValue(none, english), QStringLiteral("Available soon"));
    EXPECT_EQ(RmaPanelValues::trackingValue(picking("done", "", "TRK1")), QStringLiteral("TRK1"));
    EXPECT_EQ(RmaPanelValues::trackingValue(picking("done")), QStringLiteral("Available soon"));
    EXPECT_EQ(RmaPanelValues::trackingValue(std::nullopt), QStringLiteral("Available soon"));

    // This grey is darker than the one on the page's buttons, 0x84 here against 0x9E there, so the
    // two tests cannot share one constant.
    const QColor grey(0x84, 0x84, 0x84), red(0xF4, 0x43, 0x36), green(0x4C, 0xAF, 0x50);
    struct Case {
        const char *state; // null: no quotation order
        const char *mark;
        const char *word;
        QColor color;
        const char *explanationStart;
        bool button;
    };
    // Only "draft" has no mark, and only "sent" is red. A cancelled quotation reads the same as
    // one that was never loaded: pending, in grey, with no button.
    const Case cases[] = {
        {"done", "✓", "Confirmed", green, "The associated quote has already", false},
        {"draft", "", "Preparing...", grey, "We are working on it.", false},
        {"sent", "!", "Pending", red, "We are waiting for you", true},
        {"sale", "!", "Pending", grey, "We are waiting for you", true},
        {"cancel", "!", "Pending", grey, "We are waiting for you", false},
        {nullptr, "!", "Pending", grey, "We are waiting for you", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state ? c.state : "none");
        // A null state passes through the shape as it is, so build() lists an order id but loads
        // no order. That gives the last row its missing quotation.
        const Rma rma = RmaShape{.repair = true, .confirm = true, .quotations = 1, .quotation = c.state}.build();
        std::optional<Rma> validated;
        // The panel opens nothing by itself; it hands the return to this callback, which the test
        // uses to see what was passed on.
        RmaQuoteDetailsWidget panel(rma, [&](const Rma &r) { validated = r; });
        EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("quoteMark"))->text(), QString::fromUtf8(c.mark));
        auto *word = panel.findChild<QLabel *>(QStringLiteral("quoteWord"));
        EXPECT_EQ(word->text(), QString::fromLatin1(c.word));
        EXPECT_EQ(word->palette().color(QPalette::WindowText), c.color);
        EXPECT_TRUE(panel.findChild<QLabel *>(QStringLiteral("quoteExplanation"))->text().startsWith(
            QString::fromLatin1(c.explanationStart)));
        // The name comes from the loaded order, so a listed id alone is not enough to show it.
        EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("quotationName"))->text(),
            c.state ? QStringLiteral("S00020") : QStringLiteral("Available soon"));
        auto *button = panel.findChild<QPushButton *>(QStringLiteral("reviewAndValidate"));
        // Asserted in both directions, so the block below runs just for the rows that should offer
        // the button.
        ASSERT_EQ(button != nullptr, c.button);
        // The note belongs to the button: the two appear and vanish together.
        EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("quoteNote")) != nullptr, c.button);
        if (button) {
            // In a Qt button's text a lone & marks a shortcut key, so the spoken name is checked
            // to hold the ampersand as it should be read.
            EXPECT_EQ(button->accessibleName(), QStringLiteral("Review & validate"));
            button->click();
            ASSERT_TRUE(validated);
            EXPECT_EQ(validated->id, rma.id);
        }
    }
    // Without confirmation the box is empty and the explanation says no acceptance is needed.
    const RmaQuoteDetailsWidget plain(RmaShape{.repair = true, .quotations = 1, .quotation = "sent"}.build(), {});
    // The quotation here is "sent" as in a row above, so the missing demand for confirmation alone
    // decides. The box's state is read from its property, because what it draws is a glyph.
    EXPECT_FALSE(plain.findChild<QLabel *>(QStringLiteral("requiredConfirm"))->property("ticked").toBool());
    EXPECT_TRUE(plain.findChild<QLabel *>(QStringLiteral("confirmExplanation"))->text().startsWith(
        QStringLiteral("You do not need")));
}

TEST(RmaPageIds, Resolution)
{
    // The three possible sources carry different numbers, 42, 7 and 9, so the result shows which
    // one was used.
    Rma given;
    given.id = 7;
    struct Case {
        const char *what;
        QVariant argument;
        bool withRma;
        std::optional<qint64> id;
        std::optional<qint64> expected;
    };
    // The argument comes first, then the given return's id, then the separate id. Text that is no
    // number is passed over and does not end the search, so "abc" gives 7 with a return and 9
    // without. "0x2A" would be 42 in hexadecimal, but only decimal digits count.
    const Case cases[] = {
        {"text argument wins over the given return", QVariant(QStringLiteral("42")), true, 9, 42},
        {"int argument", QVariant(42), true, 9, 42},
        {"abc falls back to the return", QVariant(QStringLiteral("abc")), true, 9, 7},
        {"abc falls back to the id", QVariant(QStringLiteral("abc")), false, 9, 9},
        {"nothing usable", QVariant(QStringLiteral("abc")), false, std::nullopt, std::nullopt},
        {"decimal text only", QVariant(QStringLiteral("0x2A")), false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RmaPage::resolveRmaId(c.argument, c.withRma ? std::optional(given) : std::nullopt, c.id), c.expected);
    }
}

TEST(RmaUnknownState, NoGlyphAndTheRawTextOnThePageAndInTheList)
{
    // Unreachable backend: the page keeps showing the held return of the same id.
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    // The state "on_hold" has no entry in the state data, so neither a label nor a glyph can be
    // found for it.
    Rma held = RmaShape{.state = "on_hold"}.build();
    // Replaces the id set by build(). It has to equal the 77 given to the page, or the held return
    // would not be the one asked for.
    held.id = 77;
    held.name = QStringLiteral("RMA0077");
    // Has to come before the page is created, since with no backend this is the only place the
    // return can come from.
    rmaManager().currentRma().set(held);
    RmaPage page(std::nullopt, 77);
    page.resize(1280, 720);
    // Waiting for the end of loading matters here: the held return can be on screen at once, and
    // the checks must run after the read has failed, to prove that the failure does not take it
    // away.
    ASSERT_TRUE(waitUntil([&page] { return page.view() == RmaPage::View::shown && !page.isLoading(); }));
    auto *badge = page.findChild<QLabel *>(QStringLiteral("rmaStateBadge"));
    ASSERT_NE(badge, nullptr);
    // Compared in full, unlike the known states: with no glyph to draw, the raw state is the whole
    // text.
    EXPECT_EQ(badge->text(), QStringLiteral("on_hold"));
    EXPECT_EQ(badge->property("glyph").toInt(), 0);
    // Only closed returns replace the timeline, so an unknown state still has one.
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("rmaTimeline")), nullptr);

    // The list works out its look apart from the page. For an unknown state it has neither a label
    // nor a glyph, shown as an empty text and a zero code point.
    const RmaRowLook row = RmaRowLook::of(held);
    EXPECT_TRUE(row.stateText.isEmpty());
    EXPECT_EQ(row.stateGlyph, 0u);
}
