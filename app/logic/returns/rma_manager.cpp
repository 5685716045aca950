/*
 * Reads returns and the records linked to them from the Odoo backend and assembles them into model
 * objects. Small helpers build the domain and the keyword arguments, C::run sends the request, and
 * the model classes parse the rows. Loading a single return fans out from its row to product,
 * order, repair, stock move and picking, each awaited in turn, and ends by publishing the result
 * as the current return. The list reads fill in only the product and publish nothing.
 */
#include "logic/returns/rma_manager.h"

#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <QPointer>

#include <stdexcept>

namespace
{

using C = OdooModelCall;

// The domain is wrapped once more because it is the single positional argument of the call;
// callers pass the bare list of conditions.
Json appSearchRead(const char *model, Json domain, Json kwargs)
{
    return C::params(model, "app_search_read", Json::array({std::move(domain)}), std::move(kwargs));
}

Json allFieldsKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array();
    kwargs["context"] = C::liveContext();
    return kwargs;
}

Json repairOrderKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "name", "date_order", "partner_id", "serial_number", "state", "qorb_state",
        "qorb_state_display", "qorb_previous_state", "client_order_ref", "patient_reference", "cpo", "show_mockups",
        "editable_mockups", "order_line", "access_token"});
    kwargs["context"] = C::liveContext();
    return kwargs;
}

Json refuseReasonKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "client_description"});
    kwargs["context"] = C::liveContext();
    return kwargs;
}

Json pickingKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "name", "scheduled_date", "carrier_tracking_ref", "state"});
    return kwargs;
}

Json byId(qint64 id)
{
    return Json::array({C::condition("id", "=", id)});
}

} // namespace

// The second category starts at warning level, so the debug line written in getRepair stays silent
// unless logging rules enable it.
RmaManager::RmaManager() : BaseOdooManager("qorb.rma_manager"), _ownLog("qorb.rma_manager.repair", QtWarningMsg) { }

// Both list reads end here. Products are fetched one by one, so a page of ten returns makes ten
// product lookups after the first request, and a lookup that throws fails the whole list.
QCoro::Task<QList<Rma>> RmaManager::_readRmas(Json domain, Json kwargs)
{
    const Json rows = co_await C::run(appSearchRead("rma", std::move(domain), std::move(kwargs)), Json::array());
    QList<Rma> rmas = Rma::fromJsonArray(rows);
    for (Rma &rma : rmas)
        rma.product = co_await productManager().getProduct(rma.productId);
    co_return rmas;
}

// Pages run from the highest id down: offset 20 asks for the 21st to 30th match. An empty search
// sends an empty domain, which matches every return.
QCoro::Task<QList<Rma>> RmaManager::getRmas(int offset, QString search)
{
    Json domain = search.isEmpty() ? Json::array() : C::anyFieldLike(search);
    qCDebug(log()).noquote() << "domain = " + qorb::json::toQString(domain.dump());
    Json kwargs = allFieldsKwargs();
    kwargs["order"] = "id desc";
    kwargs["offset"] = offset;
    kwargs["limit"] = 10;
    co_return co_await _readRmas(std::move(domain), std::move(kwargs));
}

QCoro::Task<QList<Rma>> RmaManager::getOrderRmas(qint64 orderId)
{
    Json kwargs = allFieldsKwargs();
    kwargs["order"] = "id desc";
    const Json request = Json::array({C::condition("order_id", "=", orderId)});
    co_return co_await _readRmas(request, std::move(kwargs));
}

// A link id of 0 means there is no such record and skips its read. A missing return or repair
// fails the whole load, while a missing stock move or picking just stays unset. The current return
// is replaced after the last read, so a failure on the way leaves the previous one shown.
QCoro::Task<Rma> RmaManager::getRma(qint64 rmaId)
{
    // The manager may be destroyed while a request is awaited; this pointer then turns null and is
    // tested before the log and the observable are used.
    QPointer<RmaManager> self(this);
    const Json rows = co_await C::run(appSearchRead("rma", byId(rmaId), allFieldsKwargs()), Json::array());
    const Json *row = C::firstRow(rows);
    if (self)
        qCDebug(log()) << "getRma" << rmaId << (row ? "found" : "not found");
    if (!row)
        throw std::runtime_error("RMA not found");
    Rma rma = Rma::fromJson(*row);

    rma.product = co_await productManager().getProduct(rma.productId);
    rma.order = co_await orderManager().getOrderExtended(rma.orderId);
    if (rma.repairOrderId != 0)
        rma.repair = co_await getRepair(rma.repairOrderId);
    if (rma.receptionMoveId != 0)
        rma.stockMove = co_await getStockMove(rma.receptionMoveId);
    if (rma.linkedOrderDeliveryCount > 0) {
        if (auto picking = co_await getPicking(rma.linkedOrderDeliveryMoveIds))
            rma.picking = std::move(picking);
    }
    // With the manager gone the caller still receives the loaded return, but nothing is published
    // and no view event is sent.
    if (!self)
        co_return rma;
    _currentRma.set(rma);

    Json event = Json::object();
    event["rma_id"] = rmaId;
    event["state"] = qorb::json::toStd(rma.state);
    event["order_id"] = rma.orderId;
    event["serial_number"] = qorb::json::toStd(rma.order ? rma.order->serialNumber : QString());
    trackActivity(QStringLiteral("rma_viewed"), event);
    co_return rma;
}

