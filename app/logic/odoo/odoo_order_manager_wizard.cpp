// The order wizard's write values, the line's process type and the confirmation that is
// never sent twice.
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/backend_errors.h"
#include "model/order_states.h"

#include <QPointer>

namespace
{

using C = OdooModelCall;

// Turns one form value into JSON for a write. An invalid or null variant becomes JSON null;
// anything else goes out as text, so the number 5 is sent as "5" and true as "true".
Json fieldValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return nullptr;
    return value.toString().toStdString();
}

// Builds the search_read that getOrderState runs. The id condition matches at most one row, and
// just the two listed fields come back.
Json orderStateRequest(qint64 orderId)
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "state"});
    kwargs["context"] = C::liveContext();
    const Json domain = Json::array({C::condition("id", "=", orderId)});
    return C::params("sale.order", "search_read", Json::array({domain}), kwargs);
}

} // namespace

// Values for an order that starts with a single line: one unit of productId, process type "steps"
// and no process definition.
Json OdooOrderManager::firstOrderValues(qint64 partnerId, qint64 productId)
{
    Json line = {{"product_id", productId},
                 {"product_uom_qty", 1.0},
                 {"process_type", "steps"},
                 {"order_process_definition_id", nullptr}};
    // A line is written as an Odoo command triple. [0, 0, line] creates the line together with the
    // order, so no line id is needed yet.
    return Json{{"partner_id", partnerId}, {"order_line", Json::array({Json::array({0, 0, line})})}};
}

// Gathers the row ids into one [6, false, ids] command, which replaces the whole linked set. Rows
// with ids 4 and 9 and one without an id give [[6, false, [4, 9]]]. Input that is not an array
// gives an empty set, which unlinks whatever was linked.
Json OdooOrderManager::noVariantIds(const Json &attributeRows)
{
    Json ids = Json::array();
    if (attributeRows.is_array())
        for (const auto &row : attributeRows)
            if (row.contains("id"))
                ids.push_back(row["id"]);
    return Json::array({Json::array({6, false, ids})});
}

// Starts from the order's full JSON, then rebuilds order_line from scratch, because Odoo expects
// commands there and not plain line objects. Each line becomes a create command, whatever id it
// has, and all lines get the same noVariantIds.
Json OdooOrderManager::newOrderValues(const SaleOrderExtended &order, const Json &noVariantIds)
{
    Json values = order.toJson();
    values["order_line"] = Json::array();
    if (order.lines)
        for (const auto &line : *order.lines) {
            Json lineJson = line.toJson();
            lineJson["product_no_variant_attribute_value_ids"] = noVariantIds;
            values["order_line"].push_back(Json::array({0, 0, lineJson}));
        }
    return values;
}

// Unlike newOrderValues, this sends just three header fields and, per line, the product and its
// no-variant values, so other stored fields are not overwritten.
Json OdooOrderManager::configurationValues(const SaleOrderExtended &order, const Json &noVariantIds)
{
    Json values = Json::object();
    values["client_order_ref"] = order.clientOrderRef.toStdString();
    values["patient_reference"] = order.patientReference.toStdString();
    values["cpo"] = order.cpo.toStdString();
    values["order_line"] = Json::array();
    if (order.lines)
        for (const auto &line : *order.lines) {
            Json entry = Json::object();
            entry["product_id"] = line.productId;
            entry["product_no_variant_attribute_value_ids"] = noVariantIds;
            // Id -1 marks a line that is not stored yet and is created; any other id updates that
            // line in place. Lines with ids -1 and 12 give [0, 0, entry] and [1, 12, entry].
            values["order_line"].push_back(line.id == -1 ? Json::array({0, 0, entry})
                                                         : Json::array({1, line.id, entry}));
        }
    return values;
}

// Applies a newer set of write values to an order that already exists. The order supplies the line
// ids and the values supply the products, so configurationValues then emits updates for stored
// lines instead of creating them again. The caller's order stays as it was, since the changes go
// into a copy.
Json OdooOrderManager::reconfigurationValues(const SaleOrderExtended &made, const Json &values)
{
    SaleOrderExtended order = made;
    Json noVariantIds = Json::array({Json::array({6, false, Json::array()})});
    const Json lines = values.value("order_line", Json::array());
    if (order.lines)
        for (int i = 0; i < order.lines->size() && i < int(lines.size()); ++i) {
            const Json &command = lines[std::size_t(i)];
            if (!command.is_array() || command.size() < 3 || !command[2].is_object())
                continue;
            const Json &line = command[2];
            if (line.contains("product_id") && line["product_id"].is_number_integer())
                (*order.lines)[i].productId = line["product_id"].get<qint64>();
            // One noVariantIds value serves all lines in configurationValues, so it is taken from
            // the first command. Without it the empty replace command set above stays.
            if (i == 0 && line.contains("product_no_variant_attribute_value_ids"))
                noVariantIds = line["product_no_variant_attribute_value_ids"];
        }
    return configurationValues(order, noVariantIds);
}

