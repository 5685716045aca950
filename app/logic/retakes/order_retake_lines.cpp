// Reading what an order's lines need again: rejected file slots, retake steps and their items.
#include "logic/retakes/order_retake_manager.h"

#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "model/model_utils.h"

#include <QPointer>

namespace {

using C = OdooModelCall;

// Joined with a step number by stepKey: six suffixes over ten steps, plus the three plain names,
// ask for 63 fields. _readLine skips a step whose need-retake key is missing, so dropping that
// suffix would hide retakes without an error.
constexpr const char *kStepSuffixes[] = {"_id", "_title", "_need_retake", "_adquisition_mode", "_retake_mode",
    "_retake_ids"};

// _readRetakeStep tests "status" and reads "id", and retakeItem reads "retake_additional_info".
// Without "status" in this list the test would see null, and the items would be passed over as not
// needing a retake.
constexpr const char *kLineMediaFields[] = {"id", "sale_order_line_id", "order_process_definition_step_media_id",
    "media_file", "status", "retake_reason_ids", "retake_additional_info", "order_process_definition_id",
    "order_process_definition_step_id", "order_process_definition_step_code", "order_process_definition_step_step",
    "order_process_definition_step_title", "order_process_definition_step_media_title"};

// "id", "order_id", "order_process_definition_id", then each suffix for steps 01 to 10.
Json retakeLineFields()
{
    Json fields = Json::array({"id", "order_id", "order_process_definition_id"});
    for (const char *suffix : kStepSuffixes) {
        for (int n = 1; n <= SaleOrderLineRetakeInfo::stepCount; ++n)
            fields.push_back(SaleOrderLineRetakeInfo::stepKey(n, suffix));
    }
    return fields;
}

Json contextOnly(const Json &context)
{
    Json kwargs = Json::object();
    kwargs["context"] = context;
    return kwargs;
}

// The backend's false for an empty text reads as the empty text; any other non-text fails.
QString textOrEmpty(const RowReader &row, const char *key)
{
    const Json *value = row.find(key);
    if (!value || qorb::json::isFalse(*value))
        return {};
    if (!value->is_string())
        throw AnswerTypeError(QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
    return ModelUtils::text(value->get_ref<const std::string &>());
}

// First element of a many-to-one pair (or a bare id); none for false.
std::optional<qint64> relationId(const Json &row, const char *key)
{
    const auto it = row.find(key);
    // A missing key and null count as no relation too. For example 7 and [7, "Name"] both give 7,
    // while [] or a text throws, so a malformed answer is not taken for an absent relation.
    if (it == row.end() || it->is_null() || qorb::json::isFalse(*it))
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_array() && !it->empty() && (*it)[0].is_number_integer())
        return (*it)[0].get<qint64>();
    throw AnswerTypeError(QStringLiteral("%1 is not a relation").arg(QLatin1String(key)));
}

// Joins two records of one photo: the definition says what to capture and how, while the line's
// record carries its identity and the extra information for the retake. media.id is the
// definition's id; the draft code matches photos by lineMediaId, so the two must not be swapped.
OrderWizardDataStepMedia retakeItem(const Json &definition, const Json &lineMedia, qint64 stepId,
    QList<RetakeReason> reasons)
{
    const RowReader d("OrderProcessDefinitionStepMedia", definition);
    const RowReader m("SaleOrderLineMedia", lineMedia);
    OrderWizardDataStepMedia media;
    media.id = d.readInt("id");
    media.lineMediaId = m.readInt("id");
    media.orderProcessDefinitionStepId = stepId;
    media.title = textOrEmpty(d, "title");
    media.description = textOrEmpty(d, "description");
    media.angle = d.readOptionalInt("angle");
    media.angleRequired = d.readFlag("angle_required");
    media.inclination = d.readOptionalInt("inclination");
    media.inclinationRequired = d.readFlag("inclination_required");
    media.mediaType = textOrEmpty(d, "media_type");
    media.overlayLeft = textOrEmpty(d, "overlay_left_url");
    media.overlayRight = textOrEmpty(d, "overlay_right_url");
    // The line's record says "retake", but the new capture starts as pending; restoreSelectedSteps
    // may then put back the status saved in the draft.
    media.status = MediaStatus::pending;
    media.retakeReasons = std::move(reasons);
    media.retakeAdditionalInfo = textOrEmpty(m, "retake_additional_info");
    return media;
}

} // namespace