QCoro::Task<Repair> RmaManager::getRepair(qint64 repairId)
{
    QPointer<RmaManager> self(this);
    const Json rows = co_await C::run(appSearchRead("repair.order", byId(repairId), allFieldsKwargs()), Json::array());
    const Json *row = C::firstRow(rows);
    if (!row)
        throw std::runtime_error("Repair not found");
    Repair repair = Repair::fromJson(*row);
    if (self) {
        QStringList ids;
        for (qint64 id : repair.saleOrderIds)
            ids.append(QString::number(id));
        qCDebug(_ownLog).noquote() << "result.saleOrderIds = [" + ids.join(QStringLiteral(", ")) + "]";
    }
    // Only the first sale order is loaded: for ids 41 and 57 the repair shows order 41. When the
    // backend returns no row for it, the order stays empty and the repair is still delivered.
    if (!repair.saleOrderIds.isEmpty())
        repair.order = co_await getRepairOrder(repair.saleOrderIds.front());
    if (!repair.repairRefuseReasonIds.isEmpty())
        repair.refuseReasons = co_await getRepairRefuseReasons(repair.repairRefuseReasonIds);
    co_return repair;
}

QCoro::Task<std::optional<SaleOrderExtended>> RmaManager::getRepairOrder(qint64 orderId)
{
    // This read goes through search_read instead of app_search_read, so the helper does not apply
    // and the domain is wrapped by hand.
    const Json request = C::params("sale.order", "search_read", Json::array({byId(orderId)}), repairOrderKwargs());
    const Json rows = co_await C::run(request, Json::array());
    const Json *row = C::firstRow(rows);
    if (!row)
        co_return std::nullopt;
    co_return SaleOrderExtended::fromJson(*row);
}

// Conditions in a domain are combined with "and", so a reason that has been deactivated is left
// out and the result can be shorter than the ids given.
QCoro::Task<QList<RepairRefuseReason>> RmaManager::getRepairRefuseReasons(QList<qint64> ids)
{
    Json idList = Json::array();
    for (qint64 id : ids)
        idList.push_back(id);
    Json kwargs = refuseReasonKwargs();
    const Json request = appSearchRead("repair.refuse.reason",
        Json::array({C::condition("active", "=", true), C::condition("id", "in", std::move(idList))}),
        std::move(kwargs));
    const Json rows = co_await C::run(request, Json::array());
    co_return RepairRefuseReason::fromJsonArray(rows);
}

// A missing move is answered with an empty optional, not an error, so getRma can go on without it.
// The move's picking is read as a second step and only when its id is not 0.
QCoro::Task<std::optional<StockMove>> RmaManager::getStockMove(qint64 moveId)
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array();
    const Json rows = co_await C::run(appSearchRead("stock.move", byId(moveId), std::move(kwargs)), Json::array());
    const Json *row = C::firstRow(rows);
    if (!row)
        co_return std::nullopt;
    StockMove move = StockMove::fromJson(*row);
    if (move.pickingId != 0) {
        if (auto picking = co_await getPicking(move.pickingId))
            move.picking = std::move(picking);
    }
    co_return move;
}

QCoro::Task<std::optional<StockPicking>> RmaManager::getPicking(qint64 pickingId)
{
    Json kwargs = pickingKwargs();
    const Json rows =
        co_await C::run(appSearchRead("stock.picking", byId(pickingId), std::move(kwargs)), Json::array());
    const Json *row = C::firstRow(rows);
    if (!row)
        co_return std::nullopt;
    co_return StockPicking::fromJson(*row);
}
