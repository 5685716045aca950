/*
 * Reads the capture steps and media of a process from the backend and copies them into the order
 * wizard's draft. One method goes from category to process definition to steps to the media of
 * each step, and rebuilds the draft's steps from them. The other reads the media of an order line
 * and links them to those draft items by definition media id, so it finds nothing to link until
 * the draft has steps. Both change the shared draft in memory, save it and publish their result in
 * an observable.
 */
#include "logic/odoo/odoo_order_manager.h"

#include "exceptions/app_session_timeout_exception.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"

#include <QHash>
#include <QPointer>

namespace {

using C = OdooModelCall;

Json definitionMediaFields()
{
    return Json::array({"id", "order_process_definition_step_id", "code", "step", "title", "subtitle", "description",
        "media_type", "angle", "angle_required", "inclination", "inclination_required", "overlay_left_url",
        "overlay_right_url"});
}

// getOrderDefinitionSteps matches draft items through order_process_definition_step_media_id, so
// that field has to stay in the list.
Json processLineMediaFields()
{
    return Json::array({"id", "sale_order_line_id", "order_process_definition_step_media_id", "media_file", "status",
        "retake_reason_ids", "retake_additional_info", "order_process_definition_id",
        "order_process_definition_step_id", "order_process_definition_step_code", "order_process_definition_step_step",
        "order_process_definition_step_title", "order_process_definition_step_media_title"});
}

// Decides which steps enter the draft. The match is exact; a step with another mode is still
// published and returned, but gets no draft step.
bool isCameraMode(const QString &mode)
{
    return mode == QLatin1String("camera_auto") || mode == QLatin1String("camera_manual") ||
           mode == QLatin1String("camera_both");
}

// Turns empty text into an unset optional, so the draft does not hold empty strings for missing
// texts.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The reference points into the wizard's own draft, which may change during an await. Fetch it
// again after each co_await instead of keeping it.
OrderWizardData &currentDraft()
{
    auto &draft = orderWizard().draft();
    if (!draft)
        throw StateError(QStringLiteral("No order wizard draft"));
    return *draft;
}

// Copies the descriptive fields only; the caller fills in medias and status.
OrderWizardDataStep draftStep(const OrderProcessDefinitionStep &step)
{
    OrderWizardDataStep s;
    s.id = step.id;
    s.orderProcessDefinitionId = step.orderProcessDefinitionId;
    s.title = step.title;
    s.subtitle = step.subtitle;
    s.adquisitionMode = step.adquisitionMode;
    s.guideInfoHtml = step.guideInfoHtml;
    s.guideInfoImage = step.guideInfoImage;
    s.guideInfoUrlManual = step.guideInfoUrlManual;
    s.guideInfoUrlVideo = step.guideInfoUrlVideo;
    s.guideHtml = step.guideHtml;
    s.guideVideo = step.guideVideo;
    return s;
}

// Leaves status and lineMediaId untouched, since the caller takes them over from the previous
// draft item when there is one.
OrderWizardDataStepMedia draftMedia(const OrderProcessDefinitionStepMedia &media)
{
    OrderWizardDataStepMedia m;
    m.id = media.id;
    m.orderProcessDefinitionStepId = media.orderProcessDefinitionStepId;
    m.title = nonEmpty(media.title);
    m.description = nonEmpty(media.description);
    m.mediaType = media.mediaType;
    m.angle = media.angle;
    m.angleRequired = media.angleRequired;
    m.inclination = media.inclination;
    m.inclinationRequired = media.inclinationRequired;
    m.overlayLeft = nonEmpty(media.overlayLeftUrl);
    m.overlayRight = nonEmpty(media.overlayRightUrl);
    return m;
}

// Odoo gives a many2one as an [id, name] pair or as a bare id: [7, "Name"] and 7 both yield 7. The
// caller has to sort out false and null first, because they throw here.
qint64 many2oneId(const Json &value)
{
    if (value.is_array() && !value.empty() && value[0].is_number_integer())
        return value[0].get<qint64>();
    if (value.is_number_integer())
        return value.get<qint64>();
    throw AnswerTypeError(QStringLiteral("order_process_definition_id is not a record reference"));
}

} // namespace

