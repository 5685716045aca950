#pragma once

// Usage:
//   auto *list = new PagedListView(&paging, [&](int row) { return PagedListModel::Texts{...}; },
//                                  new MyRowDelegate(paging));
//   connect(list, &PagedListView::rowActivated, this, [&](int row) { open(paging.items()[row]); });
// Shows the controller's rows in an item view that keeps nothing per row and paints only
// the rows in sight (the delegate paints each one, all of one height), asks for the next page when the user
// scrolls near the end, and shows the standard progress, error (with "Try again",
// asking the same key) and empty views under the rows. A click, Return, Enter or Space on
// the current row activates it; assistive tools read each row's name from the model.

#include "ui/widgets/paged_list/paged_list_model.h"

#include <QPointer>
#include <QWidget>

class PagingControllerBase;
class ProgressSpinner;
class QAbstractItemDelegate;
class QLabel;
class QPushButton;
class QScrollBar;
class RowListView;

class PagedListView : public QWidget {
    Q_OBJECT
public:
    PagedListView(PagingControllerBase *controller, PagedListModel::TextsOf texts, QAbstractItemDelegate *delegate,
                  QWidget *parent = nullptr);

    int rowCount() const;
    RowListView *view() const { return _view; }
    PagedListModel *model() const { return _model; }
    QScrollBar *verticalScrollBar() const;
    // Where the row is drawn in the view's viewport (empty while scrolled out of sight).
    QRect rowRect(int row) const;
    QPushButton *retryButton() const { return _retry; }
    QLabel *messageLabel() const { return _message; }
    ProgressSpinner *spinner() const { return _spinner; }

    // Rows closer than this to the bottom of the view trigger the next page.
    static constexpr int kPrefetchDistance = 200;

Q_SIGNALS:
    void rowActivated(int row);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _sync();
    void _maybeRequest();
    void _scheduleCheck();

    QPointer<PagingControllerBase> _controller;
    PagedListModel *_model;
    RowListView *_view;
    QWidget *_status;
    ProgressSpinner *_spinner;
    QLabel *_message;
    QPushButton *_retry;
    bool _checkQueued = false;
};
