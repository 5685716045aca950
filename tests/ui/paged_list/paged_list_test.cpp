/*
 * Checks the paged list view, its model and its controller together without a backend, the test
 * itself answering the page requests. The fixture records each request as an Ask, and answer()
 * hands rows back under that ask's generation; the controller takes them in and the view follows.
 * A row's value equals its offset, so row 15 must read "Row 15" and a misplaced page shows at
 * once. The tests let the event loop run before they look at what an answer led to. View heights
 * are chosen against rows of 50 px, which decides whether the next page is asked at once or only
 * after a scroll.
 */
#include "wait_until.h"

#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/paged_list/paging_controller.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include "ui/widgets/paged_list/row_list_view.h"
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

#include <functional>
#include <vector>

namespace {

// One page request: key is the offset of the first row wanted. The generation has to go back with
// the answer, as the controller drops answers to an earlier one.
struct Ask {
    int key;
    quint64 generation;
};

// Rows of one fixed height, as the list screens paint them.
class FixedRows : public QStyledItemDelegate {
public:
    // The scroll tests count on these 50 px: ten rows make 500 px.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {400, 50}; }
};

// A shown list over a controller whose page requests the test answers by hand.
struct PagedFixture {
    // Declared before the view, which holds a pointer to it and reads its items for the row texts.
    // Members are destroyed in reverse order, so the view goes first.
    PagingController<int> paging{0};
    std::vector<Ask> asks;
    PagedListView view{&paging,
                       [this](int i) {
                           const int v = paging.items().at(i);
                           return PagedListModel::Texts{QStringLiteral("Row %1").arg(v),
                                                        QStringLiteral("value %1").arg(v)};
                       },
                       new FixedRows};

