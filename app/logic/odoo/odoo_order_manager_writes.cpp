// Order creation, update, confirmation, line write and purchase-order acceptance.
#include "exceptions/app_session_timeout_exception.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/backend_errors.h"
#include "logic/session/odoo_manager.h"
#include "platform/detached_task.h"

#include <QPointer>

namespace
{

using C = OdooModelCall;

// Passes positional arguments with an empty keyword object. Each entry of args is one parameter of
// the server method, so a write takes [id, values].
Json noArgsCall(const char *model, const char *method, Json args)
{
    return C::params(model, method, std::move(args), Json::object());
}

// Gives the log text of all lines as one JSON array; an order without loaded lines is logged as an
// empty array.
QString linesLogText(const SaleOrderExtended &order)
{
    Json lines = Json::array();
    if (order.lines) {
        for (const auto &line : *order.lines)
            lines.push_back(line.toJson());
    }
    return C::logText(lines);
}

// Posts to a web route rather than calling a model method. Both parameters are taken by value so
// that they live in the coroutine's frame for as long as the call is suspended.
QCoro::Task<Json> postAcceptance(QString route, Json params)
{
    auto client = odoo().odooClient();
    co_return co_await client->callPath(route, std::move(params));
}

} // namespace

// Reads the order again after a write, so callers get what the server stored and not what was
// sent. The logging needs the manager and is skipped once it is gone; the order is returned either
// way.
QCoro::Task<SaleOrderExtended> OdooOrderManager::_readBack(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    SaleOrderExtended order = co_await getOrderExtended(orderId);
    if (self) {
        qCDebug(log()).noquote() << "updatedOrder = " + C::logText(order.toJson());
        qCDebug(log()).noquote() << "updatedOrder Lines = " + linesLogText(order);
    }
    co_return order;
}

// Runs in a fixed order: fetch the medium, call beforeSend, send app_create, report the new id
// through made, then read the order back. values is the caller's own object: it gains medium_id
// and must outlive the coroutine.
QCoro::Task<SaleOrderExtended> OdooOrderManager::create(Json &values, std::function<void()> beforeSend,
                                                       std::function<void(qint64)> made)
{
    QPointer<OdooOrderManager> self(this);
    const Json medium = co_await C::run(noArgsCall("sale.order", "get_app_medium_id", Json::array()), Json(nullptr));
    if (self)
        qCDebug(_writeLog).noquote() << "medium_id para la APP = " + qorb::json::toQString(medium.dump());
    values["medium_id"] = medium;
    // Runs once the payload is complete and before the request leaves, so up to this point no
    // order can exist on the server.
    if (beforeSend)
        beforeSend();
    if (self)
        qCDebug(_writeLog).noquote() << "order create payload " + C::logText(values);

    const Json request = noArgsCall("sale.order", "app_create", Json::array({values}));
    Json answer;
    try {
        answer = co_await C::run(request, std::nullopt);
    } catch (const BackendRpcError &) {
        // Refused: nothing was made, and the read-back of -1 says so. A failure without a
        // usable answer is not a refusal: the order may exist, and the caller must know.
        answer = Json(-1);
    }
    // The -1 of a refusal is an integer and passes this check. Any other kind of answer, such as
    // false or null, throws, since it does not tell whether an order was made.
    if (!answer.is_number_integer())
        throw AnswerTypeError(QStringLiteral("app_create answered %1 instead of an order id")
                                  .arg(QString::fromLatin1(qorb::json::kindName(answer))));
    const qint64 id = answer.get<qint64>();
    // Called before the read-back, so the caller already holds the id if reading the order then
    // fails. A refusal's -1 does not reach the callback.
    if (id > 0 && made)
        made(id);
    if (self)
        noteOrdersChanged();
    co_return co_await _readBack(id);
}

// Writes the values and returns the order as read back from the server, or throws.
QCoro::Task<SaleOrderExtended> OdooOrderManager::update(qint64 orderId, Json values)
{
    QPointer<OdooOrderManager> self(this);
    qCDebug(_writeLog).noquote() << "order update payload " + C::logText(values);
    // No default: a failed write reaches the caller instead of passing for a success.
    const Json request = noArgsCall("sale.order", "app_write", Json::array({orderId, values}));
    const Json answer = co_await C::run(request, std::nullopt);
    // Only an explicit false counts as a rejection; null or another value passes. updateLine is
    // stricter and accepts nothing but true.
    if (answer.is_boolean() && !answer.get<bool>()) {
        if (self)
            qCWarning(_writeLog) << "order update rejected for order" << orderId;
        throw WriteRejectedError(QStringLiteral("Order update was rejected by the server"));
    }
    if (self)
        noteOrdersChanged();
    co_return co_await _readBack(orderId);
}

