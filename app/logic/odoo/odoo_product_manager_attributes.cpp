// The validated attribute load of a product template and its value rows.
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <algorithm>

namespace
{

using C = OdooModelCall;

// Builds the error without throwing it, so each caller writes its own throw. With what as
// "template" and id 7 the text is "Invalid template response for product template 7".
FormatError malformed(const char *what, qint64 templateId)
{
    return FormatError(
        QStringLiteral("Invalid %1 response for product template %2").arg(QString::fromLatin1(what)).arg(templateId));
}

// Hands back the same reference it was given, so a caller can loop over the result only while its
// own reply lives. An empty array passes, and callers that need a row check for that themselves.
const Json &rows(const Json &reply, const char *what, qint64 templateId)
{
    if (!reply.is_array() || !std::all_of(reply.begin(), reply.end(), [](const Json &r) { return r.is_object(); }))
        throw malformed(what, templateId);
    return reply;
}

// Accepts just the pair form of a many-to-one field, a positive id followed by its text. [12,
// "Size"] gives 12, while false, [12], [0, "Size"] and a null pointer from member() throw.
qint64 relationId(const Json *value, const char *what, qint64 templateId)
{
    if (!value || !value->is_array() || value->size() != 2 || !(*value)[0].is_number_integer() ||
        (*value)[0].get<qint64>() <= 0 || !(*value)[1].is_string())
        throw malformed(what, templateId);
    return (*value)[0].get<qint64>();
}

// The pointer leads into the row and holds only as long as the row does. A key that is present
// with a JSON null still gives a pointer, so callers check the type as well.
const Json *member(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

// A missing key and a value that is no integer both give nullopt, which compares unequal to any
// id. Callers can therefore test the id in one comparison.
std::optional<qint64> intMember(const Json &row, const char *key)
{
    const Json *v = member(row, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->get<qint64>();
}

// Keeps first-seen order, which a set would lose. The search is linear.
void appendUnique(QList<qint64> &list, qint64 id)
{
    if (!list.contains(id))
        list.append(id);
}

// Starts from an explicit array, so that an empty list becomes [] and not a JSON null.
Json idList(const QList<qint64> &ids)
{
    Json out = Json::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}

// Template step: the template's attribute line ids.
QCoro::Task<QList<qint64>> templateStep(Json params, qint64 templateId)
{
    const Json reply = co_await C::send(std::move(params));
    rows(reply, "template", templateId);
    // No row means the template does not exist, which is reported as a missing record and not as a
    // malformed reply.
    if (reply.empty())
        throw StateError(QStringLiteral("Product template with id %1 not found").arg(templateId));
    // A missing or non-integer id is nullopt here and so fails the comparison too.
    if (reply.size() != 1 || intMember(reply[0], "id") != templateId)
        throw malformed("template", templateId);
    const Json *lineIds = member(reply[0], "attribute_line_ids");
    QList<qint64> ids;
    // Odoo can answer false for an empty field, so false counts as a template without lines. A
    // true falls through to the array check and throws.
    if (lineIds && lineIds->is_boolean() && !lineIds->get<bool>())
        co_return ids;
    if (!lineIds || !lineIds->is_array())
        throw malformed("attribute line IDs", templateId);
    for (const Json &id : *lineIds) {
        if (!id.is_number_integer() || id.get<qint64>() <= 0)
            throw malformed("attribute line IDs", templateId);
        // Repeated ids collapse: [4, 4, 9] becomes 4, 9.
        appendUnique(ids, id.get<qint64>());
    }
    co_return ids;
}

// Line step: the attributes of the lines, in first-seen order.
QCoro::Task<QList<qint64>> lineStep(Json params, qint64 templateId, QList<qint64> lineIds)
{
    const Json reply = co_await C::send(std::move(params));
    QList<qint64> attributeIds;
    for (const Json &row : rows(reply, "attribute lines", templateId)) {
        const auto id = intMember(row, "id");
        // Refuses a row that was not asked for. Fewer rows than line ids are accepted.
        if (!id || !lineIds.contains(*id))
            throw malformed("attribute lines", templateId);
        if (relationId(member(row, "product_tmpl_id"), "line template", templateId) != templateId)
            throw malformed("attribute lines", templateId);
        // Two lines of the same attribute yield its id once, so the attribute step asks for it
        // once.
        appendUnique(attributeIds, relationId(member(row, "attribute_id"), "line attribute", templateId));
    }
    co_return attributeIds;
}

// Attribute step: the attribute rows, each one asked for.
QCoro::Task<Json> attributeStep(Json params, qint64 templateId, QList<qint64> attributeIds)
{
    // Not const, so that the final co_return can move the rows out instead of copying them.
    Json reply = co_await C::send(std::move(params));
    for (const Json &row : rows(reply, "attribute metadata", templateId)) {
        const auto id = intMember(row, "id");
        if (!id || !attributeIds.contains(*id))
            throw malformed("attribute metadata", templateId);
    }
    co_return reply;
}

// Builds the keyword arguments that the search_read calls here share, taking both parts by value
// so that they can be moved in.
Json withContext(Json fields, Json context)
{
    Json kwargs = Json::object();
    kwargs["fields"] = std::move(fields);
    kwargs["context"] = std::move(context);
    return kwargs;
}

Json templateStepFields()
{
    return Json::array({"id", "attribute_line_ids"});
}
// lineStep checks all three fields, so dropping one makes each line row count as malformed.
Json lineStepFields()
{
    return Json::array({"id", "attribute_id", "product_tmpl_id"});
}
Json attributeFields()
{
    return Json::array({"id", "code", "name", "display_name", "display_type", "create_variant", "required", "user_help",
        "image_help", "visibility_condition_attr_id", "visibility_condition_value_id"});
}
Json valueLineFields()
{
    return Json::array({"attribute_id", "value_ids"});
}
// attribute_id must stay in the list, because _attributesWithValues matches each value row to its
// attribute by it.
Json valueFields()
{
    return Json::array({"attribute_id", "code", "color", "html_color", "name", "display_name", "display_type",
        "image_url", "is_custom", "data_type", "min_value", "max_value", "validation_regex", "required", "user_help",
        "image_help"});
}

// The three steps through the session wrapper, without a default: every failure is passed on.
QCoro::Task<QList<qint64>> runTemplateStep(Json params, qint64 templateId)
{
    // The lambda keeps copies and passes them by value, so the step's coroutine owns its arguments
    // and does not depend on the lambda living on while it is suspended.
    return odoo().executeRPC<QList<qint64>>([params, templateId] { return templateStep(params, templateId); });
}

QCoro::Task<QList<qint64>> runLineStep(Json params, qint64 templateId, QList<qint64> lineIds)
{
    return odoo().executeRPC<QList<qint64>>(
        [params, templateId, lineIds] { return lineStep(params, templateId, lineIds); });
}

QCoro::Task<Json> runAttributeStep(Json params, qint64 templateId, QList<qint64> attributeIds)
{
    return odoo().executeRPC<Json>(
        [params, templateId, attributeIds] { return attributeStep(params, templateId, attributeIds); });
}

} // namespace

QCoro::Task<QList<ProductAttribute>> OdooProductManager::getProductTemplateAttributes(qint64 templateId)
{
    // Refuses 0 and negative ids before anything is sent.
    if (templateId < 1)
        throw InvalidArgumentError(QStringLiteral("productTemplateId"), QString::number(templateId));
    // Taken once, so that all three steps use the same context.
    const Json context = C::languageContext();

    const Json kwargs = withContext(templateStepFields(), context);
    // The outer array is the positional argument list and the inner one the domain with its
    // conditions.
    const Json templateParams = C::params(
        "product.template", "search_read", Json::array({Json::array({C::condition("id", "=", templateId)})}), kwargs);
    const QList<qint64> lineIds = co_await runTemplateStep(templateParams, templateId);
    // Without lines there is nothing to look up, so the two later calls are skipped.
    if (lineIds.isEmpty())
        co_return QList<ProductAttribute>{};

    // Odoo joins the conditions of a domain with "and": a line must be among the ids and belong to
    // the template. lineStep checks the same two facts in the reply.
    const Json lineDomain =
        Json::array({C::condition("id", "in", idList(lineIds)), C::condition("product_tmpl_id", "=", templateId)});
    const Json lineParams = C::params("product.template.attribute.line", "search_read", Json::array({lineDomain}),
        withContext(lineStepFields(), context));
    const QList<qint64> attributeIds = co_await runLineStep(lineParams, templateId, lineIds);
    if (attributeIds.isEmpty())
        co_return QList<ProductAttribute>{};

    const Json attributeParams = C::params("product.attribute", "search_read",
        Json::array({Json::array({C::condition("id", "in", idList(attributeIds))})}),
        withContext(attributeFields(), context));
    const Json attributeRows = co_await runAttributeStep(attributeParams, templateId, attributeIds);
    // The rows go on in the order of the reply, not in the order of the lines.
    co_return ProductAttribute::fromJsonArray(attributeRows);
}

QCoro::Task<Json> OdooProductManager::getProductTemplateAttributesValues(qint64 templateId)
{
    const Json request = C::params("product.template.attribute.line", "search_read",
        Json::array({Json::array({C::condition("product_tmpl_id", "=", templateId)})}),
        withContext(valueLineFields(), C::liveContext()));
    // Passes an empty list as default, where the three validated steps and getTemplateValueRows
    // have none.
    const Json lines = co_await C::run(request, Json::array());
    if (!lines.is_array())
        throw malformed("attribute values", templateId);

    // Collects the values of all lines without repeats: lines with [3, 5] and [5, 8] give 3, 5, 8.
    QList<qint64> valueIds;
    for (const Json &line : lines) {
        if (!line.is_object())
            throw malformed("attribute values", templateId);
        const Json *attribute = member(line, "attribute_id");
        const Json *values = member(line, "value_ids");
        // The attribute is only checked here, not used. One odd line fails the whole load.
        if (!attribute || !attribute->is_array() || attribute->empty() || !(*attribute)[0].is_number_integer())
            throw malformed("attribute values", templateId);
        if (!values || !values->is_array())
            throw malformed("attribute values", templateId);
        for (const Json &id : *values) {
            if (!id.is_number_integer())
                throw malformed("attribute values", templateId);
            appendUnique(valueIds, id.get<qint64>());
        }
    }

    // Also sent when no line names a value; the empty "in" list then matches nothing.
    const Json request2 = C::params("product.attribute.value", "search_read",
        Json::array({Json::array({C::condition("id", "in", idList(valueIds))})}),
        withContext(valueFields(), C::liveContext()));
    Json valueRows = co_await C::run(request2, Json::array());
    if (!valueRows.is_array())
        throw malformed("attribute values", templateId);
    co_return valueRows;
}

QCoro::Task<QList<ProductAttribute>> OdooProductManager::_attributesWithValues(qint64 templateId)
{
    // This load runs first because it validates the template id and throws before the value rows
    // are asked for.
    QList<ProductAttribute> attributes = co_await getProductTemplateAttributes(templateId);
    const Json valueRows = co_await getProductTemplateAttributesValues(templateId);
    for (ProductAttribute &attribute : attributes) {
        // Scans all rows for each attribute and compares ids. Rows of an attribute that is not in
        // the list are left out, and an attribute without rows keeps its empty values.
        for (const Json &row : valueRows) {
            const Json *pair = row.is_object() ? member(row, "attribute_id") : nullptr;
            if (pair && pair->is_array() && !pair->empty() && (*pair)[0].is_number_integer() &&
                (*pair)[0].get<qint64>() == attribute.id)
                attribute.values.append(ProductAttributeValue::fromJson(row));
        }
        qCDebug(log()).noquote() << "attribute" << attribute.id << attribute.code << "has" << attribute.values.size()
                                 << "values";
    }
    co_return attributes;
}

QCoro::Task<Json> OdooProductManager::getTemplateValueRows(qint64 templateId, QList<qint64> valueIds)
{
    Json ids = Json::array();
    for (qint64 id : valueIds)
        ids.push_back(id);
    Json domain = Json::array({C::condition("product_tmpl_id", "=", templateId),
                               C::condition("product_attribute_value_id", "in", ids)});
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "product_attribute_value_id"});
    kwargs["context"] = C::liveContext();
    const Json request = C::params("product.template.attribute.value", "search_read", Json::array({domain}), kwargs);
    // A failed lookup fails the save rather than dropping the custom values.
    Json rows = co_await C::run(request, std::nullopt);
    // The local variable hides the rows() helper, so only the list itself is checked here and not
    // its elements.
    if (!rows.is_array())
        throw AnswerTypeError(QStringLiteral("expected a list of rows, got ") + qorb::json::kindName(rows));
    co_return rows;
}

// Reads both forms of the field: [31, "Red"] and a bare 31 give 31. A missing key, false or an
// empty array gives -1.
qint64 OdooProductManager::rowValueId(const Json &row)
{
    const auto it = row.find("product_attribute_value_id");
    if (it == row.end())
        return -1;
    if (it->is_array() && !it->empty() && (*it)[0].is_number_integer())
        return (*it)[0].get<qint64>();
    if (it->is_number_integer())
        return it->get<qint64>();
    return -1;
}
