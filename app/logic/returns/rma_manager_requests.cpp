// The return wizard's choice lists, return creation and the repair conversation.
#include "exceptions/app_session_timeout_exception.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/query_errors.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "platform/detached_task.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>

namespace
{

using C = OdooModelCall;

Json contextKwargs()
{
    Json kwargs = Json::object();
    kwargs["context"] = C::liveContext();
    return kwargs;
}

// The outer array holds the positional arguments and the inner one is the empty domain, so the
// call reads every record the backend lets the user see.
Json emptyDomainRead(const char *model, const char *method, Json fields)
{
    Json kwargs = Json::object();
    kwargs["fields"] = std::move(fields);
    kwargs["context"] = C::liveContext();
    return C::params(model, method, Json::array({Json::array()}), std::move(kwargs));
}

// What a request line may show in a log: its ids, its quantity and how many photos it
// carries; never texts, dates or photo data.
QString linesSummary(const QList<QVariantMap> &lines)
{
    // A line with product_id 7, product_uom_qty 2 and one filled "img_" value gives "1 lines
    // [{product_id=7, product_uom_qty=2, photos=1}]". The type is tested along with the key, so a
    // text stored under an "_id" key is not written out, and an empty photo value is not counted.
    QStringList out;
    for (const QVariantMap &line : lines) {
        QStringList parts;
        int photos = 0;
        for (auto it = line.begin(); it != line.end(); ++it) {
            const QString &key = it.key();
            if (key.startsWith(QStringLiteral("img_"))) {
                photos += it.value().toString().isEmpty() ? 0 : 1;
                continue;
            }
            const bool number = it.value().typeId() == QMetaType::Int || it.value().typeId() == QMetaType::LongLong
                                || it.value().typeId() == QMetaType::Double;
            if (number && (key.endsWith(QStringLiteral("_id")) || key.startsWith(QStringLiteral("product_uom"))))
                parts << key + QLatin1Char('=') + it.value().toString();
        }
        parts << QStringLiteral("photos=%1").arg(photos);
        out << QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return QStringLiteral("%1 lines [").arg(lines.size()) + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A refusal the backend answers instead of failing.
bool isRefusal(const Json &answer)
{
    // Three answers count as a refusal: a plain false, an object whose "success" is false, and an
    // object whose "error" is neither null nor false. An empty error text therefore refuses too,
    // while null, a number or a list passes as a created return.
    if (answer.is_boolean() && !answer.get<bool>())
        return true;
    if (answer.is_object()) {
        const auto success = answer.find("success");
        if (success != answer.end() && success->is_boolean() && !success->get<bool>())
            return true;
        const auto error = answer.find("error");
        if (error != answer.end() && !error->is_null() && !(error->is_boolean() && !error->get<bool>()))
            return true;
    }
    return false;
}

Json operationFields()
{
    return Json::array({"id", "name"});
}
Json problemFields()
{
    return Json::array({"id", "description"});
}

} // namespace

// The order id is nested twice: the outer array holds the arguments, and the first argument is
// itself a list of ids.
QCoro::Task<QList<DeliveryAddress>> RmaManager::getShippingAddresses(qint64 orderId)
{
    const Json request =
        C::params("rma", "get_shipping_addresses", Json::array({Json::array({orderId})}), contextKwargs());
    const Json rows = co_await C::run(request, Json::array());
    co_return DeliveryAddress::fromJsonArray(rows);
}

QCoro::Task<QList<RmaSelectableOrderLine>> RmaManager::getSelectablesOrderLines(qint64 orderId)
{
    const Json request =
        C::params("rma", "get_selectables_order_lines", Json::array({Json::array({orderId})}), contextKwargs());
    // The fallback is an array, which can never pass the object test below. A call that ends in
    // the fallback therefore throws instead of looking like an order without selectable lines.
    const Json reply = co_await C::run(request, Json::array());
    if (!reply.is_object() || !reply.contains("line_ids"))
        throw AnswerTypeError(QStringLiteral("get_selectables_order_lines: the answer holds no line_ids"));
    co_return RmaSelectableOrderLine::fromJsonArray(reply["line_ids"]);
}

QCoro::Task<QList<RmaOperation>> RmaManager::getRmaOperations()
{
    const Json rows =
        co_await C::run(emptyDomainRead("rma.operation", "app_search_read", operationFields()), Json::array());
    co_return RmaOperation::fromJsonArray(rows);
}

QCoro::Task<QList<RmaProblem>> RmaManager::_problems(const char *model)
{
    const Json rows = co_await C::run(emptyDomainRead(model, "search_read", problemFields()), Json::array());
    co_return RmaProblem::fromJsonArray(rows);
}

QCoro::Task<QList<RmaProblem>> RmaManager::getRmaProblems()
{
    return _problems("rma.problem");
}

QCoro::Task<QList<RmaProblem>> RmaManager::getRmaProblemsOthers()
{
    return _problems("rma.problem.others");
}

// Only the day is kept: 5 March 2024, 14:30 becomes "2024-03-05". This has to run before toJson,
// which has no date case and would write a date-time with its time of day. Values nested in lists
// or maps are not visited, and a second run changes nothing because the dates are texts by then.
void RmaManager::convertDates(QList<QVariantMap> &lines)
{
    for (QVariantMap &line : lines) {
        for (auto it = line.begin(); it != line.end(); ++it) {
            const int type = it.value().typeId();
            if (type == QMetaType::QDateTime)
                it.value() = it.value().toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
            else if (type == QMetaType::QDate)
                it.value() = it.value().toDate().toString(QStringLiteral("yyyy-MM-dd"));
        }
    }
}

// Converts recursively, so maps and lists may be nested to any depth. Signed and unsigned integers
// take separate branches because a large unsigned value would turn negative in a signed one.
Json RmaManager::toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantMap: {
        Json out = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[qorb::json::toStd(it.key())] = toJson(it.value());
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QVariant &item : value.toList())
            out.push_back(toJson(item));
        return out;
    }
    default:
        // Types without a case of their own are sent as their text form; a variant that has a type
        // but no value becomes null.
        if (value.isNull())
            return nullptr;
        return qorb::json::toStd(value.toString());
    }
}

