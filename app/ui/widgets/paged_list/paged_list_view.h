#pragma once

// Usage:
//   auto *list = new PagedListView(&paging, [&](int i) { return makeRow(paging.items()[i]); });
// Shows the controller's rows one below the other with thin dividers, asks for the next
// page when the user scrolls near the end, and shows the standard progress, error (with
// "Try again", asking the same key) and empty views.

#include <QPointer>
#include <QScrollArea>

#include <functional>

class PagingControllerBase;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ProgressSpinner;

class PagedListView : public QScrollArea {
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget *(int index)>;

    PagedListView(PagingControllerBase *controller, RowBuilder builder, QWidget *parent = nullptr);

    int rowCount() const { return _shown; }
    QWidget *row(int index) const;
    QPushButton *retryButton() const { return _retry; }
    QLabel *messageLabel() const { return _message; }
    ProgressSpinner *spinner() const { return _spinner; }

    // Rows closer than this to the bottom of the view trigger the next page.
    static constexpr int kPrefetchDistance = 200;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _sync();
    void _maybeRequest();
    void _scheduleCheck();

    QPointer<PagingControllerBase> _controller;
    RowBuilder _builder;
    QWidget *_content;
    QVBoxLayout *_rows;
    QWidget *_status;
    ProgressSpinner *_spinner;
    QLabel *_message;
    QPushButton *_retry;
    QList<QWidget *> _rowWidgets;
    int _shown = 0;
    bool _checkQueued = false;
};
