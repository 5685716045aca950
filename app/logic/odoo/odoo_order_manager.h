#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "model/order_process_definition_step.h"
#include "logic/uploads/process_files/execution_snapshot.h"
#include "model/product.h"
#include "model/retake_reason.h"
#include "model/repair.h"
#include "model/sale_order.h"
#include "model/sale_order_extended.h"
#include "model/sale_order_line.h"
#include "model/sale_order_line_extended.h"
#include "model/sale_order_line_media.h"
#include "model/sale_order_message.h"
#include "model/sale_order_message_attachment.h"
#include "platform/json.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

// The customer's sale orders: lists, detail, writes, confirmation, purchase-order
// acceptance, and the order and mockup conversations.
class OdooOrderManager : public BaseOdooManager {
    Q_OBJECT
public:
    using LinesByOrder = QMap<qint64, QList<SaleOrderLine>>;
    using ProductsById = QMap<qint64, Product>;

    OdooOrderManager();

    const Json precheckRefusedDomain;
    const Json mockupSentDomain;

    qorb::Observable<QList<SaleOrder>> &lastOrders() { return _lastOrders; }
    // Entries are written in place, without an announcement.
    qorb::Observable<LinesByOrder> &linesByOrder() { return _linesByOrder; }
    qorb::Observable<ProductsById> &productsById() { return _productsById; }
    qorb::Observable<bool> &lastOrdersLoaded() { return _lastOrdersLoaded; }
    qorb::Observable<std::optional<SaleOrderExtended>> &currentOrder() { return _currentOrder; }
    qorb::Observable<std::optional<QList<SaleOrderLineExtended>>> &currentOrderLines() { return _currentOrderLines; }
    qorb::Observable<std::optional<SaleOrderLineExtended>> &coverLine() { return _coverLine; }
    qorb::Observable<QList<OrderProcessDefinitionStep>> &definitionSteps() { return _definitionSteps; }
    qorb::Observable<QList<SaleOrderLineMedia>> &lineMedias() { return _lineMedias; }
    // Counts the writes that changed an order of the customer (created, written, confirmed,
    // accepted, its mockup answered, its retake completed), so that lists shown elsewhere know
    // to load again.
    qorb::Observable<quint64> &ordersChanged() { return _ordersChanged; }
    void noteOrdersChanged() { _ordersChanged.set(_ordersChanged.value() + 1); }

    // Queries.
    QCoro::Task<QList<SaleOrder>> getOrdersByDomain(Json domain, int offset = 0, int pageSize = 10);
    // Ten orders from `offset`, optionally matching `search` in the reference, serial number,
    // customer reference or patient reference.
    QCoro::Task<QList<SaleOrder>> getOrders(int offset, QString search);
    QCoro::Task<QList<SaleOrder>> getLastOrders(int limit = 5);
    QCoro::Task<QList<SaleOrderLine>> getOrderLines(qint64 orderId);
    // StateError "Product with id N not found" when the backend returns none.
    QCoro::Task<Product> getProduct(qint64 productId);
    // StateError "Order with id N not found" when the backend returns none.
    QCoro::Task<SaleOrderExtended> getOrderExtended(qint64 orderId);
    QCoro::Task<QList<SaleOrderLineExtended>> getOrderLinesExtended(qint64 orderId);
    QCoro::Task<QList<SaleOrderLineMedia>> getOrderLineMedias(qint64 lineId);
    // The raw product.template.attribute.value rows.
    QCoro::Task<Json> getOrderLineAttributes(qint64 templateId, QList<qint64> valueIds);
    QCoro::Task<QList<Repair>> getLinkedOrderRepairs(qint64 orderId);
    // Photos and process files the customer has to supply again; failures are logged and passed on.
    QCoro::Task<int> getRetakeItemCount(qint64 orderId);

    // Writes. create adds "medium_id" to the caller's values; `beforeSend`, when set, runs
    // after the medium call and before the order is sent, and stops the create by throwing.
    // A refused create reads back order -1 (not found); a create without a usable answer (no
    // answer in time, a lost or unreadable one) fails with that failure.
    // `made` hears the new order's id as soon as the backend answers it, before the read-back
    // that may still fail.
    QCoro::Task<SaleOrderExtended> create(Json &values, std::function<void()> beforeSend = {},
                                          std::function<void(qint64)> made = {});
    // A failed or refused write fails; otherwise the order as read back.
    QCoro::Task<SaleOrderExtended> update(qint64 orderId, Json values);
    // false when the confirmation call failed.
    QCoro::Task<bool> confirmAppOrder(qint64 orderId);
    // StateError "Order line update was rejected by the server" unless the backend answers true.
    QCoro::Task<bool> updateLine(qint64 lineId, Json values);
    static bool isLineUpdateSuccessful(const Json &answer);
    QCoro::Task<bool> setLineProcessType(qint64 lineId, QString processType);