    explicit PagedFixture(QSize size = {400, 3000}) // tall enough that every row is near the end
    {
        // Set before the view is shown, so that its first ask is recorded.
        paging.setPageRequestListener([this](int key, quint64 generation) { asks.push_back({key, generation}); });
        view.resize(size);
        view.show();
    }
    // Answers the latest ask with n rows, as the screens do: a full page has a next key.
    void answer(int n, int pageSize = 10)
    {
        // An ask must have been recorded, as back() is undefined on an empty vector. Asks stay in
        // the list after being answered, which lets keys() give the whole history.
        const Ask ask = asks.back();
        QList<int> rows;
        for (int i = 0; i < n; ++i)
            rows.append(ask.key + i);
        // Asked for offset 10, ten rows carry the values 10 to 19 and the next key 20, while three
        // rows carry 10 to 12 and end the list.
        if (n >= pageSize)
            paging.appendPage(rows, ask.key + n, ask.generation);
        else
            paging.appendLastPage(rows, ask.generation);
    }
    std::vector<int> keys() const
    {
        std::vector<int> out;
        for (const Ask &a : asks)
            out.push_back(a.key);
        return out;
    }
    void settle() { QTest::qWait(20); }
};

TEST(PagedListTest, PagesFollowOffsetsUntilAShortPage)
{
    struct Case {
        const char *name;
        std::vector<int> pages; // rows answered to each ask in turn
        std::vector<int> keys;
        int rows;
    };
    // A full page never shows that it is the last one. Exactly ten rows therefore take a second
    // ask, and only its empty answer ends the list.
    const Case cases[] = {
        {"nine rows end the list", {9}, {0}, 9},
        {"a full page asks offset 10", {10, 3}, {0, 10}, 13},
        {"ten then nothing ends the list", {10, 0}, {0, 10}, 10},
        {"two full pages", {10, 10, 1}, {0, 10, 20}, 21},
        {"nothing at all", {0}, {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PagedFixture f;
        f.settle();
        for (int n : c.pages) {
            ASSERT_FALSE(f.asks.empty());
            f.answer(n);
            f.settle();
        }
        // Comparing all keys also catches an ask too many after the short page.
        EXPECT_EQ(f.keys(), c.keys);
        EXPECT_EQ(f.view.rowCount(), c.rows);
        EXPECT_EQ(f.paging.status(), PagingControllerBase::Status::completed);
        // The message takes the place of the rows: exactly one of the two is visible.
        EXPECT_EQ(f.view.messageLabel()->isVisible(), c.rows == 0);
        EXPECT_EQ(f.view.view()->isVisible(), c.rows > 0);
    }
}

TEST(PagedListTest, ScrollingNearTheEndAsksTheNextPageOnce)
{
    PagedFixture f({400, 200}); // four rows in sight
    f.settle();
    f.answer(10);
    f.settle();
    ASSERT_EQ(f.keys(), (std::vector<int>{0})) << "500 px of rows in a 200 px view ask nothing yet";
    QScrollBar *bar = f.view.verticalScrollBar();
    // Ten rows of 50 px less the 200 px in sight leave 300 px to scroll. The range is waited for
    // because the view lays out its rows later.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() == 300; }));
    bar->setValue(50); // 250 px left below

    f.settle();
    EXPECT_EQ(f.keys().size(), 1u);
    bar->setValue(bar->maximum());
    f.settle();
    // A second move close to the end while offset 10 is still unanswered, which must not ask for
    // it again.
    bar->setValue(bar->maximum() - 10);
    f.settle();
    EXPECT_EQ(f.keys(), (std::vector<int>{0, 10})) << "one ask while the page is on its way";
    f.answer(10);
    f.settle();
    EXPECT_EQ(f.view.rowCount(), 20);
}

// The tall view asks for offset 10 by itself once the first page is in, and it is this second ask
// that fails.
TEST(PagedListTest, FailedPageShowsRetryThatAsksTheSameOffset)
{
    PagedFixture f;
    f.settle();
    f.answer(10);
    f.settle();
    ASSERT_EQ(f.keys(), (std::vector<int>{0, 10}));
    f.paging.setError(QStringLiteral("boom"), f.asks.back().generation);
    f.settle();
    EXPECT_TRUE(f.view.retryButton()->isVisible());
    EXPECT_EQ(f.view.rowCount(), 10); // earlier rows stay
    EXPECT_EQ(f.keys().size(), 2u);   // no new ask by itself
    QTest::mouseClick(f.view.retryButton(), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.keys(), (std::vector<int>{0, 10, 10}));
    EXPECT_FALSE(f.view.retryButton()->isVisible());
    // Answers the retry with rows 10 and 11, a short page, so the list ends at 10 + 2 = 12.
    f.answer(2);
    f.settle();
    EXPECT_EQ(f.view.rowCount(), 12);
}

TEST(PagedListTest, PageOfAnEarlierGenerationIsDropped)
{
    PagedFixture f;
    f.settle();
    f.answer(10);
    f.settle();
    // Taken as a copy, since the next recorded ask may move the vector's elements.
    const Ask stale = f.asks.back(); // offset 10 still on its way
    f.paging.refresh();              // a new search
    f.settle();
    ASSERT_EQ(f.asks.back().key, 0);
    EXPECT_EQ(f.view.rowCount(), 0);

    // A late page is refused with false. A late error returns nothing to check, so the status is
    // looked at instead.
    EXPECT_FALSE(f.paging.appendPage({100, 101}, 12, stale.generation));
    f.paging.setError(QStringLiteral("late failure"), stale.generation);
    f.settle();
    EXPECT_EQ(f.view.rowCount(), 0);
    EXPECT_NE(f.paging.status(), PagingControllerBase::Status::failed);

    // This answers the ask made by the refresh, so the list holds its rows 0 to 3 and nothing of
    // the earlier pages.
    f.answer(4);
    f.settle();
    EXPECT_EQ(f.paging.items(), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.view.rowCount(), 4);
    EXPECT_EQ(f.view.model()->index(0, 0).data().toString(), QStringLiteral("Row 0"));
}

// A landed page inserts its rows after the others; only a refresh resets the list, so a
// view keeps its place and its current row while pages arrive.
TEST(PagedListTest, PagesInsertRowsAndARefreshResets)
{
    PagedFixture f({400, 200});
    f.settle();
    // Both spies are connected before the first answer, so that the insertion of each page is
    // counted.
    QSignalSpy inserted(f.view.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(f.view.model(), &QAbstractItemModel::modelReset);
    f.answer(10);
    f.settle();
    // Row 7 is made current before the second page lands, to show that rows inserted after it
    // leave it alone.
    f.view.view()->setCurrentIndex(f.view.model()->index(7, 0));
    f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->maximum());
    f.settle();
    ASSERT_EQ(f.keys(), (std::vector<int>{0, 10}));
    f.answer(10);
    f.settle();
    ASSERT_EQ(inserted.size(), 2);
    // The signal carries parent, first and last row, so the second page must report 10 and 19.
    EXPECT_EQ(inserted[1][1].toInt(), 10);
    EXPECT_EQ(inserted[1][2].toInt(), 19);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(f.view.view()->currentIndex().row(), 7);

    f.paging.refresh();
    // Checked without running the event loop: the model is reset inside refresh() itself. A reset
    // also clears the view's current row.
    EXPECT_EQ(reset.size(), 1);
    EXPECT_FALSE(f.view.view()->currentIndex().isValid());
}

// However many rows the list holds, the view makes no widget for any of them.
TEST(PagedListTest, RowsAreNoWidgets)
{
    PagedFixture f({400, 300});
    f.settle();
    f.answer(10);
    f.settle();
    const auto widgetsAt10 = f.view.findChildren<QWidget *>().size();
    // One page is already in, so 99 more make the 1000 rows. During round n the asks must reach n
    // + 1, the first page's ask included.
    for (int page = 1; page < 100; ++page) {
        f.view.view()->scrollToBottom();
        ASSERT_TRUE(waitUntil([&] { return f.asks.size() == size_t(page + 1); })) << page;
        f.answer(10);
    }
    f.settle();
    EXPECT_EQ(f.view.rowCount(), 1000);
    EXPECT_EQ(f.view.findChildren<QWidget *>().size(), widgetsAt10);
}

// Each row is one node for assistive tools, named from the model; Return, Enter, Space
// and a click activate the current row.
TEST(PagedListTest, RowsAreNamedNodesThatTheKeyboardAndAClickActivate)
{
    PagedFixture f({400, 300});
    f.settle();
    f.answer(4);
    f.settle();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(f.view.view());
    ASSERT_NE(list, nullptr);
    std::vector<QString> names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *node = list->child(i);
        // Children that are not rows are skipped, but the description is still compared with the
        // child's index, so the rows must come first among them.
        if (node->role() != QAccessible::ListItem)
            continue;
        names.push_back(node->text(QAccessible::Name));
        EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("value %1").arg(i));
    }
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Row 0"), QStringLiteral("Row 1"), QStringLiteral("Row 2"),
                                           QStringLiteral("Row 3")}));

    QSignalSpy activated(&f.view, &PagedListView::rowActivated);
    RowListView *view = f.view.view();
    view->setFocus();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    view->setCurrentIndex(f.view.model()->index(0, 0));
    // Two steps down from row 0 make row 2 current, the row each key below must activate.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        activated.clear();
        QTest::keyClick(view, key);
        ASSERT_EQ(activated.size(), 1);
        EXPECT_EQ(activated[0][0].toInt(), 2);
    }
    activated.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, f.view.rowRect(3).center());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 3);
}

