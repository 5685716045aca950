#pragma once

// Usage:
//   auto *list = new PagedListView(&paging, texts, new OrderRowDelegate(paging, this));
// Paints a row of the order list: the first line's product picture, the order's name and
// serial number, and its customer status at the right.

#include "model/sale_order.h"
#include "ui/widgets/paged_list/list_row_delegate.h"
#include "ui/widgets/paged_list/paging_controller.h"

// How an order's row shows its customer status at the right.
struct OrderRowStatus {
    // "Cancelled", "Draft" for a draft order, the status name (a locked order's:
    // that of its previous state), or "(not found)" before the statuses are known.
    QString text;
    char32_t glyph = 0;
    bool cancelled = false;

    static OrderRowStatus of(const SaleOrder &order);
    // "S/N: …" under the name; empty without a serial number.
    static QString serialText(const SaleOrder &order);
};

class OrderRowDelegate : public ListRowDelegate {
public:
    OrderRowDelegate(const PagingController<SaleOrder> &paging, QObject *parent = nullptr);

protected:
    QString pictureOf(int row) const override;
    void paintRow(QPainter &p, const QRect &body, int row) const override;

private:
    const PagingController<SaleOrder> &_paging;
};