    // The order wizard's write values.
    // A new order for the partner with one line of the variant, on the photo road.
    static Json firstOrderValues(qint64 partnerId, qint64 productId);
    // A new order from the wizard's placeholder order, each line taking those no-variant values.
    static Json newOrderValues(const SaleOrderExtended &order, const Json &noVariantIds);
    // The references and the lines' variants and no-variant values of an existing order.
    static Json configurationValues(const SaleOrderExtended &order, const Json &noVariantIds);
    // The configuration update that brings `made` to the variants and no-variant values of
    // the create values `values` (its lines matched in order).
    static Json reconfigurationValues(const SaleOrderExtended &made, const Json &values);
    // The ids of attribute-value rows, as a replacing command.
    static Json noVariantIds(const Json &attributeRows);
    // The line's custom values replaced by one per template-value row, each taking the
    // form's value under the row's attribute value id.
    static Json measurementValues(qint64 lineId, const Json &templateValueRows, const QVariantMap &values);
    // A new extra line of the variant with its no-variant values and custom values.
    static Json extraLine(qint64 productId, const Json &noVariantIds, const Json &templateValueRows,
                          const Json &formData);
    // The order's lines after its first removed and the new extra lines added.
    static Json extrasValues(const SaleOrderExtended &order, const QList<Json> &extraLines);
    // The summary form's values (nulls kept) with the order's new stage.
    static Json summaryValues(const QVariantMap &values, const QString &qorbState);

    // The order's "state" as the backend holds it now; every failure reaches the caller.
    QCoro::Task<QString> getOrderState(qint64 orderId);
    enum class Confirmation { confirmed, refused, unknown };
    // Confirms the order. A confirmation that got no answer in time may have gone through:
    // the next one for that order reads the order back first: a sale order ("sale", "done")
    // is confirmed, a quotation ("draft", "sent") is sent again, and any other state (a
    // cancelled order) is refused without sending.
    QCoro::Task<Confirmation> confirmOnce(qint64 orderId);
    // Posts the signed acceptance to the portal route; not wrapped, every failure reaches the caller.
    QCoro::Task<Json> acceptSaleOrder(qint64 orderId, QString accessToken, QString name, QString signature);

    // Conversations.
    QCoro::Task<QList<SaleOrderMessage>> getOrderChat(qint64 orderId);
    QCoro::Task<SaleOrderMessage> createClientMessage(qint64 orderId, QString text);
    QCoro::Task<QList<SaleOrderMessage>> getMockupChat(qint64 lineId);
    QCoro::Task<SaleOrderMessage> createClientMockupMessage(qint64 lineId, QString text);
    // A failed or refused reply fails.
    QCoro::Task<void> acceptMockupImages(QList<SaleOrderMessageAttachment> images, qint64 lineId);
    QCoro::Task<void> refuseMockupImages(QList<SaleOrderMessageAttachment> images, qint64 lineId);
    QCoro::Task<void> _replyMockupImages(qint64 lineId, QList<SaleOrderMessageAttachment> images, bool accepted);

    // Process definitions. The capture steps of a category that apply to the process type
    // (all without one), published in definitionSteps; the camera steps become the capture
    // steps of the current order-wizard draft, which is saved. Items the draft already had
    // keep their status and line media link.
    QCoro::Task<QList<OrderProcessDefinitionStep>> getProductOrderDefinitionSteps(
        qint64 categoryId, std::optional<QString> processType = std::nullopt);
    // Links the draft's capture items to the line's capture items, saves the draft and
    // publishes the line's capture items in lineMedias.
    QCoro::Task<QList<SaleOrderLineMedia>> getOrderDefinitionSteps(qint64 lineId);

    // One line's execution over a client of its own, closed when the read ends.
    QCoro::Task<ExecutionSnapshot> readRetakeExecution(qint64 lineId);
    QCoro::Task<QList<RetakeReason>> getMediaRetakeReasons(qint64 lineMediaId);

private:
    QCoro::Task<QList<SaleOrder>> _searchOrders(Json domain, Json kwargs);
    QCoro::Task<QList<SaleOrderMessage>> _getChat(const char *model, qint64 id);
    QCoro::Task<SaleOrderMessage> _createMessage(const char *model, qint64 id, QString text);
    QCoro::Task<SaleOrderExtended> _readBack(qint64 orderId);
    Json _currentOrderEventFields() const;

    QLoggingCategory _writeLog;
    QSet<qint64> _unsettledConfirmations;
    qorb::Observable<QList<SaleOrder>> _lastOrders;
    qorb::Observable<LinesByOrder> _linesByOrder;
    qorb::Observable<ProductsById> _productsById;
    qorb::Observable<bool> _lastOrdersLoaded{false};
    qorb::Observable<std::optional<SaleOrderExtended>> _currentOrder;
    qorb::Observable<std::optional<QList<SaleOrderLineExtended>>> _currentOrderLines;
    qorb::Observable<std::optional<SaleOrderLineExtended>> _coverLine;
    qorb::Observable<QList<OrderProcessDefinitionStep>> _definitionSteps;
    qorb::Observable<QList<SaleOrderLineMedia>> _lineMedias;
    qorb::Observable<quint64> _ordersChanged{0};
};
