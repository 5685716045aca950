#pragma once

// Usage:
//   auto *timeline = new OrderTimelineWidget(order, /*width*/ std::nullopt, /*fixed*/ false, this);
// The customer-facing statuses of an order in one row, the order's status current. It
// asks for the status list once after it is shown and rebuilds whenever the list changes.

#include "model/sale_order_extended.h"
#include "platform/observable.h"
#include "ui/widgets/timeline/timeline_status_info.h"

#include <QWidget>

#include <optional>

class OdooOrderCustomerStatusManager;
class StatusTimelineView;

class OrderTimelineWidget : public QWidget {
    Q_OBJECT
public:
    OrderTimelineWidget(SaleOrderExtended order, std::optional<double> width, bool fixed, QWidget *parent = nullptr);

    // One step per status, in the list's order; the order's status is current, or for a
    // locked order the status of its previous state, drawn locked. The later match wins.
    static TimelineSteps buildSteps(OdooOrderCustomerStatusManager &statuses, const SaleOrderExtended &order);

    const TimelineSteps &steps() const { return _steps; }
    StatusTimelineView *row() const { return _row; }

private:
    void _rebuild();

    SaleOrderExtended _order;
    std::optional<double> _width;
    bool _fixed;
    TimelineSteps _steps;
    StatusTimelineView *_row;
    qorb::Subscription _watch;
};
