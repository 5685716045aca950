// Return (RMA) methods: the wizard's choice lists and the creation of returns.
#include "call_context.h"

namespace devserver {

namespace {

// A missing argument gives a reference to a static null, which outlives the call, so callers
// reject it with the same type check as a wrong argument.
const Json &arg(const CallContext &ctx, size_t i)
{
    static const Json null;
    return ctx.args.is_array() && ctx.args.size() > i ? ctx.args[i] : null;
}

// The order id, given plainly or as [id].
int orderIdArg(const CallContext &ctx)
{
    const Json &v = arg(ctx, 0);
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_array() && v.size() == 1 && v[0].is_number_integer())
        return v[0].get<int>();
    throw StoreError("builtins.TypeError", ctx.method + "() expects a sale order id");
}

// Called by the handlers before they read the order, so that an unknown id ends in a MissingError
// and not in an empty answer.
void requireOrder(const CallContext &ctx, int orderId)
{
    if (!ctx.store.exists("sale.order", orderId))
        throw StoreError("odoo.exceptions.MissingError",
                         "Record does not exist or has been deleted. (Record: sale.order("
                             + std::to_string(orderId) + ",))");
}

// Accepts a plain id or a pair: 7 and [7, "Name"] both give 7, while false, null and an empty list
// give 0. The code below takes 0 to mean "no record".
int idIn(const Json &v)
{
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_array() && !v.empty() && v[0].is_number_integer())
        return v[0].get<int>();
    return 0;
}

// Reads the stored value, not the one prepared for output. An absent field is null there and so
// gives 0.
int storedId(const RecordStore &s, const std::string &model, int id, const std::string &field)
{
    return idIn(s.value(model, id, field));
}

// A pair's id as a plain integer, or false.
Json idOrFalse(const Json &pair)
{
    const int id = idIn(pair);
    return id ? Json(id) : Json(false);
}

// A pair's name, or false.
Json nameOrFalse(const Json &pair)
{
    return pair.is_array() && pair.size() == 2 ? pair[1] : Json(false);
}

// Splits many-to-one pairs into two flat members: a country_id of [5, "Spain"] becomes country_id
// 5 and country_name "Spain". An empty field gives false for both.
Json addressOut(const CallContext &ctx, int id)
{
    const RecordStore &s = ctx.store;
    auto out = [&](const char *field) { return s.fieldOut("res.partner", id, field, ctx.lang); };
    Json a = Json::object();
    a["id"] = id;
    a["name"] = out("name");
    a["display_name"] = out("display_name");
    const Json parent = out("parent_id");
    a["parent_id"] = idOrFalse(parent);
    a["parent_name"] = nameOrFalse(parent);
    a["child_ids"] = out("child_ids");
    a["avatar_256"] = out("avatar_256");
    a["contact_address"] = out("contact_address");
    for (const char *f : {"street", "street2", "city", "zip", "country_code"})
        a[f] = out(f);
    const Json country = out("country_id");
    a["country_id"] = idOrFalse(country);
    a["country_name"] = nameOrFalse(country);
    const Json state = out("state_id");
    a["state_id"] = idOrFalse(state);
    a["state_name"] = nameOrFalse(state);
    a["commercial_partner_id"] = idOrFalse(out("commercial_partner_id"));
    return a;
}

// The order's commercial partner followed by every other partner of the
// same company (contacts and delivery addresses), in id order.
Json shippingAddresses(CallContext &ctx)
{
    const int orderId = orderIdArg(ctx);
    requireOrder(ctx, orderId);
    const int partner = storedId(ctx.store, "sale.order", orderId, "partner_id");
    // An order without a usable partner has no addresses to offer, which is an empty list and not
    // an error.
    if (!partner || !ctx.store.exists("res.partner", partner))
        return Json::array();
    int commercial = storedId(ctx.store, "res.partner", partner, "commercial_partner_id");
    // Without a valid commercial partner the order's own partner takes that role, so the list
    // still has a first entry.
    if (!commercial || !ctx.store.exists("res.partner", commercial))
        commercial = partner;
    Json out = Json::array({addressOut(ctx, commercial)});
    const auto members = ctx.store.search(
        "res.partner", Json::array({Json::array({"commercial_partner_id", "=", commercial})}), ctx.lang,
        0, {}, "id");
    for (int id : members) {
        // The search also finds the commercial partner when its own commercial_partner_id points
        // to itself. It is already first in the list and must not appear twice.
        if (id != commercial)
            out.push_back(addressOut(ctx, id));
    }
    return out;
}

