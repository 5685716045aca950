/*
 * Checks the order timeline without a server or a shown widget: how an order's state is mapped to
 * a current step, lock, colours and icons, and which shape the rounded joints have. The step tests
 * put a hand-made status list into a local manager and call buildSteps() with a small order. The
 * joint test reads the points back out of the painter paths.
 */
#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "ui/widgets/timeline/order_timeline_widget.h"
#include "ui/widgets/timeline/timeline_joint_painter.h"

#include <gtest/gtest.h>

namespace {

// The default for the last argument is a confirmed sale, so a test names it only when the sale
// order's own state matters.
SaleOrderExtended orderIn(const QString &state, const QString &previous = {}, const QString &sale = QStringLiteral("sale"))
{
    SaleOrderExtended order;
    order.id = 1;
    order.state = sale;
    order.qorbState = state;
    order.qorbPreviousState = previous;
    return order;
}

// The list is built around edge cases: "precheck" stands in two statuses, "production" follows a
// blank in the third, and the icons include a non-hexadecimal text, one with a 0x prefix and an
// empty one.
OdooOrderCustomerStatusManager::StatusList fiveStatuses()
{
    return {
        SaleOrderCustomerStatus(QStringLiteral("received"), QStringLiteral("f1b2"), 1, QStringLiteral("Received"),
            QStringLiteral("draft,precheck")),
        SaleOrderCustomerStatus(QStringLiteral("action"), QStringLiteral("f071"), 2, QStringLiteral("Action"),
            QStringLiteral("precheck_refused,precheck")),
        SaleOrderCustomerStatus(QStringLiteral("design"), QStringLiteral("zz"), 3, QStringLiteral("Design"),
            QStringLiteral("mockup_sent, production")),
        SaleOrderCustomerStatus(QStringLiteral("production"), QStringLiteral("0xf275"), 4, QStringLiteral("Production"),
            QStringLiteral("production")),
        SaleOrderCustomerStatus(QStringLiteral("shipped"), QString(), 5, QStringLiteral("Shipped"),
            QStringLiteral("shipped,done")),
    };
}

} // namespace

TEST(OrderTimelineSteps, CurrentStepLockAndColours)
{
    constexpr QRgb cur = TimelineColors::current, red = TimelineColors::locked, done = TimelineColors::done,
                   next = TimelineColors::toCome;
    struct Case {
        const char *what;
        const char *state;
        const char *previous;
        int current;
        bool locked;
        std::vector<QRgb> colours;
        // It stands last and has a default, so only the rows for cancelled orders need to give it.
        const char *sale = "sale"; // the sale order's own state
    };
    // A locked order is placed by its previous state: "mockup_sent" is listed in the third status,
    // so step 2 is current and red. For "production" the third status holds " production" with its
    // blank, which is not equal, so the fourth one matches. A cancelled sale has no current step,
    // whatever its other states say.
    const Case cases[] = {
        {"first status listing the state wins", "precheck", "", 0, false, {cur, next, next, next, next}},
        {"own status in the middle", "precheck_refused", "", 1, false, {done, cur, next, next, next}},
        {"a blank after a comma does not match", "production", "", 3, false, {done, done, done, cur, next}},
        {"last status", "done", "", 4, false, {done, done, done, done, cur}},
        {"locked on the previous state", "locked", "mockup_sent", 2, true, {done, done, red, next, next}},
        {"locked with an unmatched previous state", "locked", "nowhere", -1, false, {next, next, next, next, next}},
        {"locked with no previous state", "locked", "", -1, false, {next, next, next, next, next}},
        {"unmatched state", "cancel", "", -1, false, {next, next, next, next, next}},
        {"a cancelled order, its stage's state kept", "precheck", "", -1, false, {next, next, next, next, next}, "cancel"},
        {"a cancelled locked order", "locked", "mockup_sent", -1, false, {next, next, next, next, next}, "cancel"},
    };
    OdooOrderCustomerStatusManager statuses;
    statuses.customerStatus().set(fiveStatuses());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TimelineSteps steps = OrderTimelineWidget::buildSteps(
            statuses, orderIn(QString::fromLatin1(c.state), QString::fromLatin1(c.previous), QString::fromLatin1(c.sale)));
        // An assertion, because the loop below indexes five steps.
        ASSERT_EQ(steps.steps.size(), 5);
        EXPECT_EQ(steps.current, c.current);
        for (int i = 0; i < 5; ++i) {
            // Steps before the current one are done and those after it are to come; with -1 as the
            // current step, all five are to come.
            EXPECT_EQ(steps.colorOf(i).rgba(), c.colours[std::size_t(i)]) << "step " << i;
            // Only the current step can carry the lock.
            EXPECT_EQ(steps.steps[i].locked, c.locked && i == c.current) << "step " << i;
        }
    }
}