// The lines are converted, copied to JSON and summarised for the log before the first wait, and
// the caller's list is not touched after it. Two kinds of failure reach the caller as exceptions,
// an expired session and a backend timeout; other failed calls and refusals give false. Either way
// one error event is sent first.
QCoro::Task<bool> RmaManager::createRma(QList<QVariantMap> &lines, qint64 orderId)
{
    QPointer<RmaManager> self(this);
    convertDates(lines);
    Json lineList = Json::array();
    for (const QVariantMap &line : lines)
        lineList.push_back(toJson(line));
    qCDebug(log()).noquote() << "Creating RMA for order " + QString::number(orderId) + ": " + linesSummary(lines);

    // Captures nothing but the order id, by value, so it can still report after the manager has
    // been destroyed during the wait.
    auto reportError = [orderId](const QString &errorType) {
        Json event = Json::object();
        event["operation"] = "create_rma";
        event["order_id"] = orderId;
        event["error_type"] = qorb::json::toStd(errorType);
        trackActivity(QStringLiteral("rma_error"), event);
    };

    Json answer;
    std::exception_ptr failure;
    try {
        // No default: a failed call must not pass for a created return.
        const Json request =
            C::params("rma", "app_create_rma", Json::array({orderId, std::move(lineList)}), Json::object());
        answer = co_await C::run(request, std::nullopt);
    } catch (...) {
        // The exception is kept so that logging and tracking happen in one place for every type;
        // it is rethrown below to sort out which ones the caller must see.
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            qCCritical(log()).noquote() << "Error creating RMA: " + qorb::exceptionText(failure);
        reportError(qorb::exceptionTypeName(failure));
        try {
            std::rethrow_exception(failure);
        } catch (const AppSessionTimeoutException &) {
            throw;
        } catch (const BackendTimeout &) {
            // The return may exist: the caller must say so rather than offer a retry.
            throw;
        } catch (...) {
            // For the caller this false looks the same as a refusal; the two differ in the event,
            // which carries the exception's type name here and "RmaRefused" there.
            co_return false;
        }
    }
    // A call that went through is not yet a created return, so the answer itself has to be checked
    // before success is reported.
    if (isRefusal(answer)) {
        if (self)
            qCCritical(log()).noquote() << "Error creating RMA: refused by the backend: " + C::logText(answer);
        reportError(QStringLiteral("RmaRefused"));
        co_return false;
    }
    if (self)
        qCDebug(log()) << "RMA created for order" << orderId;
    // Sent without testing the manager pointer: the return exists at the backend even if the
    // manager is gone.
    Json event = Json::object();
    event["order_id"] = orderId;
    trackActivity(QStringLiteral("rma_created"), event);
    co_return true;
}

QCoro::Task<QList<ChatterMessage>> RmaManager::getRepairChat(qint64 repairId)
{
    QPointer<RmaManager> self(this);
    Json kwargs = Json::object();
    kwargs["context"] = C::languageContext();
    const Json request = C::params("repair.order", "get_customer_messages", Json::array({repairId}), std::move(kwargs));
    const Json rows = co_await C::run(request, Json::array());
    // An answer that is not an array is logged as -1, which keeps it apart from an empty
    // conversation, logged as 0.
    if (self)
        qCDebug(log()) << "getRepairChat" << repairId << "answered" << (rows.is_array() ? int(rows.size()) : -1)
                       << "messages";
    co_return ChatterMessage::fromJsonArray(rows);
}

QCoro::Task<ChatterMessage> RmaManager::createClientRepairMessage(qint64 repairId, QString text)
{
    QPointer<RmaManager> self(this);
    // The partner is read from the session before the wait, so the message belongs to whoever was
    // signed in when it was sent.
    const qint64 partnerId = C::sessionPartnerId();
    const Json request = C::params("repair.order", "app_create_customer_message",
        Json::array({repairId, partnerId, qorb::json::toStd(text)}), Json::object());
    const Json reply = co_await C::run(request, Json::array());
    // The log names the kind of JSON value received and leaves out the message text.
    if (self)
        qCDebug(log()) << "createClientRepairMessage" << repairId << "answered" << qorb::json::kindName(reply);
    co_return ChatterMessage::fromJson(reply);
}
