#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "model/sale_order_customer_status.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The customer-facing stages of an order (customer.status) and the lookup of an
// order's backend state.
class OdooOrderCustomerStatusManager : public BaseOdooManager {
    Q_OBJECT
public:
    using StatusList = QList<SaleOrderCustomerStatus>;

    OdooOrderCustomerStatusManager();

    // Nothing until the first load; every load replaces it and tells the listeners.
    qorb::Observable<std::optional<StatusList>> &customerStatus() { return _customerStatus; }

    // Loads every status in sequence order; a backend failure publishes the empty list.
    QCoro::Task<StatusList> getOrderCustomerStatus();

    // The first status covering the state exactly; nothing before the first load or when none does.
    std::optional<SaleOrderCustomerStatus> getFromQorbState(const QString &state) const;

private:
    qorb::Observable<std::optional<StatusList>> _customerStatus;
};