TEST(OrderTimelineSteps, NamesGlyphsAndMissingList)
{
    OdooOrderCustomerStatusManager statuses;
    // Before any status list has been set there are no steps at all, rather than a failure.
    EXPECT_TRUE(OrderTimelineWidget::buildSteps(statuses, orderIn(QStringLiteral("draft"))).steps.isEmpty());
    statuses.customerStatus().set(fiveStatuses());
    const TimelineSteps steps = OrderTimelineWidget::buildSteps(statuses, orderIn(QStringLiteral("draft")));
    EXPECT_EQ(steps.steps[0], (TimelineStatusInfo{QStringLiteral("Received"), 0xF1B2, false}));
    // Not hexadecimal: code point 0, no glyph; empty: the default glyph.
    EXPECT_EQ(steps.steps[2].iconCodePoint, 0u);
    EXPECT_EQ(steps.steps[3].iconCodePoint, 0xF275u);
    // The fifth status has an empty icon text, so this value is the default glyph and not one that
    // was parsed.
    EXPECT_EQ(steps.steps[4].iconCodePoint, 0xF1B2u);
}

TEST(TimelineJointPainter, JointPointsFor30By30)
{
    const QSizeF size(30, 30);
    struct Case {
        const char *what;
        QPainterPath path;
        std::vector<QPointF> points; // start, control, tip, control, end
    };
    // The ends lie on a circle of radius 15 at 45 degrees: 15 - 15 * 0.7071 = 4.39 and 15 + 10.61
    // = 25.61. The tips, at -15 and 45, reach half a width outside the 30 by 30 box.
    const Case cases[] = {
        {"start", TimelineJointPainter::startJoint(size),
            {{4.39, 25.61}, {0, 15}, {-15, 15}, {0, 15}, {4.39, 4.39}}},
        {"end", TimelineJointPainter::endJoint(size),
            {{25.61, 4.39}, {30, 15}, {45, 15}, {30, 15}, {25.61, 25.61}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Quadratic curves are stored as cubic ones: move, (c1, c2, end), (c1, c2, end).
        ASSERT_GE(c.path.elementCount(), 7);
        auto at = [&](int i) { return QPointF(c.path.elementAt(i).x, c.path.elementAt(i).y); };
        auto near = [](QPointF got, QPointF want) {
            EXPECT_NEAR(got.x(), want.x(), 0.01);
            EXPECT_NEAR(got.y(), want.y(), 0.01);
        };
        near(at(0), c.points[0]);
        near(at(3), c.points[2]);
        near(at(6), c.points[4]);
        // The quadratic control point: c1 = start + 2/3 (control - start).
        near(at(0) + (at(1) - at(0)) * 1.5, c.points[1]);
        // Multiplying by 1.5 undoes the 2/3. For the start joint's second curve, x goes from -15
        // to a stored -5, and -15 + 10 * 1.5 = 0, the expected control point.
        near(at(3) + (at(4) - at(3)) * 1.5, c.points[3]);
    }
    // Equal colour and flags need no repaint, while a change of the last flag or of the colour
    // alone does.
    const TimelineJointPainter a(Qt::red, true, false);
    EXPECT_FALSE(a.shouldRepaint(TimelineJointPainter(Qt::red, true, false)));
    EXPECT_TRUE(a.shouldRepaint(TimelineJointPainter(Qt::red, true, true)));
    EXPECT_TRUE(a.shouldRepaint(TimelineJointPainter(Qt::blue, true, false)));
}
