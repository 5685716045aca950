#pragma once

// Usage:
//   PageLinks::openNamed(this, "/returns");        // all returns, ten at a time, searchable
//   PageLinks::openOrderReturns(this, orderId);    // one order's returns, all at once
// "Returns (RMA)": the customer's returns, newest first. A row shows the product picture,
// the name, the order and the product, the operation and the state; it opens the return page.

#include "model/rma.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/paged_list/paged_list_page.h"

#include <QHash>

#include <memory>
#include <optional>

// How a return's row shows its operation and state at the right.
struct RmaRowLook {
    // "Cancelled", the state's label, or empty for an unknown state.
    QString stateText;
    char32_t stateGlyph = 0;
    AppTheme::IconStyle stateStyle = AppTheme::IconStyle::solid;
    char32_t operationGlyph = 0;
    // The record's operation name in the current language.
    QString operationText;
    bool cancelled = false;

    static RmaRowLook of(const Rma &rma);
};

class RmasPage : public PagedListPage {
    Q_OBJECT
public:
    explicit RmasPage(std::optional<qint64> orderId = std::nullopt, QWidget *parent = nullptr);

    PagingController<Rma> &paging() { return _paging; }

protected:
    QCoro::Task<void> _fetchPage(int offset, quint64 generation) override;
    void _open(int row) override;

private:
    std::optional<qint64> _orderId;
    PagingController<Rma> _paging{0};
    // One copy of each product for every row that shows it.
    std::shared_ptr<QHash<qint64, Product>> _products = std::make_shared<QHash<qint64, Product>>();
};
