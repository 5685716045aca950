#pragma once

#include "model/sale_order.h"
#include "platform/json.h"
#include "platform/observable.h"
#include "ui/widgets/paged_list/paged_list_page.h"

#include <optional>

// "My Orders": the customer's orders ten at a time, newest first, searchable unless
// opened with a backend domain. A row shows the first line's product picture, the name,
// the serial number and the customer status, and opens the order.
class OrdersPage : public PagedListPage {
    Q_OBJECT
public:
    explicit OrdersPage(std::optional<Json> domain = std::nullopt, QWidget *parent = nullptr);

    PagingController<SaleOrder> &paging() { return _paging; }

protected:
    QCoro::Task<void> _fetchPage(int offset, quint64 generation) override;
    void _open(int row) override;
    void showEvent(QShowEvent *event) override;

private:
    // Orders written meanwhile (placed, their retakes completed) load the list again: at
    // once while it is shown, else when it is shown again.
    void _reloadIfStale();

    std::optional<Json> _domain;
    PagingController<SaleOrder> _paging{0};
    std::vector<qorb::Subscription> _repaints;
    qorb::Subscription _ordersChanged;
    bool _stale = false;
};
