#pragma once

#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Builds and sends one keyword-argument model call ({"model", "method", "args", "kwargs"}).
struct OdooModelCall {
    // kwargs keep the insertion order of the caller's object.
    static Json params(const char *model, const char *method, Json args, Json kwargs = Json::object());

    // One domain condition [field, operator, value].
    static Json condition(const char *field, const char *op, Json value);

    // "|", "|", "|" and an "ilike" condition per field, all with "%" + search + "%".
    static Json anyFieldLike(const QString &search);

    // The first row of a search reply; nullptr when it is the empty list. Throws
    // AnswerTypeError when the reply is not a list of objects at the front.
    static const Json *firstRow(const Json &reply);

    // {"lang": the userLang of the current client's session, or "en_US"}.
    static Json languageContext();

    // The signed-in contact, author of the messages and requests sent; throws StateError
    // without a session.
    static qint64 sessionPartnerId();

    // Place-holder for kwargs["context"]: send() puts the language context there, read
    // when the call goes out (so a repeat after a renewal uses the renewed session).
    static Json liveContext() { return Json(nullptr); }
    // The same with more entries after "lang" (whose null value send() fills).
    static Json liveContextWith(const char *key, Json value)
    {
        Json context = Json::object();
        context["lang"] = nullptr;
        context[key] = std::move(value);
        return context;
    }

    // Sends on the client the session manager holds now.
    static QCoro::Task<Json> send(Json params);

    // send() through OdooManager::executeRPC; without a default every failure reaches the caller.
    static QCoro::Task<Json> run(Json params, std::optional<Json> defaultValue);

    // A log form that leaves out access tokens and long texts (images, signatures).
    static Json loggable(const Json &value);
    static QString logText(const Json &value);
};
