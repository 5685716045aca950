/*
 * Checks the home screen's sizing and shape rules, then how a banner click is judged, reported and
 * carried out. The first two tests call static functions with plain numbers and build no widget.
 * The dispatcher tests pass in lambdas for reporting, opening an address and pushing a route, run
 * the coroutine to its end with waitTask and compare what the lambdas recorded. Except for a few
 * single checks the tests are tables, and SCOPED_TRACE names the row that failed.
 */
#include "logic/banner/banner_action_dispatcher.h"
#include "ui/widgets/home/card_order_summary_widget.h"
#include "ui/widgets/home/desktop_scrollable_row.h"
#include "ui/widgets/home/grid_collections_widget.h"
#include "ui/widgets/home/large_banner_painter.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcBannerTest, "qorb.test.banner")

namespace {

TEST(LargeBannerPainterShape, RibbonCoversTheBandOnly)
{
    // A square of side 100 lets the coordinates read as percentages. The corner side at (90,10)
    // and the area at (20,60) lie off the band, while (50,30) and (60,40) lie on it.
    const QSizeF area(100, 100);
    const QPainterPath ribbon = LargeBannerPainter::ribbonPath(area);
    const struct {
        QPointF point;
        bool inside;
    } cases[] = {{{90, 10}, false}, {{20, 60}, false}, {{50, 30}, true}, {{60, 40}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(ribbon.contains(c.point), c.inside);
    }
    // The label's centre is the same (60,40) found inside the ribbon above, so the text sits on
    // the band.
    EXPECT_EQ(LargeBannerPainter::labelCentre(area), QPointF(60, 40));
}

TEST(HomeSizes, CardsGridAndArrowsFollowTheirRules)
{
    // The card is the window less 80, held between 0 and 310, and the pictures get the card less
    // 40, never below 0. So 150 gives 70 and 30, 400 would give 320 but stops at 310, and 79 would
    // give -1 but gives 0.
    const struct {
        double window;
        int card, pictures;
    } cards[] = {{400, 310, 270}, {150, 70, 30}, {79, 0, 0}, {1280, 310, 270}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(CardOrderSummaryWidget::cardWidthFor(c.window), c.card);
        EXPECT_EQ(CardOrderSummaryWidget::picturesWidthFor(c.window), c.pictures);
    }
    // Offsets start at 0 and step by 50, one for each picture.
    EXPECT_EQ(CardOrderSummaryWidget::pictureOffsets(3), (QList<int>{0, 50, 100}));

    // 319 and 320 stand on either side of the point where the second column appears and the title
    // drops from two lines to one. A width as small as 149 still gets one column, not zero.
    const struct {
        double width;
        int columns, titleLines;
    } grids[] = {{340, 2, 1}, {149, 1, 2}, {490, 3, 1}, {319, 1, 2}, {320, 2, 1}};
    for (const auto &g : grids) {
        SCOPED_TRACE(g.width);
        EXPECT_EQ(GridCollectionsWidget::columnsFor(g.width), g.columns);
        EXPECT_EQ(GridCollectionsWidget::titleLinesFor(g.width), g.titleLines);
    }

    // Both comparisons are strict with a margin of 10. At offset 10 the left arrow is still hidden
    // and at 10.5 it shows; with a maximum of 500 the right arrow shows at 489.9 and is gone at
    // 490.
    const struct {
        double offset, max;
        bool left, right;
    } arrows[] = {{10, 500, false, true}, {10.5, 500, true, true}, {489.9, 500, true, true}, {490, 500, true, false}};
    for (const auto &a : arrows) {
        SCOPED_TRACE(a.offset);
        const auto [left, right] = DesktopScrollableRow::arrowsFor(a.offset, a.max);
        EXPECT_EQ(left, a.left);
        EXPECT_EQ(right, a.right);
    }
    // The target is clamped to the scroll range: 100 - 320 = -220 becomes 0, and 100 + 320 = 420
    // becomes the maximum of 300.
    EXPECT_EQ(DesktopScrollableRow::scrollTarget(100, -320, 300), 0);
    EXPECT_EQ(DesktopScrollableRow::scrollTarget(100, 320, 300), 300);
}

// One row: the action, how the fake opener behaves, and the outcome expected. The two launch
// fields have no effect in rows whose action never reaches the opener.
struct DispatchCase {
    const char *what;
    BannerAction action;
    // Used when launchThrows is false; a throwing opener gives no answer.
    bool launchResult;
    bool launchThrows;
    const char *event;
    const char *error;       // reason, for error events
    const char *pushedRoute; // "" when nothing is pushed
    const char *opened;      // "" when nothing is opened
};

TEST(BannerActionDispatch, ActionsAreCheckedReportedAndCarriedOut)
{
    using T = BannerActionType;
    using V = BannerActionView;
    // A product category needs an id but orders do not. The https check ignores the case of the
    // scheme and surrounding spaces, yet the address opened keeps its capitals. A row with an
    // unknown type is refused for its type, although it carries a view and an id.
    const DispatchCase cases[] = {
        {"product detail with id", {T::internal, V::productDetail, 42, {}}, true, false, "home_banner_clicked", "",
         "/product_detail", ""},
        {"category without id", {T::internal, V::productCategory, {}, {}}, true, false, "home_banner_action_error",
         "Missing required params.id for productCategory", "", ""},
        {"orders without id", {T::internal, V::orders, {}, {}}, true, false, "home_banner_clicked", "", "/order", ""},
        {"unknown internal view", {T::internal, V::unknown, 3, {}}, true, false, "home_banner_action_error",
         "Unsupported internal view: unknown", "", ""},
        {"unknown type", {T::unknown, V::rma, 3, {}}, true, false, "home_banner_action_error", "Unknown action type",
         "", ""},
        {"https trimmed, scheme in capitals", {T::external, V::unknown, {}, QStringLiteral("  HTTPS://qorb.example/x ")},
         true, false, "home_banner_clicked", "", "", "HTTPS://qorb.example/x"},
        {"plain http refused", {T::external, V::unknown, {}, QStringLiteral("http://qorb.example")}, true, false,
         "home_banner_action_error", "Invalid external URL: http://qorb.example", "", ""},
        {"no url", {T::external, V::unknown, {}, {}}, true, false, "home_banner_action_error", "Invalid external URL: ",
         "", ""},
        {"launch answers no", {T::external, V::unknown, {}, QStringLiteral("https://qorb.example")}, false, false,
         "home_banner_action_error", "External URL launch failed: https://qorb.example", "", "https://qorb.example"},
        {"launch fails", {T::external, V::unknown, {}, QStringLiteral("https://qorb.example")}, false, true,
         "home_banner_action_error", "Could not launch", "", "https://qorb.example"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<QString, Json>> events;
        QString opened;
        QString pushed;
        QVariant argument;
        const bool result = c.launchResult;
        const bool throws = c.launchThrows;
        BannerActionDispatcher dispatcher(
            [&](const QString &name, const Json &params) { events.emplace_back(name, params); },
            [&opened, result, throws](QString address) -> QCoro::Task<bool> {
                // Recorded before the throw, so the "launch fails" row still expects the address
                // in opened.
                opened = address;
                // This outer lambda is no coroutine, so the exception leaves the call itself
                // instead of being stored in a task. The dispatcher has to turn that into an error
                // event too.
                if (throws)
                    throw std::runtime_error("Could not launch");
                // The answer travels as a parameter, which the coroutine frame copies. A capture
                // would live in the temporary lambda and could be gone before the task ends.
                return [](bool r) -> QCoro::Task<bool> { co_return r; }(result);
            },
            lcBannerTest());
        waitTask(dispatcher.dispatch(c.action, [&](const QString &route, const QVariant &arg) {
            pushed = route;
            argument = arg;
        }));
        // Exactly one event per dispatch, success or error; the assertion also guards the
        // events[0] reads below.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, QString::fromLatin1(c.event));
        if (events[0].first == QLatin1String("home_banner_action_error")) {
            EXPECT_EQ(events[0].second["error"].get<std::string>(), c.error);
            // The error event carries the action as its own JSON text, so an untrimmed or refused
            // address is reported as it was given.
            EXPECT_EQ(events[0].second["action_json"].get<std::string>(), c.action.toJson().dump());
        }
        // A QString that was never assigned compares equal to an empty one, so "" in the table
        // means the callback did not run.
        EXPECT_EQ(pushed, QString::fromLatin1(c.pushedRoute));
        EXPECT_EQ(opened, QString::fromLatin1(c.opened));
    }
}

TEST(BannerActionDispatch, ClickReportNamesViewTargetAndType)
{
    std::vector<Json> reported;
    QVariant argument;
    // The opener is left empty, since an internal action goes through the push callback.
    BannerActionDispatcher dispatcher([&](const QString &, const Json &params) { reported.push_back(params); }, {},
                                      lcBannerTest());
    waitTask(dispatcher.dispatch({BannerActionType::internal, BannerActionView::productDetail, 42, {}},
                                 [&](const QString &, const QVariant &arg) { argument = arg; }));
    ASSERT_EQ(reported.size(), 1u);
    // The whole text is compared, so key order counts. The id is reported as the string "42",
    // while the pushed route gets it as a number.
    EXPECT_EQ(reported[0].dump(), R"({"view":"productDetail","target_id":"42","action_type":"internal"})");
    EXPECT_EQ(argument.toLongLong(), 42);
    // The action's own JSON spells the view product_category, unlike the camel case of the report,
    // and writes a missing id or url as null instead of leaving the key out.
    EXPECT_EQ((BannerAction{BannerActionType::internal, BannerActionView::productCategory, {}, {}}).toJson().dump(),
              R"({"type":"internal","view":"product_category","params":null,"url":null})");
}

} // namespace
