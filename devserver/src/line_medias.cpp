/*
 * Fills in what a new order line gets from its product: category, process definition, copied
 * settings, line medias and, on request, an execution. The lookups go from line to product,
 * template, category and definition, and give 0 as soon as a link is missing. setUpNewLine expects
 * the line to be in the store with its product already set, and ends by calling createLineMedias.
 * newExecution only builds and returns its object; storing it is left to the caller.
 */
#include "line_medias.h"

namespace devserver {

namespace {

// One step along a many2one chain. A missing record gives 0, and 0 as the next id gives 0 again,
// so calls can be chained without checks between them.
int follow(const RecordStore &store, const std::string &model, int id, const std::string &field)
{
    return id > 0 && store.hasModel(model) && store.exists(model, id) ? idOf(store.value(model, id, field)) : 0;
}

} // namespace

// The product category of the line's product; 0 when unknown.
int lineCategory(const RecordStore &store, int lineId)
{
    const int product = follow(store, "sale.order.line", lineId, "product_id");
    const int templateId = follow(store, "product.product", product, "product_tmpl_id");
    const int category = follow(store, "product.template", templateId, "categ_id");
    // The id on the template may point to a category that isn't in the store; callers read the
    // category record directly, so only an existing one is passed on.
    return category > 0 && store.hasModel("product.category") && store.exists("product.category", category) ? category : 0;
}

int lineDefinition(const RecordStore &store, int lineId)
{
    const int definition = follow(store, "product.category", lineCategory(store, lineId), "order_process_definition_id");
    return definition > 0 && store.hasModel("order.process.definition") && store.exists("order.process.definition", definition)
        ? definition
        : 0;
}

void setUpNewLine(RecordStore &store, int lineId)
{
    const int category = lineCategory(store, lineId);
    // Without a category neither "is_cover" nor the other fields are touched, and no line medias
    // are made.
    if (category <= 0)
        return;
    Json values = Json::object();
    // A product made to measure (a cover category with a process definition) makes a cover
    // line; the others, accessories sold from the catalogue included, are extras.
    const int definition = lineDefinition(store, lineId);
    values["is_cover"] = store.value("product.category", category, "is_cover_category") == true && definition > 0;
    // The process types and upload extensions its definition offers.
    for (const char *field : {"valid_process_types", "direct_upload_extensions"}) {
        const Json value = definition > 0 ? store.value("order.process.definition", definition, field) : Json();
        // Only text is copied; otherwise the line keeps the value it has.
        if (value.is_string())
            values[field] = value;
    }
    store.write("sale.order.line", {lineId}, values);
    createLineMedias(store, lineId);
}

Json newExecution(const RecordStore &store, int lineId)
{
    const int definition = lineDefinition(store, lineId);
    // A null Json, the same answer as for a definition without steps.
    if (definition <= 0)
        return nullptr;
    const Json steps = store.value("order.process.definition", definition, "execution_steps");
    if (!steps.is_array() || steps.empty())
        return nullptr;
    // Ids made from the line's, past those of the demo data's own executions.
    Json execution = Json{{"line_id", lineId}, {"state", "active"}, {"steps", Json::array()}};
    long long stepNo = 0;
    long long slotNo = 0;
    // A copy, since the ids and states below belong to this line and not to the definition.
    for (Json step : steps) {
        step["id"] = lineId * 10LL + ++stepNo;
        // slotNo isn't reset between steps, so slot ids are unique within the whole execution. A
        // step without "slots" gets a null there and the loop body doesn't run.
        for (Json &slot : step["slots"]) {
            slot["id"] = lineId * 100LL + ++slotNo;
            slot["state"] = "pending";
            slot["generation"] = 0;
            slot["review_state"] = false;
            slot["retake_reason_ids"] = Json::array();
            slot["retake_additional_info"] = false;
            slot["definition_step_id"] = step.value("definition_step_id", Json(false));
        }
        execution["steps"].push_back(step);
    }
    return execution;
}

void createLineMedias(RecordStore &store, int lineId)
{
    // Data without these models is allowed; the line then simply has no medias.
    if (!store.hasModel("sale.order.line.media") || !store.hasModel("order.process.definition.step.media"))
        return;
    const int definition = lineDefinition(store, lineId);
    // Only definitions that ask for it (the guided-photo one of the demo data).
    if (definition <= 0 || store.value("order.process.definition", definition, "line_medias_on_create") != true)
        return;
    const Json byDefinition = Json::array({Json::array({"order_process_definition_id", "=", definition})});
    // Sorted by step number, then id, so the medias are created in the order in which the steps
    // are worked through.
    for (int step : store.search("order.process.definition.step", byDefinition, "en_US", 0, {}, "step, id", false)) {
        const Json mode = store.value("order.process.definition.step", step, "adquisition_mode");
        // A prefix test: rfind with position 0 matches only at the start of the text.
        if (!mode.is_string() || mode.get<std::string>().rfind("camera_", 0) != 0)
            continue;
        const Json byStep = Json::array({Json::array({"order_process_definition_step_id", "=", step})});
        for (int media : store.search("order.process.definition.step.media", byStep, "en_US", 0, {}, "step, id", false)) {
            Json values = Json::object();
            values["sale_order_line_id"] = lineId;
            values["order_process_definition_step_media_id"] = media;
            values["status"] = "pending";
            values["retake_reason_ids"] = Json::array();
            values["retake_additional_info"] = false;
            values["order_process_definition_id"] = definition;
            values["order_process_definition_step_id"] = step;
            // Step and media texts are copied when the line media is created; nothing here updates
            // them if the definition changes later.
            values["order_process_definition_step_code"] = store.value("order.process.definition.step", step, "code");
            values["order_process_definition_step_step"] = store.value("order.process.definition.step", step, "step");
            values["order_process_definition_step_title"] = store.value("order.process.definition.step", step, "title");
            values["order_process_definition_step_media_title"] =
                store.value("order.process.definition.step.media", media, "title");
            store.create("sale.order.line.media", values);
        }
    }
}

} // namespace devserver