// Reads the lines one after another, restores saved photo statuses from the draft, then publishes
// the result. If the session changes on the way, the caller still gets the lines read so far, but
// they are not published. Read errors propagate to the caller.
QCoro::Task<QList<SaleOrderLineRetakeInfo>> OrderRetakeManager::getOrderLinesRetakeInfo(qint64 orderId)
{
    QPointer<OrderRetakeManager> self(this);
    // Taken before the first suspension, so a beginRetake or disposeWizard during the reads makes
    // the later _isCurrent checks fail.
    const qint64 generation = _generation;
    const Json context = C::languageContext();
    Json kwargs = Json::object();
    kwargs["fields"] = retakeLineFields();
    kwargs["context"] = context;
    const Json request = C::params("sale.order.line", "search_read",
        Json::array({Json::array({C::condition("order_id", "=", orderId)})}), std::move(kwargs));
    // No default answer: a failed read is a failure, never an empty retake.
    const Json rows = co_await C::run(request, std::nullopt);
    if (!rows.is_array())
        throw AnswerTypeError(QStringLiteral("Order lines are not a list"));
    QList<SaleOrderLineRetakeInfo> lines;
    for (const Json &row : rows) {
        SaleOrderLineRetakeInfo line = co_await _readLine(row, context);
        if (!self)
            co_return lines;
        lines.append(std::move(line));
    }
    // restoreSelectedSteps writes to the current draft, so steps read for a session that has ended
    // must stop here.
    if (!self || !_isCurrent(generation, orderId))
        co_return lines;

    QList<OrderWizardDataStep> steps;
    for (const auto &line : lines)
        steps.append(line.retakeSteps);
    const QList<OrderWizardDataStep> restored = co_await restoreSelectedSteps(steps);
    if (!self || !_isCurrent(generation, orderId))
        co_return lines;
    // The restored list keeps the order and length of the flattened one, so a running index hands
    // the steps back. Lines with 2, 0 and 1 steps take restored[0] and [1], nothing, and
    // restored[2].
    qsizetype next = 0;
    for (auto &line : lines) {
        for (auto &step : line.retakeSteps)
            step = restored[next++];
    }
    // The published list is a separate object: status changes made through _applyToShown do not
    // reach the list returned here.
    _retakeLines.set(std::make_shared<QList<SaleOrderLineRetakeInfo>>(lines));
    co_return lines;
}

// row and context are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<SaleOrderLineRetakeInfo> OrderRetakeManager::_readLine(Json row, Json context)
{
    QPointer<OrderRetakeManager> self(this);
    SaleOrderLineRetakeInfo line = SaleOrderLineRetakeInfo::fromJson(row);

    // A line without an execution has no rejected slots.
    std::optional<ExecutionSnapshot> snapshot;
    try {
        snapshot = co_await orderManager().readRetakeExecution(line.id);
    } catch (const OrderProcessFileUploadException &e) {
        // Other codes are rethrown, so a failed read is not mistaken for a line with nothing
        // rejected.
        if (e.code() != OrderProcessFileUploadErrorCode::notFound)
            throw;
    }
    if (snapshot) {
        for (const auto &step : snapshot->steps) {
            for (const auto &slot : step.executionSlots) {
                if (slot.reviewState == ExecutionSlotReviewState::rejected)
                    line.rejectedFileSlotIds.append(slot.id);
            }
        }
    }

    // A step flagged for retake that cannot be read (no process definition, no step id) ends
    // the read: never an empty retake that could be completed without its photos.
    const std::optional<qint64> definitionId = relationId(row, "order_process_definition_id");
    for (int number = 1; number <= SaleOrderLineRetakeInfo::stepCount; ++number) {
        const auto need = row.find(SaleOrderLineRetakeInfo::stepKey(number, "_need_retake"));
        if (need == row.end() || need->is_null())
            continue;
        // Only true and false are accepted: a value such as 1 or "true" throws instead of being
        // guessed at, while a missing or null flag means no retake.
        if (!need->is_boolean())
            throw AnswerTypeError(QStringLiteral("The need-retake value of step %1 is not a boolean").arg(number));
        if (!need->get<bool>())
            continue;
        // Step 3 has its id in stepIds[2]; an id of 0 is treated like a missing one.
        const std::optional<qint64> stepId = line.stepIds[number - 1];
        if (!definitionId || !stepId || *stepId == 0)
            throw StateError(QStringLiteral("Step %1 of line %2 needs a retake but cannot be read").arg(number).arg(line.id));
        std::optional<OrderWizardDataStep> step = co_await _readRetakeStep(line, row, number, *definitionId, context);
        if (!self)
            co_return line;
        if (step)
            line.retakeSteps.append(std::move(*step));
    }
    co_return line;
}

