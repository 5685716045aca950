/*
 * Draws one column of equally high rows by arithmetic alone: a row's top is its number times the
 * row height, less the scroll bar's value. The height is measured from the first row and cached
 * until a reset; hit testing, scrolling, painting and the scroll range derive from it. The
 * overrides that call a base version call QAbstractItemView's directly, passing over QListView,
 * whose own versions rely on a layout that is not built here. Clicks, keys and accessibility
 * selections end in rowActivated, the last of these after a turn of the event loop.
 */
#include "ui/widgets/paged_list/row_list_view.h"

#include <QAccessible>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <limits>

RowListView::RowListView(QWidget *parent) : QListView(parent)
{
    // visualRect makes each row as wide as the viewport, so there is nothing to scroll to
    // sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the accessibility interface selects (see selectionCommand).
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(20);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowActivated(index.row());
    });
}

void RowListView::doItemsLayout()
{
    // Refreshes the geometries and repaints; QListView's version would lay out the items one by
    // one.
    QAbstractItemView::doItemsLayout();
}

void RowListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The child number is the row number, which holds because the view shows a single column.
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void RowListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // Clearing the selection reports an empty set and ends here. While one activation is pending,
    // further selections are ignored, so rowActivated is not queued twice.
    if (selected.isEmpty() || _choosing)
        return;
    const int row = selected.indexes().first().row();
    _choosing = true;
    // Activated after the request that selected it: the page it opens may replace this one.
    QTimer::singleShot(0, this, [this, row] {
        _choosing = false;
        // A row left selected would not report a change when selected again, so the selection is
        // emptied each time.
        if (selectionModel())
            selectionModel()->clearSelection();
        // The model may have lost rows between the request and this call.
        if (row < 0 || row >= _rows())
            return;
        // Moves the current row without selecting it, because selectionCommand answers NoUpdate.
        setCurrentIndex(model()->index(row, 0, rootIndex()));
        Q_EMIT rowActivated(row);
    });
}

QItemSelectionModel::SelectionFlags RowListView::selectionCommand(const QModelIndex &, const QEvent *) const
{
    return QItemSelectionModel::NoUpdate;
}

void RowListView::resizeEvent(QResizeEvent *event)
{
    // The base version calls updateGeometries, so the scroll range follows the new viewport
    // height.
    QAbstractItemView::resizeEvent(event);
}

int RowListView::_rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int RowListView::rowHeight() const
{
    // Measured on first need, once a row exists. An empty list answers 1 and caches nothing:
    // divisions by the height stay valid, and the real height is taken when the first rows land.
    if (_rowHeight <= 0 && _rows() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        _rowHeight = std::max(1, itemDelegate()->sizeHint(option, model()->index(0, 0, rootIndex())).height());
    }
    return std::max(1, _rowHeight);
}

int RowListView::_rowAt(int contentY) const
{
    // With 10 rows of 48, y 500 gives 10 and is clamped to row 9. An empty list also answers 0, so
    // callers check for rows first.
    return std::clamp(contentY / rowHeight(), 0, std::max(0, _rows() - 1));
}

int RowListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect RowListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    const int h = rowHeight();
    return {0, index.row() * h - verticalOffset(), viewport()->width(), h};
}

QModelIndex RowListView::indexAt(const QPoint &point) const
{
    // A negative y is refused before the division, which rounds towards zero: -5 / 48 would
    // otherwise hit row 0.
    const int y = point.y() + verticalOffset();
    if (!model() || y < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = y / rowHeight();
    return row < _rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void RowListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (rect.isEmpty())
        return;
    const QRect area = viewport()->rect();
    QScrollBar *bar = verticalScrollBar();
    switch (hint) {
    // rect is in viewport coordinates, so its top is also the distance to scroll. In a viewport
    // 100 high, a row from 80 to 127 scrolls by min(80, 127 - 99) = 28. The min keeps the top of a
    // row in sight when it is taller than the viewport.
    case EnsureVisible:
        if (rect.top() < area.top())
            bar->setValue(bar->value() + rect.top());
        else if (rect.bottom() > area.bottom())
            bar->setValue(bar->value() + std::min(rect.top(), rect.bottom() - area.bottom()));
        break;
    case PositionAtTop:
        bar->setValue(bar->value() + rect.top());
        break;
    case PositionAtBottom:
        bar->setValue(bar->value() + rect.bottom() - area.bottom());
        break;
    case PositionAtCenter:
        bar->setValue(bar->value() + rect.center().y() - area.center().y());
        break;
    }
}

QModelIndex RowListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = _rows();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current row, -1 makes a step down land on row 0, and the upward moves are clamped to
    // 0 as well.
    int row = current.isValid() ? current.row() : -1;
    const int page = std::max(1, viewport()->height() / rowHeight());
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(rows - 1, row + 1);
        break;
    case MovePageUp:
        row = std::max(0, row - page);
        break;
    case MovePageDown:
        row = std::min(rows - 1, std::max(0, row) + page);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    // Left and right have no meaning in one column and leave the current row where it is.
    default:
        return current;
    }
    return model()->index(row, 0, rootIndex());
}

void RowListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || _rows() == 0)
        return;
    // From viewport to content coordinates, as _rowAt expects. Its clamping makes a rectangle
    // reaching past the last row end on that row.
    const QRect content = rect.normalized().translated(0, verticalOffset());
    const QModelIndex first = model()->index(_rowAt(content.top()), 0, rootIndex());
    const QModelIndex last = model()->index(_rowAt(content.bottom()), 0, rootIndex());
    selectionModel()->select(QItemSelection(first, last), command);
}

QRegion RowListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        // Rows of a range touch each other, so the first and last rectangles united cover those
        // between.
        if (range.isValid())
            region += visualRect(range.topLeft()).united(visualRect(range.bottomRight()));
    }
    return region;
}

void RowListView::updateGeometries()
{
    // Multiplied in 64 bits: 50,000,000 rows of 48 make 2,400,000,000, more than an int holds. The
    // range is then capped at the largest int, and is 0 when the rows fit the viewport.
    const qint64 content = qint64(_rows()) * rowHeight();
    const int view = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(view);
    bar->setRange(0, int(std::clamp<qint64>(content - view, 0, std::numeric_limits<int>::max())));
    QAbstractItemView::updateGeometries();
}

void RowListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // The range has to grow with the new rows, or they could not be scrolled to.
    updateGeometries();
    // The row above the new ones gains its divider.
    viewport()->update(visualRect(model()->index(std::max(0, start - 1), 0, rootIndex())));
    // From the first new row downwards. The rectangle is a full viewport high, so it also covers
    // rows pushed down by an insertion in the middle.
    viewport()->update(QRect(0, start * rowHeight() - verticalOffset(), viewport()->width(), viewport()->height()));
}

void RowListView::reset()
{
    // Forgotten before updateGeometries runs, so that the range is built from a fresh measurement
    // of the new first row.
    _rowHeight = 0;
    _hoverRow = -1;
    QAbstractItemView::reset();
    updateGeometries();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void RowListView::scrollContentsBy(int dx, int dy)
{
    // Areas still waiting for a repaint have to move along with the pixels; after that only the
    // uncovered strip needs painting.
    scrollDirtyRegion(dx, dy);
    viewport()->scroll(dx, dy);
}

void RowListView::paintEvent(QPaintEvent *event)
{
    const int rows = _rows();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const int h = rowHeight();
    const int top = verticalOffset();
    const QRect area = event->rect();
    // Only rows touching the dirty area are painted. Scrolled by 100 with rows of 48, an area from
    // 0 to 199 covers rows 100 / 48 = 2 to 299 / 48 = 6.
    const int first = _rowAt(area.top() + top);
    const int last = _rowAt(area.bottom() + top);
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = QRect(0, row * h - top, viewport()->width(), h);
        // Starts again from the base state for each row, or the hover, focus and selection flags
        // of one row would carry over to the next.
        option.state = base;
        if (row == _hoverRow)
            option.state |= QStyle::State_MouseOver;
        if (hasFocus() && current.row() == row)
            option.state |= QStyle::State_HasFocus;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void RowListView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid() && event->modifiers() == Qt::NoModifier) {
            event->accept();
            Q_EMIT rowActivated(currentIndex().row());
            return;
        }
        break;
    default:
        break;
    }
    // The base class turns the arrow, page, Home and End keys into moveCursor calls.
    QAbstractItemView::keyPressEvent(event);
}

bool RowListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // _hoverRow is set before the base class handles the event, because that is what requests
        // the repaint of the rows left and entered.
        const QModelIndex index = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        _hoverRow = index.isValid() ? index.row() : -1;
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        _hoverRow = -1;
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}
