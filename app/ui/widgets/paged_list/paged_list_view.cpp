/*
 * Shows the rows above a status area and decides when the next page is due. The controller's
 * changed signal runs _sync, which sets the widgets from the count and status and then queues a
 * check; showing, resizing and a new scroll range queue one too, while scrolling checks directly.
 * _maybeRequest is where these paths meet, and it asks only while the widget is visible and the
 * controller idle.
 */
#include "ui/widgets/paged_list/paged_list_view.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/paged_list/paging_controller.h"
#include "ui/widgets/paged_list/row_list_view.h"
#include "ui/widgets/progress_spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The model is created in the initialiser list and so connects to changed before this widget does.
// Slots run in connection order, so the model has its new rows by the time _sync runs.
PagedListView::PagedListView(PagingControllerBase *controller, PagedListModel::TextsOf texts,
                             QAbstractItemDelegate *delegate, QWidget *parent)
    : QWidget(parent), _controller(controller), _model(new PagedListModel(controller, std::move(texts), this))
{
    setObjectName(QStringLiteral("pagedList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _view = new RowListView(this);
    _view->setObjectName(QStringLiteral("pagedListRows"));
    _view->setFrameShape(QFrame::NoFrame);
    _view->viewport()->setCursor(Qt::PointingHandCursor);
    connect(_view, &RowListView::rowActivated, this, &PagedListView::rowActivated);
    _view->setItemDelegate(delegate);
    // setItemDelegate takes no ownership, so a delegate without a parent is adopted here; one with
    // a parent stays with it.
    if (delegate && !delegate->parent())
        delegate->setParent(_view);
    _view->setModel(_model);
    column->addWidget(_view, 1);

    _status = new QWidget(this);
    auto *statusLayout = new QVBoxLayout(_status);
    statusLayout->setContentsMargins(20, 20, 20, 20);
    _spinner = new ProgressSpinner(40, _status);
    _spinner->setColor(AppTheme::tokens().brand);
    _message = new QLabel(_status);
    _message->setObjectName(QStringLiteral("pagedListMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _retry = new QPushButton(qorb::tr(QStringLiteral("Try again")), _status);
    _retry->setObjectName(QStringLiteral("pagedListRetry"));
    _retry->setAccessibleName(_retry->text());
    statusLayout->addWidget(_spinner, 0, Qt::AlignHCenter);
    statusLayout->addWidget(_message);
    statusLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addWidget(_status);
    // Takes the room of the rows while there are none.
    column->addStretch(0);

    connect(_retry, &QPushButton::clicked, this, [this] {
        if (_controller)
            _controller->retry();
    });
    connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _maybeRequest(); });
    connect(_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _scheduleCheck(); });
    if (_controller)
        connect(_controller, &PagingControllerBase::changed, this, &PagedListView::_sync);
    // Brings the widgets in line with the state the controller is already in, for which no signal
    // will come.
    _sync();
}

int PagedListView::rowCount() const
{
    return _model->rowCount();
}

QScrollBar *PagedListView::verticalScrollBar() const
{
    return _view->verticalScrollBar();
}

QRect PagedListView::rowRect(int row) const
{
    return _view->visualRect(_model->index(row, 0)).intersected(_view->viewport()->rect());
}

// Checks made while hidden ask for nothing, so becoming visible has to start a new one.
void PagedListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _scheduleCheck();
}

void PagedListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scheduleCheck();
}

void PagedListView::_sync()
{
    if (!_controller)
        return;
    const int count = _controller->count();
    using S = PagingControllerBase::Status;
    const S status = _controller->status();
    const bool loading = status == S::loadingFirst || status == S::loadingMore;
    _view->setVisible(count > 0);
    _spinner->setVisible(loading);
    _retry->setVisible(status == S::failed);
    if (status == S::failed)
        _message->setText(count == 0 ? qorb::tr(QStringLiteral("Unable to fetch data"))
                                     : qorb::tr(QStringLiteral("Unable to load more")));
    else if (status == S::completed && count == 0)
        _message->setText(qorb::tr(QStringLiteral("Nothing to show")));
    else
        _message->clear();
    _message->setVisible(!_message->text().isEmpty());
    _status->setVisible(loading || _message->isVisible());
    // A landed page may be too short to fill the view, and then no scrolling would ever ask for
    // more. Checking after each change keeps pages coming until enough rows lie below or the list
    // ends.
    _scheduleCheck();
}

void PagedListView::_scheduleCheck()
{
    // Several triggers in one turn of the event loop share a single check, run once the pending
    // calls have returned.
    if (_checkQueued)
        return;
    _checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, because a request emits changed synchronously and _sync then
        // queues the next check; clearing it afterwards would leave that one blocked.
        _checkQueued = false;
        _maybeRequest();
    });
}

void PagedListView::_maybeRequest()
{
    if (!_controller || !isVisible())
        return;
    // A failed page is left alone here, so scrolling doesn't repeat it; the retry button does.
    if (_controller->status() != PagingControllerBase::Status::idle)
        return;
    const int count = _controller->count();
    // The first page doesn't depend on the geometry, as the row view is hidden while empty.
    if (count == 0) {
        _controller->requestNextPage();
        return;
    }
    // Counts on equal row heights and a scroll bar in pixels. Ten rows of 110 make 1100; in a 600
    // high viewport scrolled to 400, 100 remain below, under the 200 limit, so a page is asked.
    // Scrolled to 0, 500 remain and nothing happens. The 64-bit product keeps long lists from
    // overflowing int.
    const qint64 contentHeight = qint64(count) * _view->rowHeight();
    const qint64 below = contentHeight - _view->viewport()->height() - _view->verticalScrollBar()->value();
    if (below < kPrefetchDistance)
        _controller->requestNextPage();
}
