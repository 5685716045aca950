/*
 * Holds one return request as flat fields plus optional records attached later. fromJson fills the
 * flat part from a backend row; the return queries then add related objects, which toJson ignores.
 * Code that uses an attached record has to check that it is set, since a nonzero id alone does not
 * mean the record was loaded.
 */
#pragma once

#include "model/product.h"
#include "model/repair.h"
#include "model/sale_order_extended.h"
#include "model/stock_move.h"
#include "model/stock_picking.h"

#include <QList>
#include <QString>

#include <optional>

// One return request (rma). Pair-or-zero keys read id 0 and "" when empty.
struct Rma {
    qint64 id = 0;
    QString name;
    bool sent = false;
    QString origin;
    QString date;
    QString issueDetectionDate;
    // Read as a required link, so 0 is just the value before fromJson runs.
    qint64 orderId = 0;
    QString orderName;
    QString deadline;
    qint64 partnerId = 0;
    qint64 partnerShippingId = 0;
    qint64 partnerInvoiceId = 0;
    qint64 commercialPartnerId = 0;
    // 0 when the return has no picking; the name is then empty too.
    qint64 pickingId = 0;
    QString pickingName;
    qint64 productId = 0;
    // The unit's id.
    qint64 productUom = 0;
    double productUomQty = 0;
    qint64 operationId = 0;
    QString operationName;
    QString state;
    // HTML.
    QString description;
    qint64 rmaProblemId = 0;
    QString rmaProblemName;
    QString rmaProblemIdOther;
    // Filled independently of the main problem above; 0 means no secondary problem was given.
    qint64 rmaProblemOthersId = 0;
    QString rmaProblemOthersName;
    QString rmaProblemOthersOther;
    QString userReference;
    QString warrantyEndDate;
    bool underWarranty = false;
    bool canBeRefunded = false;
    bool canBeReturned = false;
    bool canBeReplaced = false;
    bool requirePickup = false;
    // 0: no repair order.
    qint64 repairOrderId = 0;
    // 0: no reception move.
    qint64 receptionMoveId = 0;
    QString receptionMoveName;
    // First id of the list, 0 when empty.
    qint64 allowedPickingIds = 0;
    // A single id despite the plural name; 0 if the key is absent or its list is empty.
    qint64 linkedOrderDeliveryMoveIds = 0;
    qint64 linkedOrderDeliveryCount = 0;

    // Assigned by the return queries.
    std::optional<Product> product;
    // Loaded for orderId's record and separate from the order held inside repair.
    std::optional<SaleOrderExtended> order;
    std::optional<Repair> repair;
    std::optional<StockMove> stockMove;
    std::optional<StockPicking> picking;

    static Rma fromJson(const Json &row);
    static QList<Rma> fromJsonArray(const Json &rows);
    Json toJson() const;
};
