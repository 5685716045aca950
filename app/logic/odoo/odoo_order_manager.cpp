/*
 * Reads sale orders and what belongs to them (lines, products, media, attributes, repairs) and
 * publishes part of it in observables. Each read builds its arguments, goes out through
 * OdooModelCall::run() and, except for the attributes, turns the rows into model objects. The list
 * path goes from an order search through getOrderLines() to getProduct(), filling _linesByOrder
 * and _productsById. The detail path goes from getOrderExtended() through getOrderLinesExtended()
 * and publishes the cover line, then the lines, then the order. Methods that use members after a
 * co_await hold a QPointer to the manager, which may be destroyed while a request runs.
 */
#include "logic/odoo/odoo_order_manager.h"

#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/query_errors.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace
{

using C = OdooModelCall;

Json orderListFields()
{
    return Json::array(
        {"id", "name", "date_order", "partner_id", "serial_number", "state", "qorb_state", "qorb_state_display",
            "qorb_previous_state", "customer_status_id", "client_order_ref", "patient_reference", "order_line"});
}

// Unlike the list fields, these include access_token. Rows read with them belong in the log only
// through logText(), which hides it; a plain dump() would write it out.
Json orderDetailFields()
{
    return Json::array({"id", "name", "date_order", "partner_id", "serial_number", "state", "qorb_state",
        "qorb_state_display", "qorb_previous_state", "client_order_ref", "patient_reference", "cpo", "show_mockups",
        "editable_mockups", "order_line", "access_token"});
}

// The base for the searches that need the user's language: the context is the place-holder that
// send() fills. Callers add order, offset and limit themselves.
Json searchKwargs(Json fields)
{
    Json kwargs = Json::object();
    kwargs["fields"] = std::move(fields);
    kwargs["context"] = C::liveContext();
    return kwargs;
}

Json lineFields()
{
    return Json::array({"id", "product_id"});
}

Json productKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "name", "image_256", "image_512", "default_code"});
    Json context = Json::object();
    // Lets the search find archived products too, which old order lines may still point to;
    // getProduct() would otherwise throw for them. This context has no "lang" entry, so send()
    // leaves it as it is.
    context["active_test"] = false;
    kwargs["context"] = std::move(context);
    return kwargs;
}

Json extendedLineFields()
{
    return Json::array({"id", "order_id", "product_id", "name", "product_uom_qty", "product_uom", "price_unit",
        "discount", "price_total", "customer_lead", "product_attributes_localized", "is_cover", "valid_process_types",
        "direct_upload_extensions", "media_ids", "order_process_definition_id"});
}

Json lineMediaFields()
{
    return Json::array({"id", "sale_order_line_id", "order_process_definition_step_media_id", "status",
        "retake_reason_ids", "retake_additional_info", "order_process_definition_id",
        "order_process_definition_step_id", "order_process_definition_step_code", "order_process_definition_step_step",
        "order_process_definition_step_title", "order_process_definition_step_media_title"});
}

Json lineAttributeFields()
{
    return Json::array(
        {"id", "attribute_id", "attribute_line_id", "is_custom", "name", "display_name", "product_attribute_value_id"});
}

Json repairIdsFields()
{
    return Json::array({"repair_order_ids"});
}

Json orderLineDomain(qint64 orderId)
{
    // Conditions without an operator between them must both hold. The second leaves out lines
    // without a product, such as section titles and notes, for which getProduct() would have
    // nothing to look up.
    return Json::array({C::condition("order_id", "=", orderId), C::condition("product_id", "<>", false)});
}

Json searchRead(const char *model, Json domain, Json kwargs, const char *method = "search_read")
{
    // The domain is wrapped once more because it is the first positional argument: an empty domain
    // goes out as [[]], not as [].
    return C::params(model, method, Json::array({std::move(domain)}), std::move(kwargs));
}

QString domainText(const Json &domain)
{
    return qorb::json::toQString(domain.dump());
}

} // namespace

