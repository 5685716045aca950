/*
 * Runs a model method called by name with Odoo-style positional and keyword arguments. callMethod
 * looks among the custom methods first and then in the standard table, whose handlers read their
 * arguments through the helpers here and pass the work to the record store. The context object
 * carries the model, arguments, language, user and store through the whole call. Wrong arguments
 * and unknown methods leave as a StoreError with a Python exception name.
 */
#include "call_context.h"

namespace devserver {

namespace {

// Absent arguments read as null. The null is static because a reference is returned and has to
// outlive the call.
const Json &argAt(const CallContext &ctx, size_t i)
{
    static const Json null;
    return ctx.args.is_array() && ctx.args.size() > i ? ctx.args[i] : null;
}

// A keyword given as null can't be told from one that is absent.
const Json &kwarg(const CallContext &ctx, const char *key)
{
    static const Json null;
    return ctx.kwargs.is_object() && ctx.kwargs.contains(key) ? ctx.kwargs[key] : null;
}

int intKwarg(const CallContext &ctx, const char *key, int fallback)
{
    const Json &v = kwarg(ctx, key);
    // Odoo clients send false for "not set", so false gives the fallback as well; true goes on to
    // the type error.
    if (v.is_null() || (v.is_boolean() && !v.get<bool>()))
        return fallback;
    if (!v.is_number_integer())
        throw StoreError("builtins.TypeError", std::string("'") + key + "' must be an integer");
    return v.get<int>();
}

// Context "bin_size": binary fields read as their size text instead of their content.
Json withBinSizes(const CallContext &ctx, Json rows)
{
    const Json &context = kwarg(ctx, "context");
    if (!context.is_object() || context.value("bin_size", false) != true || !rows.is_array())
        return rows;
    const Model &model = ctx.store.model(ctx.model);
    for (auto &row : rows) {
        for (auto &[field, value] : row.items()) {
            // The type comes from the model's definition, so a text field that happens to hold
            // base64 is left alone.
            const auto def = model.fields.find(field);
            if (def == model.fields.end() || def->second.type != "binary" || !value.is_string())
                continue;
            const std::string &data = value.get_ref<const std::string &>();
            size_t padding = 0;
            while (padding < 2 && padding < data.size() && data[data.size() - 1 - padding] == '=')
                ++padding;
            // Four base64 characters stand for three bytes, less one for each "=" at the end:
            // "aGVsbG8=" has 8 characters and one "=", so 8 / 4 * 3 - 1 gives "5 bytes".
            value = std::to_string(data.size() / 4 * 3 - padding) + " bytes";
        }
    }
    return rows;
}

// Gives a list of ids, or their number when `count` is set. A count ignores offset and limit,
// since it is the total of matches and not the size of one page.
Json searchIds(CallContext &ctx, bool count)
{
    const Json domain = domainArg(ctx);
    const int offset = intKwarg(ctx, "offset", 0);
    // 0 stands for no limit, which is also what an absent or false "limit" gives.
    const int limit = intKwarg(ctx, "limit", 0);
    const Json &order = kwarg(ctx, "order");
    const auto ids = ctx.store.search(ctx.model, domain, ctx.lang, count ? 0 : offset,
                                      count || limit <= 0 ? std::optional<int>() : limit,
                                      order.is_string() ? order.get<std::string>() : std::string(),
                                      ctx.activeTest);
    if (count)
        return ids.size();
    return ids;
}

// As Odoo, a model that declares "create_uid" keeps the user who made each record.
int createAs(CallContext &ctx, const Json &values)
{
    const int id = ctx.store.create(ctx.model, values);
    // Written after the create, so it replaces a "create_uid" the client may have sent.
    if (ctx.store.model(ctx.model).fields.count("create_uid") != 0)
        ctx.store.write(ctx.model, {id}, Json{{"create_uid", ctx.user.uid}});
    return id;
}

Json create(CallContext &ctx)
{
    const Json &values = argAt(ctx, 0);
    // The answer has the shape of the argument: a list of value maps gives a list of ids, a single
    // map gives one id.
    if (values.is_array()) {
        Json ids = Json::array();
        for (const auto &v : values)
            ids.push_back(createAs(ctx, v));
        return ids;
    }
    return createAs(ctx, values);
}

Json write(CallContext &ctx)
{
    // The first argument may be one id or a list; the same values go to all of them.
    ctx.store.write(ctx.model, idsArg(argAt(ctx, 0)), argAt(ctx, 1));
    return true;
}

Json read(CallContext &ctx)
{
    return withBinSizes(ctx, ctx.store.read(ctx.model, idsArg(argAt(ctx, 0)), fieldsArg(ctx, 1), ctx.lang));
}

Json unlink(CallContext &ctx)
{
    ctx.store.unlink(ctx.model, idsArg(argAt(ctx, 0)));
    return true;
}

// Unlike create, it takes one map only and refuses a list.
Json appCreate(CallContext &ctx)
{
    const Json &values = argAt(ctx, 0);
    if (!values.is_object())
        throw StoreError("builtins.ValueError", "app_create expects a values map");
    return createAs(ctx, values);
}

Json appWrite(CallContext &ctx)
{
    const Json &id = argAt(ctx, 0);
    // Unlike write, it takes a single id; a list, even with one id in it, is refused.
    if (!id.is_number_integer())
        throw StoreError("builtins.ValueError", "app_write expects a record id");
    ctx.store.write(ctx.model, {id.get<int>()}, argAt(ctx, 1));
    return true;
}

// Built at the first call and shared from then on. A method listed here works for every model in
// the store, unless customMethods has an entry for that model and name.
const std::map<std::string, MethodHandler> &standardMethods()
{
    static const std::map<std::string, MethodHandler> methods = {
        {"search_read", searchRead},
        {"app_search_read", searchRead},
        {"read", read},
        {"search", [](CallContext &c) { return searchIds(c, false); }},
        {"search_count", [](CallContext &c) { return searchIds(c, true); }},
        {"create", create},
        {"write", write},
        {"unlink", unlink},
        {"app_create", appCreate},
        {"app_write", appWrite},
    };
    return methods;
}

} // namespace

// 5 gives [5] and [5, 7] gives both. Null, false and text throw, and so does a list with one entry
// that isn't an integer; an empty list is valid and gives no ids.
std::vector<int> idsArg(const Json &value)
{
    std::vector<int> ids;
    if (value.is_number_integer()) {
        ids.push_back(value.get<int>());
    } else if (value.is_array()) {
        for (const auto &v : value) {
            if (!v.is_number_integer())
                throw StoreError("builtins.TypeError", "record ids must be integers");
            ids.push_back(v.get<int>());
        }
    } else {
        throw StoreError("builtins.TypeError", "record ids expected, got " + value.dump());
    }
    return ids;
}

Json domainArg(const CallContext &ctx)
{
    const Json &kw = kwarg(ctx, "domain");
    // The keyword wins over the positional argument. With neither, the domain is empty, which in
    // Odoo's terms matches every record.
    if (!kw.is_null())
        return kw;
    const Json &positional = argAt(ctx, 0);
    return positional.is_null() ? Json::array() : positional;
}

// Null when the fields are given neither by keyword nor at `position`.
Json fieldsArg(const CallContext &ctx, size_t position)
{
    const Json &kw = kwarg(ctx, "fields");
    if (!kw.is_null())
        return kw;
    return argAt(ctx, position);
}

Json searchRead(CallContext &ctx)
{
    // The search settles order and paging, and the read then takes the ids in that order. The
    // domain is the first positional argument and the fields the second.
    const Json ids = searchIds(ctx, false);
    return withBinSizes(ctx, ctx.store.read(ctx.model, ids.get<std::vector<int>>(), fieldsArg(ctx, 1), ctx.lang));
}

Json callMethod(CallContext &ctx)
{
    const auto &custom = customMethods();
    // Looked up before the model check, so a custom method can answer for a model the store
    // doesn't have, and can replace a standard method of one it has.
    const auto cit = custom.find({ctx.model, ctx.method});
    if (cit != custom.end())
        return cit->second(ctx);
    if (!ctx.store.hasModel(ctx.model))
        throw StoreError("builtins.AttributeError",
                         "type object '" + ctx.model + "' has no attribute '" + ctx.method + "'");
    const auto &standard = standardMethods();
    const auto sit = standard.find(ctx.method);
    if (sit == standard.end())
        throw StoreError("builtins.AttributeError", "The method '" + ctx.method
                                                        + "' does not exist on the model '"
                                                        + ctx.model + "'");
    return sit->second(ctx);
}

} // namespace devserver
