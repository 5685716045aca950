/*
 * Checks the accessibility tree of scrolling widgets once AccessibleScrollArea is installed. A
 * plain scroll area and a graphics view must list the viewport and the scroll bars that show, and
 * must follow when the bars go. Lists and text editors, which scroll too, must still answer with
 * the roles of their own interfaces.
 */
#include "ui/widgets/accessible_scroll_area.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// Qt keeps the interface it returns and owns it, so callers must not delete it.
QAccessibleInterface *nodeOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

// A reader counts the children while a scroll bar shows and asks for the last one after it
// hid: the answer is no child, never a read past the end of the list.
TEST(AccessibleScrollArea, ChildrenFollowTheScrollBarsAndPositionsOutOfRangeHaveNone)
{
    // Comes before the first query, because Qt caches the interface made for an object and would
    // go on returning it.
    AccessibleScrollArea::install();
    QScrollArea area;
    auto *content = new QWidget;
    // At 600 by 400 the content, like the scene below, exceeds the 200 by 120 scroller both ways,
    // so both bars show.
    content->resize(600, 400);
    area.setWidget(content);
    QGraphicsScene scene(0, 0, 600, 400);
    QGraphicsView view(&scene);
    for (QAbstractScrollArea *scroller : std::initializer_list<QAbstractScrollArea *>{&area, &view}) {
        SCOPED_TRACE(scroller->metaObject()->className());
        scroller->resize(200, 120);
        scroller->show();
        QApplication::processEvents();

        QAccessibleInterface *node = nodeOf(scroller);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Client);
        const int counted = node->childCount();
        ASSERT_EQ(counted, 3); // viewport and both scroll bars
        EXPECT_EQ(node->child(0)->object(), scroller->viewport());
        // The child is the container widget that holds the bar, not the bar itself.
        EXPECT_EQ(node->child(1)->object(), scroller->horizontalScrollBar()->parentWidget());
        for (int i = 0; i < counted; ++i)
            EXPECT_EQ(node->indexOfChild(node->child(i)), i);

        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QApplication::processEvents();
        EXPECT_EQ(node->childCount(), 1);
        // With counted at 3, index 2 was the last bar a moment ago and 3 was already past the end;
        // now only index 0 has a child.
        for (int index : {-1, 1, counted - 1, counted, 1000})
            EXPECT_EQ(node->child(index), nullptr) << index;
        // The hidden bar's container still exists as a widget, so it can be asked about, but it is
        // no longer a child.
        EXPECT_EQ(node->indexOfChild(nodeOf(scroller->horizontalScrollBar()->parentWidget())), -1);
        EXPECT_EQ(node->child(0)->object(), scroller->viewport());
    }
}

// Scroll areas with interfaces of their own keep them.
TEST(AccessibleScrollArea, OtherScrollingWidgetsKeepTheirOwnInterfaces)
{
    AccessibleScrollArea::install();
    QListView list;
    QTextEdit text;
    QPlainTextEdit plain;
    const std::pair<QWidget *, QAccessible::Role> cases[] = {
        {&list, QAccessible::List},
        {&text, QAccessible::EditableText},
        {&plain, QAccessible::EditableText},
    };
    for (const auto &[widget, role] : cases) {
        SCOPED_TRACE(widget->metaObject()->className());
        QAccessibleInterface *node = nodeOf(widget);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), role);
    }
}