// The two domains are built once here and used by the home for its pending counts. Writes get a
// log category of their own, so their messages can be switched on separately from the reads.
OdooOrderManager::OdooOrderManager() :
    BaseOdooManager("qorb.order_manager"),
    precheckRefusedDomain(Json::array({C::condition("qorb_state", "=", "precheck_refused")})),
    mockupSentDomain(Json::array({C::condition("qorb_state", "=", "mockup_sent")})),
    _writeLog("qorb.order_manager.writes", QtWarningMsg)
{
}

// Returns the orders after loading the lines and products of each. Those are not put into the
// returned orders but into _linesByOrder and _productsById.
QCoro::Task<QList<SaleOrder>> OdooOrderManager::_searchOrders(Json domain, Json kwargs)
{
    QPointer<OdooOrderManager> self(this);
    const Json rows = co_await C::run(searchRead("sale.order", std::move(domain), std::move(kwargs)), Json::array());
    QList<SaleOrder> orders = SaleOrder::fromJsonArray(rows);
    // One request at a time: 10 orders with 3 lines each take 1 + 10 + 30 = 41 calls, because
    // getProduct() asks again even for a product it already holds. The page size therefore weighs
    // heavily on the loading time.
    for (const SaleOrder &order : orders) {
        if (!self)
            break;
        co_await getOrderLines(order.id);
    }
    co_return orders;
}

QCoro::Task<QList<SaleOrder>> OdooOrderManager::getOrdersByDomain(Json domain, int offset, int pageSize)
{
    qCDebug(log()).noquote() << "getOrdersByDomain() domain = " + domainText(domain);
    Json kwargs = searchKwargs(orderListFields());
    // Ids are unique, so the order of the rows is fixed and consecutive pages do not overlap while
    // no orders are added or removed.
    kwargs["order"] = "id desc";
    // Counts rows, not pages: with a page size of 10 the third page starts at offset 20.
    kwargs["offset"] = offset;
    kwargs["limit"] = pageSize;
    co_return co_await _searchOrders(std::move(domain), std::move(kwargs));
}

QCoro::Task<QList<SaleOrder>> OdooOrderManager::getOrders(int offset, QString search)
{
    // An empty search text gives the empty domain and so lists all orders instead of matching "%%"
    // against four fields.
    Json domain = search.isEmpty() ? Json::array() : C::anyFieldLike(search);
    qCDebug(log()).noquote() << "domain = " + domainText(domain);
    co_return co_await getOrdersByDomain(std::move(domain), offset, 10);
}

QCoro::Task<QList<SaleOrder>> OdooOrderManager::getLastOrders(int limit)
{
    QPointer<OdooOrderManager> self(this);
    // A zero timer lets the event loop turn once before anything is published. QCoro tasks start
    // running inside the call itself, so without the wait _lastOrdersLoaded would change while the
    // caller is still in the middle of its own work.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    if (!self)
        co_return QList<SaleOrder>{};
    // Stays false until every order has its lines and products; an exception on the way also
    // leaves it false.
    _lastOrdersLoaded.set(false);

    Json kwargs = searchKwargs(orderListFields());
    kwargs["order"] = "date_order desc";
    kwargs["limit"] = limit;
    const Json rows = co_await C::run(searchRead("sale.order", Json::array(), std::move(kwargs)), Json::array());
    QList<SaleOrder> orders = SaleOrder::fromJsonArray(rows);
    if (!self)
        co_return orders;
    // Published before the lines are loaded, so the orders can be shown early; _lastOrdersLoaded
    // tells when the rest is there.
    _lastOrders.set(orders);
    for (const SaleOrder &order : orders) {
        if (!self)
            break;
        co_await getOrderLines(order.id);
    }
    if (!self)
        co_return orders;
    _lastOrdersLoaded.set(true);
    // Reads the published list again instead of returning the local one: an overlapping call may
    // have replaced it during the waits above.
    co_return _lastOrders.value();
}