QCoro::Task<QList<OrderProcessDefinitionStep>> OdooOrderManager::getProductOrderDefinitionSteps(
    qint64 categoryId, std::optional<QString> processType)
{
    QPointer<OdooOrderManager> self(this);
    Json categoryKwargs = Json::object();
    categoryKwargs["fields"] = Json::array({"order_process_definition_id"});
    const Json categoryRequest = C::params("product.category", "search_read",
        Json::array({Json::array({C::condition("id", "=", categoryId)})}), std::move(categoryKwargs));
    // A failed read can arrive as the empty fallback, which then ends in the "not found" error
    // below.
    const Json categories = co_await C::run(categoryRequest, Json::array());
    if (!self)
        co_return QList<OrderProcessDefinitionStep>{};
    qCDebug(log()).noquote() << "getProductOrderDefinitionSteps() category = " + C::logText(categories);
    const Json *category = C::firstRow(categories);
    if (!category)
        throw StateError(QStringLiteral("Product category with id %1 not found").arg(categoryId));
    // Odoo sends false for an unset many2one. Such a category has no steps, and returning here
    // leaves the draft and definitionSteps as they were.
    const Json definition = category->value("order_process_definition_id", Json(false));
    if (definition.is_boolean() || definition.is_null())
        co_return QList<OrderProcessDefinitionStep>{};

    Json stepKwargs = Json::object();
    stepKwargs["context"] = C::liveContextWith("app_capabilities", Json::array({"file_upload"}));
    stepKwargs["order"] = "step, id";
    const Json stepRequest = C::params("order.process.definition.step", "app_search_read",
        Json::array({Json::array({C::condition("order_process_definition_id.id", "=", many2oneId(definition))})}),
        std::move(stepKwargs));
    QList<OrderProcessDefinitionStep> steps;
    try {
        // Without a fallback a failed read throws and is kept apart from a genuine empty list,
        // which goes on and empties the draft's steps.
        const Json rows = co_await C::run(stepRequest, std::nullopt);
        steps = OrderProcessDefinitionStep::fromJsonArray(rows);
    } catch (const AppSessionTimeoutException &) {
        // Rethrown ahead of the general handler, which would otherwise turn an expired session
        // into an empty list.
        throw;
    } catch (const std::exception &e) {
        // The draft and definitionSteps keep what the last good read gave them.
        if (self)
            qCWarning(log()).noquote() << "Reading the process steps failed:" << e.what();
        co_return QList<OrderProcessDefinitionStep>{};
    }
    if (!self)
        co_return QList<OrderProcessDefinitionStep>{};

    QList<OrderProcessDefinitionStep> kept;
    // Without a process type each step is kept. With type "a", steps for "a" and "both" stay and
    // one for "b" is dropped.
    for (const auto &step : steps) {
        if (!processType || step.forProcessType == *processType || step.forProcessType == QLatin1String("both"))
            kept.append(step);
    }

    // Items the draft already holds keep their upload state across a rebuild.
    QHash<qint64, OrderWizardDataStepMedia> previous;
    {
        // The block ends the life of the draft reference before the awaits below. A missing draft
        // throws here, before any media is read.
        OrderWizardData &draft = currentDraft();
        for (const auto &step : draft.steps) {
            for (const auto &media : step.medias) {
                if (media.id)
                    previous.insert(*media.id, media);
            }
        }
        draft.steps.clear();
    }

    QList<OrderWizardDataStep> rebuilt;
    // Iterates by reference because the media read below are stored in `kept`, which is published
    // and returned.
    for (OrderProcessDefinitionStep &step : kept) {
        qCDebug(log()).noquote() << "step guide html = " + step.guideInfoHtml.value_or(QString());
        OrderWizardDataStep built = draftStep(step);
        Json mediaKwargs = Json::object();
        mediaKwargs["fields"] = definitionMediaFields();
        mediaKwargs["context"] = C::liveContext();
        mediaKwargs["order"] = "step, id";
        const Json mediaRequest = C::params("order.process.definition.step.media", "search_read",
            Json::array({Json::array({C::condition("order_process_definition_step_id.id", "=", step.id)})}),
            std::move(mediaKwargs));
        const Json mediaRows = co_await C::run(mediaRequest, Json::array());
        if (!self)
            co_return kept;
        // Filled before the camera test, so steps without a camera also carry their media in the
        // published list.
        step.medias = OrderProcessDefinitionStepMedia::fromJsonArray(mediaRows);
        if (!isCameraMode(step.adquisitionMode))
            continue;
        bool carried = false;
        for (const auto &media : step.medias) {
            OrderWizardDataStepMedia item = draftMedia(media);
            // Matched by definition media id. An item new to the definition finds no entry and
            // keeps its default status and no carried link.
            const auto old = previous.constFind(media.id);
            if (old != previous.constEnd()) {
                item.status = old->status;
                item.lineMediaId = old->lineMediaId;
                carried = true;
            }
            built.medias.append(item);
        }
        // One carried item is enough to derive the step's status from its items: with three media
        // of which one was known, all three enter the roll-up. With none carried the step starts
        // as pending.
        built.status = carried ? OrderWizardManager::rolledUpStatus(built) : StepStatus::pending;
        rebuilt.append(built);
    }

    // Fetched anew after the awaits; if the draft has gone meanwhile this throws and nothing is
    // published.
    currentDraft().steps = std::move(rebuilt);
    _definitionSteps.set(kept);
    try {
        // A failed save is only logged: the steps are already in the draft in memory and
        // published, and the caller still gets them.
        co_await orderWizard().saveIsarOrder();
    } catch (const std::exception &e) {
        if (self)
            qCCritical(log()).noquote() << "Saving the draft after the process steps failed:" << e.what();
    }
    co_return kept;
}

