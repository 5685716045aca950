/*
 * Loads the customer-facing order stages and finds the stage that covers a backend state.
 * getOrderCustomerStatus() has to finish once before getFromQorbState() can find anything, since
 * the lookup reads only the list held in _customerStatus and sends no request.
 */
#include "logic/odoo/odoo_order_customer_status_manager.h"

#include "logic/odoo/odoo_model_call.h"

#include <QPointer>

namespace
{
Json statusKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "sequence", "code", "qorb_states", "name", "icon"});
    kwargs["context"] = OdooModelCall::liveContext();
    // The lookup below returns the first match, so this order decides which status wins: if
    // sequences 10 and 20 both list a state, the one with 10 is returned.
    kwargs["order"] = "sequence";
    return kwargs;
}
} // namespace

OdooOrderCustomerStatusManager::OdooOrderCustomerStatusManager() : BaseOdooManager("qorb.customer_status") { }

QCoro::Task<OdooOrderCustomerStatusManager::StatusList> OdooOrderCustomerStatusManager::getOrderCustomerStatus()
{
    QPointer<OdooOrderCustomerStatusManager> self(this);
    // The only positional argument is an empty domain, which matches every record.
    const Json request =
        OdooModelCall::params("customer.status", "search_read", Json::array({Json::array()}), statusKwargs());
    const Json rows = co_await OdooModelCall::run(request, Json::array());
    StatusList statuses = SaleOrderCustomerStatus::fromJsonArray(rows);
    if (self) {
        // A reload replaces the list even when it is the same; watchers rebuild on each.
        _customerStatus.mutableValue() = statuses;
        _customerStatus.notify();
    }
    // The caller gets the list even when the manager was destroyed during the request.
    co_return statuses;
}

std::optional<SaleOrderCustomerStatus> OdooOrderCustomerStatusManager::getFromQorbState(const QString &state) const
{
    const auto &statuses = _customerStatus.value();
    // Not loaded yet; this case returns without the log entry below, which is kept for a state
    // that no loaded status lists.
    if (!statuses)
        return std::nullopt;
    for (const auto &status : *statuses) {
        if (status.qorbStateList.contains(state))
            return status;
    }
    qCInfo(log()).noquote() << "No se ha encontrado ninguna equivalencia de customer status para el qorb_state " +
            state;
    return std::nullopt;
}