// A row chosen through the accessibility interface opens once, as a click does, whether it is
// the current row or not; the view itself never keeps a row selected.
TEST(PagedListTest, RowsChosenThroughAssistiveToolsActivateOnce)
{
    PagedFixture f({400, 300});
    f.settle();
    f.answer(4);
    f.settle();
    RowListView *view = f.view.view();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    // ASSERT_TRUE leaves only this lambda, not the test. A missing action then shows up as a
    // missing activation in the loop below.
    const auto rowAction = [list](int row) {
        QAccessibleInterface *node = list->child(row);
        QAccessibleActionInterface *actions = node->actionInterface();
        ASSERT_TRUE(actions && !actions->actionNames().isEmpty());
        actions->doAction(actions->actionNames().first());
    };
    // The request must report success even though the view keeps no selection afterwards.
    const auto listSelection = [list](int row) {
        ASSERT_TRUE(list->tableInterface());
        EXPECT_TRUE(list->tableInterface()->selectRow(row));
    };
    // The cases share one view and build on each other, so their order matters: the second finds
    // row 2 already current from the first, and the fourth starts from the row the selection
    // chose.
    const struct {
        const char *name;
        std::function<void(int)> choose;
        int row;
    } cases[] = {
        {"the row's action", rowAction, 2},
        {"the row's action on the current row", rowAction, 2},
        {"the list's selection", listSelection, 1},
        {"the row's action after the list's selection", rowAction, 3},
    };
    QSignalSpy activated(&f.view, &PagedListView::rowActivated);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        activated.clear();
        c.choose(c.row);
        // The activation may not come while the assistive tool's call is still running. It follows
        // from the event loop, which the wait below lets run.
        EXPECT_TRUE(activated.isEmpty()) << "not inside the request";
        QTest::qWait(20);
        ASSERT_EQ(activated.size(), 1);
        EXPECT_EQ(activated[0][0].toInt(), c.row);
        EXPECT_EQ(view->currentIndex().row(), c.row);
        EXPECT_FALSE(view->selectionModel()->hasSelection());
    }
    // Keyboard and pointer move and activate without selecting.
    activated.clear();
    view->setFocus();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    // Home only moves to row 0 and opens nothing, so the single activation counted below is the
    // click on row 1.
    QTest::keyClick(view, Qt::Key_Home);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, f.view.rowRect(1).center());
    QTest::qWait(20);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 1);
}

// Rows landing later are there by name too, and rows scrolled out of sight say so.
TEST(PagedListTest, LaterRowsAreNamedAndHiddenRowsSaySo)
{
    PagedFixture f({400, 200});
    f.settle();
    f.answer(10);
    f.settle();
    RowListView *view = f.view.view();
    view->setFocus();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    // Making row 9 current scrolls it into sight, which brings the view to the end and triggers
    // the next ask.
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), 9);
    ASSERT_TRUE(waitUntil([&] { return f.asks.size() == 2; })) << "the end row in sight asks the next page";
    f.answer(10);
    f.settle();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    ASSERT_EQ(list->childCount(), 20);
    EXPECT_EQ(list->child(15)->text(QAccessible::Name), QStringLiteral("Row 15"));
    // At 300 px down, the 200 px view shows rows 6 to 9. Row 0 lies above it and row 19, from the
    // new page, below.
    EXPECT_TRUE(list->child(0)->state().invisible) << "scrolled out of sight";
    EXPECT_FALSE(list->child(9)->state().invisible);
    EXPECT_TRUE(list->child(19)->state().invisible);
}

} // namespace