// The delivery picking of an order and its move of one product.
std::pair<Json, Json> deliveryOf(const CallContext &ctx, int orderId, int productId)
{
    const auto pickings = ctx.store.search(
        "stock.picking", Json::array({Json::array({"sale_id", "=", orderId}),
                                      Json::array({"picking_type_code", "=", "outgoing"})}),
        ctx.lang, 0, {}, "id");
    // The lowest picking id that moves the product wins: if pickings 4 and 9 both contain it, the
    // answer is 4 with its first move. Both parts are false when no outgoing picking has the
    // product, so picking and move are set together or not at all.
    for (int picking : pickings) {
        const auto moves = ctx.store.search(
            "stock.move", Json::array({Json::array({"picking_id", "=", picking}),
                                       Json::array({"product_id", "=", productId})}),
            ctx.lang, 0, {}, "id");
        if (!moves.empty())
            return {picking, moves.front()};
    }
    return {false, false};
}

// Uses the product's own image, then its template's, then an empty string. The result is therefore
// a string even where fieldOut() answers false for an empty field.
Json productImage(const CallContext &ctx, int productId)
{
    Json image = ctx.store.fieldOut("product.product", productId, "image_256", ctx.lang);
    const int tmpl = storedId(ctx.store, "product.product", productId, "product_tmpl_id");
    if (!image.is_string() && tmpl && ctx.store.exists("product.template", tmpl))
        image = ctx.store.fieldOut("product.template", tmpl, "image_256", ctx.lang);
    return image.is_string() ? image : Json("");
}

// {"line_ids": [...]}: the order's product lines, each returnable up to its quantity.
Json selectableOrderLines(CallContext &ctx)
{
    const int orderId = orderIdArg(ctx);
    requireOrder(ctx, orderId);
    const RecordStore &s = ctx.store;
    Json lines = Json::array();
    const auto lineIds = s.search("sale.order.line",
                                  Json::array({Json::array({"order_id", "=", orderId})}), ctx.lang, 0,
                                  {}, "id");
    for (int lineId : lineIds) {
        // Lines without an existing product cannot be returned and are left out.
        const int productId = storedId(s, "sale.order.line", lineId, "product_id");
        if (!productId || !s.exists("product.product", productId))
            continue;
        const Json qty = s.value("sale.order.line", lineId, "product_uom_qty");
        // A quantity that is not a number counts as 0, so the next check drops the line together
        // with zero and negative ones.
        const double quantity = qty.is_number() ? qty.get<double>() : 0.0;
        if (quantity <= 0)
            continue;
        Json product = Json::object();
        product["id"] = productId;
        product["name"] = s.fieldOut("product.product", productId, "name", ctx.lang);
        product["display_name"] = s.fieldOut("product.product", productId, "display_name", ctx.lang);
        product["image_256"] = productImage(ctx, productId);
        Json saleLine = Json::object();
        saleLine["id"] = lineId;
        saleLine["name"] = s.fieldOut("sale.order.line", lineId, "name", ctx.lang);
        const Json uom = s.fieldOut("sale.order.line", lineId, "product_uom", ctx.lang);
        const auto [picking, move] = deliveryOf(ctx, orderId, productId);

        Json line = Json::object();
        line["product_id"] = product;
        line["max_quantity"] = quantity;
        // A line without a unit gets id 0 and an empty name here, not the false that addressOut()
        // uses for empty pairs.
        line["uom_id"] = idIn(uom);
        line["uom_name"] = uom.is_array() && uom.size() == 2 ? uom[1] : Json("");
        line["sale_line_id"] = saleLine;
        line["picking_id"] = picking;
        line["move_id"] = move;
        lines.push_back(line);
    }
    return Json{{"line_ids", lines}};
}

// rfind with position 0 can match only at the start, which makes this a prefix test: "img_1"
// passes, "my_img_1" does not.
bool isPhotoKey(const std::string &key)
{
    return key.rfind("img_", 0) == 0;
}

// Marked noreturn because callers go on to use the checked value straight after the call.
[[noreturn]] void refuse(const std::string &message)
{
    throw StoreError("odoo.exceptions.ValidationError", message);
}

