#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "model/chatter_message.h"
#include "model/delivery_address.h"
#include "model/repair.h"
#include "model/repair_refuse_reason.h"
#include "model/rma.h"
#include "model/rma_operation.h"
#include "model/rma_problem.h"
#include "model/rma_selectable_order_line.h"
#include "model/sale_order_extended.h"
#include "model/stock_move.h"
#include "model/stock_picking.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QVariantMap>

#include <optional>

// The returns (rma): lists, one return with its links, the return wizard's choice lists,
// return creation and the repair conversation.
class RmaManager : public BaseOdooManager {
    Q_OBJECT
public:
    RmaManager();

    // The return last loaded by getRma.
    qorb::Observable<std::optional<Rma>> &currentRma() { return _currentRma; }

    // Ten returns from `offset`, each with its product.
    QCoro::Task<QList<Rma>> getRmas(int offset, QString search);
    QCoro::Task<QList<Rma>> getOrderRmas(qint64 orderId);
    // Fails with "RMA not found" when the backend returns none.
    QCoro::Task<Rma> getRma(qint64 rmaId);
    // Fails with "Repair not found" when the backend returns none.
    QCoro::Task<Repair> getRepair(qint64 repairId);
    QCoro::Task<std::optional<SaleOrderExtended>> getRepairOrder(qint64 orderId);
    QCoro::Task<QList<RepairRefuseReason>> getRepairRefuseReasons(QList<qint64> ids);
    QCoro::Task<std::optional<StockMove>> getStockMove(qint64 moveId);
    QCoro::Task<std::optional<StockPicking>> getPicking(qint64 pickingId);

    // Return wizard.
    QCoro::Task<QList<DeliveryAddress>> getShippingAddresses(qint64 orderId);
    // Fails when the call failed: the answer must be a map holding "line_ids".
    QCoro::Task<QList<RmaSelectableOrderLine>> getSelectablesOrderLines(qint64 orderId);
    QCoro::Task<QList<RmaOperation>> getRmaOperations();
    QCoro::Task<QList<RmaProblem>> getRmaProblems();
    QCoro::Task<QList<RmaProblem>> getRmaProblemsOthers();
    // Date values of the lines become "yyyy-MM-dd" texts in place (before the first wait, so
    // `lines` need only live until the call returns). false when the backend call failed or
    // was refused; an expired session that could not be renewed fails.
    QCoro::Task<bool> createRma(QList<QVariantMap> &lines, qint64 orderId);

    // Repair conversation.
    QCoro::Task<QList<ChatterMessage>> getRepairChat(qint64 repairId);
    QCoro::Task<ChatterMessage> createClientRepairMessage(qint64 repairId, QString text);

    // The date values of the lines as "yyyy-MM-dd" texts; other values unchanged.
    static void convertDates(QList<QVariantMap> &lines);
    static Json toJson(const QVariant &value);

private:
    QCoro::Task<QList<Rma>> _readRmas(Json domain, Json kwargs);
    QCoro::Task<QList<RmaProblem>> _problems(const char *model);

    QLoggingCategory _ownLog;
    qorb::Observable<std::optional<Rma>> _currentRma;
};