// Builds one retake step from the line's row, the guide of its definition step and the items
// marked for retake. The requests run in sequence: with four items of which two need a retake,
// that is one for the definition steps, one for the items, four for line medias and two for
// reasons, eight awaited calls. It returns nothing only when the manager is destroyed meanwhile; a
// failed read throws.
QCoro::Task<std::optional<OrderWizardDataStep>> OrderRetakeManager::_readRetakeStep(
    SaleOrderLineRetakeInfo line, Json row, int number, qint64 definitionId, Json context)
{
    QPointer<OrderRetakeManager> self(this);
    const qint64 lineId = line.id;
    // Dereferenced without a test: _readLine has already refused a flagged step whose id is
    // missing or 0.
    const qint64 stepId = *line.stepIds[number - 1];
    const RowReader reader("SaleOrderLineRetakeInfo", row);

    OrderWizardDataStep step;
    step.status = StepStatus::pending;
    step.id = stepId;
    step.orderProcessDefinitionId = definitionId;
    step.title = line.stepTitles[number - 1].value_or(QString());
    step.adquisitionMode = textOrEmpty(reader, SaleOrderLineRetakeInfo::stepKey(number, "_adquisition_mode").c_str());
    // Present, even empty: it marks the step as a retake step.
    step.retakeMode = textOrEmpty(reader, SaleOrderLineRetakeInfo::stepKey(number, "_retake_mode").c_str());

    const Json definitionRequest = C::params("order.process.definition.step", "app_search_read",
        Json::array({Json::array({C::condition("order_process_definition_id.id", "=", definitionId)})}),
        contextOnly(context));
    const Json definitionSteps = co_await C::run(definitionRequest, std::nullopt);
    if (!self)
        co_return std::nullopt;
    if (!definitionSteps.is_array())
        throw AnswerTypeError(QStringLiteral("Definition steps are not a list"));
    // If no candidate matches, the guide fields stay unset and the step is still returned, so a
    // missing guide does not block the retake.
    for (const Json &candidate : definitionSteps) {
        if (!candidate.is_object() || candidate.value("id", Json()) != Json(stepId))
            continue;
        // Only its guide is taken from the definition step.
        const RowReader guide("OrderProcessDefinitionStep", candidate);
        step.guideInfoHtml = guide.readOptionalText("guide_info_html");
        step.guideInfoImage = guide.readOptionalText("guide_info_image");
        step.guideInfoUrlManual = guide.readOptionalText("guide_info_url_manual");
        step.guideInfoUrlVideo = guide.readOptionalText("guide_info_url_video");
        step.guideHtml = guide.readOptionalText("guide_html");
        step.guideVideo = guide.readOptionalText("guide_video");
        break;
    }

    const Json itemsRequest = C::params("order.process.definition.step.media", "search_read",
        Json::array({Json::array({C::condition("order_process_definition_step_id.id", "=", stepId)})}),
        contextOnly(context));
    const Json items = co_await C::run(itemsRequest, std::nullopt);
    if (!self)
        co_return std::nullopt;
    if (!items.is_array())
        throw AnswerTypeError(QStringLiteral("Capture items are not a list"));
    for (const Json &definition : items) {
        const qint64 definitionItemId = RowReader("OrderProcessDefinitionStepMedia", definition).readInt("id");
        Json mediaKwargs = Json::object();
        mediaKwargs["fields"] = Json::array();
        for (const char *field : kLineMediaFields)
            mediaKwargs["fields"].push_back(field);
        mediaKwargs["context"] = context;
        const Json mediaRequest = C::params("sale.order.line.media", "search_read",
            Json::array({Json::array({C::condition("sale_order_line_id.id", "=", lineId),
                C::condition("order_process_definition_step_media_id.id", "=", definitionItemId)})}),
            std::move(mediaKwargs));
        const Json lineMedias = co_await C::run(mediaRequest, std::nullopt);
        if (!self)
            co_return std::nullopt;
        const Json *lineMedia = C::firstRow(lineMedias);
        // Just the row given by firstRow is examined. An item without a row, or with a status
        // other than "retake", is left out of the step.
        if (!lineMedia || lineMedia->value("status", Json()) != Json("retake"))
            continue;
        const Json media = *lineMedia;
        const qint64 lineMediaId = RowReader("SaleOrderLineMedia", media).readInt("id");
        QList<RetakeReason> reasons = co_await orderManager().getMediaRetakeReasons(lineMediaId);
        if (!self)
            co_return std::nullopt;
        qCDebug(log()) << "Retake item" << lineMediaId << "has" << reasons.size() << "reasons";
        step.medias.append(retakeItem(definition, media, stepId, std::move(reasons)));
    }
    // The step may hold no items at this point; it is still returned, and persistedIndexOf has a
    // separate rule for that case.
    co_return step;
}