QCoro::Task<QList<SaleOrderLine>> OdooOrderManager::getOrderLines(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    Json kwargs = searchKwargs(lineFields());
    const Json rows =
        co_await C::run(searchRead("sale.order.line", orderLineDomain(orderId), std::move(kwargs)), Json::array());
    QList<SaleOrderLine> lines = SaleOrderLine::fromJsonArray(rows);
    // The lines are stored before their products are requested, so a reader may find a line whose
    // product is not in _productsById yet. An empty reply is stored as an empty list.
    if (self)
        _linesByOrder.mutableValue().insert(orderId, lines);
    // getProduct() works on this object, so the loop has to stop once the manager is gone. Its
    // result is dropped here; the call is made to fill _productsById.
    for (const SaleOrderLine &line : lines) {
        if (!self)
            break;
        co_await getProduct(line.productId);
    }
    co_return lines;
}

// Always asks the backend and then stores the answer in _productsById. An empty reply throws
// StateError, which also ends the loops of the callers: one product that cannot be found fails the
// load of the whole order list.
QCoro::Task<Product> OdooOrderManager::getProduct(qint64 productId)
{
    QPointer<OdooOrderManager> self(this);
    qCDebug(log()).noquote() << "getProduct(" + QString::number(productId) + ")...";
    const Json request = searchRead(
        "product.product", Json::array({C::condition("id", "=", productId)}), productKwargs(), "app_search_read");
    const Json rows = co_await C::run(request, Json::array());
    // Points into rows, which has to stay alive until the product is built from it.
    const Json *row = C::firstRow(rows);
    if (!row) {
        if (self)
            qCWarning(log()).noquote() << "getProduct: no product found for productId=" + QString::number(productId);
        throw StateError(QStringLiteral("Product with id %1 not found").arg(productId));
    }
    Product product = Product::fromJson(*row);
    if (self)
        _productsById.mutableValue().insert(productId, product);
    co_return product;
}

QCoro::Task<SaleOrderExtended> OdooOrderManager::getOrderExtended(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    const Json request =
        searchRead("sale.order", Json::array({C::condition("id", "=", orderId)}), searchKwargs(orderDetailFields()));
    const Json rows = co_await C::run(request, Json::array());
    const Json *row = C::firstRow(rows);
    if (!row) {
        if (self)
            qCWarning(log()).noquote() << "getOrderExtended: no order found for orderId=" + QString::number(orderId);
        throw StateError(QStringLiteral("Order with id %1 not found").arg(orderId));
    }
    SaleOrderExtended order = SaleOrderExtended::fromJson(*row);
    // Awaited before the order is published, so watchers of _currentOrder receive it complete with
    // its lines. By then _coverLine and _currentOrderLines already belong to this order.
    order.lines = co_await getOrderLinesExtended(order.id);
    if (self)
        _currentOrder.set(order);
    co_return order;
}

// Works in three passes over the lines: media first, then the choice of the cover line, then the
// products. The cover is published between the last two, so it can be shown before the products
// have arrived.
QCoro::Task<QList<SaleOrderLineExtended>> OdooOrderManager::getOrderLinesExtended(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    Json kwargs = searchKwargs(extendedLineFields());
    const Json rows =
        co_await C::run(searchRead("sale.order.line", orderLineDomain(orderId), std::move(kwargs)), Json::array());
    QList<SaleOrderLineExtended> lines = SaleOrderLineExtended::fromJsonArray(rows);
    for (SaleOrderLineExtended &line : lines) {
        // A line without a process definition gets an empty media list without a request.
        if (!line.orderProcessDefinitionId)
            line.medias = QList<SaleOrderLineMedia>{};
        else
            line.medias = co_await getOrderLineMedias(line.id);
    }
    // From here on members are written; without the manager the lines go back with their media but
    // without products.
    if (!self)
        co_return lines;

    std::optional<SaleOrderLineExtended> cover;
    // The first line marked as cover wins, and later ones are ignored.
    for (const auto &line : lines) {
        if (line.isCover) {
            cover = line;
            break;
        }
    }
    if (!cover)
        qCInfo(log()) << "Order" << orderId << "has no cover line";
    // Also set when no cover was found, which clears the cover line of the order shown before.
    _coverLine.set(cover);

    // While a product is awaited another load may publish its own cover line. The id is therefore
    // compared before the product is written, and a product already there is kept.
    for (SaleOrderLineExtended &line : lines) {
        line.product = co_await getProduct(line.productId);
        // The published cover line gets its product too, without a new announcement.
        if (self && line.isCover && _coverLine.value() && _coverLine.value()->id == line.id &&
            !_coverLine.value()->product)
            _coverLine.mutableValue()->product = line.product;
    }
    // Set only after the last product has arrived, so watchers never see this list half filled.
    if (self)
        _currentOrderLines.set(lines);
    co_return lines;
}

