#pragma once

#include "model/sale_order.h"
#include "platform/json.h"
#include "ui/widgets/paged_list/paging_controller.h"

#include <QCoro/QCoroTask>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

class ListHeader;
class PagedListView;

// One order of the list: product picture, name, serial number and customer status.
class OrderListRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrderListRow(SaleOrder order, QWidget *parent = nullptr);

    const SaleOrder &order() const { return _order; }
    // The status text shown at the right ("Cancelled" or the status name).
    QString statusText() const { return _statusText; }
    QSize sizeHint() const override { return {400, 100}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SaleOrder _order;
    QImage _image;
    QString _statusText;
    char32_t _glyph = 0;
    bool _cancelled = false;
};

// "My Orders": the customer's orders ten at a time, newest first, searchable unless
// opened with a backend domain.
class OrdersPage : public QWidget {
    Q_OBJECT
public:
    explicit OrdersPage(std::optional<Json> domain = std::nullopt, QWidget *parent = nullptr);

    static constexpr int pageSize = 10;

    ListHeader *header() const { return _header; }
    PagedListView *list() const { return _list; }
    PagingController<SaleOrder> &paging() { return _paging; }

private:
    QCoro::Task<void> _fetchPage(int offset, quint64 generation);

    std::optional<Json> _domain;
    PagingController<SaleOrder> _paging{0};
    ListHeader *_header;
    PagedListView *_list;
};
