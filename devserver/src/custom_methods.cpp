/*
 * Implements server-side methods that belong to particular models, such as confirming an order,
 * posting a customer message or finding a product variant. The table built at the end maps a model
 * and method name to a handler. A handler reads its input from the call context, works on the
 * record store through it and returns the JSON answer. Bad input and missing records are reported
 * by throwing StoreError, and the handlers here check their arguments before they write. They take
 * no lock themselves, so the caller must keep other threads away from the store during a call.
 */
#include "call_context.h"

#include <chrono>
#include <ctime>
#include <algorithm>
#include <random>

namespace devserver {

namespace {

// Each digit carries four random bits, so the 32 digits of a token hold 128. Since 16 divides the
// generator's range evenly, the remainder favours no digit.
std::string randomHex(size_t length)
{
    // One generator per thread, seeded at its first use, so concurrent callers share no state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += digits[rng() % 16];
    return out;
}

// Kept so that /web/content accepts it.
Json temporalToken(CallContext &ctx)
{
    const std::string token = randomHex(32);
    ctx.store.create("acceso.temporal", Json{{"token", token}});
    return token;
}

// Gives a reference, not a copy: into the call's arguments, or to a shared null when there are too
// few or they are not an array. Callers can therefore test the type without checking the count
// first.
const Json &arg(const CallContext &ctx, size_t i)
{
    // Static because the reference handed out must outlive this function.
    static const Json null;
    return ctx.args.is_array() && ctx.args.size() > i ? ctx.args[i] : null;
}

// Accepts a bare id or a list holding exactly one, so 5 and [5] both give 5, while [5, 6], "5" and
// a missing argument throw. The message counts arguments from 1: index 0 is reported as argument
// 1.
int intArg(const CallContext &ctx, size_t i)
{
    const Json &v = arg(ctx, i);
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_array() && v.size() == 1 && v[0].is_number_integer())
        return v[0].get<int>();
    throw StoreError("builtins.TypeError", ctx.method + "() expects a record id as argument "
                                               + std::to_string(i + 1));
}

void requireRecord(const CallContext &ctx, int id)
{
    if (!ctx.store.exists(ctx.model, id))
        throw StoreError("odoo.exceptions.MissingError",
                         "Record does not exist or has been deleted. (Record: " + ctx.model + "("
                             + std::to_string(id) + ",))");
}

// UTC time in the form "2024-03-05 07:08:09". With the largest unit first and zero padding,
// comparing two such texts also compares the times.
std::string now()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Works in one pass, so an ampersand it inserts is never escaped again. Bytes of multi-byte UTF-8
// characters match no case and pass through unchanged.
std::string escapeHtml(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A message of "mail.message" in the shape the app reads.
Json messageOut(const CallContext &ctx, int id)
{
    const RecordStore &s = ctx.store;
    Json m = Json::object();
    m["id"] = id;
    m["res_id"] = s.value("mail.message", id, "res_id");
    const Json subject = s.fieldOut("mail.message", id, "subject", ctx.lang);
    m["subject"] = subject;
    m["body"] = s.fieldOut("mail.message", id, "body", ctx.lang);
    const Json author = s.value("mail.message", id, "author_id");
    // An author that is not a plain integer becomes 0, so the reader always finds a number here.
    m["author_id"] = author.is_number_integer() ? author : Json(0);
    m["date"] = s.fieldOut("mail.message", id, "date", ctx.lang);
    Json attachments = Json::array();
    const Json ids = s.value("mail.message", id, "attachment_ids");
    if (ids.is_array()) {
        for (const auto &a : ids) {
            const int aid = a.get<int>();
            // An attachment deleted since the message was written is left out of the answer; the
            // stored id list is not touched.
            if (!s.exists("ir.attachment", aid))
                continue;
            Json att = Json::object();
            att["id"] = aid;
            att["name"] = s.fieldOut("ir.attachment", aid, "name", ctx.lang);
            att["mimetype"] = s.fieldOut("ir.attachment", aid, "mimetype", ctx.lang);
            // A path without a host, which the content route of the server answers.
            att["url"] = "/web/content/" + std::to_string(aid);
            attachments.push_back(att);
        }
    }
    m["attachments"] = attachments;
    return m;
}

Json customerMessages(CallContext &ctx)
{
    const int resId = intArg(ctx, 0);
    requireRecord(ctx, resId);
    const Json domain = Json::array({Json::array({"model", "=", ctx.model}),
                                     Json::array({"res_id", "=", resId})});
    Json out = Json::array();
    for (int id : ctx.store.search("mail.message", domain, ctx.lang, 0, {}, "date, id"))
        out.push_back(messageOut(ctx, id));
    return out;
}

// Both the record and the argument types are checked before anything is stored. The answer is the
// new message read back through messageOut, so it has the same shape as an entry of
// customerMessages.
Json createCustomerMessage(CallContext &ctx)
{
    const int resId = intArg(ctx, 0);
    requireRecord(ctx, resId);
    const Json &author = arg(ctx, 1);
    const Json &text = arg(ctx, 2);
    if (!author.is_number_integer() || !text.is_string())
        throw StoreError("builtins.TypeError", ctx.method + "() expects (id, partner id, text)");
    Json values = Json::object();
    values["model"] = ctx.model;
    values["res_id"] = resId;
    values["subject"] = false;
    // The text is escaped before it is wrapped, so the paragraph is the only markup in the body.
    values["body"] = "<p>" + escapeHtml(text.get<std::string>()) + "</p>";
    values["author_id"] = author;
    values["date"] = now();
    values["message_type"] = "comment";
    return messageOut(ctx, ctx.store.create("mail.message", values));
}

// Answers the first match, or false when no medium has that name, which is how Odoo expresses an
// empty value.
Json appMediumId(CallContext &ctx)
{
    const auto ids = ctx.store.search("utm.medium", Json::array({Json::array({"name", "=", "App"})}),
                                      ctx.lang);
    return ids.empty() ? Json(false) : Json(ids.front());
}

// Collects all changes first and writes them once. The previous state is read from the store
// before that write replaces it.
Json confirmAppOrder(CallContext &ctx)
{
    const int id = intArg(ctx, 0);
    requireRecord(ctx, id);
    Json values = Json::object();
    values["state"] = "sale";
    values["qorb_previous_state"] = ctx.store.value("sale.order", id, "qorb_state");
    values["qorb_state"] = "precheck";
    values["qorb_state_display"] = "Precheck";
    // A serial number is assigned only when the order has none, so confirming twice keeps the
    // first one.
    const Json serial = ctx.store.value("sale.order", id, "serial_number");
    if (!serial.is_string() || serial.get<std::string>().empty()) {
        char buf[32];
        // Pads the id to six digits: 42 gives QC000042. A longer id is not cut, so 1234567 gives
        // QC1234567.
        std::snprintf(buf, sizeof buf, "QC%06d", id);
        values["serial_number"] = buf;
    }
    ctx.store.write("sale.order", {id}, values);
    return true;
}

// Closes a retake: the order goes back to pre-check once the refused media were supplied again.
Json retakeDone(CallContext &ctx)
{
    const int id = intArg(ctx, 0);
    requireRecord(ctx, id);
    // Any other state is refused, which is why the previous state below can be a constant. A
    // second call fails here too, because the first one moved the order on.
    if (ctx.store.value("sale.order", id, "qorb_state") != "precheck_refused")
        throw StoreError("odoo.exceptions.UserError", "The order is not awaiting a retake.");
    Json values = Json::object();
    values["qorb_previous_state"] = "precheck_refused";
    values["qorb_state"] = "precheck";
    values["qorb_state_display"] = "Precheck";
    ctx.store.write("sale.order", {id}, values);
    return true;
}

// Records the customer's decision in three places: the order line, its order and a message on the
// line.
Json acceptMockupImages(CallContext &ctx)
{
    const int lineId = intArg(ctx, 0);
    requireRecord(ctx, lineId);
    const Json &images = arg(ctx, 1);
    const Json &accepted = arg(ctx, 2);
    if (!images.is_array() || !accepted.is_boolean())
        throw StoreError("builtins.TypeError", "accept_mockup_images() expects (line id, images, accepted)");
    const bool yes = accepted.get<bool>();
    ctx.store.write("sale.order.line", {lineId}, Json{{"mockup_state", yes ? "accepted" : "refused"}});
    const Json order = ctx.store.value("sale.order.line", lineId, "order_id");
    // A line without an existing order still gets its own state and its message.
    if (order.is_number_integer() && ctx.store.exists("sale.order", order.get<int>())) {
        const int orderId = order.get<int>();
        Json values = Json::object();
        // The order takes the state of the line answered last, whatever its other lines hold.
        values["qorb_previous_state"] = ctx.store.value("sale.order", orderId, "qorb_state");
        values["qorb_state"] = yes ? "mockup_accepted" : "mockup_refused";
        values["qorb_state_display"] = yes ? "Mockup accepted" : "Mockup refused";
        ctx.store.write("sale.order", {orderId}, values);
    }
    Json message = Json::object();
    message["model"] = "sale.order.line";
    message["res_id"] = lineId;
    // The images are only counted, not stored: three accepted ones give the text "Mockup accepted
    // (3 images)".
    message["body"] = std::string("<p>") + (yes ? "Mockup accepted" : "Mockup refused") + " ("
                      + std::to_string(images.size()) + " images)</p>";
    message["author_id"] = ctx.user.partnerId;
    message["date"] = now();
    ctx.store.create("mail.message", message);
    return true;
}

// A many-to-one value stored as an id or an [id, name] pair; 0 when empty.
int relationId(const Json &v)
{
    if (v.is_number_integer())
        return v.get<int>();
    return v.is_array() && !v.empty() && v[0].is_number_integer() ? v[0].get<int>() : 0;
}

// True for a value of an attribute that makes no variants.
bool variantLess(CallContext &ctx, const Json &value)
{
    // Existence is tested before each read, and 0 stands for no attribute. A value whose chain is
    // broken anywhere therefore counts as one that makes variants.
    const int attribute = value.is_number_integer() && ctx.store.exists("product.attribute.value", value.get<int>())
                              ? relationId(ctx.store.value("product.attribute.value", value.get<int>(), "attribute_id"))
                              : 0;
    return attribute != 0 && ctx.store.exists("product.attribute", attribute)
           && ctx.store.value("product.attribute", attribute, "create_variant") == "no_variant";
}

// The variant of a template whose variant-making attribute values are exactly the combination's
// (attribute value ids).
Json variantForCombination(CallContext &ctx)
{
    // Compares two sets in both directions. With a combination of [3, 9], where 9 makes no
    // variants, wanted is [3]: a variant holding 3 matches, while one holding 3 and 5 does not if
    // 5 makes variants.
    const int templateId = intArg(ctx, 0);
    const Json combination = ctx.kwargs.value("combination", Json::array());
    if (!combination.is_array())
        throw StoreError("builtins.TypeError", "combination must be a list of ids");
    // Values of attributes that make no variants do not choose one.
    Json wanted = Json::array();
    for (const auto &v : combination)
        if (!variantLess(ctx, v))
            wanted.push_back(v);
    const auto ids = ctx.store.search(
        "product.product", Json::array({Json::array({"product_tmpl_id", "=", templateId})}), ctx.lang);
    for (int id : ids) {
        // The variant's attribute values, through its template attribute values.
        Json values = Json::array();
        // Iterating a JSON scalar such as false visits that scalar once, so the integer test also
        // covers a variant without a list.
        for (const auto &ptav : ctx.store.value("product.product", id, "product_template_attribute_value_ids"))
            if (ptav.is_number_integer() && ctx.store.exists("product.template.attribute.value", ptav.get<int>()))
                values.push_back(relationId(ctx.store.value("product.template.attribute.value", ptav.get<int>(),
                                                      "product_attribute_value_id")));
        const auto holds = [](const Json &list, const Json &v) { return std::find(list.begin(), list.end(), v) != list.end(); };
        // Exactly the combination: a variant value left unchosen picks no variant.
        bool same = true;
        for (const auto &v : wanted)
            same = same && holds(values, v);
        for (const auto &v : values)
            same = same && (holds(wanted, v) || variantLess(ctx, v));
        if (same) {
            // One row in the shape of a template detail; the variant's own values win.
            static const char *fields[] = {"default_code", "name", "image_256", "image_512", "image_1024",
                                           "categ_id", "s3_image_urls", "attribute_line_ids",
                                           "product_template_image_ids", "has_configurable_attributes",
                                           "catalog_description", "public_categ_ids", "display_name",
                                           "lst_price"};
            Json row = Json::object();
            row["id"] = id;
            for (const char *f : fields) {
                Json v = ctx.store.fieldOut("product.product", id, f, ctx.lang);
                // Only JSON false falls back to the template. A price of 0 or an empty list is
                // kept as the variant's own value.
                if (v == false && ctx.store.model("product.template").records.count(templateId))
                    v = ctx.store.fieldOut("product.template", templateId, f, ctx.lang);
                row[f] = v;
            }
            return Json::array({row});
        }
    }
    // No match is an ordinary answer, not an error.
    return Json::array();
}

} // namespace

// Built on the first call and constant afterwards; C++ guarantees that concurrent first calls
// initialise it once.
const std::map<std::pair<std::string, std::string>, MethodHandler> &customMethods()
{
    static const std::map<std::pair<std::string, std::string>, MethodHandler> methods = [] {
        std::map<std::pair<std::string, std::string>, MethodHandler> all = {
            {{"acceso.temporal", "get_token"}, temporalToken},
            {{"sale.order", "get_app_medium_id"}, appMediumId},
            {{"sale.order", "confirm_app_order"}, confirmAppOrder},
            {{"sale.order", "retake_done"}, retakeDone},
            {{"sale.order", "get_customer_messages"}, customerMessages},
            {{"sale.order", "app_create_customer_message"}, createCustomerMessage},
            {{"sale.order.line", "get_customer_messages"}, customerMessages},
            {{"sale.order.line", "app_create_customer_message"}, createCustomerMessage},
            {{"sale.order.line", "accept_mockup_images"}, acceptMockupImages},
            {{"repair.order", "get_customer_messages"}, customerMessages},
            {{"repair.order", "app_create_customer_message"}, createCustomerMessage},
            {{"product.template", "get_variant_for_combination"}, variantForCombination},
        };
        // insert keeps existing keys, so an entry listed above wins over one with the same model
        // and method here. The two ends come from separate calls, so rmaMethods must return the
        // same map each time.
        all.insert(rmaMethods().begin(), rmaMethods().end());
        return all;
    }();
    return methods;
}

} // namespace devserver
