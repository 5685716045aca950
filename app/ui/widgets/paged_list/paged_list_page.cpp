/*
 * Joins the header, the list view and a paging controller into one page. _showRows does the
 * wiring: the controller's page requests start _fetchPage as a detached task, and a changed search
 * refreshes the controller, which asks for the first page again. Failures come back through
 * _failed.
 */
#include "ui/widgets/paged_list/paged_list_page.h"

#include "platform/detached_task.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/paged_list_view.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPagedListPage, "qorb.ui.paged_list")

PagedListPage::PagedListPage(ListHeader *header, QString what, QWidget *parent)
    : QWidget(parent), _what(std::move(what)), _header(header)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    _header->setParent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
}

void PagedListPage::_showRows(PagingControllerBase *paging, PagedListModel::TextsOf texts,
                              QAbstractItemDelegate *delegate)
{
    _list = new PagedListView(paging, std::move(texts), delegate, this);
    static_cast<QVBoxLayout *>(layout())->addWidget(_list, 1);
    connect(_list, &PagedListView::rowActivated, this, [this](int row) { _open(row); });
    // The view's constructor only queues its first check, so this listener is in place before the
    // view asks for a page. It holds a bare `this`, so the controller must not ask once the page
    // is gone.
    paging->setPageRequestListener([this](int key, quint64 generation) {
        qorb::runDetached(_fetchPage(key, generation), _what);
    });
    connect(_header, &ListHeader::searchChanged, paging, [paging] { paging->refresh(); });
}

void PagedListPage::_failed(PagingControllerBase &paging, const QString &error, quint64 generation)
{
    // Logged even when setError then turns the error down for its generation.
    qCWarning(lcPagedListPage).noquote() << _what + " at " + QString::number(paging.nextKey()) + " failed: " + error;
    paging.setError(error, generation);
}