// One line of the return wizard: the field values of one return.
Json createOneReturn(CallContext &ctx, int orderId, const Json &line)
{
    RecordStore &s = ctx.store;
    if (!line.is_object())
        refuse("Each return line must be a map of field values");
    // All checks come before the first create(), so a refused line has written nothing itself.
    // Returns from earlier lines are undone by appCreateRma().
    const int productId = idIn(line.value("product_id", Json(false)));
    if (!productId || !s.exists("product.product", productId))
        refuse("The product to return does not exist");
    const Json qty = line.value("product_uom_qty", Json(false));
    if (!qty.is_number() || qty.get<double>() <= 0)
        refuse("The quantity to return must be greater than zero");
    const int problem = idIn(line.value("rma_problem_id", Json(false)));
    if (!problem || !s.exists("rma.problem", problem))
        refuse("Please select a problem");

    Json values = Json::object();
    Json photos = Json::object();
    for (const auto &[key, value] : line.items()) {
        // The wizard line's id is not passed on, since create() assigns the id of the new return.
        if (key == "id")
            continue;
        if (isPhotoKey(key))
            photos[key] = value;
        else
            values[key] = value;
    }
    // Set after the copy loop, so the order from the call replaces an order_id that the line may
    // carry.
    values["order_id"] = orderId;
    values["product_uom_qty"] = qty.get<double>();
    // A partner that is missing, null or false in the line is taken from the order.
    if (idIn(values.value("partner_id", Json(false))) == 0)
        values["partner_id"] = s.value("sale.order", orderId, "partner_id");
    const int partner = idIn(values["partner_id"]);
    if (partner && s.exists("res.partner", partner)) {
        const int commercial = storedId(s, "res.partner", partner, "commercial_partner_id");
        // Invoices go to the commercial partner, while deliveries go to the partner itself unless
        // the line names another address. With partner 12 and commercial partner 3, the invoice
        // partner is 3 and the default shipping partner 12; without a commercial partner both are
        // 12.
        values["commercial_partner_id"] = commercial ? commercial : partner;
        if (idIn(values.value("partner_shipping_id", Json(false))) == 0)
            values["partner_shipping_id"] = partner;
        values["partner_invoice_id"] = commercial ? commercial : partner;
    }
    const int uom = idIn(values.value("product_uom", Json(false)));
    // A missing or unknown unit is stored as false, so the return never refers to a unit the store
    // does not have.
    if (!uom || !s.exists("uom.uom", uom))
        values["product_uom"] = false;
    // These references are copied from the order even when the line has its own values for them.
    for (const char *f : {"serial_number", "client_order_ref", "patient_reference"})
        values[f] = s.value("sale.order", orderId, f);
    // The sale line the returned product came from.
    const auto lines = s.search("sale.order.line",
                                Json::array({Json::array({"order_id", "=", orderId}),
                                             Json::array({"product_id", "=", productId})}),
                                ctx.lang, 0, 1, "id");
    // The limit of 1 and the id order select the lowest matching sale line. It is used only when
    // the key is absent: a line that sends sale_line_id keeps its value, even false.
    if (!lines.empty() && !values.contains("sale_line_id"))
        values["sale_line_id"] = lines.front();
    if (!values.contains("allowed_picking_ids")) {
        const int picking = idIn(values.value("picking_id", Json(false)));
        // A line with picking 8 gets [8] as its allowed pickings; one without a picking gets an
        // empty list.
        values["allowed_picking_ids"] = picking ? Json::array({picking}) : Json::array();
    }

    // The return has to exist before its photos are stored, because each attachment refers to it
    // by this id.
    const int id = s.create("rma", values);
    // Photos become attachments of the return rather than fields of it.
    for (const auto &[key, value] : photos.items()) {
        // A photo slot left empty, or one that is not a string, creates no attachment.
        if (!value.is_string() || value.get<std::string>().empty())
            continue;
        Json attachment = Json::object();
        // The file name comes from the field key, so "img_1" is stored as "img_1.jpg".
        attachment["name"] = key + ".jpg";
        attachment["mimetype"] = "image/jpeg";
        attachment["res_model"] = "rma";
        attachment["res_id"] = id;
        attachment["datas"] = value;
        s.create("ir.attachment", attachment);
    }
    return id;
}

// args [order id, [line, ...]]: one return per line; answers the new ids.
Json appCreateRma(CallContext &ctx)
{
    const Json &order = arg(ctx, 0);
    const Json &lines = arg(ctx, 1);
    // Only a plain integer is accepted here, unlike in orderIdArg(), which also takes [id].
    if (!order.is_number_integer() || !lines.is_array())
        throw StoreError("builtins.TypeError", "app_create_rma() expects (order id, lines)");
    const int orderId = order.get<int>();
    requireOrder(ctx, orderId);
    if (lines.empty())
        refuse("Select at least one product to return");
    // A refused line undoes the whole call.
    Json ids = Json::array();
    // A full copy of the store, taken before the first create(). If the third line is refused,
    // putting the copy back removes the returns and attachments of the first two and also resets
    // the id counters.
    RecordStore backup = ctx.store;
    try {
        for (const auto &line : lines)
            ids.push_back(createOneReturn(ctx, orderId, line));
    } catch (...) {
        ctx.store = std::move(backup);
        // Rethrows the original error, so the caller still learns why the line was refused.
        throw;
    }
    return ids;
}

} // namespace

// Maps (model, method) to its handler. The table is built on the first call, and the returned
// reference stays valid for the rest of the program.
const std::map<std::pair<std::string, std::string>, MethodHandler> &rmaMethods()
{
    static const std::map<std::pair<std::string, std::string>, MethodHandler> methods = {
        {{"rma", "get_shipping_addresses"}, shippingAddresses},
        {{"rma", "get_selectables_order_lines"}, selectableOrderLines},
        {{"rma", "app_create_rma"}, appCreateRma},
    };
    return methods;
}

} // namespace devserver
