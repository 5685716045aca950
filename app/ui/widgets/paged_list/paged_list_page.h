#pragma once

// Usage:
//   class OrdersPage : public PagedListPage {
//       OrdersPage() : PagedListPage(new ListHeader(...), QStringLiteral("order page"))
//       {
//           _showRows(&_paging, texts, new OrderRowDelegate(_paging));
//       }
//       QCoro::Task<void> _fetchPage(int offset, quint64 generation) override
//       {
//           return _land(_paging, orderManager().getOrders(offset, header()->searchText()), generation);
//       }
//       void _open(int row) override;
//   };
// What the list screens share: a white page with the list header over the paged list; a
// new search refreshes the list from its first page; each page is asked through
// _fetchPage and its rows (or its failure) land in the generation they were asked for.

#include "ui/widgets/paged_list/paged_list_model.h"
#include "ui/widgets/paged_list/paging_controller.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <exception>

class ListHeader;
class PagedListView;
class QAbstractItemDelegate;

class PagedListPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 10;

    ListHeader *header() const { return _header; }
    PagedListView *list() const { return _list; }

protected:
    // A page answer holds `pageSize` rows at most (a shorter one ends the list), or every row.
    enum class Answer { page, whole };

    // `what` names the page reads in error reports ("order page").
    PagedListPage(ListHeader *header, QString what, QWidget *parent = nullptr);

    void _showRows(PagingControllerBase *paging, PagedListModel::TextsOf texts, QAbstractItemDelegate *delegate);
    virtual QCoro::Task<void> _fetchPage(int offset, quint64 generation) = 0;
    // The user activated the row.
    virtual void _open(int row) = 0;

    template<typename T>
    QCoro::Task<void> _land(PagingController<T> &paging, QCoro::Task<QList<T>> rows, quint64 generation,
                            Answer answer = Answer::page)
    {
        QPointer<PagedListPage> self(this);
        QString error;
        try {
            const QList<T> landed = co_await std::move(rows);
            if (!self)
                co_return;
            if (answer == Answer::page && landed.size() >= pageSize)
                paging.appendPage(landed, paging.nextKey() + int(landed.size()), generation);
            else
                paging.appendLastPage(landed, generation);
            co_return;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        if (self)
            _failed(paging, error, generation);
    }

private:
    void _failed(PagingControllerBase &paging, const QString &error, quint64 generation);

    QString _what;
    ListHeader *_header;
    PagedListView *_list = nullptr;
};
