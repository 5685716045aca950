#pragma once

// Usage:
//   PageLinks::openNamed(this, "/returns");        // all returns, ten at a time, searchable
//   PageLinks::openOrderReturns(this, orderId);    // one order's returns, all at once
// "Returns (RMA)": the customer's returns, newest first. A row opens the return page.

#include "model/rma.h"
#include "ui/widgets/paged_list/paging_controller.h"

#include <QCoro/QCoroTask>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

class ListHeader;
class PagedListView;

// One return of the list: product picture, name, order and product, operation and state.
class RmaListRow : public QAbstractButton {
    Q_OBJECT
public:
    RmaListRow(Rma rma, std::optional<qint64> orderFilter, QWidget *parent = nullptr);

    const Rma &rma() const { return _rma; }
    // The state line's text: "Cancelled", the state's label, or empty for an unknown state.
    QString stateText() const { return _stateText; }
    char32_t stateGlyph() const { return _stateGlyph; }
    char32_t operationGlyph() const { return _operationGlyph; }
    QSize sizeHint() const override { return {400, 110}; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Rma _rma;
    std::optional<qint64> _orderFilter;
    QImage _image;
    QString _stateText;
    char32_t _stateGlyph = 0;
    int _stateStyle = 0;
    char32_t _operationGlyph = 0;
    bool _cancelled = false;
};

class RmasPage : public QWidget {
    Q_OBJECT
public:
    explicit RmasPage(std::optional<qint64> orderId = std::nullopt, QWidget *parent = nullptr);

    static constexpr int pageSize = 10;

    ListHeader *header() const { return _header; }
    PagedListView *list() const { return _list; }
    PagingController<Rma> &paging() { return _paging; }

private:
    QCoro::Task<void> _fetchPage(int offset, quint64 generation);

    std::optional<qint64> _orderId;
    PagingController<Rma> _paging{0};
    ListHeader *_header;
    PagedListView *_list;
};
