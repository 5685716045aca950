#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/widget_disposal.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/paged_list/paging_controller.h"
#include "ui/widgets/progress_spinner.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QWidget *divider(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setFixedHeight(10);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(box);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, AppTheme::tokens().divider);
    line->setPalette(pal);
    layout->addWidget(line, 0, Qt::AlignVCenter);
    return box;
}

} // namespace

PagedListView::PagedListView(PagingControllerBase *controller, RowBuilder builder, QWidget *parent)
    : QScrollArea(parent), _controller(controller), _builder(std::move(builder)), _content(new QWidget)
{
    setObjectName(QStringLiteral("pagedList"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(_content);
    outer->setContentsMargins(0, 0, 0, 20);
    outer->setSpacing(0);
    _rows = new QVBoxLayout;
    _rows->setSpacing(0);
    outer->addLayout(_rows);

    _status = new QWidget(_content);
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
    outer->addWidget(_status);
    outer->addStretch(1);
    setWidget(_content);

    connect(_retry, &QPushButton::clicked, this, [this] {
        if (_controller)
            _controller->retry();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _maybeRequest(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _scheduleCheck(); });
    if (_controller)
        connect(_controller, &PagingControllerBase::changed, this, &PagedListView::_sync);
    _sync();
}

QWidget *PagedListView::row(int index) const
{
    return index >= 0 && index < _rowWidgets.size() ? _rowWidgets[index] : nullptr;
}

void PagedListView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    _scheduleCheck();
}

void PagedListView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    _scheduleCheck();
}

void PagedListView::_sync()
{
    if (!_controller)
        return;
    const int count = _controller->count();
    if (count < _shown) {
        // A refresh: start again from an empty list.
        while (QLayoutItem *item = _rows->takeAt(0)) {
            disposeWidget(item->widget());
            delete item;
        }
        _rowWidgets.clear();
        _shown = 0;
        verticalScrollBar()->setValue(0);
    }
    for (; _shown < count; ++_shown) {
        if (_shown > 0)
            _rows->addWidget(divider(_content));
        QWidget *row = _builder(_shown);
        row->setParent(_content);
        _rows->addWidget(row);
        _rowWidgets.append(row);
    }

    using S = PagingControllerBase::Status;
    const S status = _controller->status();
    const bool loading = status == S::loadingFirst || status == S::loadingMore;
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
    _scheduleCheck();
}

void PagedListView::_scheduleCheck()
{
    if (_checkQueued)
        return;
    _checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        _checkQueued = false;
        _maybeRequest();
    });
}

void PagedListView::_maybeRequest()
{
    if (!_controller || !isVisible())
        return;
    if (_controller->status() != PagingControllerBase::Status::idle)
        return;
    // The laid-out height may lag behind new rows: measure what the rows ask for.
    const int contentHeight = std::max(_content->height(), _content->sizeHint().height());
    const int below = contentHeight - viewport()->height() - verticalScrollBar()->value();
    if (_controller->count() == 0 || below < kPrefetchDistance)
        _controller->requestNextPage();
}
