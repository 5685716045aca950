/*
 * Turns a backend session into JSON and back, and builds one from the sign-in reply. Both readers
 * go through the same small helpers, which look a field up, check its JSON type and throw
 * std::invalid_argument with the reader's and the field's name, so a caller gets either a complete
 * record or an exception. The two formats use different keys: the reply has uid and partner_id
 * where the stored form has userId and partnerId.
 */
#include "logic/session/backend_session.h"

#include <stdexcept>

namespace {

[[noreturn]] void typeError(const char *where, const char *field, const char *expected, const Json &got)
{
    throw std::invalid_argument(std::string(where) + ": field \"" + field + "\" must be " + expected + ", got "
                                + qorb::json::kindName(got));
}

// A missing key and an explicit null both give a null value, so callers need one check for the
// two. The reference points into obj or to the static, so obj must outlive it.
const Json &member(const Json &obj, const char *field)
{
    static const Json null;
    const auto it = obj.find(field);
    return it == obj.end() ? null : *it;
}

QString text(const char *where, const Json &obj, const char *field)
{
    const Json &v = member(obj, field);
    if (!v.is_string())
        typeError(where, field, "a string", v);
    return qorb::json::toQString(v.get<std::string>());
}

qint64 integer(const char *where, const Json &obj, const char *field)
{
    const Json &v = member(obj, field);
    // A number written with a fraction, such as 7.0, is a float to the parser and is refused.
    if (!v.is_number_integer())
        typeError(where, field, "an integer", v);
    return v.get<qint64>();
}

bool boolean(const char *where, const Json &obj, const char *field)
{
    const Json &v = member(obj, field);
    if (!v.is_boolean())
        typeError(where, field, "a boolean", v);
    return v.get<bool>();
}

// Text form of any value: strings as they are, others as compact JSON.
QString textForm(const Json &v)
{
    if (v.is_string())
        return qorb::json::toQString(v.get<std::string>());
    return qorb::json::dumpString(v);
}

} // namespace

BackendSession BackendSession::withSessionId(const QString &newId) const
{
    if (newId.isEmpty())
        return BackendSession{};
    BackendSession copy = *this;
    copy.id = newId;
    return copy;
}

BackendSession BackendSession::fromLoginReply(const Json &result)
{
    static constexpr const char *where = "sign-in reply";
    if (!result.is_object())
        typeError(where, "result", "a map", result);

    BackendSession s;
    const Json &id = member(result, "id");
    // An absent or null id is accepted and leaves the field empty, which marks the record as no
    // valid session.
    if (!id.is_null()) {
        if (!id.is_string())
            typeError(where, "id", "a string", id);
        s.id = qorb::json::toQString(id.get<std::string>());
    }
    s.userId = integer(where, result, "uid");
    s.partnerId = integer(where, result, "partner_id");
    s.userLogin = text(where, result, "username");
    s.userName = text(where, result, "name");

    const Json &context = member(result, "user_context");
    if (!context.is_object())
        typeError(where, "user_context", "a map", context);
    s.userLang = text(where, context, "lang");
    const Json &tz = member(context, "tz");
    // A time zone that is missing or not a string becomes UTC instead of failing the sign-in.
    s.userTz = tz.is_string() ? qorb::json::toQString(tz.get<std::string>()) : QStringLiteral("UTC");

    s.isSystem = boolean(where, result, "is_system");
    s.dbName = text(where, result, "db");

    const Json &version = member(result, "server_version_info");
    if (version.is_null()) {
        s.serverVersion = QStringLiteral("9");
    } else {
        if (!version.is_array())
            typeError(where, "server_version_info", "a list", version);
        if (version.empty())
            throw std::invalid_argument("sign-in reply: field \"server_version_info\" is an empty list");
        // Only the first element counts, and it may be a number or a string: [17, 0] and ["17", 0]
        // both give "17".
        s.serverVersion = textForm(version.front());
    }
    return s;
}

Json BackendSession::toJson() const
{
    using qorb::json::toStd;
    Json j = Json::object();
    // These keys must stay equal to those in fromJson, or sessions already stored can no longer be
    // read.
    j["id"] = toStd(id);
    j["userId"] = userId;
    j["partnerId"] = partnerId;
    j["userLogin"] = toStd(userLogin);
    j["userName"] = toStd(userName);
    j["userLang"] = toStd(userLang);
    j["userTz"] = toStd(userTz);
    j["isSystem"] = isSystem;
    j["dbName"] = toStd(dbName);
    j["serverVersion"] = toStd(serverVersion);
    return j;
}

BackendSession BackendSession::fromJson(const Json &json)
{
    static constexpr const char *where = "stored session";
    if (!json.is_object())
        typeError(where, "(root)", "a map", json);
    BackendSession s;
    s.id = text(where, json, "id");
    s.userId = integer(where, json, "userId");
    s.partnerId = integer(where, json, "partnerId");
    s.userLogin = text(where, json, "userLogin");
    s.userName = text(where, json, "userName");
    s.userLang = text(where, json, "userLang");
    s.userTz = text(where, json, "userTz");
    s.isSystem = boolean(where, json, "isSystem");
    s.dbName = text(where, json, "dbName");
    // Unlike the other fields this one may be missing, which leaves it empty; a stored number is
    // turned into text.
    const Json &version = member(json, "serverVersion");
    s.serverVersion = version.is_null() ? QString() : textForm(version);
    return s;
}
