#include "wait_until.h"

#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/paged_list/paging_controller.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <vector>

namespace {

struct Ask {
    int key;
    quint64 generation;
};

// A shown list over a controller whose page requests the test answers by hand.
struct PagedFixture {
    PagingController<int> paging{0};
    std::vector<Ask> asks;
    PagedListView view{&paging, [](int i) { return new QLabel(QString::number(i)); }};

    PagedFixture()
    {
        paging.setPageRequestListener([this](int key, quint64 generation) { asks.push_back({key, generation}); });
        view.resize(400, 3000); // tall enough that every row is near the end
        view.show();
    }
    // Answers the latest ask with n rows, as the screens do: a full page has a next key.
    void answer(int n, int pageSize = 10)
    {
        const Ask ask = asks.back();
        QList<int> rows;
        for (int i = 0; i < n; ++i)
            rows.append(ask.key + i);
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
    const Case cases[] = {
        {"nine rows end the list", {9}, {0}, 9},
        {"a full page asks offset 10", {10, 3}, {0, 10}, 13},
        {"ten then nothing ends the list", {10, 0}, {0, 10}, 10},
        {"two full pages", {10, 10, 1}, {0, 10, 20}, 21},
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
        EXPECT_EQ(f.keys(), c.keys);
        EXPECT_EQ(f.view.rowCount(), c.rows);
        EXPECT_EQ(f.paging.status(), PagingControllerBase::Status::completed);
        EXPECT_EQ(f.view.messageLabel()->isVisible(), c.rows == 0);
    }
}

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
    const Ask stale = f.asks.back(); // offset 10 still on its way
    f.paging.refresh();              // a new search
    f.settle();
    ASSERT_EQ(f.asks.back().key, 0);
    EXPECT_EQ(f.view.rowCount(), 0);

    EXPECT_FALSE(f.paging.appendPage({100, 101}, 12, stale.generation));
    f.paging.setError(QStringLiteral("late failure"), stale.generation);
    f.settle();
    EXPECT_EQ(f.view.rowCount(), 0);
    EXPECT_NE(f.paging.status(), PagingControllerBase::Status::failed);

    f.answer(4);
    f.settle();
    EXPECT_EQ(f.paging.items(), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.view.rowCount(), 4);
}

} // namespace
