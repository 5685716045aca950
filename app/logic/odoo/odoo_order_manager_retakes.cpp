/*
 * Counts what a customer has to supply again for an order and reads the reasons for a retake. The
 * count adds two sources: line media with status "retake", asked of Odoo in one query, and
 * rejected slots in the execution of each order line, read line by line through the upload API.
 * Each execution read opens its own client and closes it before returning or failing.
 */
#include "logic/odoo/odoo_order_manager.h"

#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/backend_session_id.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_api.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>

namespace {

using C = OdooModelCall;

// Odoo sends false for an unset many2one, so a missing key, null and false all mean no definition.
bool hasDefinition(const Json &line)
{
    const auto it = line.find("order_process_definition_id");
    return it != line.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

} // namespace

QCoro::Task<int> OdooOrderManager::getRetakeItemCount(qint64 orderId)
{
    QPointer<OdooOrderManager> self(this);
    try {
        Json lineKwargs = Json::object();
        lineKwargs["fields"] = Json::array({"id", "order_process_definition_id"});
        // False lifts the row limit; a capped list would make the count too low.
        lineKwargs["limit"] = false;
        const Json lineRequest = C::params("sale.order.line", "search_read",
            Json::array({Json::array({C::condition("order_id", "=", orderId), C::condition("product_id", "<>", false)})}),
            std::move(lineKwargs));
        // No fallback here or in the count below, so a failed read is not mistaken for zero
        // retakes.
        const Json lines = co_await C::run(lineRequest, std::nullopt);
        if (!lines.is_array())
            throw AnswerTypeError(QStringLiteral("Order lines are not a list"));
        if (lines.empty())
            co_return 0;
        Json withDefinition = Json::array();
        for (const Json &line : lines) {
            if (line.is_object() && hasDefinition(line))
                withDefinition.push_back(line.at("id"));
        }
        int count = 0;
        // Without a line that has a definition the query is skipped and the media part stays 0.
        if (!withDefinition.empty()) {
            const Json countRequest = C::params("sale.order.line.media", "search_count",
                Json::array({Json::array({C::condition("sale_order_line_id", "in", withDefinition),
                    C::condition("status", "=", "retake")})}));
            const Json answer = co_await C::run(countRequest, std::nullopt);
            if (!answer.is_number_integer())
                throw AnswerTypeError(QStringLiteral("The retake count is not an integer"));
            count = answer.get<int>();
        }
        // Covers all lines read, including those without a definition. With 2 media to retake and
        // 3 rejected slots on one line the result is 5.
        for (const Json &line : lines) {
            const qint64 lineId = line.at("id").get<qint64>();
            std::optional<ExecutionSnapshot> snapshot;
            try {
                snapshot = co_await readRetakeExecution(lineId);
            } catch (const OrderProcessFileUploadException &e) {
                // A line without an execution adds nothing; any other upload error ends the whole
                // count.
                if (e.code() != OrderProcessFileUploadErrorCode::notFound)
                    throw;
            }
            if (!snapshot)
                continue;
            // A set per line, so a slot listed under several steps counts once: rejected ids 4, 4
            // and 9 add 2.
            QSet<qint64> rejected;
            for (const auto &step : snapshot->steps) {
                for (const auto &slot : step.executionSlots) {
                    if (slot.reviewState == ExecutionSlotReviewState::rejected)
                        rejected.insert(slot.id);
                }
            }
            count += int(rejected.size());
        }
        co_return count;
    } catch (const std::exception &e) {
        if (self)
            qCCritical(log()).noquote() << "getRetakeItemCount() failed:" << e.what();
        throw;
    }
}

QCoro::Task<ExecutionSnapshot> OdooOrderManager::readRetakeExecution(qint64 lineId)
{
    HttpOrderProcessFileUploadApi api(std::make_unique<QNetworkAccessManager>(),
        QUrl(odoo().odooClient()->baseAddress()), currentBackendSessionId);
    // The exception is held back so that close() runs on success and failure alike, then it is
    // rethrown unchanged for getRetakeItemCount to inspect its code.
    std::exception_ptr failure;
    ExecutionSnapshot snapshot;
    try {
        snapshot = co_await api.retrieve(lineId);
    } catch (...) {
        failure = std::current_exception();
    }
    api.close();
    if (failure)
        std::rethrow_exception(failure);
    co_return snapshot;
}

QCoro::Task<QList<RetakeReason>> OdooOrderManager::getMediaRetakeReasons(qint64 lineMediaId)
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "name", "description"});
    kwargs["context"] = C::liveContext();
    const Json request = C::params("retake.reason", "search_read",
        Json::array({Json::array({C::condition("sale_order_line_media_ids.id", "=", lineMediaId)})}), std::move(kwargs));
    // A failed read can come back as an empty list, the same as a media item without reasons.
    const Json rows = co_await C::run(request, Json::array());
    co_return RetakeReason::fromJsonArray(rows);
}