QCoro::Task<QList<SaleOrderLineMedia>> OdooOrderManager::getOrderDefinitionSteps(qint64 lineId)
{
    QPointer<OdooOrderManager> self(this);
    Json kwargs = Json::object();
    kwargs["fields"] = processLineMediaFields();
    kwargs["context"] = C::liveContext();
    const Json request = C::params("sale.order.line.media", "search_read",
        Json::array({Json::array({C::condition("sale_order_line_id.id", "=", lineId)})}), std::move(kwargs));
    const Json rows = co_await C::run(request, Json::array());
    if (!self)
        co_return QList<SaleOrderLineMedia>{};
    const QList<SaleOrderLineMedia> lineMedias = SaleOrderLineMedia::fromJsonArray(rows);
    OrderWizardData &draft = currentDraft();
    // Items without a matching row keep the link they had. If two rows name the same definition
    // media, the later one wins.
    for (const auto &lineMedia : lineMedias) {
        for (auto &step : draft.steps) {
            for (auto &media : step.medias) {
                if (media.id == lineMedia.orderProcessDefinitionStepMediaId) {
                    qCDebug(log()).noquote() << QStringLiteral("Match encontrado lineMedia %1 stepMedia %2")
                                                    .arg(lineMedia.id)
                                                    .arg(*media.id);
                    media.lineMediaId = lineMedia.id;
                }
            }
        }
    }
    // Unlike in getProductOrderDefinitionSteps, a failed save reaches the caller, and lineMedias
    // is then not published although the draft in memory already has the links.
    co_await orderWizard().saveIsarOrder();
    if (self)
        _lineMedias.set(lineMedias);
    co_return lineMedias;
}
