#pragma once

// Usage:
//   auto *view = new RowListView;
//   view->setItemDelegate(delegate);   // every row as high as the delegate's first size hint
//   view->setModel(model);
//   connect(view, &RowListView::rowActivated, this, [](int row) { ... });
// An item view of one column of rows, all of one height: where a row sits follows from
// its number, so the view keeps nothing per row and rows landing at the end cost the same
// however many came before. It paints only the rows in sight. A click, Return, Enter or
// Space activates the current row; the arrows, Page Up/Down, Home and End move it.
// Assistive tools see a list whose items are named from the model: the view is a
// QListView for them, though none of QListView's own layout ever runs. The view never
// selects a row itself; a row selected through the accessibility interface (the row's
// action, or the list's selection) is activated as a click would, once that request is over.

#include <QListView>

class RowListView : public QListView {
    Q_OBJECT
public:
    explicit RowListView(QWidget *parent = nullptr);

    int rowHeight() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

Q_SIGNALS:
    void rowActivated(int row);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void reset() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int _rows() const;
    // Rows from the top of the content down to y, clamped to the rows there are.
    int _rowAt(int contentY) const;

    mutable int _rowHeight = 0;
    int _hoverRow = -1;
    bool _choosing = false;
};