// Rewrites the custom values of one stored line. The form is keyed by the decimal text of
// rowValueId, while the record written refers to the row's own "id"; the two must not be swapped.
Json OdooOrderManager::measurementValues(qint64 lineId, const Json &templateValueRows, const QVariantMap &values)
{
    // Command 5 unlinks the existing custom values. Odoo applies commands in order, so it has to
    // stand before the creates, or it would drop the new values too.
    Json commands = Json::array({Json::array({5, 0, 0})});
    for (const auto &row : templateValueRows) {
        Json custom = Json::object();
        custom["custom_product_template_attribute_value_id"] = row.value("id", Json());
        // A measurement missing from the form is written as empty text, not skipped.
        custom["custom_value"] =
            values.value(QString::number(OdooProductManager::rowValueId(row))).toString().toStdString();
        custom["sale_order_line_id"] = lineId;
        commands.push_back(Json::array({0, 0, custom}));
    }
    Json lineValues = Json::object();
    lineValues["product_custom_attribute_value_ids"] = commands;
    Json update = Json::object();
    update["order_line"] = Json::array({Json::array({1, lineId, lineValues})});
    return update;
}

// Builds the bare values of an extra line; extrasValues wraps them in a create command. The line
// is new, so no clearing command is needed as in measurementValues. A value absent from formData
// is sent as null here, not as empty text.
Json OdooOrderManager::extraLine(qint64 productId, const Json &noVariantIds, const Json &templateValueRows,
                                 const Json &formData)
{
    Json line = Json::object();
    line["product_id"] = productId;
    line["product_no_variant_attribute_value_ids"] = noVariantIds;
    Json customValues = Json::array();
    for (const auto &row : templateValueRows) {
        Json entry = Json::object();
        entry["custom_product_template_attribute_value_id"] = row.value("id", Json());
        const std::string valueKey = QString::number(OdooProductManager::rowValueId(row)).toStdString();
        entry["custom_value"] = formData.contains(valueKey) ? formData[valueKey] : Json();
        customValues.push_back(Json::array({0, 0, entry}));
    }
    line["product_custom_attribute_value_ids"] = customValues;
    return line;
}

// Replaces the extras in one write: stored ones are deleted with command 2, then the new ones are
// created. Stored ids 10, 11 and -1 with one extra give [[2, 11, 0], [0, 0, extra]]; -1 has
// nothing stored to delete.
Json OdooOrderManager::extrasValues(const SaleOrderExtended &order, const QList<Json> &extraLines)
{
    Json lines = Json::array();
    // The first line is the configured product; every later one is an extra to replace.
    if (order.lines)
        for (int i = 1; i < order.lines->size(); ++i)
            if ((*order.lines)[i].id != -1)
                lines.push_back(Json::array({2, (*order.lines)[i].id, 0}));
    for (const Json &line : extraLines)
        lines.push_back(Json::array({0, 0, line}));
    Json values = Json::object();
    values["order_line"] = lines;
    return values;
}

Json OdooOrderManager::summaryValues(const QVariantMap &values, const QString &qorbState)
{
    Json out = Json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out[it.key().toStdString()] = fieldValue(it.value());
    // Set after the loop so that qorbState wins over an entry of the same name in values.
    out["qorb_state"] = qorbState.toStdString();
    return out;
}

// updateLine throws when the write is not accepted, so a caller sees true or an exception, not
// false.
QCoro::Task<bool> OdooOrderManager::setLineProcessType(qint64 lineId, QString processType)
{
    Json values = Json::object();
    values["process_type"] = processType.toStdString();
    const bool written = co_await updateLine(lineId, std::move(values));
    co_return written;
}

// Throws instead of returning an empty state, because confirmOnce decides from this text whether
// to send again. Odoo sends false for an unset field, which the string check also turns away.
QCoro::Task<QString> OdooOrderManager::getOrderState(qint64 orderId)
{
    const Json rows = co_await C::run(orderStateRequest(orderId), std::nullopt);
    const Json *row = C::firstRow(rows);
    if (!row || !row->contains("state") || !(*row)["state"].is_string())
        throw StateError(QString::fromLatin1("The order's state could not be read"));
    co_return QString::fromStdString((*row)["state"].get<std::string>());
}

// Sends the confirmation unless an earlier one timed out and may have gone through. A timeout
// records the order id; the next call for that id first reads the state and sends again just when
// the state shows the order was not confirmed.
QCoro::Task<OdooOrderManager::Confirmation> OdooOrderManager::confirmOnce(qint64 orderId)
{
    // The manager can be destroyed while the coroutine is suspended, so its members are touched
    // after an await only if this pointer is still set.
    QPointer<OdooOrderManager> self(this);
    if (_unsettledConfirmations.contains(orderId)) {
        try {
            const QString state = co_await getOrderState(orderId);
            // Only a sale order went through; a quotation ("draft", "sent") is confirmed again,
            // and an order cancelled meanwhile is not.
            if (state == QLatin1String("sale") || state == QLatin1String("done")) {
                if (self)
                    _unsettledConfirmations.remove(orderId);
                co_return Confirmation::confirmed;
            }
            if (!OrderStates::neverConfirmed(state)) {
                if (self) {
                    _unsettledConfirmations.remove(orderId);
                    qCWarning(_writeLog) << "order" << orderId << "is" << state << "; it is not confirmed";
                }
                co_return Confirmation::refused;
            }
        } catch (const std::exception &e) {
            // The id stays recorded when the state cannot be read, so the next attempt starts with
            // the state check again.
            if (self)
                qCWarning(_writeLog) << "order state not read back:" << e.what();
            co_return Confirmation::unknown;
        }
    }
    bool confirmed = false;
    try {
        confirmed = co_await confirmAppOrder(orderId);
    } catch (const BackendTimeout &) {
        if (self)
            _unsettledConfirmations.insert(orderId);
        co_return Confirmation::unknown;
    }
    // Either answer, yes or no, settles the order, so later calls skip the state check.
    if (self)
        _unsettledConfirmations.remove(orderId);
    co_return confirmed ? Confirmation::confirmed : Confirmation::refused;
}