// Returns the media of one line and publishes nothing; the caller attaches them to the line. An
// empty reply gives an empty list.
QCoro::Task<QList<SaleOrderLineMedia>> OdooOrderManager::getOrderLineMedias(qint64 lineId)
{
    Json kwargs = searchKwargs(lineMediaFields());
    const Json request = searchRead(
        "sale.order.line.media", Json::array({C::condition("sale_order_line_id.id", "=", lineId)}), std::move(kwargs));
    const Json rows = co_await C::run(request, Json::array());
    co_return SaleOrderLineMedia::fromJsonArray(rows);
}

// Finds the attribute values of one product template that match the given value ids: template 7
// with ids 3 and 4 asks for rows of template 7 whose value is 3 or 4. The rows are returned as raw
// JSON, with no model type in between.
QCoro::Task<Json> OdooOrderManager::getOrderLineAttributes(qint64 templateId, QList<qint64> valueIds)
{
    QPointer<OdooOrderManager> self(this);
    Json ids = Json::array();
    for (qint64 id : valueIds)
        ids.push_back(id);
    const Json domain = Json::array({C::condition("product_tmpl_id.id", "=", templateId),
        C::condition("product_attribute_value_id.id", "in", std::move(ids))});
    Json kwargs = searchKwargs(lineAttributeFields());
    // No default: an empty answer would clear the line's values on the next write.
    Json rows = co_await C::run(searchRead("product.template.attribute.value", domain, std::move(kwargs)), std::nullopt);
    // Stops any other kind of answer here, so the caller can rely on a list. An empty list passes,
    // as it is a valid answer to the search.
    if (!rows.is_array())
        throw AnswerTypeError(QStringLiteral("expected a list of rows, got ") + qorb::json::kindName(rows));
    // The text is built only when debug logging is on, since qCDebug skips its arguments
    // otherwise.
    if (self)
        qCDebug(log()).noquote() << "getOrderLineAttributes() = " + C::logText(rows);
    co_return rows;
}

// Takes two requests: the first reads the repair ids from the order, the second reads those
// repairs. An order that is not found gives an empty list here, whereas getOrderExtended() throws
// for it.
QCoro::Task<QList<Repair>> OdooOrderManager::getLinkedOrderRepairs(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    const Json request = searchRead("sale.order", Json::array({C::condition("id", "=", orderId)}),
        searchKwargs(repairIdsFields()), "app_search_read");
    const Json orders = co_await C::run(request, Json::array());
    const Json *order = C::firstRow(orders);
    if (!order)
        co_return QList<Repair>{};
    const auto it = order->find("repair_order_ids");
    // Without ids the second request is skipped. The type is checked as well, so a field that does
    // not hold a list counts as no repairs.
    if (it == order->end() || !it->is_array() || it->empty())
        co_return QList<Repair>{};
    const Json repairIds = *it;
    if (self)
        qCDebug(log()).noquote() << "repairOrderIds = " + qorb::json::toQString(repairIds.dump());
    // Ids 12 and 15 give the domain [["id", "in", [12, 15]]]. The field list is sent empty, unlike
    // in the other searches, which name each field they read.
    const Json request2 = searchRead("repair.order", Json::array({C::condition("id", "in", repairIds)}),
        searchKwargs(Json::array()), "app_search_read");
    const Json rows = co_await C::run(request2, Json::array());
    co_return Repair::fromJsonArray(rows);
}
