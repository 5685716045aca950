// The order and mockup conversations and the answers to mockup images.
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <QPointer>

namespace
{

using C = OdooModelCall;

} // namespace

// The parameters are built when the operation starts; a repeat after a renewal sends the same.
QCoro::Task<QList<SaleOrderMessage>> OdooOrderManager::_getChat(const char *model, qint64 id)
{
    // A reading conversation call: `model` picks the record type and `id` the record. Both the
    // order chat and the mockup chat come through here, so a change to the request affects the two
    // alike.
    Json kwargs = Json::object();
    kwargs["context"] = C::languageContext();
    const Json request = C::params(model, "get_customer_messages", Json::array({id}), std::move(kwargs));
    // The empty array is the fallback answer, so a failed read can reach the caller as an empty
    // conversation.
    const Json rows = co_await C::run(request, Json::array());
    co_return SaleOrderMessage::fromJsonArray(rows);
}

// The partner of the current session is sent as the second argument, between the record id and the
// text; the backend method takes them by position, so the order must stay.
QCoro::Task<SaleOrderMessage> OdooOrderManager::_createMessage(const char *model, qint64 id, QString text)
{
    const qint64 partnerId = C::sessionPartnerId();
    const Json request = C::params(
        model, "app_create_customer_message", Json::array({id, partnerId, qorb::json::toStd(text)}), Json::object());
    // With an empty object as fallback, a failed send can come back as a message built from no
    // fields instead of an exception.
    const Json reply = co_await C::run(request, Json::object());
    co_return SaleOrderMessage::fromJson(reply);
}

QCoro::Task<QList<SaleOrderMessage>> OdooOrderManager::getOrderChat(qint64 orderId)
{
    return _getChat("sale.order", orderId);
}

QCoro::Task<QList<SaleOrderMessage>> OdooOrderManager::getMockupChat(qint64 lineId)
{
    return _getChat("sale.order.line", lineId);
}

// A plain function, not a coroutine: it hands on the task of _createMessage. The text is moved
// into that coroutine's by-value parameter and so outlives this call; a reference parameter there
// would dangle.
QCoro::Task<SaleOrderMessage> OdooOrderManager::createClientMessage(qint64 orderId, QString text)
{
    return _createMessage("sale.order", orderId, std::move(text));
}

QCoro::Task<SaleOrderMessage> OdooOrderManager::createClientMockupMessage(qint64 lineId, QString text)
{
    return _createMessage("sale.order.line", lineId, std::move(text));
}

QCoro::Task<void> OdooOrderManager::acceptMockupImages(QList<SaleOrderMessageAttachment> images, qint64 lineId)
{
    return _replyMockupImages(lineId, std::move(images), true);
}

QCoro::Task<void> OdooOrderManager::refuseMockupImages(QList<SaleOrderMessageAttachment> images, qint64 lineId)
{
    return _replyMockupImages(lineId, std::move(images), false);
}

QCoro::Task<void> OdooOrderManager::_replyMockupImages(
    qint64 lineId, QList<SaleOrderMessageAttachment> images, bool accepted)
{
    // The manager may be destroyed while the reply is awaited, so its members are reached only
    // after testing this pointer.
    QPointer<OdooOrderManager> self(this);
    Json imageMaps = Json::array();
    for (const auto &image : images)
        imageMaps.push_back(image.toJson());
    // No default: a failed answer reaches the caller instead of passing for a success.
    const Json request = C::params(
        "sale.order.line", "accept_mockup_images", Json::array({lineId, imageMaps, accepted}), Json::object());
    const Json answer = co_await C::run(request, std::nullopt);
    // Only a literal false counts as a refusal by the server. Null, true or an object passes as
    // success.
    if (answer.is_boolean() && !answer.get<bool>()) {
        if (self)
            qCWarning(_writeLog) << "mockup answer rejected for line" << lineId;
        throw StateError(QStringLiteral("Mockup answer was rejected by the server"));
    }
    // The order moved on (its mockup answered): the lists that offer it load again.
    if (self)
        noteOrdersChanged();
    Json event = Json::object();
    event["order_line_id"] = lineId;
    // Order id and serial number come from the order currently held, not from a lookup by line;
    // without one they are sent as 0 and an empty string.
    const bool hasOrder = self && _currentOrder.value().has_value();
    event["order_id"] = hasOrder ? _currentOrder.value()->id : qint64(0);
    event["serial_number"] = qorb::json::toStd(hasOrder ? _currentOrder.value()->serialNumber : QString());
    event["action"] = accepted ? "accepted" : "refused";
    event["count"] = images.size();
    trackActivity(QStringLiteral("mockup_response"), event);
}