// Has three outcomes: true when the call returned, false when it failed, and an exception for a
// session or backend timeout. confirmOnce relies on the backend timeout getting through, because
// that is what makes it record the order as unsettled.
QCoro::Task<bool> OdooOrderManager::confirmAppOrder(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    try {
        const Json request = noArgsCall("sale.order", "confirm_app_order", Json::array({orderId}));
        // The answer's content is not looked at; returning without an exception is the success.
        co_await C::run(request, std::nullopt);
    } catch (const AppSessionTimeoutException &) {
        throw;
    } catch (const BackendTimeout &) {
        // The order may be confirmed: the caller must say so rather than offer a retry.
        throw;
    } catch (...) {
        // The wrapper has logged and reported the failure already.
        if (self)
            qCWarning(_writeLog) << "order confirmation failed for order" << orderId;
        co_return false;
    }
    // The order is confirmed even if the manager has gone meanwhile, so the result stays true and
    // just the notification and the tracking are left out.
    if (!self)
        co_return true;
    noteOrdersChanged();
    Json event = Json::object();
    event["order_id"] = orderId;
    event["serial_number"] = qorb::json::toStd(_currentOrder.value() ? _currentOrder.value()->serialNumber : QString());
    trackActivity(QStringLiteral("order_completed"), event);
    co_return true;
}

// Requires the JSON value true itself: null, false and the number 1 all count as failure.
bool OdooOrderManager::isLineUpdateSuccessful(const Json &answer)
{
    return answer.is_boolean() && answer.get<bool>();
}

// Returns true or throws; there is no path that returns false.
QCoro::Task<bool> OdooOrderManager::updateLine(qint64 lineId, Json values)
{
    QPointer<OdooOrderManager> self(this);
    qCDebug(_writeLog).noquote() << "order line update payload " + C::logText(values);
    const Json request = noArgsCall("sale.order.line", "app_write", Json::array({lineId, values}));
    // The null default does not pass isLineUpdateSuccessful, so it ends in the same StateError as
    // a rejection.
    const Json answer = co_await C::run(request, Json(nullptr));
    if (isLineUpdateSuccessful(answer)) {
        if (self)
            noteOrdersChanged();
        co_return true;
    }
    if (self)
        qCWarning(_writeLog).noquote() << "order line update rejected for line " + QString::number(lineId);
    throw StateError(QStringLiteral("Order line update was rejected by the server"));
}

// Falls back to an empty serial number when no order is current, so the key is present in either
// case.
Json OdooOrderManager::_currentOrderEventFields() const
{
    Json fields = Json::object();
    fields["serial_number"] =
        qorb::json::toStd(_currentOrder.value() ? _currentOrder.value()->serialNumber : QString());
    return fields;
}

// Accepts the order through its web route with the access token, and returns the reply map.
// Success is tracked as order_accepted; a failure is tracked as order_error and then reaches the
// caller unchanged.
QCoro::Task<Json> OdooOrderManager::acceptSaleOrder(
    qint64 orderId, QString accessToken, QString name, QString signature)
{
    QPointer<OdooOrderManager> self(this);
    const QString route = QStringLiteral("/my/orders/%1/accept").arg(orderId);
    Json params = Json::object();
    params["order_id"] = orderId;
    params["access_token"] = qorb::json::toStd(accessToken);
    params["name"] = qorb::json::toStd(name);
    params["signature"] = qorb::json::toStd(signature);
    std::exception_ptr failure;
    try {
        Json reply = co_await postAcceptance(route, std::move(params));
        // The log form hides the token wherever the reply repeats it.
        QString replyText = C::logText(reply);
        // Replacing an empty string would insert the marker around every character of the text,
        // hence the check.
        if (!accessToken.isEmpty())
            replyText.replace(accessToken, QStringLiteral("<hidden>"));
        if (self)
            qCDebug(_writeLog).noquote() << "acceptSaleOrder() response = " + replyText;
        // Checked after the logging, so a reply of the wrong kind still shows up in the log. The
        // throw lands in the catch below and is tracked like a failed call.
        if (!reply.is_object())
            throw AnswerTypeError(QStringLiteral("acceptSaleOrder: the reply is %1, not a map")
                                      .arg(QString::fromLatin1(qorb::json::kindName(reply))));
        if (self)
            noteOrdersChanged();
        Json event = Json::object();
        event["order_id"] = orderId;
        event["serial_number"] = self ? _currentOrderEventFields()["serial_number"] : Json("");
        trackActivity(QStringLiteral("order_accepted"), event);
        co_return reply;
    } catch (...) {
        failure = std::current_exception();
    }
    Json event = Json::object();
    event["operation"] = "accept_sale_order";
    event["order_id"] = orderId;
    // The event carries the exception's type name and not its message.
    event["error_type"] = qorb::json::toStd(qorb::exceptionTypeName(failure));
    trackActivity(QStringLiteral("order_error"), event);
    // Rethrows the stored exception with its original type, so callers can still tell a timeout
    // from a refusal.
    std::rethrow_exception(failure);
}
