#include "logic/odoo/odoo_order_manager.h"

#include "logic/odoo/odoo_model_call.h"

namespace {

using C = OdooModelCall;

bool hasDefinition(const Json &row)
{
    const auto it = row.find("order_process_definition_id");
    return it != row.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

} // namespace

QCoro::Task<int> OdooOrderManager::getRetakeItemCount(qint64 orderId)
{
    try {
        Json domain = Json::array({C::condition("order_id", "=", orderId), C::condition("product_id", "<>", false)});
        Json kwargs = Json::object();
        kwargs["fields"] = Json::array({"id", "order_process_definition_id"});
        kwargs["limit"] = false;
        const Json linesRequest = C::params("sale.order.line", "search_read", Json::array({std::move(domain)}), kwargs);
        const Json lines = co_await C::run(linesRequest, std::nullopt);
        if (!lines.is_array())
            throw std::runtime_error("Unexpected order line answer");
        if (lines.empty())
            co_return 0;
        Json withDefinition = Json::array();
        for (const Json &line : lines) {
            if (line.is_object() && hasDefinition(line))
                withDefinition.push_back(line.at("id"));
        }
        int count = 0;
        if (!withDefinition.empty()) {
            Json countDomain = Json::array({C::condition("sale_order_line_id", "in", withDefinition),
                C::condition("status", "=", "retake")});
            const Json countRequest =
                C::params("sale.order.line.media", "search_count", Json::array({std::move(countDomain)}));
            const Json answer = co_await C::run(countRequest, std::nullopt);
            if (!answer.is_number_integer())
                throw std::runtime_error("Unexpected retake count answer");
            count = answer.get<int>();
        }
        co_return count;
    } catch (const std::exception &error) {
        qCCritical(log()).noquote() << "getRetakeItemCount: " + QString::fromUtf8(error.what());
        throw;
    }
}
