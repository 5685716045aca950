/*
 * Builds the JSON of a model call, sends it through the session manager's client and prepares JSON
 * for the log. Callers put domains and keyword arguments together with the small builders and pass
 * the result to run(). That wraps send() in executeRPC(), and send() fills in the language at the
 * last moment. A null context, or a null "lang" inside it, is the sign between the builders and
 * send() that the language is still to be filled.
 */
#include "logic/odoo/odoo_model_call.h"

#include "logic/odoo/query_errors.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <QRegularExpression>

namespace {
// Counted in bytes of UTF-8, so accented text reaches the limit with fewer characters.
constexpr std::size_t kLongText = 200;

std::string maskTokens(const std::string &text)
{
    if (text.find("access_token") == std::string::npos)
        return text;
    // The value ends at "&", "#", a space or a quote, so the rest of a link survives:
    // "?access_token=abc&x=1" becomes "?access_token=<hidden>&x=1".
    static const QRegularExpression pattern(QStringLiteral("access_token=[^&#\\s\"']*"));
    QString masked = qorb::json::toQString(text);
    masked.replace(pattern, QStringLiteral("access_token=<hidden>"));
    return qorb::json::toStd(masked);
}
} // namespace

Json OdooModelCall::params(const char *model, const char *method, Json args, Json kwargs)
{
    Json p = Json::object();
    p["model"] = model;
    p["method"] = method;
    p["args"] = std::move(args);
    p["kwargs"] = std::move(kwargs);
    return p;
}

Json OdooModelCall::condition(const char *field, const char *op, Json value)
{
    return Json::array({field, op, std::move(value)});
}

Json OdooModelCall::anyFieldLike(const QString &search)
{
    const Json pattern = qorb::json::toStd(QLatin1Char('%') + search + QLatin1Char('%'));
    Json domain = Json::array();
    // Domains use prefix notation and each "|" joins two operands, so four conditions need three
    // of them. Adding a field below means adding one more "|" here.
    for (int i = 0; i < 3; ++i)
        domain.push_back("|");
    for (const char *field : {"name", "serial_number", "client_order_ref", "patient_reference"})
        domain.push_back(condition(field, "ilike", pattern));
    return domain;
}

// The pointer leads into the reply, so the reply must outlive it. Only the front element is
// checked; later rows may be of any kind.
const Json *OdooModelCall::firstRow(const Json &reply)
{
    if (!reply.is_array())
        throw AnswerTypeError(QStringLiteral("expected a list of rows, got ") + qorb::json::kindName(reply));
    if (reply.empty())
        return nullptr;
    if (!reply.front().is_object())
        throw AnswerTypeError(QStringLiteral("expected a row object, got ") + qorb::json::kindName(reply.front()));
    return &reply.front();
}

qint64 OdooModelCall::sessionPartnerId()
{
    const auto &session = odoo().session().value();
    if (!session)
        throw StateError(QStringLiteral("No signed-in session to post the message as"));
    return session->partnerId;
}

Json OdooModelCall::languageContext()
{
    QString lang;
    if (odoo().hasClient()) {
        if (const auto session = odoo().odooClient()->currentSession())
            lang = session->userLang;
    }
    // Covers a missing client, a missing session and a session with an empty language alike.
    if (lang.isEmpty())
        lang = QStringLiteral("en_US");
    Json context = Json::object();
    context["lang"] = qorb::json::toStd(lang);
    return context;
}

QCoro::Task<Json> OdooModelCall::send(Json params)
{
    auto client = odoo().odooClient();
    Json &kwargs = params["kwargs"];
    // A null context is replaced whole, a null "lang" is filled in place, and any other context
    // goes out as the caller wrote it.
    if (kwargs.is_object() && kwargs.contains("context")) {
        Json &context = kwargs["context"];
        if (context.is_null())
            context = languageContext();
        else if (context.is_object() && context.contains("lang") && context["lang"].is_null())
            context["lang"] = languageContext()["lang"];
    }
    co_return co_await client->callModelMethod(std::move(params));
}

QCoro::Task<Json> OdooModelCall::run(Json params, std::optional<Json> defaultValue)
{
    // The lambda keeps its own params and hands send() a copy each time. The null place-holders
    // therefore survive the first attempt, and a repeat reads the language again.
    return odoo().executeRPC<Json>([params = std::move(params)] { return OdooModelCall::send(params); },
                                   std::move(defaultValue));
}

Json OdooModelCall::loggable(const Json &value)
{
    if (value.is_object()) {
        Json out = Json::object();
        // The key is tested before its value is looked at, so a token is hidden whatever its type
        // or length.
        for (const auto &[key, item] : value.items())
            out[key] = key == "access_token" ? Json("<hidden>") : loggable(item);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto &item : value)
            out.push_back(loggable(item));
        return out;
    }
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        // Tested before the masking, so a long text is dropped whole: 201 bytes give "<201
        // characters>", while 200 bytes are still written out.
        if (text.size() > kLongText)
            return "<" + std::to_string(text.size()) + " characters>";
        return maskTokens(text);
    }
    return value;
}

QString OdooModelCall::logText(const Json &value)
{
    return qorb::json::toQString(loggable(value).dump());
}
